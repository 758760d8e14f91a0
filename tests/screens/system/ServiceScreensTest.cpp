/*
 * Tests the receiver output display, the servo and range test, and the info page. The fixture
 * installs a fresh model with 16 or 24 channels and optionally marks outputs as driven by a
 * function; trainer mode and channel count are set before a form is opened, because the forms are
 * checked for them from the start. Many checks write a global or a servo field, call the form's
 * refresh and read the result within one firmware call. Servo tests belong to the model and
 * outlive their form, while low power ends with it.
 */
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/ModelFunction.h"
#include "model/ModelServo.h"
#include "screens/system/FormInfo.h"
#include "screens/system/FormReceiverOutput.h"
#include "screens/system/FormServoTest.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "tests/ui/DialogFixture.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Codes above 256 are driven by a function.
constexpr short cASSIGNED = 257;

// Forms are opened on the harness and closed by key taps within a test. A pointer from openScreen
// must not be used once its form is closed, so tests reuse the variable only after opening a new
// one.
class ServiceScreens : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        setModel(false);
    }
    void TearDown() override
    {
        // Trainer mode, transmit power, packet timeouts and antenna values live outside the model,
        // so the fresh model of the next test would not reset them.
        harness.runOnFirmware([] {
            config.setTrainerMode(TRAINER_OFF);
            Config::setHighPower();
            packetTimeout1 = packetTimeout2 = packetTimeout900 = 0;
            txAntenna1 = txAntenna2 = txAntenna3 = txAntenna4 = 0;
        });
    }
    // Replaces the whole model, which also drops functions, servo tests and flags set before.
    // Outputs named in assigned get a code above 256 and so count as driven; the list is empty by
    // default.
    void setModel(bool channels24, std::vector<int> assigned = {})
    {
        harness.runOnFirmware([&] {
            Model fresh(24);
            Model::startEditing();
            config.model = fresh;
            if (channels24)
                config.model.outputFlags |= Model::OUTPUT_24_CHANNELS;
            for (int i : assigned)
                config.model.getServo(i)->code = cASSIGNED;
            config.model.finishEditing(false);
        });
    }
    void trainer(TrainerMode mode)
    {
        harness.runOnFirmware([mode] { config.setTrainerMode(mode); });
    }
    template <typename T> T* openScreen()
    {
        T* form = new T();
        harness.open(form);
        return form;
    }
    // The cast is unchecked, so the caller must pass a component that really is a Label.
    static std::string label(FormComponent* c) { return static_cast<Label*>(c)->text.c_str(); }
};

// --- Receiver output -------------------------------------------------------------------------

struct ValueCase {
    // Servo position on the scale where 4000 is full travel: 40 units make one percent and 8 units
    // one microsecond of pulse.
    short last;
    short percent;
    short pulse;
};

TEST_F(ServiceScreens, ReceiverOutputValuesTruncateAndRoundAsWritten)
{
    auto* form = openScreen<FormReceiverOutput>();
    // In these rows positive values round to the nearest step, while negative ones lose their
    // fraction. For percent, 21 / 40 = 0.525 gives 1 but -21 / 40 gives 0. For the pulse, 21 / 8 =
    // 2.625 gives 1500 + 3, but -21 / 8 gives 1500 - 2.
    const ValueCase cases[] = {
        {4000, 100, 2000}, {-4000, -100, 1000}, {21, 1, 1503}, {-21, 0, 1498}, {5, 0, 1501}, {-5, 0, 1500},
    };
    // Writing the position, refreshing and reading back share one firmware call, so the value
    // returned belongs to the position just written.
    auto shown = [&](short last) {
        short value = 0;
        harness.runOnFirmware([&] {
            config.model.getServo(0)->lastValue = last;
            form->setValues();
            value = form->boxes[0]->value;
        });
        return value;
    };
    for (const ValueCase& c : cases)
        EXPECT_EQ(shown(c.last), c.percent) << c.last;
    // Two taps lead from the percent display at mode 0 to the pulse display; with the trainer off
    // there is nothing else in between but mode 1.
    tap(KEY_3);
    tap(KEY_3);
    ASSERT_EQ(form->mode, FormReceiverOutput::MODE_PULSE);
    for (const ValueCase& c : cases)
        EXPECT_EQ(shown(c.last), c.pulse) << c.last;
}

