/*
 * Works the timer list, the timer editor and the timer options by keys, and compares what lands in
 * the active model, in a saved and reloaded model and in the sound output. The list is opened
 * first; an editor opens on top of it and writes to the model as its boxes are changed. Direct
 * changes to the model's timers sit between startEditing and finishEditing. The beep lists come
 * from two files in the data folder, which a test rewrites and loads again to decide whether
 * timers vibrate.
 */
#include "model/Model.h"
#include "screens/devices/FormDisplayedTimers.h"
#include "screens/sound/FormTimerOptions.h"
#include "screens/sound/FormTimers.h"
#include "screens/sound/FormTimersEdit.h"
#include "settings/AudioOutput.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/screens/support/ScreenKeys.h"
#include "ui/Row.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Input slots of the three controls. Start and reset use different ones, so that a mix-up of the
// two switches shows in their ids.
constexpr int cSTART_SLOT = 0;
constexpr int cRESET_SLOT = 1;
constexpr int cMODE1_SLOT = 22;
// Editor rows.
enum { ROW_LABEL, ROW_INIT, ROW_TARGET, ROW_TYPE, ROW_REPORT, ROW_VIBRATION, ROW_START, ROW_RESET, ROW_RESET_TYPE, ROW_MODES };

// A beep list whose items vibrate with pattern `vib`.
std::string vibratingList(int vib)
{
    // The item at 5 seconds carries the pattern; the one at -1 has no Vib entry.
    return "[{\"Time\":5,\"Type\":1,\"Freq\":3000,\"Cnt\":1,\"Length\":100,\"Vib\":" + std::to_string(vib) +
           "},{\"Time\":-1,\"Type\":1,\"Freq\":3000,\"Cnt\":1,\"Length\":100}]";
}

class TimerScreens : public ScreenKeys
{
protected:
    void SetUp() override
    {
        ScreenKeys::SetUp();
        timerButtonState = 0;
        config.soundProfile = SOUND_PROFILE_1;
    }
    void TearDown() override
    {
        // The default lists back for the next test.
        harness.dataDir().write("TimerB1.jsn", "x");
        harness.dataDir().write("TimerB2.jsn", "x");
        // "x" is no JSON, so loading it brings the built-in lists back. Writing the files is not
        // enough, because timerAudio keeps in memory what it last read.
        config.timerAudio.load();
    }

    static Model& model() { return config.model; }
    FormTimers* openList()
    {
        harness.open(new FormTimers());
        return top<FormTimers>();
    }
    // Opens the editor of the list's row `row`.
    FormTimersEdit* edit(FormTimers* list, int row)
    {
        focusRow(list->rootFrame, row);
        tap(KEY_4);
        return top<FormTimersEdit>();
    }
    void useList(const char* file, const std::string& content)
    {
        harness.dataDir().write(file, content);
        config.timerAudio.load();
    }
    std::string rowLabel(FormTimers* list, int row)
    {
        // The casts are unchecked: the component must be a Row whose second component is the Label
        // with the timer's name.
        auto* r = static_cast<Row*>(list->rootFrame->getComponent(row));
        return static_cast<Label*>(r->getComponent(1))->text.c_str();
    }
    // Copies by value inside the editing bracket, so that the result stays usable after the
    // bracket closes and while later keys change the timer.
    Timer timerCopy(int index)
    {
        Model::startEditing();
        Timer copy = *model().getTimer(index);
        model().finishEditing(false);
        return copy;
    }
    // Adds modes behind the one the model already has: after addFlightModes(2) the reloaded model
    // counts 3.
    void addFlightModes(int n)
    {
        Model::startEditing();
        for (int i = 0; i < n; ++i) {
            FlightMode mode;
            mode.label.assign(i == 0 ? "Cruise" : "Thermal");
            ASSERT_EQ(model().addFlightMode(mode), 0);
        }
        model().finishEditing(false);
    }
};

