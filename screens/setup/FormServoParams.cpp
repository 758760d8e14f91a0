/*
 * Builds two forms: one that edits the servo settings of a single output at a time, and an options
 * page, opened from it, that picks the telemetry entry stored in the model's clock fields. Data
 * runs in a loop: setValues copies the model into the widgets, and a widget callback copies them
 * back between startEditing and finishEditing. The suppress flag breaks that loop while widgets
 * are being loaded. A periodic timer refreshes the live read-outs and soft keys, and moves the
 * focus between the positive and negative travel rows as the servo crosses its centre. Each form
 * owns the strings its selector shows, so the widgets are deleted before the strings.
 */
#include "screens/setup/FormServoParams.h"

#include "graphics/Images.h"
#include "graphics/SetupImages.h"
#include "model/Model.h"
#include "model/telemetry/TelemetryLists.h"
#include "screens/system/FormReceiverOutput.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormInputBox2.h"
#include "ui/widgets/Balancebox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/TelemetrySelectBox.h"

#include <cstdio>
#include <initializer_list>
#include <new>

namespace {

constexpr int cMESSAGE_YES = 8;
constexpr int cMESSAGE_NO = 9;
constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_AUTO = 17;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_SECONDS = 27;
constexpr int cMESSAGE_CLR = 41;
constexpr int cMESSAGE_TITLE = 64;
constexpr int cMESSAGE_SERVO_NO = 123;
constexpr int cMESSAGE_SUBTRIM = 124;
constexpr int cMESSAGE_MAX_POSITIVE = 125;
constexpr int cMESSAGE_MAX_NEGATIVE = 126;
constexpr int cMESSAGE_MAX_POSITIVE_LIMIT = 127;
constexpr int cMESSAGE_MAX_NEGATIVE_LIMIT = 128;
constexpr int cMESSAGE_DELAY = 130;
constexpr int cMESSAGE_REVERSE = 131;
constexpr int cMESSAGE_VOLTAGE_RX = 258;
constexpr int cMESSAGE_ANTENNA = 377;
constexpr int cMESSAGE_MODEL_TIME = 446;
constexpr int cMESSAGE_BALANCER = 569;
constexpr int cMESSAGE_CLOCK_PANEL = 582;
constexpr int cMESSAGE_DEFAULT_CLOCK = 583;
constexpr int cHELP_PAGE = 64;
constexpr int cLABEL_WIDTH = 190;
constexpr int cBOX_WIDTH = 110;
constexpr int cFRAME_PADDING = 5;
// The live value must pass this many percent beyond half the subtrim before the focus follows.
constexpr int cFOLLOW_PERCENT = 10;
// Filter handed to appendTelemetry, which adds further choices after the built-in ones on the
// options page.
constexpr unsigned char cCLOCK_LIST = LIST_SENSORS | LIST_SERVO_TELEMETRY | LIST_LUA | LIST_DISPLAY_UNITS;

// Falls back to an empty text when the locale has no string, so the row keeps its label and the
// value widget stays at component index 1.
Label* rowLabel(int message, Font_Enum font = FONT_NORMAL)
{
    String* text = locale.get(message);
    return new Label(text ? text->c_str() : "", font);
}

// Shared look of the signed percent boxes. The box starts at 0; the real value arrives later
// through setValues.
Intbox* travelBox(short min, short max, String* unit)
{
    auto* box = new Intbox(min, max, 0, 1, 4, unit, FONT_NORMAL);
    box->hideIcon = 1;
    box->showBar = 1;
    box->centeredBar = 1;
    return box;
}

} // namespace