TEST_F(ServiceScreens, PulseWidthShowsMilliseconds)
{
    auto* form = openScreen<FormReceiverOutput>();
    tap(KEY_3);
    tap(KEY_3);
    ASSERT_EQ(form->mode, FormReceiverOutput::MODE_PULSE);
    std::string shown;
    harness.runOnFirmware([&] {
        // 5 / 8 rounds up to 1, which makes 1501 microseconds, shown as 1.501.
        config.model.getServo(0)->lastValue = 5;
        form->setValues();
        String text;
        form->boxes[0]->getValueText(text);
        shown = text.c_str();
    });
    // Position 0 means the text begins with the number; what follows it is left open.
    EXPECT_EQ(shown.find("1.501"), 0u) << shown;
}

struct CycleCase {
    TrainerMode trainer;
    // The first entry is the mode right after opening, each later one the mode after another tap
    // of KEY_3.
    std::vector<int> modes;
};

TEST_F(ServiceScreens, Key3CyclesThroughTheDisplaysOfTheTrainerMode)
{
    // Mode 3, the student display, joins the cycle only for the two teacher modes and the pupil,
    // and the pupil starts in it. Each list ends on its first mode to prove the wrap-around.
    const CycleCase cases[] = {
        {TRAINER_OFF, {0, 1, 2, 0}},
        {TRAINER_DOUBLE_PATH, {0, 1, 2, 0}},
        {TRAINER_TEACHER, {0, 1, 2, 3, 0}},
        {TRAINER_TEACHER_PPM, {0, 1, 2, 3, 0}},
        {TRAINER_PUPIL, {3, 0, 1, 2, 3}},
    };
    for (const CycleCase& c : cases) {
        trainer(c.trainer);
        auto* form = openScreen<FormReceiverOutput>();
        std::vector<int> seen{form->mode};
        // Starts at 1 because the opening mode is already in seen.
        for (size_t i = 1; i < c.modes.size(); ++i) {
            tap(KEY_3);
            seen.push_back(form->mode);
        }
        EXPECT_EQ(seen, c.modes) << "trainer mode " << c.trainer;
        EXPECT_STREQ(form->getTitle()->c_str(), form->mode == 3 ? "Student" : "Receiver Output");
        tap(KEY_ESC);
        ASSERT_EQ(formsOpen(), 1);
    }
}

TEST_F(ServiceScreens, StudentDisplayShowsTheFunctionsOnTheirTrainerChannels)
{
    // Set before opening, since pupil mode is what makes the form start in the student display.
    trainer(TRAINER_PUPIL);
    harness.runOnFirmware([] {
        Model::startEditing();
        ModelFunction aileron(FUNC_AILERON);
        aileron.input.setProportionalFunc(0, config.control.getItem(0)->id);
        config.model.addFunction(aileron);
        ModelFunction elevator(FUNC_ELEVATOR);
        elevator.input.setProportionalFunc(0, config.control.getItem(0)->id);
        config.model.addFunction(elevator);
        // Beyond the 16 boxes shown: skipped, not written past the boxes.
        ModelFunction rudder(FUNC_RUDDER);
        rudder.input.setProportionalFunc(0, config.control.getItem(0)->id);
        config.model.addFunction(rudder);
        // Trainer channels count from 1, with 0 for none: channel 2 belongs in box 1, channel 0 in
        // no box, and channel 20 lies past the 16 boxes.
        config.model.getFunction(0)->trainerChannel = 2;
        config.model.getFunction(1)->trainerChannel = 0;
        config.model.getFunction(2)->trainerChannel = 20;
        config.model.finishEditing(false);
    });
    harness.inputs().set(0, 2000);
    harness.step(2);
    auto* form = openScreen<FormReceiverOutput>();
    ASSERT_EQ(form->mode, FormReceiverOutput::MODE_TRAINER);
    ASSERT_EQ(form->boxes.count(), 16u);
    std::vector<short> values;
    short expected = 0;
    harness.runOnFirmware([&] {
        form->setValues();
        // Computes the expected figure from the function itself, with the same 40 units per
        // percent; a result of 2000 would show as 50.
        expected = static_cast<short>(config.model.getFunction(0)->updateInputs() / 40);
        for (Intbox* box : form->boxes)
            values.push_back(box->value);
    });
    // Without this, a stick that had no effect would make every box 0 and the loop below would
    // pass for nothing.
    EXPECT_NE(expected, 0);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i], i == 1 ? expected : 0) << "box " << i;
}

