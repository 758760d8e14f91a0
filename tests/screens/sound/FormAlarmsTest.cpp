/*
 * Drives the alarm list, the alarm editor and the Morse letter screen by keys and checks what they
 * show and what they store in the active model. A typical test puts sensors or alarms into the
 * model between startEditing and finishEditing, opens a screen, moves to a row, edits it and then
 * reads the model directly. Two tests also save the model and load the file into another one, to
 * prove that the values last. In the list, row 0 leads to the Morse screen and alarm i stands on
 * row i + 2; a model normally begins with the receiver alarm at index 0.
 */
#include "graphics/Images.h"
#include "model/ModelLimits.h"
#include "screens/sound/FormAlarmEdit.h"
#include "screens/sound/FormAlarmMorse.h"
#include "screens/sound/FormAlarms.h"
#include "tests/screens/sound/SoundScreenFixture.h"
#include "ui/dialogs/FormFilebox.h"
#include "ui/dialogs/FormInputTelemetry.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/TelemetrySelectBox.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// The id under which putProbe adds its telemetry items.
constexpr unsigned int PROBE = 1000;
// An id the tests do not add to the telemetry, so an alarm on it has lost its sensor.
constexpr unsigned int GONE = 5000;

// Editor rows.
enum : int {
    // Positions in the editor's root frame, used for focusing and for visibility checks, so they
    // must follow the order in which the form adds its rows. Row 2 has no name because no test
    // addresses it.
    ROW_SENSOR = 0,
    ROW_ENABLED = 1,
    ROW_CONDITION = 3,
    ROW_VALUE = 4,
    ROW_FILE = 5,
    ROW_SWITCH = 6,
    ROW_REPEAT = 7,
    ROW_VOICE = 8,
    ROW_THROTTLE = 9,
    ROW_PREFLIGHT = 10,
    ROW_VIBRATION = 11,
};

class AlarmScreens : public SoundScreenFixture
{
protected:
    static Model& model() { return config.model; }
    // Gives the model's own entry, so tests use it to change an alarm behind an open form as well
    // as to read it.
    static AlarmSound& alarm(int i) { return model().alarms[static_cast<unsigned>(i)]; }
    static int alarmCount() { return static_cast<int>(model().alarms.count()); }