// A null model selects the active one in config. The widget pointers start as null and are filled
// in as the rows are built, in the order that RowIndex numbers them.
FormServoParams::FormServoParams(Model* m)
    : model(m ? m : &config.model), selected(0), suppress(false), reverseTexts{locale.get(cMESSAGE_NO),
                                                                             locale.get(cMESSAGE_YES)},
      nameLabel(nullptr), liveBox(nullptr), servoBox(nullptr), subtrimBox(nullptr), maxPositiveBox(nullptr),
      maxNegativeBox(nullptr), maxPositiveLimitBox(nullptr), maxNegativeLimitBox(nullptr), reverseBox(nullptr),
      delayPositiveBox(nullptr), delayNegativeBox(nullptr), balanceLabel(nullptr), balancer(nullptr)
{
    setHelp(cHELP_PAGE);
    setTitle(locale.get(cMESSAGE_TITLE));
    String* percent = locale.get(cMESSAGE_PERCENT);

    auto* first = new Row(2);
    nameLabel = new Label("", FONT_MINI);
    first->addComponent(nameLabel, 200);
    liveBox = new Intbox(-150, 150, 0, 1, 4, percent, FONT_MINI);
    liveBox->hideIcon = 1;
    liveBox->showBar = 1;
    liveBox->centeredBar = 1;
    liveBox->disableFocus(true);
    first->addComponent(liveBox, 100);
    setFirstRow(first);

    // The servo list is read inside an editing bracket. This form passes true to finishEditing
    // after storing widget values, and false after plain reads or a change of functionWork.
    Model::startEditing();
    const int outputs = config.getChannels();
    // Builds one name per channel. The loop stops at the first failure instead of skipping it, so
    // names[i] still belongs to output i; setValues later refuses an index beyond the shorter
    // list.
    for (int i = 0; i < outputs; ++i) {
        auto* name = new (std::nothrow) String();
        if (!name)
            break;
        ModelServo* servo = model->getServo(i);
        // An output without a servo is labelled with code -1, so it still takes its place in the
        // list.
        ModelServo::setServoLabel(model, servo ? servo->code : -1, i, name);
        if (names.append(name) != 0) {
            delete name;
            break;
        }
    }
    model->finishEditing(false);

    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), cFRAME_PADDING, true, true);
    setComponent(frame);

    auto* row = new Row(2);
    Row* const firstListRow = row;
    row->addComponent(rowLabel(cMESSAGE_SERVO_NO, FONT_BOLD), 120);
    // The selector receives the name array itself, not copies of the strings. Do not add or remove
    // names after this point, and keep them alive until the selector is gone.
    servoBox = new Selectbox(names.begin(), static_cast<int>(names.count()), FONT_BOLD, true);
    servoBox->setCallback(selectedIndexChanged, this);
    row->addComponent(servoBox, 180);
    frame->addComponent(row);

    struct Travel
    {
        int message;
        short min;
        short max;
        Intbox** box;
    };
    // The order here is the order of rows 1 to 5, which RowIndex and the focus logic in
    // timerCallback rely on. Each entry points to the member that receives its box, so a new row
    // in between means renumbering the enum.
    const Travel travels[5] = {
        {cMESSAGE_SUBTRIM, -200, 200, &subtrimBox},
        {cMESSAGE_MAX_POSITIVE, 0, 150, &maxPositiveBox},
        {cMESSAGE_MAX_NEGATIVE, -150, 0, &maxNegativeBox},
        {cMESSAGE_MAX_POSITIVE_LIMIT, 0, 150, &maxPositiveLimitBox},
        {cMESSAGE_MAX_NEGATIVE_LIMIT, -150, 0, &maxNegativeLimitBox},
    };
    for (const Travel& t : travels) {
        row = new Row(2);
        row->addComponent(rowLabel(t.message), cLABEL_WIDTH);
        *t.box = travelBox(t.min, t.max, percent);
        (*t.box)->setCallback(changedCallback, this);
        row->addComponent(*t.box, cBOX_WIDTH);
        frame->addComponent(row);
    }

    row = new Row(2);
    row->addComponent(rowLabel(cMESSAGE_REVERSE), cLABEL_WIDTH);
    reverseBox = new Selectbox(reverseTexts, 2, FONT_NORMAL, true);
    reverseBox->setCallback(changedCallback, this);
    row->addComponent(reverseBox, cBOX_WIDTH);
    frame->addComponent(row);

    // The spacer counts as a frame component and takes index 7, which is why ROW_DELAY is 8. The
    // read-out row below takes 9 and the balancer 10.
    frame->addComponent(new Spacer(static_cast<short>(width), 5));
    row = new Row(3);
    row->addComponent(rowLabel(cMESSAGE_DELAY), 200);
    String* seconds = locale.get(cMESSAGE_SECONDS);
    for (Intbox** box : {&delayPositiveBox, &delayNegativeBox}) {
        *box = new Intbox(0, 100, 0, 1, 4, seconds, FONT_NORMAL);
        (*box)->decimals = 1;
        (*box)->hideIcon = 1;
        (*box)->setCallback(changedCallback, this);
        row->addComponent(*box, 50);
    }
    frame->addComponent(row);

    row = new Row(2);
    // Nothing can be edited in this row, so the focus passes over it, though it still uses up an
    // index.
    row->disableFocus(true);
    row->addComponent(rowLabel(cMESSAGE_BALANCER, FONT_BOLD), 150);
    balanceLabel = new Label("", true, 0, FONT_NORMAL);
    // Room for the longest read-out, so the timer never grows the text.
    balanceLabel->text.assign("(-000.0%, -000.0%) ");
    balanceLabel->text.clear();
    row->addComponent(balanceLabel, 150);
    frame->addComponent(row);
    balancer = new Balancebox(FONT_MINI);
    balancer->setCallback(changedCallback, this);
    frame->addComponent(balancer);

    // The list shows whole rows down to the soft keys: the frame ends with the last row that fits.
    const int rowHeight = firstListRow->getHeight();
    // Example: with a frame height of 215 and rows of 20, inner is 205, which holds 10 whole rows,
    // so the frame becomes 10 * 20 + 10 = 210 high. The check below avoids a division by zero and
    // a frame with no room for a row.
    const int inner = frame->height - 2 * cFRAME_PADDING;
    if (rowHeight > 0 && inner > rowHeight)
        frame->setDimensions(frame->width, static_cast<short>(inner / rowHeight * rowHeight + 2 * cFRAME_PADDING),
                             cFRAME_PADDING);

    // Has to come last, because it writes to the widgets created above.
    setValues(0);
}

