/*
 * Works the voice output screen and its two sub-screens, for sensors and for single announcements,
 * by keys and checks the voice settings, telemetry flags and announcements they leave in the
 * model. Helpers walk the focus, step a box and go through the switch and source choosers; the
 * tests combine them and then read the model or a reloaded copy. Steps of the harness mark the
 * active model as modified, so a test that expects the mark to stay clear gives the screen a model
 * of its own or builds the screen between two steps.
 */
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/Telemetry.h"
#include "model/Timer.h"
#include "model/VoiceTelemetry.h"
#include "screens/sound/FormVoiceOutput.h"
#include "screens/sound/FormVoiceSensors.h"
#include "screens/sound/FormVoiceSingleOutput.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "tests/ui/DialogFixture.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormInputBox2.h"
#include "ui/dialogs/FormInputTelemetry.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/TelemetrySelectBox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr uint32_t PROBE = 0x12340001u;
constexpr uint32_t BOX = 0x12340002u;

// Rows of "Voice Output".
enum { TIMER_ROW = 0, LAP_ROW = 1, REPEAT_ROW = 4, TRIGGER_ROW = 5, SENSORS_LINK = 7, SINGLE_LINK = 9 };
// Rows of the first-level telemetry chooser with timers and sensors present.
enum { CHOOSER_NONE = 0, CHOOSER_SYSTEM = 1, CHOOSER_TIMERS = 2, CHOOSER_TELEMETRY = 3 };

class VoiceScreens : public DialogFixture
{
protected:
    // Slots 0 to 2 are the ones the tests move through chooseSwitch, so they go back to 0. A
    // modelEditing other than 0 means a startEditing without its finishEditing.
    void TearDown() override
    {
        for (int slot = 0; slot < 3; ++slot)
            harness.inputs().set(slot, 0);
        EXPECT_EQ(modelEditing, 0) << "a bracket was left open";
    }

    static Model& model() { return config.model; }
    static VoiceConfig& voice() { return config.model.voiceConfig; }

    // Timers get ids from 1 in the order they are added: the first is 1, the second 2, and 0
    // stands for none in timerId. The modified mark left by adding is cleared.
    static void addTimer(const char* label, TimerType type)
    {
        Timer t;
        t.label.assign(label);
        t.type = type;
        Model::startEditing();
        ASSERT_EQ(model().addTimer(t), 0);
        model().finishEditing(false);
        model().modified = 0;
    }
    // Parameter 0 of an id names the sensor itself; higher parameters are its values. The label is
    // cut to leave room for the terminating zero, and the modified mark is cleared so that setup
    // does not count as a change.
    static void put(uint32_t id, uint8_t param, const char* label, unsigned char dataType = 1,
                    unsigned char decimals = 0, Model& m = config.model)
    {
        Telemetry item(id, param);
        std::strncpy(item.label, label, sizeof item.label - 1);
        item.dataType = dataType;
        item.decimals = decimals;
        Model::startEditing();
        m.telemetry.append(item);
        m.telemetry.sort();
        m.finishEditing(false);
        m.modified = 0;
    }
    // Tests use the result without a null check, so the item must exist. Look it up again after
    // the telemetry list changes.
    static Telemetry* stored(uint32_t id, uint8_t param, Model& m = config.model)
    {
        return m.getTelemetryByIdPtr(id, param, nullptr);
    }