    // The probe's name item and its parameters: 1 a temperature with one decimal, 2 a speed
    // with two.
    void putProbe()
    {
        // The model may be changed only inside the editing bracket. The items are sorted after the
        // last one is appended, before the bracket closes.
        onFirmware([] {
            Model::startEditing();
            putItem(0, "Probe", "", 0);
            putItem(1, "Temp", "C", 1);
            putItem(2, "Speed", "m/s", 2);
            model().telemetry.sort();
            model().finishEditing(false);
        });
    }
    static void putItem(unsigned char param, const char* label, const char* unit, unsigned char decimals)
    {
        Telemetry item(PROBE, param);
        // Copies at most one character less than the field holds, so the last byte stays as the
        // constructor left it.
        std::strncpy(item.label, label, sizeof item.label - 1);
        std::strncpy(item.unit, unit, sizeof item.unit - 1);
        item.decimals = decimals;
        model().telemetry.append(item);
    }
    // Appends alarms as a loaded model holds them; returns the index of the first.
    int addAlarm(const AlarmSound& a)
    {
        int at = -1;
        onFirmware([&] {
            Model::startEditing();
            AlarmSound copy = a;
            // The count before the append is the index the new alarm gets.
            at = static_cast<int>(model().alarms.count());
            ASSERT_EQ(model().addAlarmSound(copy), 0);
            model().finishEditing(false);
        });
        return at;
    }
    // Builds an alarm without adding it to the model. The mode keeps its default, so a test that
    // needs a certain kind of sensor must set those bits itself.
    static AlarmSound sensorAlarm(unsigned int id, unsigned char param, int value, unsigned char decimals, bool active)
    {
        AlarmSound a;
        a.sensorId = id;
        a.param = param;
        a.value = value;
        a.decimals = decimals;
        if (active)
            a.flags |= AlarmSound::FLAG_ACTIVE;
        return a;
    }
    FormAlarmEdit* openEditor(int index)
    {
        harness.open(new FormAlarmEdit(index));
        return dynamic_cast<FormAlarmEdit*>(top());
    }
    // Opens the sensor chooser of the focused editor and picks the probe's parameter.
    void pickSensor(FormAlarmEdit* form, unsigned char param)
    {
        // Goes through the chooser as a pilot would: the category first if it is not open yet,
        // then the entry. It ends with the editor on top again, so the caller can go on with its
        // rows.
        focusRow(form, ROW_SENSOR);
        tap(KEY_ENTER);
        auto* chooser = dynamic_cast<FormInputTelemetry*>(top());
        ASSERT_NE(chooser, nullptr);
        // It opens on the category of the chosen entry, or on the list of categories.
        if (chooser->shown == 0) {
            const int category = rowOf(chooser, [](uint16_t mapped) { return mapped == CATEGORY_TELEMETRY; });
            ASSERT_GE(category, 0);
            focusRow(chooser, category);
            tap(KEY_ENTER);
        }
        ASSERT_EQ(chooser->shown, CATEGORY_TELEMETRY);
        // Inside a category a row maps to an index into the editor's sensorEntries, where the
        // probe is found by both id and parameter, as its items share one id.
        const int row = rowOf(chooser, [form, param](uint16_t mapped) {
            const TimerTelemList& e = form->sensorEntries[mapped];
            return e.itemId == static_cast<int>(PROBE) && e.param == param;
        });
        ASSERT_GT(row, 0);
        focusRow(chooser, row);
        tap(KEY_ENTER);
        ASSERT_EQ(top(), form);
    }
    template <typename F> static int rowOf(FormInputTelemetry* chooser, F match)
    {
        for (unsigned int r = 0; r < chooser->rowMap.count(); ++r) {
            // In the list of categories row 0 counts, but inside a category it is not an entry and
            // is passed over. That is why the callers accept row 0 for a category and require more
            // than 0 for a sensor.
            if ((chooser->shown == 0 || r > 0) && match(chooser->rowMap[r]))
                return static_cast<int>(r);
        }
        return -1;
    }
    // Presses the on/off button of a focused editor or Morse row that has only that button.
    void press(Form* form, int row)
    {
        focusRow(form, row);
        tap(KEY_ENTER);
    }
    // Picks entry k of the focused file box's pick list.
    void pickFile(int k)
    {
        tap(KEY_ENTER);
        auto* list = dynamic_cast<FormFilebox*>(top());
        ASSERT_NE(list, nullptr);
        // Entry k stands one row lower than its index, so entry 0 is on row 1.
        focusRow(list, k + 1);
        tap(KEY_5);
    }
    static int visibleRows(Form* form)
    {
        int n = 0;
        for (int i = 0; i < form->rootFrame->getComponentsCount(); ++i)
            n += form->rootFrame->getComponent(i)->isVisible() ? 1 : 0;
        return n;
    }
    static bool shown(Form* form, int row) { return form->rootFrame->getComponent(row)->isVisible(); }
    static std::string valueText(Intbox32* box)
    {
        String text;
        box->getValueText(text);
        return text.c_str();
    }
    // Both casts are unchecked: the caller must name a row whose child at that place is a Label.
    static std::string labelOf(Form* form, int row, int child)
    {
        auto* r = static_cast<Row*>(form->rootFrame->getComponent(row));
        return static_cast<Label*>(r->getComponent(child))->text.c_str();
    }
    std::string composed(const AlarmSound& a)
    {
        String out;
        // The text is composed inside an editing bracket, without opening a form.
        onFirmware([&] {
            Model::startEditing();
            FormAlarmEdit::composeValue(&model(), a, out);
            model().finishEditing(false);
        });
        return out.c_str();
    }
    // Saves the active model and loads its file into a new one.
    std::unique_ptr<Model> saveAndLoad()
    {
        onFirmware([] { ASSERT_EQ(model().save(false), 0); });
        auto loaded = std::make_unique<Model>(config.getChannels());
        EXPECT_EQ(loaded->load(model().fileName, false), 0);
        return loaded;
    }
};