TEST_F(ServiceScreens, ChannelCountColumnsAndFocus)
{
    auto* form = openScreen<FormReceiverOutput>();
    EXPECT_EQ(form->boxes.count(), 16u);
    EXPECT_EQ(form->getComponent()->getLayout(), LAYOUT_COLUMNS);
    for (int i = 0; i < form->getComponent()->getComponentsCount(); ++i)
        EXPECT_FALSE(form->getComponent()->getComponent(i)->isFocusable()) << i;
    // Row index 15 carries the label 16, as channels are numbered from 1 on screen.
    EXPECT_EQ(label(static_cast<Row*>(form->getComponent()->getComponent(15))->getComponent(0)), "16");
    tap(KEY_ESC);

    // The channel count is taken when the form is built, so the model changes while no form is
    // open.
    setModel(true);
    form = openScreen<FormReceiverOutput>();
    EXPECT_EQ(form->boxes.count(), 24u);
    int focusable = 0;
    // Adds 1 for each focusable row; of the 24 rows half may take the focus.
    for (int i = 0; i < form->getComponent()->getComponentsCount(); ++i)
        focusable += form->getComponent()->getComponent(i)->isFocusable();
    EXPECT_EQ(focusable, 12) << "the even rows";
}

// --- Servo and range test --------------------------------------------------------------------

TEST_F(ServiceScreens, StartRunsTheMarkedOutputsAndStopsAllOthers)
{
    setModel(false, {0, 1, 2});
    harness.runOnFirmware([] {
        Model::startEditing();
        // Starts the test on all 24 outputs, including those without a function and those beyond
        // the 16 this model shows, so that stopping has to reach further than the visible buttons.
        for (int i = 0; i < 24; ++i)
            config.model.getServo(i)->startServoTest(30);
        config.model.finishEditing(false);
    });
    // Reopening shows the running outputs with their period: stop all first.
    auto* form = openScreen<FormServoTest>();
    tap(KEY_4);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(config.model.getServo(i)->flags & ModelServo::FLAG_TEST_ON, 0) << i;

    // Marks outputs 0 and 2 and leaves 1 out although it is assigned. The speed of 25 differs from
    // the earlier 30, so finding it in the servo shows it came from the box.
    harness.runOnFirmware([&] {
        form->channelButtons[0]->selected = true;
        form->channelButtons[1]->selected = false;
        form->channelButtons[2]->selected = true;
        form->speedBox->setValue(25, true);
    });
    tap(KEY_3);
    for (int i = 0; i < 24; ++i) {
        // Turns the masked bit into a bool for comparison with the expected condition.
        const bool on = (config.model.getServo(i)->flags & ModelServo::FLAG_TEST_ON) != 0;
        EXPECT_EQ(on, i == 0 || i == 2) << i;
    }
    EXPECT_EQ(config.model.getServo(0)->testSpeed, 25);
    EXPECT_EQ(form->buttons[2].type, BUTTON_TEXT_ACTIVE);
    tap(KEY_ESC);
    EXPECT_NE(config.model.getServo(0)->flags & ModelServo::FLAG_TEST_ON, 0) << "the test survives the screen";

    // The new form has no memory of the old one; its marks and speed must be rebuilt from the
    // flags and testSpeed of the running servos.
    form = openScreen<FormServoTest>();
    EXPECT_TRUE(form->channelButtons[0]->selected);
    EXPECT_FALSE(form->channelButtons[1]->selected);
    EXPECT_TRUE(form->channelButtons[2]->selected);
    EXPECT_EQ(form->channelButtons[2]->image, &Images::ConfirmBig);
    EXPECT_EQ(form->speedBox->value, 25);
    // Pressed without any new marking, to show that stopping works from a reopened form as well.
    tap(KEY_4);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(config.model.getServo(i)->flags & ModelServo::FLAG_TEST_ON, 0) << i;
}