    static int focus(Form* f) { return f->rootFrame->getFocusIndex(); }
    // Up raises the index and Down lowers it. Rows that take no focus are jumped over, so aiming
    // at one runs until the guard of 60 ends the loop and the ASSERT fails; that ends this helper,
    // not the test.
    void moveTo(Form* f, int row)
    {
        for (int guard = 0; guard < 60 && focus(f) != row; ++guard)
            tap(focus(f) < row ? KEY_UP : KEY_DOWN);
        ASSERT_EQ(focus(f), row);
    }
    // Enters a row of several widgets: its first one takes the keys.
    void enterRow(Form* f, int row)
    {
        moveTo(f, row);
        tap(KEY_ENTER);
    }
    // Edits the focused choice or number box: steps up (or down), then commits.
    void stepBox(int steps)
    {
        // At most one of the two loops runs, depending on the sign; 0 steps opens the box and
        // commits the same value.
        tap(KEY_ENTER);
        for (int i = 0; i < steps; ++i)
            tap(KEY_UP);
        for (int i = 0; i < -steps; ++i)
            tap(KEY_DOWN);
        tap(KEY_ENTER);
    }
    // Opens the switch chooser of the focused box and takes a control moved to its end.
    void chooseSwitch(int slot)
    {
        const int before = formsOpen();
        tap(KEY_ENTER);
        ASSERT_NE(dynamic_cast<FormInputBox2*>(harness.manager()->getActiveForm()), nullptr);
        // The chooser takes the control that is moved, so the input is driven to its end and given
        // three steps to be noticed. It goes back to 0 afterwards, so that a later chooser sees a
        // fresh movement.
        harness.inputs().set(slot, 4000);
        harness.step(3);
        tap(KEY_5);
        harness.inputs().set(slot, 0);
        ASSERT_EQ(formsOpen(), before);
    }
    static short controlId(int slot)
    {
        const ControlItem* item = config.control.getItem(slot);
        return item ? item->id : -1;
    }
    // Chooses a source of the focused source box: a row of the categories, then a row of its list.
    void chooseSource(int category, int entry)
    {
        tap(KEY_ENTER);
        ASSERT_NE(dynamic_cast<FormInputTelemetry*>(harness.manager()->getActiveForm()), nullptr);
        auto* chooser = top<FormInputTelemetry>();
        // The chooser may open inside one of the lists instead of at the categories; Esc then goes
        // up one level and does not close it.
        if (chooser->shown != 0)
            tap(KEY_ESC); // back to the categories
        moveTo(chooser, category);
        tap(KEY_ENTER);
        // None has no second list: the first Enter already makes the choice.
        if (category == CHOOSER_NONE)
            return;
        moveTo(chooser, entry);
        tap(KEY_ENTER);
    }
    static std::string labelOf(FormComponent* c)
    {
        // Anything but a Label gives "?", so a wrong row fails a comparison instead of crashing.
        auto* label = dynamic_cast<Label*>(c);
        return label ? label->text.c_str() : "?";
    }
    static std::string cell(Form* f, int row, int slot)
    {
        auto* r = dynamic_cast<Row*>(f->rootFrame->getComponent(row));
        return r ? labelOf(r->getComponent(slot)) : "?";
    }
    static std::string softKey(Form* f, int key)
    {
        // Valid for keys whose content is a String. The cast is unchecked, so do not use it on a
        // key that shows a picture.
        return static_cast<const String*>(f->buttons[key].content)->c_str();
    }
    static unsigned char kindOf(const VoiceTelemetry& v)
    {
        return (v.flags & VoiceTelemetry::KIND_MASK) >> VoiceTelemetry::KIND_SHIFT;
    }

    FormVoiceOutput* openOutput()
    {
        harness.open(new FormVoiceOutput());
        return top<FormVoiceOutput>();
    }
    // The step marks the active model modified by itself: tests of the flag give a model of their own.
    FormVoiceSensors* openSensors(Model* m = nullptr)
    {
        harness.open(new FormVoiceSensors(m));
        return top<FormVoiceSensors>();
    }
    FormVoiceSingleOutput* openSingle(Model* m = nullptr)
    {
        harness.open(new FormVoiceSingleOutput(m));
        return top<FormVoiceSingleOutput>();
    }
};