TEST_F(AlarmScreens, AlarmsAndLettersSetByKeysSurviveSaveAndLoad)
{
    onFirmware([] { model().state = 1; });
    putProbe();
    auto* list = open<FormAlarms>();
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->getTitle()->c_str(), "Alarms");
    // The receiver alarm is there from the start, so the two added below get the indexes 1 and 2.
    ASSERT_EQ(alarmCount(), 1);

    struct Wanted
    {
        unsigned char param;
        bool greater;
        int steps;
        int switchIndex;
    };
    // The steps are counted in the sensor's last decimal: 25 with one decimal is 2.5 C, and -7
    // with two decimals is -0.07 m/s. One alarm is "greater" and the other is not, so both
    // conditions are stored.
    const Wanted wanted[2] = {{1, true, 25, 2}, {2, false, -7, 3}};
    for (const Wanted& w : wanted) {
        tap(KEY_2);
        auto* form = dynamic_cast<FormAlarmEdit*>(top());
        ASSERT_NE(form, nullptr) << "Add opens the editor on the new alarm";
        EXPECT_EQ(form->index, alarmCount() - 1);
        EXPECT_EQ(visibleRows(form), 2);
        // The other rows stay hidden until the alarm is enabled, so this must come before the rest
        // is edited.
        press(form, ROW_ENABLED);
        pickSensor(form, w.param);
        focusRow(form, ROW_CONDITION);
        // Enters the row at its condition box, where one step switches to "greater". KEY_UP then
        // moves on to the threshold in the same row, and ESC leaves the row again.
        enterRow(0);
        if (w.greater)
            editBy(1);
        tap(KEY_UP);
        editBy(w.steps);
        tap(KEY_ESC);
        focusRow(form, ROW_SWITCH);
        chooseSwitch(form->switchBox->selectedSwitch(), form->switchBox, w.switchIndex);
        // One press brings the repeat mode to 2, so a new alarm starts at 1; the modes run 0, 1, 2
        // and back to 0.
        press(form, ROW_REPEAT);
        press(form, ROW_VOICE);
        press(form, ROW_THROTTLE);
        ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
        // Turning on the throttle condition asks first, and KEY_5 answers yes.
        tap(KEY_5);
        ASSERT_EQ(top(), form);
        press(form, ROW_PREFLIGHT);
        focusRow(form, ROW_VIBRATION);
        editBy(6);
        tap(KEY_5);
        ASSERT_EQ(top(), list);
    }
    ASSERT_EQ(alarmCount(), 3);
    EXPECT_EQ(list->rootFrame->getFocusIndex(), 4) << "the list focuses its last row";

    const AlarmSound& first = alarm(1);
    EXPECT_EQ(first.sensorId, PROBE);
    EXPECT_EQ(first.param, 1);
    EXPECT_EQ(first.decimals, 1) << "the sensor brings its decimals";
    EXPECT_EQ(first.value, 25);
    // One byte holds the condition, the throttle bit, the repeat mode and the kind of sensor.
    // Comparing it whole shows that setting one part did not disturb another.
    EXPECT_EQ(first.mode, AlarmSound::MODE_GREATER | AlarmSound::MODE_THROTTLE_IDLE | (2 << AlarmSound::REPEAT_SHIFT) |
                              DISPLAYED_TELEMETRY);
    // The raised bit is left out of the comparison, so the check holds whichever way that bit
    // stands.
    EXPECT_EQ(first.flags & ~AlarmSound::FLAG_RAISED,
              AlarmSound::FLAG_ACTIVE | AlarmSound::FLAG_VOICE | AlarmSound::FLAG_PREFLIGHT);
    // The switch chosen by index 2 has the control id 3.
    EXPECT_EQ(first.trigger.id, 3);
    EXPECT_EQ(first.vibration, 6);
    EXPECT_EQ(alarm(2).value, -7);
    EXPECT_EQ(alarm(2).decimals, 2);
    EXPECT_EQ(alarm(2).mode & AlarmSound::MODE_GREATER, 0);
    EXPECT_EQ(labelOf(list, 3, 1), "Temp");
    EXPECT_EQ(labelOf(list, 3, 2), "X > 2.5C");
    EXPECT_EQ(labelOf(list, 4, 2), "X <= -0.07m/s");
    EXPECT_EQ(static_cast<Buttonbox*>(static_cast<Row*>(list->rootFrame->getComponent(4))->getComponent(3))->image,
              &Images::ConfirmSmall);

    focusRow(list, 0);
    tap(KEY_4);
    auto* morse = dynamic_cast<FormAlarmMorse*>(top());
    ASSERT_NE(morse, nullptr);
    press(morse, 0);
    // Letters A, C and Z, so the first and the last bit are both covered. Child 1 of a letter row
    // is its on/off button.
    for (int letter : {0, 2, 25}) {
        focusRow(morse, FormAlarmMorse::cFIRST_LETTER_ROW + letter);
        enterRow(1);
        tap(KEY_ENTER);
        tap(KEY_ESC);
    }
    tap(KEY_5);
    ASSERT_EQ(top(), list);
    EXPECT_TRUE(model().optionFlags & Model::OPTION_MORSE);
    // One bit for each of the 26 letters, set when the letter is on. They start all on, and
    // clearing bits 0, 2 and 25 leaves 0x1FFFFFA.
    EXPECT_EQ(model().morseEnabled, 0x3FFFFFFu & ~(1u | 4u | (1u << 25)));

    tap(KEY_5);
    const std::unique_ptr<Model> loaded = saveAndLoad();
    ASSERT_EQ(loaded->alarms.count(), 3u);
    // The flags compared after a reload; others may differ between the running and the loaded
    // model. The loaded bit of the trigger and the was-above bit of the mode are masked out below
    // in the same way.
    constexpr unsigned char storedFlags = AlarmSound::FLAG_ACTIVE | AlarmSound::FLAG_VOICE | AlarmSound::FLAG_PREFLIGHT;
    for (unsigned int i = 0; i < 3; ++i) {
        const AlarmSound& a = alarm(static_cast<int>(i));
        const AlarmSound& b = loaded->alarms[i];
        EXPECT_EQ(a.sensorId, b.sensorId) << i;
        EXPECT_EQ(a.param, b.param) << i;
        EXPECT_EQ(a.trigger.id, b.trigger.id) << i;
        EXPECT_EQ(a.trigger.flags & ~SwitchItem::FLAG_LOADED, b.trigger.flags & ~SwitchItem::FLAG_LOADED) << i;
        EXPECT_STREQ(a.file, b.file) << i;
        EXPECT_EQ(a.mode & ~AlarmSound::MODE_WAS_ABOVE, b.mode & ~AlarmSound::MODE_WAS_ABOVE) << i;
        EXPECT_EQ(a.flags & storedFlags, b.flags & storedFlags) << i;
        EXPECT_EQ(a.vibration, b.vibration) << i;
        EXPECT_EQ(a.value, b.value) << i;
        EXPECT_EQ(a.decimals, b.decimals) << i;
    }
    EXPECT_EQ(loaded->optionFlags & Model::OPTION_MORSE, Model::OPTION_MORSE);
    EXPECT_EQ(loaded->morseEnabled, model().morseEnabled);
}