// Clears functionWork so that a function switched on with KEY_4 does not outlast the form.
// finishEditing runs only if startEditingIf reported success, which keeps the pair balanced.
FormServoParams::~FormServoParams()
{
    const bool opened = Model::startEditingIf();
    model->functionWork = 0;
    if (opened)
        model->finishEditing(false);
    // The output selector borrows the names: it goes first.
    delete rootFrame;
    // Cleared so that the deleted frame cannot be reached again through the base class.
    rootFrame = nullptr;
    for (String* name : names)
        delete name;
}

// Opens the form on the active model; the result is null when memory runs out.
Form* FormServoParams::instance(void*)
{
    return new (std::nothrow) FormServoParams(nullptr);
}

// Loads one output into the widgets and makes it the selected one. An index out of range is
// ignored, which is what stops KEY_2 and KEY_3 at the ends: from output 0, KEY_2 asks for -1 and
// nothing changes.
void FormServoParams::setValues(int index)
{
    if (index < 0 || index >= static_cast<int>(model->servos.count()) || index >= static_cast<int>(names.count()))
        return;
    // While the boxes are being filled they hold a mix of the old and the new output. A callback
    // getting through now would write that mix into the newly selected servo, and servoBox could
    // re-enter this method.
    suppress = true;
    selected = index;
    // The index counts from 0 and the text from 1, so index 2 gives "(3)". The soft key is given a
    // pointer to this string, hence a member and not a local.
    buttonText.clear();
    buttonText.append('(');
    buttonText.int2string(index + 1);
    buttonText.append(')');
    const ModelServo& servo = model->servos[static_cast<unsigned>(index)];
    subtrimBox->setValue(servo.middle, true);
    maxPositiveBox->setValue(servo.maxPositive, true);
    maxNegativeBox->setValue(servo.maxNegative, true);
    maxPositiveLimitBox->setValue(servo.maxPositiveLimit, true);
    maxNegativeLimitBox->setValue(servo.maxNegativeLimit, true);
    reverseBox->setIndex((servo.flags & ModelServo::FLAG_REVERSED) ? 1 : 0);
    delayPositiveBox->setValue(servo.delayPositive, true);
    delayNegativeBox->setValue(servo.delayNegative, true);
    signed char curve[cSERVO_CURVE_POINTS];
    for (int k = 0; k < cSERVO_CURVE_POINTS; ++k)
        curve[k] = servo.curve[k];
    balancer->setValues(curve);
    servoBox->setIndex(index);
    nameLabel->setLabel(*names[static_cast<unsigned>(index)]);
    suppress = false;
    checkButtons();
}