TEST_F(VoiceScreens, ChangesByKeysSurviveSaveAndLoad)
{
    addTimer("Std", TIMER_STANDARD);
    addTimer("Lap", TIMER_LAPS);
    put(PROBE, 0, "Probe");
    put(PROBE, 1, "Volt");
    put(PROBE, 2, "Curr");

    FormVoiceOutput* f = openOutput();
    enterRow(f, TIMER_ROW);
    // From "..." two clicks lead past "Std" to "Lap", the timer with id 2.
    stepBox(2);
    tap(KEY_UP);
    chooseSwitch(0);
    tap(KEY_ESC);
    ASSERT_EQ(voice().timerId, 2);
    // This row has a single button, so the Enter in enterRow already presses it and no Esc is
    // needed to leave.
    enterRow(f, LAP_ROW);
    EXPECT_EQ(voice().timerPrevious, 1);
    enterRow(f, REPEAT_ROW);
    // The timeout starts at 30, so 15 clicks make 45.
    stepBox(15);
    tap(KEY_UP);
    chooseSwitch(1);
    tap(KEY_ESC);
    moveTo(f, TRIGGER_ROW);
    chooseSwitch(2);

    // Sensors: "A2" on repeat, "U-Rx" with priority High, the current's trigger with Medium.
    moveTo(f, SENSORS_LINK);
    tap(KEY_ENTER);
    auto* sensors = top<FormVoiceSensors>();
    ASSERT_EQ(formsOpen(), 3);
    // A sensor row holds repeat, trigger and priority in this order. Enter on the row lands on
    // repeat, one Up leads to trigger and two lead to priority.
    enterRow(sensors, 2);
    tap(KEY_ENTER);
    tap(KEY_ESC);
    enterRow(sensors, 0);
    tap(KEY_UP);
    tap(KEY_UP);
    stepBox(2);
    tap(KEY_ESC);
    // The current has the highest parameter, so it is the last row; the check on param makes sure
    // of that before the row is edited.
    const int curr = sensors->rootFrame->getComponentsCount() - 1;
    ASSERT_EQ(sensors->rows[sensors->rows.count() - 1].param, 2);
    enterRow(sensors, curr);
    tap(KEY_UP);
    tap(KEY_ENTER);
    tap(KEY_UP);
    stepBox(1);
    tap(KEY_ESC);
    tap(KEY_5);
    ASSERT_EQ(formsOpen(), 2);

    // Single announcements: three added, the second deleted.
    moveTo(f, SINGLE_LINK);
    tap(KEY_ENTER);
    auto* single = top<FormVoiceSingleOutput>();
    ASSERT_EQ(formsOpen(), 3);
    for (int i = 0; i < 3; ++i)
        tap(KEY_3);
    ASSERT_EQ(model().voiceTelemetry.count(), 3u);
    // An announcement row starts with the switch; one Up leads to the source.
    enterRow(single, 0);
    chooseSwitch(0);
    tap(KEY_UP);
    chooseSource(CHOOSER_SYSTEM, 1);
    tap(KEY_ESC);
    enterRow(single, 1);
    tap(KEY_UP);
    chooseSource(CHOOSER_SYSTEM, 3);
    tap(KEY_ESC);
    enterRow(single, 2);
    tap(KEY_UP);
    chooseSource(CHOOSER_TELEMETRY, 2);
    tap(KEY_ESC);
    // With the middle one deleted, the sensor's announcement moves from index 2 to 1, which is
    // where the reloaded model must have it.
    moveTo(single, 1);
    tap(KEY_4);
    ASSERT_EQ(model().voiceTelemetry.count(), 2u);
    tap(KEY_5);
    tap(KEY_5);
    ASSERT_EQ(formsOpen(), 1);

    const VoiceConfig shown = voice();
    EXPECT_EQ(shown.timeout, 45);
    EXPECT_EQ(shown.timerSwitch.id, controlId(0));
    EXPECT_EQ(shown.repeatSwitch.id, controlId(1));
    EXPECT_EQ(shown.triggerSwitch.id, controlId(2));
    EXPECT_TRUE(shown.getReceiverRepeat(VoiceConfig::RX_ANTENNA2));
    EXPECT_EQ(shown.getReceiverPriority(VoiceConfig::RX_VOLTAGE), 2);
    EXPECT_NE(stored(PROBE, 2)->flags & Telemetry::FLAG_TRIGGER, 0);
    EXPECT_EQ(stored(PROBE, 2)->priority, 1);

    model().name.assign("Voices");
    model().state = 1;
    ASSERT_EQ(model().save(false), 0);
    model().state = 0;

    Model loaded(config.getChannels());
    ASSERT_EQ(loaded.load(model().fileName, false), 0);
    const VoiceConfig& v = loaded.voiceConfig;
    EXPECT_EQ(v.timerId, 2);
    EXPECT_EQ(v.timerPrevious, 1);
    EXPECT_EQ(v.timeout, 45);
    EXPECT_EQ(v.timerSwitch.id, shown.timerSwitch.id);
    EXPECT_EQ(v.repeatSwitch.id, shown.repeatSwitch.id);
    EXPECT_EQ(v.triggerSwitch.id, shown.triggerSwitch.id);
    EXPECT_EQ(v.voiceFlags, shown.voiceFlags);
    EXPECT_EQ(v.voicePriorities, shown.voicePriorities);
    // 0x80 is the repeat bit of antenna 2. The receiver voltage keeps its priority from bit 2 of
    // the same byte, so High is 2 << 2 = 8 and the byte is 0x88.
    EXPECT_EQ(v.voiceFlags, 0x80 | 2 << 2) << "A2 repeat, U-Rx priority High";
    const Telemetry* current = loaded.getTelemetryByIdPtr(PROBE, 2, nullptr);
    ASSERT_NE(current, nullptr);
    EXPECT_NE(current->flags & Telemetry::FLAG_TRIGGER, 0);
    EXPECT_EQ(current->flags & Telemetry::FLAG_REPEAT, 0);
    EXPECT_EQ(current->priority, 1);
    ASSERT_EQ(loaded.voiceTelemetry.count(), 2u);
    const VoiceTelemetry& first = loaded.voiceTelemetry[0];
    EXPECT_EQ(first.switchItem.id, controlId(0));
    EXPECT_EQ(kindOf(first), DISPLAYED_BUILT_IN);
    EXPECT_EQ(first.id, 0u);
    EXPECT_EQ(first.param, 4);
    const VoiceTelemetry& second = loaded.voiceTelemetry[1];
    EXPECT_EQ(kindOf(second), DISPLAYED_TELEMETRY);
    EXPECT_EQ(second.id, PROBE);
    EXPECT_EQ(second.param, 2);
    EXPECT_FALSE(second.switchItem.isAssigned());
}