TEST_F(ServiceScreens, OutputsWithoutAFunctionAreGreyAndNeverFocused)
{
    setModel(false, {1});
    auto* form = openScreen<FormServoTest>();
    ASSERT_EQ(form->channelButtons.count(), 16u);
    for (unsigned i = 0; i < form->channelButtons.count(); ++i) {
        // Output 1 is the only driven one: it alone may take the focus, and the others must carry
        // the grey font bit.
        EXPECT_EQ(form->channelButtons[i]->isFocusable(), i == 1) << i;
        EXPECT_EQ((form->channelButtons[i]->font & FONT_GRAYED) != 0, i != 1) << i;
    }
    tap(KEY_ESC);
    setModel(true);
    form = openScreen<FormServoTest>();
    EXPECT_EQ(form->channelButtons.count(), 24u);
}

TEST_F(ServiceScreens, RangeTestSwitchesPowerAndLeavingRestoresIt)
{
    auto* form = openScreen<FormServoTest>();
    // The callback toggles: the first call lowers the power, the second restores it, and the third
    // lowers it again for the check on leaving.
    harness.runOnFirmware([&] { FormServoTest::powerCallback(form, form->powerButton); });
    EXPECT_TRUE(Config::isLowPower());
    EXPECT_STREQ(Form::getStatusMessage(), "Range test");
    EXPECT_EQ(form->powerButton->image, &Images::ConfirmSmall);
    harness.runOnFirmware([&] { FormServoTest::powerCallback(form, form->powerButton); });
    EXPECT_FALSE(Config::isLowPower());
    EXPECT_STREQ(Form::getStatusMessage(), "End of range test");
    EXPECT_FALSE(form->powerButton->selected);

    harness.runOnFirmware([&] { FormServoTest::powerCallback(form, form->powerButton); });
    harness.advance(2000);
    harness.step();
    // Leaves with low power still on; closing must restore full power and report the end just as
    // the button does.
    tap(KEY_ESC);
    EXPECT_FALSE(Config::isLowPower());
    EXPECT_STREQ(Form::getStatusMessage(), "End of range test");

    // Gives the last message time to lapse, so that an empty status after the next visit shows
    // that closing set none.
    harness.advance(2000);
    harness.step();
    openScreen<FormServoTest>();
    tap(KEY_ESC);
    EXPECT_STREQ(Form::getStatusMessage(), "") << "nothing to end";
}

struct AntennaCase {
    int8_t raw;
    const char* shown;
};

TEST_F(ServiceScreens, SignalTextShowsTheAntennasOfEachPath)
{
    // A raw 0 shows a dash and a raw 1 the digit 0, which keeps a missing reading apart from the
    // lowest one.
    const AntennaCase cases[] = {{0, "-"}, {1, "0"}, {4, "2"}, {32, "9"}};
    auto* form = openScreen<FormServoTest>();
    for (const AntennaCase& c : cases) {
        harness.runOnFirmware([&] {
            txAntenna1 = c.raw;
            txAntenna2 = 0;
            form->timerCallback();
        });
        EXPECT_EQ(form->rangeLabel->text.c_str(), std::string("Range test   ( Rx1: ") + c.shown + " / - )");
    }
    tap(KEY_ESC);
    // Changed between two forms, as the double path adds a second receiver to the text.
    trainer(TRAINER_DOUBLE_PATH);
    form = openScreen<FormServoTest>();
    harness.runOnFirmware([&] {
        // txAntenna1 leads the Rx1 pair and txAntenna3 the Rx2 pair. The partners txAntenna2 and
        // txAntenna4 are 0 and show as dashes.
        txAntenna1 = 4;
        txAntenna3 = 32;
        form->timerCallback();
    });
    EXPECT_STREQ(form->rangeLabel->text.c_str(), "Range test   ( Rx1: 2 / -    Rx2: 9 / - )");
}

// --- Info ------------------------------------------------------------------------------------