TEST_F(TimerScreens, TimersOptionsAndItemsSurviveSaveAndLoad)
{
    // The report type picked below is beep list 2, so it is TimerB2 that has to vibrate; otherwise
    // the editor's vibration row stays hidden.
    useList("TimerB2.jsn", vibratingList(3));
    addFlightModes(2);
    Model::startEditing();
    model().state = 1;
    model().finishEditing(false);

    FormTimers* list = openList();
    tap(KEY_2);
    tap(KEY_2);
    ASSERT_EQ(list->rootFrame->getComponentsCount(), 2);

    FormTimersEdit* editor = edit(list, 0);
    ASSERT_NE(editor, nullptr);
    focusRow(editor->rootFrame, ROW_LABEL);
    typeLabel(3);
    focusRow(editor->rootFrame, ROW_INIT);
    // 1:02:03 is 3600 + 120 + 3 seconds, stored as 3723000 ms.
    enterTime(false, 1, 2, 3);
    focusRow(editor->rootFrame, ROW_TARGET);
    // The first argument makes the time negative: 0:04:05 becomes -245000 ms.
    enterTime(true, 0, 4, 5);
    focusRow(editor->rootFrame, ROW_TYPE);
    // choose takes the choice the box stands on and the one wanted, so the first number has to
    // match the box's present state.
    choose(0, 2);
    focusRow(editor->rootFrame, ROW_REPORT);
    choose(0, 2);
    ASSERT_TRUE(editor->vibrationRow->isVisible());
    focusRow(editor->rootFrame, ROW_VIBRATION);
    choose(0, 2);
    focusRow(editor->rootFrame, ROW_START);
    pickSwitch(cSTART_SLOT);
    focusRow(editor->rootFrame, ROW_RESET);
    pickSwitch(cRESET_SLOT);
    focusRow(editor->rootFrame, ROW_RESET_TYPE);
    choose(0, 1);
    focusRow(editor->rootFrame, ROW_MODES);
    // Choice 3 stores the id of flightModes[1]; for the second timer choice 1 gives -1.
    choose(0, 3);
    tap(KEY_5);
    EXPECT_EQ(rowLabel(list, 0), "Aaa");

    editor = edit(list, 1);
    focusRow(editor->rootFrame, ROW_LABEL);
    typeLabel(2);
    focusRow(editor->rootFrame, ROW_MODES);
    choose(0, 1);
    tap(KEY_ESC);

    tap(KEY_1);
    auto* options = top<FormTimerOptions>();
    focusRow(options->rootFrame, 2);
    choose(1, 2);
    tap(KEY_5);
    tap(KEY_5);

    // Items in single mode: flight mode 0 gains a double-size item, flight mode 1 loses one.
    Model::startEditing();
    model().globalFlags &= static_cast<uint8_t>(~Model::GLOBAL_TELEMETRY);
    model().flightModes[1].modeSwitch = controlSwitch(cMODE1_SLOT);
    model().finishEditing(false);
    // A negative input keeps flight mode 1 off, so the screen opens on mode 0. Later 4000 turns it
    // on, and the open screen switches to mode 1 by itself.
    harness.inputs().set(cMODE1_SLOT, -4000);
    harness.step();
    harness.open(new FormDisplayedTimers());
    auto* items = top<FormDisplayedTimers>();
    ASSERT_EQ(items->shownMode, 0);
    tap(KEY_3);
    pickBuiltIn(items->sources, 4);
    tap(KEY_5);
    harness.inputs().set(cMODE1_SLOT, 4000);
    harness.step(5);
    ASSERT_EQ(items->shownMode, 1);
    focusRow(items->rootFrame, 1);
    tap(KEY_4);
    tap(KEY_5);
    harness.inputs().set(cMODE1_SLOT, 0);
    // One item for each of the two timers plus the one just picked. Mode 1 also began with two and
    // ends with one.
    ASSERT_EQ(model().flightModes[0].displayedItems.count(), 3u);
    EXPECT_NE(model().flightModes[0].displayedItems[2].kind & TimerTelemList::FLAG_DOUBLE_SIZE, 0);

    const Timer first = timerCopy(0);
    EXPECT_STREQ(first.label.c_str(), "Aaa");
    EXPECT_EQ(first.startTime, 3723000);
    EXPECT_EQ(first.endTime, -245000);
    EXPECT_EQ(first.getType(), TIMER_LAPS);
    EXPECT_EQ(first.getReportType(), REPORT_BEEP2);
    EXPECT_EQ(first.getVibrationType(), VIBRATION_ONLY_VIBRATION);
    EXPECT_EQ(first.getResetType(), RESET_LONG);
    EXPECT_EQ(first.flightMode, static_cast<signed char>(model().flightModes[1].id));
    EXPECT_TRUE(first.startSwitch.isAssigned());
    EXPECT_TRUE(first.resetSwitch.isAssigned());
    EXPECT_NE(first.startSwitch.id, first.resetSwitch.id);
    EXPECT_EQ(timerCopy(1).flightMode, -1);
    EXPECT_EQ(model().timeReset, 2u);
    ASSERT_NE(model().modified, 0) << "every change is marked";

    ASSERT_EQ(model().save(false), 0);
    auto loaded = std::make_unique<Model>(24);
    ASSERT_EQ(loaded->load(model().fileName, false), 0);
    ASSERT_EQ(loaded->timers.count(), 2u);
    // The loaded model is compared with the live one field by field; the fixed counts after the
    // loops keep two equally wrong lists from passing.
    for (unsigned int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Timer& a = model().timers[i];
        const Timer& b = loaded->timers[i];
        EXPECT_STREQ(a.label.c_str(), b.label.c_str());
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.startTime, b.startTime);
        EXPECT_EQ(a.endTime, b.endTime);
        // The raw byte covers both the timer type and the report type, which sits from bit 4
        // upwards.
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.getResetType(), b.getResetType());
        EXPECT_EQ(a.getVibrationType(), b.getVibrationType());
        EXPECT_EQ(a.flightMode, b.flightMode);
        EXPECT_EQ(a.startSwitch.id, b.startSwitch.id);
        EXPECT_EQ(a.startSwitch.value, b.startSwitch.value);
        EXPECT_EQ(a.resetSwitch.id, b.resetSwitch.id);
        EXPECT_EQ(a.resetSwitch.value, b.resetSwitch.value);
    }
    EXPECT_EQ(loaded->timeReset, 2u);
    ASSERT_EQ(loaded->flightModeCount, 3);
    for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        const Vector<TimerTelemList>& a = model().flightModes[m].displayedItems;
        const Vector<TimerTelemList>& b = loaded->flightModes[m].displayedItems;
        ASSERT_EQ(a.count(), b.count());
        for (unsigned int i = 0; i < a.count(); ++i) {
            EXPECT_EQ(a[i].kind, b[i].kind);
            EXPECT_EQ(a[i].itemId, b[i].itemId);
            EXPECT_EQ(a[i].param, b[i].param);
        }
    }
    EXPECT_EQ(loaded->flightModes[0].displayedItems.count(), 3u);
    EXPECT_EQ(loaded->flightModes[1].displayedItems.count(), 1u);
}

