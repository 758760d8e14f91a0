/*
 * Marks output channels with toggle buttons, starts or stops a movement test on them, and switches
 * the transmitter to low power for a range check. The constructor builds the rows, then setValues
 * loads the test state from the model and timerCallback fills in the signal line. After that the
 * marks live in the buttons until KEY_3 writes them to the servos. Servo access sits between
 * startEditing and finishEditing. Closing the screen restores high power but leaves running servo
 * tests alone.
 */
#include "screens/system/FormServoTest.h"

#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/ModelServo.h"
#include "model/telemetry/TelemetryUnits.h"
#include "screens/system/FormReceiverOutput.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_SECONDS = 27;
constexpr int cMESSAGE_SERVO_TITLE = 75;
constexpr int cMESSAGE_SERVO_NO = 123;
constexpr int cMESSAGE_SERVO_SPEED = 223;
constexpr int cMESSAGE_RANGE_TEST = 224;
constexpr int cMESSAGE_START = 225;
constexpr int cMESSAGE_STOP = 226;
constexpr int cMESSAGE_RANGE_END = 398;
constexpr int cHELP_PAGE = 65;
constexpr int cPERIOD_MS = 200;
constexpr int cBUTTONS_PER_ROW = 8;
// Outputs driven by no function have a code of 256 or less.
constexpr short cLAST_UNASSIGNED = 256;

String* message(int n)
{
    return locale.get(n);
}

// A message that the locale does not have leaves the text as it was.
void appendMessage(String& text, int n)
{
    if (String* s = locale.get(n))
        text.append(*s);
}

// An antenna's signal level: "-" without a reading.
void appendQuality(String& text, int8_t raw)
{
    // The signed byte is looked up as unsigned, so a raw value of -56 is passed on as 200.
    if (raw == 0)
        text.append('-');
    else
        text.int2string(getSignalFromRaw(static_cast<unsigned char>(raw)));
}

// Aligns the text by its right edge: with right at 160 and a text 30 pixels wide, drawing starts
// at 130.
void printPercent(DisplayAdapter* view, unsigned value, int right)
{
    String text;
    text.uint2string(value);
    appendMessage(text, cMESSAGE_PERCENT);
    view->string(right - Font::getFontWidth(FONT_MINI, text.c_str(), -1), 21, text, FONT_MINI);
}

} // namespace

FormServoTest::FormServoTest() : model(&config.model), rangeLabel(nullptr), powerButton(nullptr), speedBox(nullptr)
{
    setTitle(message(cMESSAGE_SERVO_TITLE));
    setHelp(cHELP_PAGE);
    setButtonIcon(1, &Images::ServoDisplay);
    // Key texts count from 0 and key codes from 1, so index 2 belongs to KEY_3 and index 4 to
    // KEY_5.
    setButtonText(2, message(cMESSAGE_START));
    setButtonText(3, message(cMESSAGE_STOP));
    setButtonText(4, message(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));

    auto* range = new Row(2);
    rangeLabel = new Label(*message(cMESSAGE_RANGE_TEST), FONT_NORMAL);
    range->addComponent(rangeLabel, 260);
    powerButton = new Buttonbox(&Images::RejectSmall);
    powerButton->setCallback(powerCallback, this);
    range->addComponent(powerButton, 40);
    rootFrame->addComponent(range);
    rootFrame->addComponent(new Spacer(static_cast<short>(width), 12));

    auto* speed = new Row(2);
    speed->addComponent(new Label(*message(cMESSAGE_SERVO_SPEED), FONT_NORMAL));
    speedBox = new Intbox(5, 100, 10, 1, 4, message(cMESSAGE_SECONDS), FONT_NORMAL);
    // With one decimal the box works in tenths: the start value 10 reads 1.0, and the limits 5 and
    // 100 read 0.5 and 10.0.
    speedBox->decimals = 1;
    speed->addComponent(speedBox);
    rootFrame->addComponent(speed);
    rootFrame->addComponent(new Label(*message(cMESSAGE_SERVO_NO), FONT_BOLD));

    const int channels = config.getChannels();
    // Without the 24-channel flag at most 16 buttons are made. With 24 channels configured that
    // gives two rows of eight, or three rows once the flag is set.
    const int count = ((model->outputFlags & Model::OUTPUT_24_CHANNELS) != 0 || channels <= 16) ? channels : 16;
    BigRow* row = nullptr;
    String number;
    for (int i = 0; i < count; ++i) {
        if (i % cBUTTONS_PER_ROW == 0) {
            row = new BigRow(cBUTTONS_PER_ROW);
            rootFrame->addComponent(row);
        }
        number.clear();
        number.int2string(i + 1);
        auto* button = new Buttonbox(number, &Images::RejectBig, FONT_NORMAL);
        // The button keeps its own pressed state, which KEY_3 reads later; changeCallback only
        // updates the picture.
        button->toggle = true;
        button->setCallback(changeCallback, this);
        row->addComponent(button);
        channelButtons.append(button);
    }
    // Both calls need the widgets built above: setValues goes through channelButtons, and
    // timerCallback writes to rangeLabel.
    setValues();
    timerCallback();
    rootFrame->setFocus(true);
}