TEST_F(ServiceScreens, InfoShowsTheReceiverIds)
{
    harness.runOnFirmware([] {
        // The primary id is printed even when it is zero, as 00000:00000 and not as a dash.
        config.model.receiverId1 = 0;
        // Shown low half first in decimal, padded with zeros to five digits: 0x5678 is 22136 and
        // 0x1234 is 4660, giving 22136:04660.
        config.model.receiverId2 = 0x12345678;
        config.model.receiverId900 = 0x12345678;
    });
    struct Case {
        TrainerMode trainer;
        bool backup;
        const char* txp;
        const char* txs;
        const char* txb;
    };
    // The second id appears only in teacher and double path mode, and the backup id only with the
    // RECEIVER_900 flag; otherwise a dash stands there, although both ids are stored.
    const Case cases[] = {
        {TRAINER_OFF, false, "TXP: 00000:00000", "TXS:       -", "TXB:       -"},
        {TRAINER_PUPIL, true, "TXP: 00000:00000", "TXS:       -", "TXB: 22136:04660"},
        {TRAINER_TEACHER_PPM, false, "TXP: 00000:00000", "TXS:       -", "TXB:       -"},
        {TRAINER_TEACHER, false, "TXP: 00000:00000", "TXS: 22136:04660", "TXB:       -"},
        {TRAINER_DOUBLE_PATH, false, "TXP: 00000:00000", "TXS: 22136:04660", "TXB:       -"},
    };
    for (const Case& c : cases) {
        trainer(c.trainer);
        // Sets or clears the flag in every round, because the model is kept from one case to the
        // next.
        harness.runOnFirmware([&] {
            if (c.backup)
                config.model.receiverFlags |= Model::RECEIVER_900;
            else
                config.model.receiverFlags &= static_cast<uint8_t>(~Model::RECEIVER_900);
        });
        auto* form = openScreen<FormInfo>();
        EXPECT_EQ(label(form->ids[0]), c.txp);
        EXPECT_EQ(label(form->ids[1]), c.txs) << c.trainer;
        EXPECT_EQ(label(form->ids[2]), c.txb) << c.trainer;
        tap(KEY_5);
        ASSERT_EQ(formsOpen(), 1);
    }
}

TEST_F(ServiceScreens, InfoHeaderLines)
{
    auto* form = openScreen<FormInfo>();
    Frame* frame = form->getComponent();
    EXPECT_EQ(label(static_cast<Row*>(frame->getComponent(0))->getComponent(0)), "Product  VELA RV-24");
    EXPECT_EQ(label(frame->getComponent(1)), "Version  5.06, Jul  1 2021 Lua");
    EXPECT_EQ(label(frame->getComponent(3)), "SD Card Free  512.0MB of 4096.0MB");
}

// The hourglass beside a silent link blinks in odd seconds from 2000 ms of silence.
TEST_F(ServiceScreens, InfoHourglassMarksASilentLink)
{
    auto* form = openScreen<FormInfo>();
    // The ids end left of the hourglasses, so that none is drawn over an id.
    for (Label* id : form->ids)
        EXPECT_LT(id->padding + Font::getFontWidth(FONT_NORMAL, id->text.c_str(), -1), 145) << id->text.c_str();
    // Counts dark pixels, those with a grey level below 128, in the 16 by 14 area of the
    // hourglass. With the title added, its rows run from 106 to 119.
    auto hourglassPixels = [&] {
        const QImage frame = harness.frame();
        int dark = 0;
        // (145, 74) in the content area below the 32-pixel title.
        for (int y = 32 + 74; y < 32 + 74 + 14; ++y)
            for (int x = 145; x < 145 + 16; ++x)
                dark += qGray(frame.pixel(x, y)) < 128;
        return dark;
    };
    // Sets the silence of link 1, moves the clock to a second of the wanted parity and returns the
    // count of dark pixels drawn then.
    auto at = [&](int16_t timeout, bool odd) {
        harness.runOnFirmware([&] { packetTimeout1 = timeout; });
        while (((Config::getTimestamp() & 1u) != 0) != odd) {
            harness.advance(500);
            harness.step();
        }
        // When the loop has just entered the wanted second, another half second stays within it
        // and gives the form time to redraw.
        harness.advance(500);
        harness.step();
        if (((Config::getTimestamp() & 1u) != 0) != odd) {
            harness.advance(500);
            harness.step();
        }
        return hourglassPixels();
    };
    // Baseline without silence; the other counts are compared with it, so the test does not depend
    // on the area being blank.
    const int none = at(0, true);
    // 1999 and 2000 straddle the limit in an odd second. The last check keeps 2000 but takes an
    // even second, the dark phase of the blinking, where the count must be back at the baseline.
    EXPECT_EQ(at(1999, true), none);
    EXPECT_GT(at(2000, true), none);
    EXPECT_EQ(at(2000, false), none);
}

} // namespace