TEST_F(TimerScreens, SoftKeyShowsMinutesOfTheHourAndAnEditRestartsTheTimer)
{
    Model::startEditing();
    model().addTimer(Timer());
    Timer* timer = model().getTimer(0);
    // The start time differs from the running time, so that a restart can be told from a plain
    // redraw.
    timer->startTime = 60000;
    timer->currentTime = 3723000;
    model().finishEditing(false);
    FormTimers* list = openList();
    FormTimersEdit* editor = edit(list, 0);
    harness.step(10);
    // 3723000 ms is 1:02:03; the key leaves out the hour.
    EXPECT_STREQ(editor->timeText.c_str(), "02:03");
    // The key holds a pointer to timeText, so a new text shows without setting the button again.
    EXPECT_EQ(editor->buttons[0].content, &editor->timeText);

    focusRow(editor->rootFrame, ROW_LABEL);
    typeLabel(1);
    const Timer after = timerCopy(0);
    EXPECT_STREQ(after.label.c_str(), "A");
    EXPECT_EQ(after.currentTime, 60000) << "a label change resets the running timer";
    harness.step(10);
    EXPECT_STREQ(editor->timeText.c_str(), "01:00");

    const struct
    {
        int ms;
        const char* text;
    } cases[] = {{0, "00:00"}, {59999, "00:59"}, {-125000, "02:05"}, {3599000, "59:59"}, {360000000, "00:00"}};
    // Milliseconds are cut off, the sign is dropped and full hours vanish: 59999 gives 00:59,
    // -125000 gives 02:05, and 360000000, exactly 100 hours, gives 00:00.
    for (const auto& c : cases) {
        Timer t;
        t.currentTime = c.ms;
        String text;
        FormTimersEdit::formatTime(text, t);
        EXPECT_STREQ(text.c_str(), c.text) << c.ms;
    }
}