TEST_F(AlarmScreens, ASensorBringsItsDecimalsOnceAndTheSameOneLeavesThem)
{
    putProbe();
    // The alarm has 0 decimals although its sensor has 1, which shows that the editor displays the
    // alarm's own decimals and takes only the unit from the sensor.
    AlarmSound a = sensorAlarm(PROBE, 1, 1234, 0, true);
    // The kind bits must name the displayed telemetry for the alarm to refer to the probe's item.
    a.mode = static_cast<unsigned char>((a.mode & ~AlarmSound::KIND_MASK) | DISPLAYED_TELEMETRY);
    const int at = addAlarm(a);
    auto* form = openEditor(at);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(valueText(form->thresholdBox), "1234C");
    pickSensor(form, 2);
    EXPECT_EQ(alarm(at).decimals, 2);
    // The number is kept and just the decimal point moves: 1234 with two decimals reads 12.34.
    EXPECT_EQ(alarm(at).value, 1234);
    EXPECT_EQ(valueText(form->thresholdBox), "12.34m/s");

    // Set to 1 against the sensor's 2, so that a renewed copy of the sensor's decimals would be
    // seen. The same entry is then picked again and the condition changed, and neither may touch
    // them.
    onFirmware([at] { alarm(at).decimals = 1; });
    pickSensor(form, 2);
    focusRow(form, ROW_CONDITION);
    enterRow(0);
    editBy(1);
    tap(KEY_ESC);
    EXPECT_EQ(alarm(at).mode & AlarmSound::MODE_GREATER, AlarmSound::MODE_GREATER);
    EXPECT_EQ(alarm(at).decimals, 1) << "the same sensor leaves the decimals";
    EXPECT_EQ(valueText(form->thresholdBox), "123.4m/s");
}

TEST_F(AlarmScreens, TheReceiverAlarmHasItsOwnRowsAndStays)
{
    auto* list = open<FormAlarms>();
    EXPECT_EQ(labelOf(list, 2, 0), " 1");
    EXPECT_EQ(labelOf(list, 2, 1), "Voltage Rx");
    EXPECT_EQ(labelOf(list, 2, 2), "X < 4.50V");
    focusRow(list, 2);
    // KEY_3 deletes in the list. The greyed key must also do nothing, which the count after the
    // tap confirms.
    EXPECT_EQ(list->buttons[2].type, BUTTON_ICON_ALT) << "Delete greyed on the receiver alarm";
    tap(KEY_3);
    EXPECT_EQ(alarmCount(), 1);

    tap(KEY_ENTER);
    auto* form = dynamic_cast<FormAlarmEdit*>(top());
    ASSERT_NE(form, nullptr);
    // The receiver alarm has a fixed sensor: the editor makes no sensor box and shows a plain
    // label, so the pointer stays null.
    EXPECT_EQ(form->sensorBox, nullptr);
    EXPECT_EQ(labelOf(form, ROW_SENSOR, 1), "Voltage Rx");
    ASSERT_TRUE(alarm(0).flags & AlarmSound::FLAG_ACTIVE);
    EXPECT_FALSE(form->conditionBox->isVisible());
    EXPECT_FALSE(form->conditionBox->isFocusable());
    // The rows that make no sense for a fixed alarm are hidden even though the alarm is active;
    // the next loop lists those that remain.
    for (int row : {ROW_VALUE, ROW_SWITCH, ROW_REPEAT, ROW_PREFLIGHT})
        EXPECT_FALSE(shown(form, row)) << row;
    for (int row : {ROW_CONDITION, ROW_FILE, ROW_VOICE, ROW_THROTTLE, ROW_VIBRATION})
        EXPECT_TRUE(shown(form, row)) << row;
    EXPECT_EQ(valueText(form->thresholdBox), "4.50V");

    // Only the threshold takes the focus in this row: the first ENTER edits it.
    focusRow(form, ROW_CONDITION);
    // Two steps of 10 take the stored 450 to 470, which two decimals turn into 4.70 V.
    editBy(2);
    EXPECT_EQ(alarm(0).value, 470) << "steps of 0.10 V";
    EXPECT_EQ(valueText(form->thresholdBox), "4.70V");
    EXPECT_EQ(alarm(0).sensorId, 0u);
    EXPECT_EQ(alarm(0).param, 1);
    EXPECT_EQ(alarm(0).decimals, 2);

    tap(KEY_5);
    EXPECT_EQ(labelOf(list, 2, 2), "X < 4.70V");
}