TEST_F(VoiceScreens, TheLapRowFollowsTheChosenTimer)
{
    addTimer("Std", TIMER_STANDARD);
    addTimer("Lap", TIMER_LAPS);
    Model::startEditing();
    voice().timerId = 1;
    model().finishEditing(false);
    FormVoiceOutput* f = openOutput();
    EXPECT_EQ(f->timerBox->selectedIndex(), 1);
    EXPECT_STREQ(f->timerBox->shownText(), "Std");
    EXPECT_FALSE(f->lapRow->isVisible());
    // From row 0 the focus jumps to row 4: the lap row is hidden, and rows 2 and 3 take none.
    tap(KEY_UP);
    EXPECT_EQ(focus(f), REPEAT_ROW) << "the hidden row takes no focus";

    enterRow(f, TIMER_ROW);
    stepBox(1);
    tap(KEY_ESC);
    EXPECT_EQ(voice().timerId, 2);
    EXPECT_TRUE(f->lapRow->isVisible());
    tap(KEY_UP);
    EXPECT_EQ(focus(f), LAP_ROW);
    tap(KEY_ENTER);
    EXPECT_EQ(voice().timerPrevious, 1);
    EXPECT_EQ(f->lapButton->image, &Images::ConfirmSmall);
    tap(KEY_ENTER);
    EXPECT_EQ(voice().timerPrevious, 0);
    EXPECT_EQ(f->lapButton->image, &Images::RejectSmall);

    enterRow(f, TIMER_ROW);
    stepBox(-2);
    tap(KEY_ESC);
    EXPECT_EQ(voice().timerId, 0) << "\"...\" announces no timer";
    EXPECT_FALSE(f->lapRow->isVisible());
}