TEST_F(TimerScreens, VibrationRowOnlyForAListThatVibrates)
{
    struct Case
    {
        const char* what;
        const char* beep1;
        SoundProfile profile;
        int report;
        bool shown;
    };
    // The row needs a list that vibrates, a report type other than none and a profile that plays
    // beeps; profiles 1 and 2 do, 0 and 3 do not.
    const Case cases[] = {
        {"built-in list", nullptr, SOUND_PROFILE_1, 1, false},
        {"vibrating list", "Vib", SOUND_PROFILE_1, 1, true},
        {"vibrating list, quiet", "Vib", SOUND_PROFILE_0, 1, false},
        {"vibrating list, report none", "Vib", SOUND_PROFILE_1, 0, false},
        {"vibrating list, voice only", "Vib", SOUND_PROFILE_3, 1, false},
        {"vibrating list, beep and voice", "Vib", SOUND_PROFILE_2, 1, true},
    };
    Model::startEditing();
    model().addTimer(Timer());
    model().finishEditing(false);
    FormTimers* list = openList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useList("TimerB1.jsn", c.beep1 ? vibratingList(3) : "x");
        config.soundProfile = c.profile;
        Model::startEditing();
        Timer* t = model().getTimer(0);
        // The report type sits above the lower four bits: 1 << 4 is 0x10 and selects beep list 1,
        // with the timer type left at 0.
        t->type = static_cast<unsigned char>(c.report << 4);
        model().finishEditing(false);
        FormTimersEdit* editor = edit(list, 0);
        EXPECT_EQ(editor->vibrationRow->isVisible(), c.shown);
        tap(KEY_ESC);
    }

    config.soundProfile = SOUND_PROFILE_1;
    Model::startEditing();
    model().getTimer(0)->type = 0;
    model().finishEditing(false);
    FormTimersEdit* editor = edit(list, 0);
    ASSERT_FALSE(editor->vibrationRow->isVisible());
    focusRow(editor->rootFrame, ROW_REPORT);
    choose(0, 1);
    EXPECT_TRUE(editor->vibrationRow->isVisible()) << "a new report type is evaluated at once";
    tap(KEY_ESC);
}

TEST_F(TimerScreens, HandWrittenListWithVibrationThreeUnderProfileOne)
{
    // The item gives no frequency, count or length, and its pattern must still make the list count
    // as vibrating.
    harness.dataDir().write("TimerB1.jsn", "[{\"Time\":-3,\"Type\":1,\"Vib\":3}]");
    config.timerAudio.load();
    Model::startEditing();
    model().addTimer(Timer());
    model().getTimer(0)->type = REPORT_BEEP1 << 4;
    model().finishEditing(false);
    FormTimersEdit* editor = edit(openList(), 0);
    EXPECT_TRUE(editor->vibrationRow->isVisible());
}

TEST_F(TimerScreens, ModelTimeClearsAfterTheQuestion)
{
    const struct
    {
        uint64_t ms;
        const char* text;
    } cases[] = {{3723000, "1:02:03"}, {3723999, "1:02:03"}, {0, "0:00:00"}, {35999999999ull, "9999:59:59"}};
    // Hours are not padded and milliseconds are cut off, not rounded: 3723999 still reads 1:02:03.
    // The last value lies beyond 32 bits, hence the 64-bit field.
    for (const auto& c : cases) {
        String text;
        FormTimerOptions::formatModelTime(text, c.ms);
        EXPECT_STREQ(text.c_str(), c.text);
    }

    Model::startEditing();
    model().modelTime = 3723000;
    model().timeReset = 0;
    model().modified = 0;
    model().finishEditing(false);
    harness.open(new FormTimerOptions());
    auto* options = top<FormTimerOptions>();
    EXPECT_EQ(options->resetBox->selectedIndex(), 0);
    // KEY_3 brings up the question; KEY_1 answers no and KEY_5 yes.
    tap(KEY_3);
    tap(KEY_1);
    EXPECT_EQ(model().modelTime, 3723000u) << "no keeps the time";
    tap(KEY_3);
    ASSERT_EQ(formsOpen(), 3);
    tap(KEY_5);
    EXPECT_EQ(model().modelTime, 0u);
    EXPECT_NE(model().modified, 0);
    String text;
    FormTimerOptions::formatModelTime(text, model().modelTime);
    EXPECT_STREQ(text.c_str(), "0:00:00");

    focusRow(options->rootFrame, 2);
    choose(0, 1);
    EXPECT_EQ(model().timeReset, 1u);
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
}