// Chooses between two sets of soft keys, depending on whether a balancer point is selected.
// buttonClicked makes the same test for KEY_1 and KEY_4, so icons and actions must be changed
// together.
void FormServoParams::checkButtons()
{
    if (balancer && balancer->selected >= 0) {
        setButtonIcon(0, &Images::Options);
        setButtonText(1, locale.get(cMESSAGE_AUTO), balancer->autoSelect ? BUTTON_TEXT_ACTIVE : BUTTON_TEXT);
        setButtonText(2, locale.get(cMESSAGE_CLR));
        setButtonIcon(3, &Images::ServoHold, model->functionWork > 0 ? BUTTON_ICON_ACTIVE : BUTTON_ICON);
    } else {
        setButtonText(0, &buttonText);
        // The alternate icon marks the end of the range: with 8 channels, index 0 changes the left
        // arrow and index 7 the right one.
        setButtonIcon(1, &Images::ButtonLeft, selected == 0 ? BUTTON_ICON_ALT : BUTTON_ICON);
        setButtonIcon(2, &Images::ButtonRight, selected >= config.getChannels() - 1 ? BUTTON_ICON_ALT : BUTTON_ICON);
        setButtonIcon(3, &Images::ServoDisplay);
    }
    setButtonText(4, locale.get(cMESSAGE_OK));
}

// The context is the form registered with setCallback. Changes made by setValues itself are
// dropped through suppress.
void FormServoParams::selectedIndexChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormServoParams*>(context);
    if (form->suppress)
        return;
    form->setValues(static_cast<Selectbox*>(sender)->selectedIndex());
}

// Shared by the editable boxes and the balancer, so it ignores the sender and stores the complete
// set of values. That is harmless for untouched fields because setValues loaded them from the same
// servo. A field added here must be loaded there too, or it would be overwritten with the widget's
// initial value.
void FormServoParams::changedCallback(void* context, FormComponent*)
{
    auto* form = static_cast<FormServoParams*>(context);
    Model* model = form->model;
    if (form->suppress || form->selected < 0 || form->selected >= static_cast<int>(model->servos.count()))
        return;
    Model::startEditing();
    ModelServo& servo = model->servos[static_cast<unsigned>(form->selected)];
    servo.delayNegative = form->delayNegativeBox->selectedValue();
    servo.delayPositive = form->delayPositiveBox->selectedValue();
    signed char curve[cSERVO_CURVE_POINTS];
    form->balancer->getValues(curve);
    for (int k = 0; k < cSERVO_CURVE_POINTS; ++k)
        servo.curve[k] = curve[k];
    servo.maxNegative = form->maxNegativeBox->selectedValue();
    servo.maxPositive = form->maxPositiveBox->selectedValue();
    servo.maxPositiveLimit = form->maxPositiveLimitBox->selectedValue();
    servo.maxNegativeLimit = form->maxNegativeLimitBox->selectedValue();
    servo.middle = form->subtrimBox->selectedValue();
    // Index 1 is the "yes" entry of reverseTexts. Just this one bit changes; the other flags of
    // the servo are kept.
    if (form->reverseBox->selectedIndex() == 1)
        servo.flags |= ModelServo::FLAG_REVERSED;
    else
        servo.flags &= static_cast<unsigned char>(~ModelServo::FLAG_REVERSED);
    model->finishEditing(true);
}

// Component 0 of a row is its label and component 1 its box. The cast demands an Intbox there, so
// call this only with the focus on such a row; timerCallback does so from the four travel and
// limit rows. The final KEY_ENTER puts the new row into editing as a key press would.
void FormServoParams::follow(int to)
{
    Frame* frame = getComponent();
    auto* row = static_cast<Row*>(frame->getComponent(frame->getFocusIndex()));
    if (row && row->getComponentsCount() > 1)
        static_cast<Intbox*>(row->getComponent(1))->applyValue();
    frame->setFocus(true, to);
    frame->buttonClicked(KEY_ENTER, 1);
}