TEST_F(VoiceScreens, AMissingTimerShowsNoneWithoutMarkingTheModel)
{
    addTimer("Std", TIMER_STANDARD);
    Model::startEditing();
    voice().timerId = 7;
    model().finishEditing(false);
    model().modified = 0;
    // Built here, between two steps, since each step marks the active model by itself.
    auto* f = new FormVoiceOutput();
    // The constructor alone has already turned the unknown id 7 into 0, in the model too, and this
    // correction must not count as a change.
    EXPECT_EQ(model().modified, 0);
    EXPECT_EQ(voice().timerId, 0);
    EXPECT_EQ(f->timerBox->selectedIndex(), 0);
    EXPECT_STREQ(f->timerBox->shownText(), "...");
    harness.open(f);
    EXPECT_STREQ(f->timerBox->shownText(), "...");
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
}

TEST_F(VoiceScreens, AnyChangeRestartsTheRepeatCounter)
{
    // The counter is in milliseconds and the key shows whole seconds, right-aligned in three
    // places: 12999 gives " 12" and 125000 gives "125".
    voice().repeatCounter = 12999;
    FormVoiceOutput* f = openOutput();
    EXPECT_EQ(softKey(f, 0), " 12");
    voice().repeatCounter = 125000;
    harness.step(10);
    EXPECT_EQ(softKey(f, 0), "125");

    enterRow(f, REPEAT_ROW);
    // The default 30 less one click is 29; the write also sets the counter back to 0.
    stepBox(-1);
    EXPECT_EQ(voice().timeout, 29);
    EXPECT_EQ(voice().repeatCounter, 0);
    EXPECT_EQ(softKey(f, 0), "  0");
    EXPECT_EQ(model().modified, 1);

    // A switch chooser closed without a choice writes the same values again.
    voice().repeatCounter = 5000;
    tap(KEY_ESC);
    moveTo(f, TRIGGER_ROW);
    tap(KEY_ENTER);
    tap(KEY_ESC);
    ASSERT_EQ(formsOpen(), 2);
    EXPECT_EQ(voice().repeatCounter, 0);
    EXPECT_EQ(softKey(f, 0), "  0");
    EXPECT_FALSE(voice().triggerSwitch.isAssigned());
}

TEST_F(VoiceScreens, ReceiverRowsStoreTheirOwnBits)
{
    struct Case
    {
        int row;
        int priority;
        unsigned char flags;
        unsigned char priorities;
    };
    // Expected bytes after repeat and trigger are both switched on. The voltage row uses bits 0
    // and 1 and keeps its priority in bits 2 and 3 of the flags: priority 2 gives 0x03 + 0x08 =
    // 0x0B. The antenna rows use 0x30 and 0xC0 and keep their priorities in the other byte,
    // antenna 1 from bit 0 and antenna 2 from bit 2, so priority 2 of antenna 2 is 2 << 2 = 0x08.
    const Case cases[] = {
        {0, 0, 0x03, 0x00}, {0, 1, 0x07, 0x00}, {0, 2, 0x0B, 0x00},
        {1, 0, 0x30, 0x00}, {1, 1, 0x30, 0x01}, {1, 2, 0x30, 0x02},
        {2, 0, 0xC0, 0x00}, {2, 1, 0xC0, 0x04}, {2, 2, 0xC0, 0x08},
    };
    for (const Case& c : cases) {
        // Each round starts from empty bytes and a new screen, so the expected values contain
        // nothing of the round before.
        voice().voiceFlags = 0;
        voice().voicePriorities = 0;
        FormVoiceSensors* f = openSensors();
        enterRow(f, c.row);
        tap(KEY_ENTER);
        tap(KEY_UP);
        tap(KEY_ENTER);
        tap(KEY_UP);
        stepBox(c.priority);
        tap(KEY_ESC);
        EXPECT_EQ(voice().voiceFlags, c.flags) << c.row << " " << c.priority;
        EXPECT_EQ(voice().voicePriorities, c.priorities) << c.row << " " << c.priority;
        EXPECT_EQ(voice().getReceiverPriority(c.row), c.priority);
        EXPECT_EQ(f->rows[static_cast<unsigned>(c.row)].repeat->image, &Images::ConfirmSmall);
        tap(KEY_5);
        ASSERT_EQ(formsOpen(), 1);
    }

    // Toggling again clears the bit and shows the cross.
    voice().voiceFlags = 0x80;
    FormVoiceSensors* f = openSensors();
    EXPECT_EQ(f->rows[2].repeat->image, &Images::ConfirmSmall);
    EXPECT_EQ(f->rows[2].trigger->image, &Images::RejectSmall);
    enterRow(f, 2);
    tap(KEY_ENTER);
    EXPECT_EQ(voice().voiceFlags, 0);
    EXPECT_EQ(f->rows[2].repeat->image, &Images::RejectSmall);
}