TEST_F(AlarmScreens, OnOffRowsRepeatAndThrottleQuestion)
{
    const int at = addAlarm(sensorAlarm(0, 0, 0, 0, false));
    auto* form = openEditor(at);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(visibleRows(form), 2) << "an inactive alarm shows the sensor and Enabled rows";
    press(form, ROW_ENABLED);
    EXPECT_TRUE(alarm(at).flags & AlarmSound::FLAG_ACTIVE);
    EXPECT_EQ(visibleRows(form), 12);
    EXPECT_EQ(form->activeButton->image, &Images::ConfirmSmall);

    // The question is answered twice, first no and then yes, to show that the bit is set only
    // after a yes.
    press(form, ROW_THROTTLE);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    tap(KEY_1);
    ASSERT_EQ(top(), form);
    EXPECT_FALSE(alarm(at).mode & AlarmSound::MODE_THROTTLE_IDLE) << "answered no: stays off";
    EXPECT_EQ(form->throttleButton->image, &Images::RejectSmall);
    press(form, ROW_THROTTLE);
    tap(KEY_5);
    EXPECT_TRUE(alarm(at).mode & AlarmSound::MODE_THROTTLE_IDLE);
    press(form, ROW_THROTTLE);
    EXPECT_EQ(top(), form) << "turning it off asks nothing";
    EXPECT_FALSE(alarm(at).mode & AlarmSound::MODE_THROTTLE_IDLE);

    // Starts the cycle from 0. The bits are cleared behind the form's back, so the button's
    // picture must be set by hand to match.
    onFirmware([at] { alarm(at).mode &= static_cast<unsigned char>(~AlarmSound::REPEAT_MASK); });
    form->repeatButton->image = &Images::RejectSmall;
    struct Step
    {
        int mode;
        const Image* image;
        bool times;
    };
    // Each press moves the mode on: 1 repeats without a number of times, 2 also shows the box for
    // the times, 0 is off. The fourth entry proves that the cycle starts again.
    const Step cycle[] = {{1, &Images::ConfirmSmall, false},
                          {2, &Images::ConfirmSmall, true},
                          {0, &Images::RejectSmall, false},
                          {1, &Images::ConfirmSmall, false}};
    for (const Step& s : cycle) {
        press(form, ROW_REPEAT);
        EXPECT_EQ((alarm(at).mode & AlarmSound::REPEAT_MASK) >> AlarmSound::REPEAT_SHIFT, s.mode);
        EXPECT_EQ(form->repeatButton->image, s.image) << s.mode;
        EXPECT_EQ(form->repeatTimes->isVisible(), s.times) << s.mode;
    }

    press(form, ROW_ENABLED);
    EXPECT_EQ(visibleRows(form), 2);
}

TEST_F(AlarmScreens, PlayKeyFollowsTheFileAndKeyOneStartsThePattern)
{
    AlarmSound a = sensorAlarm(0, 0, 0, 0, true);
    // A pattern without a sound file, so that KEY_1 can be seen to start the vibration even while
    // the Play key is greyed.
    a.vibration = 3;
    const int at = addAlarm(a);
    auto* form = openEditor(at);
    harness.step(5);
    EXPECT_EQ(form->buttons[0].type, BUTTON_ICON_ALT) << "no file: Play greyed";
    // Stops the motors first, so that a 3 read afterwards can only come from the key.
    onFirmware([] { config.startVibration(0); });
    tap(KEY_1);
    EXPECT_EQ(vibrationState1, 3) << "the left motor runs pattern 3";
    EXPECT_EQ(vibrationState2, 0);

    // The open editor uses the alarm's present pattern, so after this change the same key must
    // leave the motor at rest.
    onFirmware([at] { alarm(at).vibration = 0; });
    onFirmware([] { config.startVibration(0); });
    tap(KEY_1);
    EXPECT_EQ(vibrationState1, 0);
    tap(KEY_5);

    AlarmSound withFile = a;
    std::strcpy(withFile.file, "warn.wav");
    form = openEditor(addAlarm(withFile));
    // The Play key is brought up to date while the form runs, so a few steps must pass before its
    // type is read.
    harness.step(5);
    EXPECT_EQ(form->buttons[0].type, BUTTON_ICON);
    EXPECT_STREQ(form->fileBox->shownText(), "warn.wav");
}