bool FormServoParams::timerCallback()
{
    ModelServo* servo = model->getServo(selected);
    if (!servo)
        return true;
    const int shown = roundedPercent(servo->getLastValue());
    // The previous reading has to be taken before the box is overwritten, since the focus logic
    // below compares the two.
    const int before = liveBox->value;
    const short clamped = static_cast<short>(shown > 150 ? 150 : (shown < -150 ? -150 : shown));
    liveBox->value = liveBox->savedValue = clamped;

    // The centre is half the subtrim, whose range of -200 to 200 becomes -100 to 100 percent. Both
    // readings are measured from it.
    const int s = subtrimBox->selectedValue() / 2;
    const int b = before - s;
    const int n = shown - s;
    const int focus = getComponent()->getFocusIndex();
    // Reacts to the crossing, not to the position, so a servo held to one side does not keep
    // pulling the focus back. Example: subtrim 20 gives s = 10; a move from 15 to 25 gives b = 5
    // and n = 15, which passes 10 and takes the focus from a negative row to its positive partner.
    // Other rows are left alone.
    if (b <= cFOLLOW_PERCENT && n > cFOLLOW_PERCENT) {
        if (focus == ROW_MAX_NEGATIVE)
            follow(ROW_MAX_POSITIVE);
        else if (focus == ROW_MAX_NEGATIVE_LIMIT)
            follow(ROW_MAX_POSITIVE_LIMIT);
    } else if (b >= -cFOLLOW_PERCENT && n < -cFOLLOW_PERCENT) {
        if (focus == ROW_MAX_POSITIVE)
            follow(ROW_MAX_NEGATIVE);
        else if (focus == ROW_MAX_POSITIVE_LIMIT)
            follow(ROW_MAX_NEGATIVE_LIMIT);
    }

    balancer->setPoint(servo->getLastValueNoCurve());
    if (balancer->selected >= 0 && balancer->selected < Balancebox::PointCount) {
        char text[40];
        // Both figures are narrowed to signed char, the type in which the curve is exchanged with
        // the servo, so they print as whole numbers with a zero decimal, such as -12.0. The
        // longest result has 18 characters and fits the buffer.
        const int value = static_cast<signed char>(static_cast<int>(balancer->values[balancer->selected]));
        const int actual = static_cast<signed char>(balancer->getActualPoint());
        std::snprintf(text, sizeof text, "(%4.1f%%, %4.1f%%)", static_cast<double>(value), static_cast<double>(actual));
        balanceLabel->setLabel(text);
    } else if (!balanceLabel->text.isEmpty()) {
        balanceLabel->setLabel("");
    }
    // Repeated on each tick because the selection in the balancer can change without this form
    // being told.
    checkButtons();
    return true;
}