TEST_F(VoiceScreens, SensorRowsFollowTheListingRules)
{
    // Four of these get no value row: Probe and Box as the sensors' own names, Where because of
    // its type 9, and Date, which has type 5 like Clock but one decimal.
    put(PROBE, 0, "Probe", 0);
    put(PROBE, 1, "Volt");
    put(PROBE, 2, "Where", 9);
    put(PROBE, 3, "Date", 5, 1);
    put(PROBE, 4, "Clock", 5, 0);
    put(BOX, 0, "Box", 1);
    put(BOX, 1, "Curr");
    FormVoiceSensors* f = openSensors();
    // Receiver rows, Volt, Clock, gap and heading of Box, Curr.
    ASSERT_EQ(f->rootFrame->getComponentsCount(), 8);
    // rows has no entry for the gap or the heading, so its index falls behind the list's: rows[5]
    // belongs to component 7.
    ASSERT_EQ(f->rows.count(), 6u);
    EXPECT_EQ(cell(f, 0, 0), "Voltage Rx");
    EXPECT_EQ(cell(f, 1, 0), "Antenna 1");
    EXPECT_EQ(cell(f, 2, 0), "Antenna 2");
    EXPECT_EQ(cell(f, 3, 0), "Volt");
    EXPECT_EQ(cell(f, 4, 0), "Clock");
    auto* heading = dynamic_cast<Label*>(f->rootFrame->getComponent(6));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(labelOf(heading), "Box");
    EXPECT_EQ(heading->font, FONT_BOLD);
    EXPECT_FALSE(heading->isFocusable());
    EXPECT_EQ(cell(f, 7, 0), "Curr");
    EXPECT_EQ(f->rows[5].id, BOX);
    EXPECT_EQ(f->rows[5].param, 1);

    moveTo(f, 7);
    EXPECT_EQ(focus(f), 7);
    tap(KEY_DOWN);
    EXPECT_EQ(focus(f), 4) << "the gap and the heading are passed over";
}

