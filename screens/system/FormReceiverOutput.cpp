/*
 * Shows a row for each channel on display and refreshes the numbers every 40 ms. The constructor
 * builds the rows once and keeps their value boxes in channel order; after that, setValues only
 * writes numbers into them. A key press steps through the display modes: nextMode restyles the
 * existing rows and then refills them. The mode decides both the source and the scale of the
 * numbers, so styling and values have to change together.
 */
#include "screens/system/FormReceiverOutput.h"

#include "base/String.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/ModelFunction.h"
#include "model/ModelServo.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_RECEIVER_OUTPUT = 79;
constexpr int cMESSAGE_STUDENT = 241;
constexpr int cHELP_PAGE = 56;
constexpr int cPERIOD_MS = 40;
constexpr short cNUMBER_COLUMN = 25;
constexpr short cNAME_COLUMN = 98;
constexpr short cVALUE_COLUMN = 120;
constexpr short cNAMES_VALUE_COLUMN = 47;

// v / d rounded up when the remainder (with the sign of v) is above half of d.
short scaled(int v, int d)
{
    // With d = 40, 60 gives 1 (remainder 20) and 61 gives 2 (remainder 21). A negative v is cut
    // toward zero, so -61 gives -1.
    return static_cast<short>(v / d + (v % d > d / 2 ? 1 : 0));
}

bool trainerShown(TrainerMode mode)
{
    return mode == TRAINER_PUPIL || mode == TRAINER_TEACHER || mode == TRAINER_TEACHER_PPM;
}

} // namespace

FormReceiverOutput::FormReceiverOutput() : mode(MODE_PERCENT), channels(config.getChannels()), shown(0), model(&config.model)
{
    mode = config.getTrainerMode() == TRAINER_PUPIL ? MODE_TRAINER : MODE_PERCENT;
    setTitle(locale.get(mode == MODE_TRAINER ? cMESSAGE_STUDENT : cMESSAGE_RECEIVER_OUTPUT));
    setHelp(cHELP_PAGE);
    setButtonIcon(2, &Images::Refresh);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    if (channels > 8)
        rootFrame->setLayout(LAYOUT_COLUMNS, -1, -1, -1, -1);

    Model::startEditing();
    // With 24 channels, 16 rows are shown unless the model has the 24-channel flag; up to 16
    // channels are shown in full.
    const bool all = (model->outputFlags & Model::OUTPUT_24_CHANNELS) != 0 || channels <= 16;
    shown = all ? channels : 16;
    int low = -150;
    int high = 150;
    config.getPercentLimits(&low, &high);
    String text;
    for (int i = 0; i < shown; ++i) {
        auto* row = new Row(3);
        text.clear();
        text.int2string(i + 1);
        auto* number = new Label(text, FONT_MINI);
        number->setDimensions(25, 13, 0);
        row->addComponent(number, cNUMBER_COLUMN);
        text.clear();
        const ModelServo* servo = model->getServo(i);
        ModelServo::setServoLabel(model, servo ? servo->code : -1, i, &text);
        row->addComponent(new Label(text, FONT_MINI), shown <= 8 ? cNAME_COLUMN : 0);
        auto* box = new Intbox(static_cast<short>(low), static_cast<short>(high), 0, 1, 4,
                               locale.get(cMESSAGE_PERCENT), FONT_MINI);
        box->setDimensions(120, 12, 0);
        box->showBar = 1;
        box->centeredBar = 1;
        box->hideIcon = 1;
        box->disableFocus(true);
        row->addComponent(box, cVALUE_COLUMN);
        if (shown <= 16 || (i & 1) != 0)
            row->disableFocus(true);
        rootFrame->addComponent(row);
        // Box i belongs to output i; setValues relies on this order.
        boxes.append(box);
    }
    model->finishEditing(false);
    setValues();
}

FormReceiverOutput::~FormReceiverOutput() = default;

bool FormReceiverOutput::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_3:
        nextMode();
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

bool FormReceiverOutput::timerCallback()
{
    setValues();
    return true;
}

int FormReceiverOutput::getTimeout()
{
    return cPERIOD_MS;
}

int64_t FormReceiverOutput::returnValue()
{
    return 0;
}