bool FormServoParams::buttonClicked(ButtonCode key, int)
{
    FormManager* manager = FormManager::instance(nullptr);
    switch (key) {
    case KEY_1:
        if (balancer->selected >= 0 && manager)
            manager->addForm(new (std::nothrow) FormServoParamsEdit(this), true);
        return true;
    case KEY_2:
        setValues(selected - 1);
        checkButtons();
        return true;
    case KEY_3:
    case KEY_ENTER:
        setValues(selected + 1);
        checkButtons();
        return true;
    case KEY_4:
        // With a balancer point selected the key is a toggle: a running functionWork is set to 0,
        // otherwise it is derived from the code of the selected servo. Without a point it opens
        // the receiver output form.
        if (balancer->selected >= 0) {
            Model::startEditing();
            if (model->functionWork > 0) {
                model->functionWork = 0;
            } else if (ModelServo* servo = model->getServo(selected)) {
                model->functionWork = Model::convertServoToFunction(servo->code);
            }
            model->finishEditing(false);
            checkButtons();
        } else if (manager) {
            manager->addForm(FormReceiverOutput::instance(nullptr), true);
        }
        return true;
    case KEY_5:
        removeForm();
        return false;
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

// The parent is needed only for its model. The built-in choices come first, then the telemetry
// entries; texts and entries run in parallel, so position k in one describes position k in the
// other.
FormServoParamsEdit::FormServoParamsEdit(FormServoParams* parent)
    : model(parent->model), suppress(false), box(nullptr)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setButtonText(4, locale.get(cMESSAGE_OK));
    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), cFRAME_PADDING, true, true);
    setComponent(frame);
    frame->addComponent(new Spacer(static_cast<short>(width), 8));
    auto* row = new Row(1);
    row->addComponent(rowLabel(cMESSAGE_CLOCK_PANEL, FONT_BOLD));
    frame->addComponent(row);

    struct BuiltIn
    {
        int message;
        int id;
    };
    const BuiltIn builtIns[4] = {
        {cMESSAGE_DEFAULT_CLOCK, 0}, {cMESSAGE_VOLTAGE_RX, 4}, {cMESSAGE_ANTENNA, 2}, {cMESSAGE_MODEL_TIME, 10}};
    for (const BuiltIn& b : builtIns) {
        String* source = locale.get(b.message);
        auto* text = new (std::nothrow) String(source ? source->c_str() : "");
        if (!text)
            continue;
        if (texts.append(text) != 0) {
            delete text;
            continue;
        }
        // If the entry cannot be stored, its text is taken out again. Otherwise the lists would
        // differ in length and each later text would select the wrong entry.
        if (entries.append(TimerTelemList(DISPLAYED_BUILT_IN, b.id)) != 0) {
            texts.remove(static_cast<int>(texts.count()) - 1);
            delete text;
        }
    }
    appendTelemetry(model, texts, entries, cCLOCK_LIST);

    row = new Row(1);
    box = new TelemetrySelectBox(entries, texts, FONT_NORMAL, false);
    box->setCallback(selectedIndexChanged, this);
    row->addComponent(box);
    frame->addComponent(row);
    setValues();
}

FormServoParamsEdit::~FormServoParamsEdit()
{
    // The selector works with the texts, so it is deleted before them.
    delete rootFrame;
    rootFrame = nullptr;
    for (String* text : texts)
        delete text;
}

// Selects the entry that matches the model's clock fields. Without a match the first entry is
// shown; with several matches the last one wins, as the loop does not stop early.
void FormServoParamsEdit::setValues()
{
    suppress = true;
    Model::startEditing();
    int found = 0;
    for (unsigned int k = 0; k < entries.count(); ++k) {
        const TimerTelemList& e = entries[k];
        // Id, parameter and type must agree together, as the same id may occur under different
        // types. The mask drops other bits stored in clockType.
        if (e.itemId == static_cast<int>(model->clockId) && e.param == model->clockParam &&
            e.getType() == (model->clockType & TimerTelemList::TYPE_MASK))
            found = static_cast<int>(k);
    }
    box->setIndex(found);
    model->finishEditing(false);
    suppress = false;
}

void FormServoParamsEdit::selectedIndexChanged(void* context, FormComponent*)
{
    auto* form = static_cast<FormServoParamsEdit*>(context);
    if (form->suppress)
        return;
    Model* model = form->model;
    Model::startEditing();
    const int k = form->box->selectedIndex();
    // With no valid selection, such as index -1, the model gets fixed fallback values instead of a
    // read outside the list.
    if (k < 0 || k >= static_cast<int>(form->entries.count())) {
        model->clockId = 0;
        model->clockParam = 0;
        model->clockType = 2;
    } else {
        const TimerTelemList& e = form->entries[static_cast<unsigned>(k)];
        model->clockId = static_cast<uint32_t>(e.itemId);
        model->clockParam = e.param;
        // Stores just the type bits of kind, the same part that setValues compares, so the choice
        // is found again when the page is reopened.
        model->clockType = static_cast<uint8_t>(e.kind & TimerTelemList::TYPE_MASK);
    }
    model->finishEditing(true);
}

// Both keys simply close the page: selectedIndexChanged has already stored the choice, so KEY_ESC
// does not undo it.
bool FormServoParamsEdit::buttonClicked(ButtonCode key, int)
{
    if (key == KEY_5 || key == KEY_ESC) {
        removeForm();
        return true;
    }
    return false;
}