TEST_F(VoiceScreens, AValueRowWritesItsOwnItemAndLeavesAVanishedOneAlone)
{
    Model other(config.getChannels());
    put(PROBE, 1, "Volt", 1, 0, other);
    put(PROBE, 2, "Curr", 1, 0, other);
    FormVoiceSensors* f = openSensors(&other);
    // Rows 0 to 2 are the receiver's, so Volt is row 3 and Curr row 4.
    enterRow(f, 4);
    tap(KEY_ENTER);
    EXPECT_NE(stored(PROBE, 2, other)->flags & Telemetry::FLAG_REPEAT, 0);
    EXPECT_EQ(stored(PROBE, 1, other)->flags & Telemetry::FLAG_REPEAT, 0);
    EXPECT_EQ(other.modified, 1);
    tap(KEY_UP);
    tap(KEY_UP);
    stepBox(2);
    EXPECT_EQ(stored(PROBE, 2, other)->priority, 2);
    tap(KEY_ESC);

    // The value is removed while the screen is open. Its row is still there, and pressing the
    // button must find no item, mark nothing and not fall on Curr, the item that is left.
    Model::startEditing();
    int index = -1;
    other.getTelemetryByIdPtr(PROBE, 1, &index);
    other.telemetry.remove(index);
    other.finishEditing(false);
    other.modified = 0;
    enterRow(f, 3);
    tap(KEY_ENTER);
    EXPECT_EQ(other.modified, 0);
    EXPECT_EQ(f->rows[3].repeat->image, &Images::RejectSmall);
    EXPECT_EQ(stored(PROBE, 2, other)->flags & Telemetry::FLAG_TRIGGER, 0);
    tap(KEY_ESC);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(config.model.modified, 1) << "by the step, as always";
    EXPECT_EQ(config.model.telemetry.count(), 0u);
}

TEST_F(VoiceScreens, TenAnnouncementsGreyTheAddKey)
{
    Model other(config.getChannels());
    // Nine are put in directly, so that the tenth, the last one allowed, is added by key.
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(other.addVoiceTelemetry(), 0);
    FormVoiceSingleOutput* f = openSingle(&other);
    EXPECT_EQ(f->buttons[2].type, BUTTON_ICON);
    tap(KEY_3);
    ASSERT_EQ(other.voiceTelemetry.count(), 10u);
    EXPECT_EQ(other.modified, 1);
    EXPECT_EQ(focus(f), 9) << "the new row takes the focus";
    EXPECT_EQ(cell(f, 9, 0), "10)");
    harness.step(5);
    EXPECT_EQ(f->buttons[2].type, BUTTON_ICON_ALT);
    other.modified = 0;
    tap(KEY_3);
    EXPECT_EQ(other.voiceTelemetry.count(), 10u);
    EXPECT_EQ(f->rootFrame->getComponentsCount(), 10);
    EXPECT_EQ(other.modified, 0);
}

TEST_F(VoiceScreens, TheChoiceListAndHowStoredSourcesAreShown)
{
    addTimer("Std", TIMER_STANDARD);
    put(PROBE, 0, "Probe");
    put(PROBE, 1, "Volt");
    struct Case
    {
        unsigned int id;
        unsigned char param;
        unsigned char kind;
        const char* shown;
    };
    Model& m = model();
    // Kind 3 is a built-in value, 2 a sensor value and 1 a timer. Id 0 with kind 2 is still shown
    // as the built-in value with that parameter. An id that does not fit its kind, such as PROBE
    // as a timer, or a parameter that is not there, such as 9, shows "...".
    const Case cases[] = {
        {0, 0, 3, "..."},
        {0, 4, 3, "Voltage Rx"},
        {0, 4, 2, "Voltage Rx"},
        {0, 3, 3, "Antenna 2"},
        {0, 12, 3, "Q (Rx1)"},
        {1, 0, 1, "Timer: Std"},
        {PROBE, 1, 2, "Probe: Volt []"},
        {PROBE, 1, 1, "..."},
        {PROBE, 9, 2, "..."},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(m.addVoiceTelemetry(), 0);
        VoiceTelemetry& v = m.voiceTelemetry[m.voiceTelemetry.count() - 1];
        v.id = c.id;
        v.param = c.param;
        v.flags = static_cast<unsigned char>(VoiceTelemetry::FLAG_WAS_ON | c.kind << VoiceTelemetry::KIND_SHIFT);
    }
    FormVoiceSingleOutput* f = openSingle();
    // entries holds the values on offer, while sourceBoxes has one box for each stored
    // announcement, so its count equals the number of cases.
    ASSERT_EQ(f->entries.count(), 7u);
    ASSERT_EQ(f->sourceBoxes.count(), sizeof cases / sizeof cases[0]);
    for (unsigned i = 0; i < f->sourceBoxes.count(); ++i)
        EXPECT_STREQ(f->sourceBoxes[i]->shownText(), cases[i].shown) << i;
}