FormServoTest::~FormServoTest()
{
    // The end message appears only if a range test is still running, so this check has to come
    // before high power is restored.
    if (Config::isLowPower())
        setStatusMessage(message(cMESSAGE_RANGE_END), 1);
    Config::setHighPower();
}

// Buttons start out with a cross, so an assigned output that is not being tested needs no change
// here. The loop leaves by break rather than return so that finishEditing is still reached.
void FormServoTest::setValues()
{
    Model::startEditing();
    const int count = static_cast<int>(channelButtons.count());
    for (int i = 0; i < count; ++i) {
        const ModelServo* servo = model->getServo(i);
        if (!servo)
            break;
        Buttonbox* button = channelButtons[i];
        // An output without a function cannot be marked: it is grayed and takes no focus.
        if (servo->code <= cLAST_UNASSIGNED) {
            button->selected = false;
            button->image = &Images::RejectBig;
            button->disableFocus(true);
            button->font = static_cast<Font_Enum>(button->font | FONT_GRAYED);
        } else if ((servo->flags & ModelServo::FLAG_TEST_ON) != 0) {
            button->selected = true;
            button->image = &Images::ConfirmBig;
            setButtonText(2, message(cMESSAGE_START), BUTTON_TEXT_ACTIVE);
            // The box holds a single speed for the screen, so with several running tests the speed
            // of the last one in channel order remains.
            speedBox->setValue(servo->testSpeed, true);
        }
    }
    model->finishEditing(false);
}

bool FormServoTest::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_2:
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->addForm(new FormReceiverOutput(), true);
        return true;
    case KEY_3: {
        Model::startEditing();
        const int count = static_cast<int>(channelButtons.count());
        // Runs until getServo returns null, not just to the last button. Servos beyond the buttons
        // are therefore stopped, and testing i < count first keeps the button list from being read
        // past its end.
        for (int i = 0;; ++i) {
            ModelServo* servo = model->getServo(i);
            if (!servo)
                break;
            if (i < count && channelButtons[i]->selected)
                servo->startServoTest(speedBox->selectedValue());
            else
                servo->stopServoTest();
        }
        model->finishEditing(false);
        setButtonText(2, message(cMESSAGE_START), BUTTON_TEXT_ACTIVE);
        return true;
    }
    case KEY_4:
        Model::startEditing();
        // The buttons keep their marks, so KEY_3 can start the same set again with the speed in
        // the box.
        for (int i = 0;; ++i) {
            ModelServo* servo = model->getServo(i);
            if (!servo)
                break;
            servo->stopServoTest();
        }
        model->finishEditing(false);
        setButtonText(2, message(cMESSAGE_START), BUTTON_TEXT);
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

// Rebuilds the whole line on each call, because the readings change and the second receiver's part
// appears only in double-path mode.
bool FormServoTest::timerCallback()
{
    String text;
    appendMessage(text, cMESSAGE_RANGE_TEST);
    text.append("   ( Rx1: ");
    appendQuality(text, txAntenna1);
    text.append(" / ");
    appendQuality(text, txAntenna2);
    if (config.getTrainerMode() == TRAINER_DOUBLE_PATH) {
        text.append("    Rx2: ");
        appendQuality(text, txAntenna3);
        text.append(" / ");
        appendQuality(text, txAntenna4);
    }
    text.append(" )");
    rangeLabel->setLabel(text);
    return true;
}

int FormServoTest::getTimeout()
{
    return cPERIOD_MS;
}

int64_t FormServoTest::returnValue()
{
    return 0;
}

void FormServoTest::printForm(DisplayAdapter* view)
{
    printPercent(view, txPercent1, 160);
    if (config.getTrainerMode() == TRAINER_DOUBLE_PATH)
        printPercent(view, txPercent2, 235);
}

// The power state is kept in Config, not in the button. Clearing selected makes the button act as
// a push button, and the picture shows the new state.
void FormServoTest::powerCallback(void* context, FormComponent*)
{
    auto* self = static_cast<FormServoTest*>(context);
    self->powerButton->selected = false;
    if (Config::isLowPower()) {
        self->powerButton->image = &Images::RejectSmall;
        Config::setHighPower();
        setStatusMessage(message(cMESSAGE_RANGE_END), 1);
    } else {
        self->powerButton->image = &Images::ConfirmSmall;
        Config::setLowPower();
        setStatusMessage(message(cMESSAGE_RANGE_TEST), 1);
    }
}

void FormServoTest::changeCallback(void*, FormComponent* sender)
{
    auto* button = static_cast<Buttonbox*>(sender);
    // By the time this runs the button has already toggled, so selected is the new state.
    button->image = button->selected ? &Images::ConfirmBig : &Images::RejectBig;
}

Form* FormServoTest::instance(void*)
{
    return new FormServoTest();
}