TEST_F(TimerScreens, ListLimitsFocusAndEmptyLabels)
{
    FormTimers* list = openList();
    EXPECT_EQ(list->buttons[2].type, BUTTON_ICON_ALT) << "Delete greyed without rows";
    EXPECT_EQ(list->buttons[3].type, BUTTON_TEXT_ALT);
    tap(KEY_4);
    tap(KEY_3);
    EXPECT_EQ(formsOpen(), 2) << "edit and delete do nothing without rows";
    // Ten timers are the limit: the eleventh press finds the add key greyed and changes nothing.
    for (int i = 0; i < 11; ++i)
        tap(KEY_2);
    EXPECT_EQ(model().timers.count(), 10u) << "an eleventh timer is refused";
    EXPECT_EQ(list->rootFrame->getComponentsCount(), 10);
    EXPECT_EQ(list->rootFrame->getFocusIndex(), 9);
    EXPECT_EQ(list->buttons[1].type, BUTTON_ICON_ALT);
    EXPECT_EQ(rowLabel(list, 3), locale.get(25)->c_str());

    tap(KEY_3);
    tap(KEY_1);
    EXPECT_EQ(model().timers.count(), 10u);
    tap(KEY_3);
    tap(KEY_5);
    EXPECT_EQ(model().timers.count(), 9u);
    EXPECT_EQ(list->rootFrame->getComponentsCount(), 9);
    EXPECT_EQ(list->rootFrame->getFocusIndex(), 8) << "the new last row";
    EXPECT_EQ(list->buttons[1].type, BUTTON_ICON);
    // The ten added timers had put ten items into this list.
    EXPECT_EQ(model().flightModes[0].displayedItems.count(), 9u) << "the timer's item went with it";
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
}

// What the step's sound handed to the vibration and the status line.
std::vector<int> vibrations;
// The two recorders below are plain functions without access to the fixture, so their results are
// kept at file level.
std::vector<std::string> statuses;

void recordVibration(uint8_t pattern)
{
    vibrations.push_back(pattern);
}

void recordStatus(String* text, int)
{
    statuses.push_back(text ? text->c_str() : "");
}

TEST_F(TimerScreens, VibrationModeOfTheEditorReachesThePlayedItem)
{
    useList("TimerB1.jsn", vibratingList(3));
    // The whole output table is copied, as the hooks are global and the last line of the test puts
    // them back.
    const AudioOutput saved = audioOutput;
    audioOutput.startVibration = recordVibration;
    audioOutput.showStatus = recordStatus;
    Model::startEditing();
    model().addTimer(Timer());
    model().getTimer(0)->type = REPORT_BEEP1 << 4;
    model().finishEditing(false);
    FormTimers* list = openList();
    const struct
    {
        int mode;
        bool vibrates;
    } cases[] = {{2, true}, {1, false}, {0, true}};
    // The editor's choice box opens on the mode stored last, which current follows from round to
    // round.
    int current = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        FormTimersEdit* editor = edit(list, 0);
        focusRow(editor->rootFrame, ROW_VIBRATION);
        choose(current, c.mode);
        current = c.mode;
        tap(KEY_5);
        // Emptied after the last key, so that just the sound of the next step is counted.
        vibrations.clear();
        statuses.clear();
        harness.runOnFirmware([] {
            Model::startEditing();
            Timer* t = config.model.getTimer(0);
            // 5000 ms meets the list's item at 5 seconds, and the flag makes the next step
            // announce it.
            t->currentTime = 5000;
            t->flags |= Timer::FLAG_ANNOUNCE_DUE;
            config.model.finishEditing(false);
        });
        harness.step();
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_EQ(statuses[0], locale.get(6)->c_str());
        // Choice 1 keeps the status line but must hand on no vibration; the other two pass on
        // pattern 3 of the list.
        EXPECT_EQ(vibrations, c.vibrates ? std::vector<int>{3} : std::vector<int>{});
    }
    audioOutput = saved;
}

} // namespace