TEST_F(VoiceScreens, VoltageRxIsABuiltInValue)
{
    ASSERT_EQ(model().addVoiceTelemetry(), 0);
    FormVoiceSingleOutput* f = openSingle();
    enterRow(f, 0);
    tap(KEY_UP);
    chooseSource(CHOOSER_SYSTEM, 1);
    EXPECT_STREQ(f->sourceBoxes[0]->shownText(), "Voltage Rx");
    const VoiceTelemetry& v = model().voiceTelemetry[0];
    EXPECT_EQ(kindOf(v), 3);
    EXPECT_EQ(v.id, 0u);
    EXPECT_EQ(v.param, 4);
    EXPECT_NE(v.flags & VoiceTelemetry::FLAG_WAS_ON, 0) << "the other flag bits stay";
    EXPECT_EQ(model().modified, 1);

    // Back to "...": nothing is announced.
    chooseSource(CHOOSER_NONE, 0);
    EXPECT_EQ(kindOf(v), 0);
    EXPECT_EQ(v.id, 0u);
    EXPECT_EQ(v.param, 0);
}

TEST_F(VoiceScreens, DeletingTheLastRowFocusesTheOneBefore)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(model().addVoiceTelemetry(), 0);
    // Parameter 7 marks the middle announcement, so that it can be followed through the deletions:
    // it stays at index 1 when the last one goes and moves to 0 when the first goes.
    model().voiceTelemetry[1].param = 7;
    FormVoiceSingleOutput* f = openSingle();
    moveTo(f, 2);
    tap(KEY_4);
    ASSERT_EQ(model().voiceTelemetry.count(), 2u);
    EXPECT_EQ(focus(f), 1);
    EXPECT_EQ(model().voiceTelemetry[1].param, 7);
    moveTo(f, 0);
    tap(KEY_4);
    EXPECT_EQ(focus(f), 0) << "the row that moved up";
    EXPECT_EQ(model().voiceTelemetry[0].param, 7);
    tap(KEY_4);
    EXPECT_EQ(model().voiceTelemetry.count(), 0u);
    // With the list empty no row has the focus, which reads as -1; another KEY_4 must then do
    // nothing.
    EXPECT_EQ(focus(f), -1);
    harness.step(5);
    EXPECT_EQ(f->buttons[3].type, BUTTON_ICON_ALT);
    tap(KEY_4);
    EXPECT_EQ(formsOpen(), 2);
}

TEST_F(VoiceScreens, ASwitchChangeKeepsTheSourceOfAVanishedSensor)
{
    ASSERT_EQ(model().addVoiceTelemetry(), 0);
    // The model has no sensor PROBE. The box therefore shows "...", but the stored source has to
    // survive when the same row writes its switch.
    VoiceTelemetry& v = model().voiceTelemetry[0];
    v.id = PROBE;
    v.param = 5;
    v.flags = static_cast<unsigned char>(VoiceTelemetry::FLAG_WAS_ON | 2 << VoiceTelemetry::KIND_SHIFT);
    FormVoiceSingleOutput* f = openSingle();
    EXPECT_STREQ(f->sourceBoxes[0]->shownText(), "...");
    enterRow(f, 0);
    chooseSwitch(1);
    EXPECT_EQ(v.switchItem.id, controlId(1));
    EXPECT_EQ(v.id, PROBE);
    EXPECT_EQ(v.param, 5);
    EXPECT_EQ(kindOf(v), 2);

    // A chooser left without a choice keeps the source too.
    tap(KEY_UP);
    tap(KEY_ENTER);
    ASSERT_EQ(formsOpen(), 3);
    tap(KEY_ESC);
    ASSERT_EQ(formsOpen(), 2);
    EXPECT_EQ(v.id, PROBE);
    EXPECT_EQ(v.param, 5);
}

} // namespace