void FormReceiverOutput::setValues()
{
    const int count = static_cast<int>(boxes.count());
    const TrainerMode trainer = config.getTrainerMode();
    Model::startEditing();
    if (mode != MODE_TRAINER) {
        for (int i = 0; i < count; ++i) {
            const ModelServo* servo = model->getServo(i);
            // A last value of 4000 reads 100 percent (4000 / 40) or a pulse of 2000 (1500 + 4000 /
            // 8). An output with no servo reads 0, or 1500 as a pulse.
            const int v = servo ? servo->getLastValue() : 0;
            boxes[i]->setValue(mode == MODE_PULSE ? static_cast<short>(1500 + scaled(v, 8)) : scaled(v, 40), true);
        }
    } else if (trainer == TRAINER_PUPIL) {
        // Only channels that a function feeds are written below, so all boxes are zeroed first.
        for (int i = 0; i < count; ++i)
            boxes[i]->setValue(0, true);
        for (int k = 0;; ++k) {
            ModelFunction* function = model->getFunction(k);
            if (!function)
                break;
            // Trainer channels count from 1, so channel 1 goes to box 0; zero and negative values
            // are skipped. If two functions share a channel, the later one is shown.
            const int c = static_cast<signed char>(function->trainerChannel);
            // A trainer channel beyond the boxes shown has nothing to show.
            if (c > 0 && c <= count)
                boxes[c - 1]->setValue(static_cast<short>(function->updateInputs() / 40), true);
        }
    } else if (trainer == TRAINER_TEACHER || trainer == TRAINER_TEACHER_PPM) {
        for (int i = 0; i < count; ++i)
            boxes[i]->setValue(scaled(config.control.getStudentInput(static_cast<unsigned char>(i)), 40), true);
    }
    model->finishEditing(false);
}

void FormReceiverOutput::nextMode()
{
    // The checks below step over modes with nothing to add: outside trainer operation 3 becomes 0,
    // and with up to 8 channels, whose names have a column anyway, 1 becomes 2.
    mode = static_cast<uint16_t>((mode + 1) % 4);
    const TrainerMode trainer = config.getTrainerMode();
    if (mode == MODE_TRAINER && !trainerShown(trainer))
        mode = MODE_PERCENT;
    if (mode == MODE_NAMES && channels <= 8)
        mode = MODE_PULSE;
    switch (mode) {
    case MODE_TRAINER:
        showTrainer();
        break;
    case MODE_NAMES:
        showPercent(true);
        break;
    case MODE_PULSE:
        showPulse();
        break;
    default:
        showPercent(false);
        break;
    }
    // Refills at once, since the old numbers are in the scale of the previous mode.
    setValues();
}

void FormReceiverOutput::setColumns(short number, short name, short value)
{
    for (int i = 0; i < rootFrame->getComponentsCount(); ++i) {
        // The cast holds because the constructor adds nothing but three-column rows to the frame;
        // another kind of component there would break it.
        Row* row = static_cast<Row*>(rootFrame->getComponent(i));
        row->columnWidths[0] = number;
        row->columnWidths[1] = name;
        row->columnWidths[2] = value;
    }
}

void FormReceiverOutput::showPercent(bool names)
{
    if (!names)
        setTitle(locale.get(cMESSAGE_RECEIVER_OUTPUT));
    for (Intbox* box : boxes) {
        box->min = -150;
        box->max = 150;
        box->showBar = names ? 0 : 1;
        box->centeredBar = 1;
        box->decimals = 0;
        box->setToAppend(locale.get(cMESSAGE_PERCENT));
    }
    // With more than 8 channels the widths add up to 145 either way: 0 + 98 + 47 with names, 25 +
    // 0 + 120 without.
    if (names)
        setColumns(0, cNAME_COLUMN, cNAMES_VALUE_COLUMN);
    else
        setColumns(cNUMBER_COLUMN, channels > 8 ? 0 : cNAME_COLUMN, cVALUE_COLUMN);
    // Brings back the name labels that showTrainer hides with up to 8 channels.
    for (int i = 0; i < rootFrame->getComponentsCount(); ++i)
        static_cast<Row*>(rootFrame->getComponent(i))->getComponent(1)->setVisible(true);
}

void FormReceiverOutput::showPulse()
{
    for (Intbox* box : boxes) {
        // The same range as plus or minus 150 percent: 150 * 40 / 8 = 750 on each side of 1500.
        box->min = 750;
        box->max = 2250;
        box->decimals = 3;
        box->centeredBar = 0;
        box->showBar = channels > 8 ? 0 : 1;
        box->setToAppend(static_cast<String*>(nullptr));
    }
    setColumns(cNUMBER_COLUMN, channels > 8 ? 0 : cNAME_COLUMN, cVALUE_COLUMN);
}

void FormReceiverOutput::showTrainer()
{
    setTitle(locale.get(cMESSAGE_STUDENT));
    for (Intbox* box : boxes) {
        box->min = -150;
        box->max = 150;
        box->showBar = 1;
        box->centeredBar = 1;
        box->decimals = 0;
        box->setToAppend(locale.get(cMESSAGE_PERCENT));
    }
    setColumns(cNUMBER_COLUMN, channels > 8 ? 0 : cNAME_COLUMN, cVALUE_COLUMN);
    // A row now stands for a trainer channel, not for the servo named in it. With more than 8
    // channels the name column is already 0 wide.
    if (channels <= 8) {
        for (int i = 0; i < rootFrame->getComponentsCount(); ++i)
            static_cast<Row*>(rootFrame->getComponent(i))->getComponent(1)->setVisible(false);
    }
}

Form* FormReceiverOutput::instance(void*)
{
    return new FormReceiverOutput();
}