TEST_F(AlarmScreens, APilotsAlarmListedBeforeTheReceiverAlarmCanBeDeleted)
{
    // A file whose alarms do not begin with the receiver alarm: the load appends it.
    onFirmware([] {
        Model::startEditing();
        // The order is turned round: the pilot's alarm gets index 0 and the receiver alarm index
        // 1. Delete must therefore go by the alarm itself and not by the first row.
        model().alarms.clear();
        AlarmSound own;
        own.sensorId = PROBE;
        own.param = 2;
        ASSERT_EQ(model().addAlarmSound(own), 0);
        model().addDefaultAlarm();
        model().finishEditing(false);
    });
    ASSERT_EQ(alarmCount(), 2);
    ASSERT_TRUE(alarm(1).isReceiverAlarm());
    auto* list = open<FormAlarms>();
    focusRow(list, 3);
    EXPECT_EQ(list->buttons[2].type, BUTTON_ICON_ALT) << "Delete greyed on the receiver alarm";
    tap(KEY_3);
    EXPECT_EQ(alarmCount(), 2);
    focusRow(list, 2);
    EXPECT_EQ(list->buttons[2].type, BUTTON_ICON) << "the pilot's alarm on the first row";
    tap(KEY_3);
    ASSERT_EQ(alarmCount(), 1);
    EXPECT_TRUE(alarm(0).isReceiverAlarm());
    // After the deletion the receiver alarm has moved up to row 2, and the key must be grey there
    // now.
    focusRow(list, 2);
    EXPECT_EQ(list->buttons[2].type, BUTTON_ICON_ALT);
}

TEST_F(AlarmScreens, FortyAlarmsGreyAdd)
{
    // Fills the list to one below the limit, so that the last place is taken by the Add key itself
    // and its state is seen on both sides of the limit.
    for (int i = alarmCount(); i < cMAX_ALARMS - 1; ++i)
        addAlarm(AlarmSound());
    auto* list = open<FormAlarms>();
    EXPECT_EQ(list->buttons[1].type, BUTTON_ICON);
    tap(KEY_2);
    auto* form = dynamic_cast<FormAlarmEdit*>(top());
    ASSERT_NE(form, nullptr);
    tap(KEY_5);
    EXPECT_EQ(alarmCount(), cMAX_ALARMS);
    EXPECT_EQ(list->buttons[1].type, BUTTON_ICON_ALT);
    tap(KEY_2);
    EXPECT_EQ(top(), list) << "no editor opens";
    EXPECT_EQ(alarmCount(), cMAX_ALARMS);

    // Row 5 is alarm 3. With many alarms after it, the next one moves up into its place and the
    // focus can stay where it is.
    focusRow(list, 5);
    tap(KEY_3);
    EXPECT_EQ(alarmCount(), cMAX_ALARMS - 1);
    EXPECT_EQ(list->rootFrame->getFocusIndex(), 5) << "the focus keeps its row";
}

TEST_F(AlarmScreens, AnAlarmWhoseSensorIsGone)
{
    const int at = addAlarm(sensorAlarm(GONE, 1, 77, 1, true));
    auto* list = open<FormAlarms>();
    EXPECT_EQ(labelOf(list, 3, 1), "...");
    EXPECT_EQ(labelOf(list, 3, 2), "");
    focusRow(list, 3);
    tap(KEY_4);
    auto* form = dynamic_cast<FormAlarmEdit*>(top());
    ASSERT_NE(form, nullptr);
    EXPECT_STREQ(form->sensorBox->shownText(), "...");
    EXPECT_EQ(form->thresholdBox->selectedValue(), 0);
    EXPECT_EQ(form->valueLine->text.c_str(), std::string("N/A"));
    // The boxes show "..." and 0, but this is display only: the stored id and value remain until
    // something is edited.
    EXPECT_EQ(alarm(at).sensorId, GONE) << "opening changes nothing";
    EXPECT_EQ(alarm(at).value, 77);

    focusRow(form, ROW_CONDITION);
    enterRow(0);
    // The first edit stores what the form shows for the whole alarm, not just the condition, so
    // the lost sensor's id, parameter, kind and value all become 0.
    editBy(1);
    tap(KEY_ESC);
    EXPECT_EQ(alarm(at).sensorId, 0u);
    EXPECT_EQ(alarm(at).param, 0);
    EXPECT_EQ(alarm(at).mode & AlarmSound::KIND_MASK, 0);
    EXPECT_EQ(alarm(at).value, 0);
}

TEST_F(AlarmScreens, LiveValueLine)
{
    putProbe();
    onFirmware([] {
        Model::startEditing();
        Telemetry* speed = model().getTelemetryByIdPtr(PROBE, 2, nullptr);
        // The last argument is the number of decimals: 1000 with 2 is 10.00 m/s, and 215 with 1 is
        // 21.5 C.
        speed->setValue(0, 1000, 2);
        Telemetry* temp = model().getTelemetryByIdPtr(PROBE, 1, nullptr);
        temp->setValue(0, 215, 1);
        model().finishEditing(false);
    });
    // "N/A" means that the alarm's sensor is not in the model, while "-" means that it is known
    // but has no current value.
    EXPECT_EQ(composed(sensorAlarm(GONE, 1, 0, 0, true)), "N/A");
    EXPECT_EQ(composed(sensorAlarm(PROBE, 1, 300, 1, true)), "21.5C");
    EXPECT_EQ(composed(sensorAlarm(14, 3, 0, 0, true)), "-") << "a servo slot without a value";
    // An age of 255 makes the value count as out of date, though the number itself is still there.
    onFirmware([] { model().getTelemetryByIdPtr(PROBE, 1, nullptr)->age = 255; });
    EXPECT_EQ(composed(sensorAlarm(PROBE, 1, 300, 1, true)), "-");

    // The second unit adds a converted value: 10.00 m/s * 3.6 is 36.00 km/h. The brackets hold the
    // alarm's threshold in that unit, 500 with two decimals being 5.00 m/s or 18.00 km/h.
    onFirmware([] { model().getTelemetryByIdPtr(PROBE, 2, nullptr)->unitIndex = 1; });
    EXPECT_EQ(composed(sensorAlarm(PROBE, 2, 500, 2, true)), "10.00m/s / 36.00km/h   (18.00km/h)");

    const int at = addAlarm(sensorAlarm(PROBE, 2, 500, 2, true));
    auto* form = openEditor(at);
    EXPECT_EQ(form->valueLine->text.c_str(), std::string("10.00m/s / 36.00km/h   (18.00km/h)"));
    onFirmware([] {
        Model::startEditing();
        model().getTelemetryByIdPtr(PROBE, 2, nullptr)->setValue(0, 1250, 2);
        model().finishEditing(false);
    });
    // Enough steps for the line to refresh itself without a key. The live part follows the sensor
    // to 12.50 m/s, or 45.00 km/h, while the threshold in brackets stays.
    harness.step(6);
    EXPECT_EQ(form->valueLine->text.c_str(), std::string("12.50m/s / 45.00km/h   (18.00km/h)")) << "every 100 ms";
    EXPECT_TRUE(shown(form, ROW_VALUE));
}

TEST_F(AlarmScreens, MorseRowsFollowTheMasterSwitch)
{
    onFirmware([] {
        // The letters are prepared while the master switch is off: B has a file, C has a file but
        // is disabled, and D has none. Their settings must appear unchanged once the switch is on.
        model().optionFlags &= static_cast<uint8_t>(~Model::OPTION_MORSE);
        model().setMorseAlarm(1, "b.wav");
        model().setMorseAlarm(2, "a.wav");
        model().setSingleMorseAlarmStatus(2, false);
        model().setMorseAlarm(3, "");
    });
    ASSERT_NE(open<FormAlarms>(), nullptr);
    tap(KEY_ENTER);
    auto* form = dynamic_cast<FormAlarmMorse*>(top());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(visibleRows(form), 1);
    EXPECT_EQ(form->buttons[4].type, BUTTON_TEXT);
    press(form, 0);
    EXPECT_TRUE(model().optionFlags & Model::OPTION_MORSE);
    // The 26 letters and the three rows above them.
    EXPECT_EQ(visibleRows(form), 29);
    EXPECT_EQ(form->rootFrame->getComponent(2)->isFocusable(), false) << "the header takes no focus";
    EXPECT_EQ(labelOf(form, FormAlarmMorse::cFIRST_LETTER_ROW + 0, 0), "A \".-\"");
    EXPECT_EQ(labelOf(form, FormAlarmMorse::cFIRST_LETTER_ROW + 20, 0), "U \"..-\"");
    EXPECT_EQ(labelOf(form, FormAlarmMorse::cFIRST_LETTER_ROW + 21, 0), "V \"...-\"");
    EXPECT_STREQ(form->fileBoxes[1]->shownText(), "b.wav");
    EXPECT_STREQ(form->fileBoxes[2]->shownText(), "a.wav");
    EXPECT_STREQ(form->fileBoxes[3]->shownText(), "...");
    EXPECT_EQ(form->letterButtons[2]->image, &Images::RejectSmall);
    EXPECT_EQ(form->letterButtons[3]->image, &Images::ConfirmSmall);

    // C takes B's file: its bit stays; its button toggles the bit and keeps the file.
    focusRow(form, FormAlarmMorse::cFIRST_LETTER_ROW + 2);
    harness.step(5);
    EXPECT_EQ(form->buttons[0].type, BUTTON_ICON) << "a file chosen: Play shown";
    enterRow(0);
    // The pick list is ordered by the form, so the entry is looked up by name in files instead of
    // using a fixed number.
    pickFile(form->files.find("b.wav"));
    tap(KEY_ESC);
    EXPECT_STREQ(model().getMorseAlarm(2), "b.wav");
    // Giving the letter another file must not switch it on: the file and the enable bit are stored
    // apart from each other.
    EXPECT_FALSE(model().getSingleMorseAlarmStatus(2));
    enterRow(1);
    tap(KEY_ENTER);
    tap(KEY_ESC);
    EXPECT_TRUE(model().getSingleMorseAlarmStatus(2));
    EXPECT_EQ(form->letterButtons[2]->image, &Images::ConfirmSmall);
    EXPECT_STREQ(model().getMorseAlarm(2), "b.wav");

    focusRow(form, FormAlarmMorse::cFIRST_LETTER_ROW + 3);
    harness.step(5);
    EXPECT_EQ(form->buttons[0].type, BUTTON_ICON_ALT) << "no file: Play greyed";
    // The first row has no file of its own, so Play stays greyed there too.
    focusRow(form, 0);
    harness.step(5);
    EXPECT_EQ(form->buttons[0].type, BUTTON_ICON_ALT);
    press(form, 0);
    EXPECT_EQ(visibleRows(form), 1);
}

TEST_F(AlarmScreens, StoredSoundNamesSurviveEditsUntilDotsArePicked)
{
    onFirmware([] {
        model().state = 1;
        Model::startEditing();
        AlarmSound a;
        a.flags |= AlarmSound::FLAG_ACTIVE;
        std::strcpy(a.file, "warn.wav");
        model().addAlarmSound(a);
        model().setMorseAlarm(2, "a.wav");
        model().optionFlags |= Model::OPTION_MORSE;
        model().finishEditing(true);
        ASSERT_EQ(model().save(true), 0);
        Model::startEditing();
        // The alarm and the letter's file are wiped from memory after the save, so that what is
        // found below must come from the file.
        model().alarms.clear();
        model().setMorseAlarm(2, "");
        model().finishEditing(false);
        // The name is copied first, because load works on the same model that holds fileName.
        const std::string name = model().fileName;
        ASSERT_EQ(model().load(name.c_str(), false), 0);
    });
    ASSERT_EQ(alarmCount(), 2);
    ASSERT_STREQ(alarm(1).file, "warn.wav");
    ASSERT_STREQ(model().getMorseAlarm(2), "a.wav");

    auto* form = openEditor(1);
    EXPECT_STREQ(form->fileBox->shownText(), "warn.wav");
    focusRow(form, ROW_VIBRATION);
    editBy(2);
    EXPECT_EQ(alarm(1).vibration, 2);
    EXPECT_STREQ(alarm(1).file, "warn.wav") << "a vibration change keeps the name";
    // Closes the editor, so this pointer must not be used again; a new editor is opened further
    // down.
    tap(KEY_5);

    // This form stays open across the save and reload below and is used again afterwards to clear
    // the file.
    auto* morse = new FormAlarmMorse();
    harness.open(morse);
    focusRow(morse, FormAlarmMorse::cFIRST_LETTER_ROW + 2);
    enterRow(1);
    tap(KEY_ENTER);
    tap(KEY_ESC);
    EXPECT_FALSE(model().getSingleMorseAlarmStatus(2));
    EXPECT_STREQ(model().getMorseAlarm(2), "a.wav") << "an enable toggle keeps the name";

    // The first reload proves that unrelated edits left both names in the file; the second one, at
    // the end, proves that the cleared names are stored as empty.
    std::unique_ptr<Model> loaded = saveAndLoad();
    EXPECT_STREQ(loaded->alarms[1].file, "warn.wav");
    EXPECT_STREQ(loaded->getMorseAlarm(2), "a.wav");

    focusRow(morse, FormAlarmMorse::cFIRST_LETTER_ROW + 2);
    enterRow(0);
    clearFile();
    tap(KEY_ESC);
    EXPECT_STREQ(model().getMorseAlarm(2), "") << "the dots store no name";
    tap(KEY_5);

    form = openEditor(1);
    focusRow(form, ROW_FILE);
    clearFile();
    EXPECT_STREQ(alarm(1).file, "");
    loaded = saveAndLoad();
    EXPECT_STREQ(loaded->alarms[1].file, "");
    EXPECT_STREQ(loaded->getMorseAlarm(2), "");
}

} // namespace
