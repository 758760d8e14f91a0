/*
 * Runs the model's timers with chosen time steps and checks how start switch, reset switch, flight
 * mode and the global timer state decide whether a timer counts, and when a sound falls due. Each
 * update samples the controls first and then moves the timers inside the editing bracket. Start
 * switches work on the change from off to on, so tests often run a step with the switch off before
 * turning it on. Announcements take two stages: an update marks a timer as due, and fetching the
 * sound spends that mark.
 */
#include "tests/model/runtime/RuntimeTestSupport.h"

#include "base/Clock.h"
#include "settings/AudioItem.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace {

class TimerRun : public RunningModelTest
{
protected:
    void SetUp() override
    {
        RunningModelTest::SetUp();
        savedProfile_ = config.getSoundProfile();
        savedList_ = config.timerAudio.timerBeep1;
        config.setSoundProfile(SOUND_PROFILE_1);
        // The list starts empty so that only the times given to announceAt can produce a sound.
        config.timerAudio.timerBeep1.clear();
    }

    void TearDown() override
    {
        // The config and the timer state outlive the fixture, so what SetUp saved goes back here,
        // and the state is cleared for the tests that follow.
        config.timerAudio.timerBeep1 = savedList_;
        config.setSoundProfile(savedProfile_);
        timerButtonState = 0;
        RunningModelTest::TearDown();
    }

    // A timer from start to end with the next id, appended to the model.
    static Timer& addTimer(int start, int end, TimerType type = TIMER_STANDARD,
                           const SwitchItem& startSwitch = SwitchItem(false, false), signed char flightMode = 0)
    {
        Timer timer;
        timer.setValues(String("T"), start, end, type, REPORT_BEEP1, startSwitch, RESET_SHORT,
                        VIBRATION_ONLY_VIBRATION, flightMode, SwitchItem(false, false));
        // Ids start at 1 and follow the order of adding. The caller gets a reference to the timer
        // in the model, because the local one is only the source of the append.
        timer.id = static_cast<short>(model().timers.count() + 1);
        EXPECT_EQ(model().timers.append(timer), 0);
        return model().timers[model().timers.count() - 1];
    }

    static void announceAt(std::initializer_list<int> seconds)
    {
        for (int s : seconds) {
            AudioItem item;
            item.type = cAUDIO_TYPE_BEEP;
            item.time = static_cast<int16_t>(s);
            config.timerAudio.timerBeep1.append(item);
        }
    }

    void update(int dt = 20, int steps = 1)
    {
        for (int i = 0; i < steps; ++i) {
            // The controls must be sampled before the timers, or a setControl call would take
            // effect one step late.
            readControls();
            Model::startEditing();
            model().updateTimers(dt);
            model().finishEditing(false);
        }
    }

    AudioItem* sound(VibrationReportType* vibration = nullptr)
    {
        // Callers that do not care about the vibration type still need a valid place for it to be
        // written to.
        VibrationReportType unused = VIBRATION_ALLOW_ALL;
        Model::startEditing();
        AudioItem* item = model().getActualTimerSound(vibration ? vibration : &unused);
        model().finishEditing(false);
        return item;
    }

    SoundProfile savedProfile_ = SOUND_PROFILE_0;
    Vector<AudioItem> savedList_;
};

TEST_F(TimerRun, StandardTimerStaysStoppedByTheKeyUntilItsSwitchComesOnAgain)
{
    Timer& t = addTimer(0, 0, TIMER_STANDARD, controlSwitch(0, 0, true));
    setControl(0, -4000);
    update(20, 3);
    EXPECT_EQ(t.currentTime, 0);
    setControl(0, 4000);
    update(20, 5);
    EXPECT_EQ(timerButtonState, 1) << "the start switch sets the global state";
    EXPECT_EQ(t.currentTime, 100);
    // This is what the key does: it clears the global state while the start switch is still on.
    timerButtonState = 0;
    update(20, 2);
    EXPECT_EQ(t.currentTime, 100);
    EXPECT_FALSE(t.flags & Timer::FLAG_RUNNING);
    // Setting the state again is not enough, because the timer waits for a new change of its
    // switch from off to on.
    timerButtonState = 1;
    update(20, 2);
    EXPECT_EQ(t.currentTime, 100) << "still stopped while the switch stays on";
    setControl(0, -4000);
    update();
    EXPECT_EQ(t.currentTime, 100) << "a standard timer stops with its switch";
    setControl(0, 4000);
    update(20, 2);
    // The two further steps add 40 to the 100 kept from before.
    EXPECT_EQ(t.currentTime, 140);
}

TEST_F(TimerRun, TimerWithoutSwitchRunsWithTheGlobalStateAndFreeRunningKeepsGoing)
{
    Timer& plain = addTimer(0, 0);
    Timer& free = addTimer(0, 0, TIMER_FREE_RUNNING, controlSwitch(0, 0, true));
    update(20, 2);
    EXPECT_EQ(plain.currentTime, 0);
    timerButtonState = 1;
    update(20, 2);
    EXPECT_EQ(plain.currentTime, 40);
    EXPECT_EQ(free.currentTime, 0) << "never started";
    setControl(0, 4000);
    update();
    setControl(0, -4000);
    update(20, 3);
    // One step with the switch on and three with it off: 4 * 20 = 80.
    EXPECT_EQ(free.currentTime, 80) << "runs on after the switch goes off";
}

TEST_F(TimerRun, LapTimerRecordsLaps)
{
    Timer& t = addTimer(1000, 0, TIMER_LAPS, controlSwitch(0, 0, true));
    setControl(0, 4000);
    update(100);
    // -1 means that the timer has not been started yet; the first real start makes it 0, and only
    // later starts record a lap.
    EXPECT_EQ(t.lapCount, -1) << "a switch already on when the timer was set is no start";
    setControl(0, -4000);
    update(100);
    setControl(0, 4000);
    update(100);
    EXPECT_EQ(t.lapCount, 0) << "the first start records nothing";
    EXPECT_EQ(t.currentTime, 900);
    // From 900, four steps of 100 lead to 500 and the ten after them to -500, so the timer passes
    // its end without stopping.
    update(100, 4);
    setControl(0, -4000);
    update(100, 10);
    EXPECT_EQ(t.currentTime, -500) << "a lap timer runs on with its switch off";
    setControl(0, 4000);
    update(100);
    EXPECT_EQ(t.lapCount, 1);
    EXPECT_EQ(t.laps[0], 15) << "|-500 - 1000| in tenths";
    EXPECT_EQ(t.currentTime, 900) << "the next lap starts from the start time";

    setControl(0, -4000);
    update();
    // The elapsed time is now exactly one hour, the point at which a lap is stored as the fixed 36
    // 000 tenths.
    t.currentTime = 1000 - 3600000;
    setControl(0, 4000);
    update(100);
    EXPECT_EQ(t.laps[1], 36000) << "a lap longer than 3 599 999 ms";

    // All 40 laps are taken, so the next start neither stores a lap nor restarts the time: 500 -
    // 20 - 100 = 380.
    t.lapCount = 40;
    t.currentTime = 500;
    setControl(0, -4000);
    update();
    setControl(0, 4000);
    update(100);
    EXPECT_EQ(t.lapCount, 40) << "the 41st lap is not recorded";
    EXPECT_EQ(t.currentTime, 380) << "and the time keeps counting";

    RTC_t time{};
    // Laps are in tenths of a second: 12345 is 1234.5 s, or 20 min 34.5 s. The index selects a
    // lap, -1 the current time, and 40 is past the last lap.
    t.laps[2] = 12345;
    EXPECT_TRUE(t.getTime(&time, 2));
    EXPECT_EQ(time.min, 20);
    EXPECT_EQ(time.sec, 34);
    EXPECT_EQ(time.msec, 500);
    EXPECT_TRUE(t.getTime(&time, -1)) << "asked with -1 while running: the current time, true";
    EXPECT_EQ(time.msec, 380);
    EXPECT_FALSE(t.getTime(&time, 40));
}

TEST_F(TimerRun, CountDownAnnouncesAtWholeSecondsAndAtTheEnd)
{
    Timer& t = addTimer(60000, 0);
    announceAt({5, 1, 0, -1});
    timerButtonState = 1;
    std::vector<std::pair<int, int>> fired;
    VibrationReportType vibration = VIBRATION_ALLOW_ALL;
    for (int i = 0; i < 3100; ++i) {
        // The sound is fetched before the update, so a recorded time is the one left by the step
        // before.
        if (AudioItem* item = sound(&vibration))
            fired.emplace_back(t.currentTime, item->time);
        update();
    }
    using P = std::pair<int, int>;
    // Positive entries count from the start, negative ones back from the end, and 0 is the end
    // itself. Entry 1 is due once the time has dropped below 59 000, at 58 980; entry -1 once it
    // is below 1000, at 980.
    EXPECT_EQ(fired, (std::vector<P>{{58980, 1}, {54980, 5}, {980, -1}, {0, 0}}));
    EXPECT_EQ(vibration, VIBRATION_ONLY_VIBRATION);
    EXPECT_EQ(t.currentTime, -2000) << "counts on past the end";
    RTC_t time{};
    // The time comes back without its sign: -2000 gives 2 s, and the false result goes with a
    // value below zero.
    EXPECT_FALSE(t.getTime(&time, -1));
    EXPECT_EQ(time.sec, 2);
    EXPECT_EQ(time.msec, 0);
}

TEST_F(TimerRun, LaterTimersKeepTheirDueBitForTheNextStep)
{
    Timer& a = addTimer(0, 10000);
    Timer& b = addTimer(0, 20000);
    announceAt({1});
    // One step takes both timers from 990 to 1010, past the first whole second, so both fall due
    // together. Each fetch returns one sound and clears one bit, in list order.
    a.currentTime = b.currentTime = 990;
    timerButtonState = 1;
    update();
    ASSERT_NE(sound(), nullptr);
    EXPECT_FALSE(a.flags & Timer::FLAG_ANNOUNCE_DUE);
    EXPECT_TRUE(b.flags & Timer::FLAG_ANNOUNCE_DUE) << "kept for the next step";
    ASSERT_NE(sound(), nullptr);
    EXPECT_FALSE(b.flags & Timer::FLAG_ANNOUNCE_DUE);
    EXPECT_EQ(sound(), nullptr);
}

TEST_F(TimerRun, AnnouncementsNeedAListOfTheSoundProfile)
{
    Timer& t = addTimer(0, 10000);
    announceAt({1});
    t.currentTime = 990;
    timerButtonState = 1;
    update();
    config.setSoundProfile(SOUND_PROFILE_3);
    EXPECT_EQ(sound(), nullptr) << "voice only: no beep list";
    // If the bit stayed set, the announcement would come late, after a change back to a profile
    // with beeps.
    EXPECT_FALSE(t.flags & Timer::FLAG_ANNOUNCE_DUE) << "the due bit is spent";
    Model::startEditing();
    model().finishEditing(false);
    EXPECT_EQ(model().getActualTimerSound(nullptr), nullptr) << "nothing without the bracket";
}

TEST_F(TimerRun, TimesFromAFileMayBeAnyThirtyTwoBitValue)
{
    // Differences of such times need more than 32 bits: wrapped, these would read 500 ms.
    Timer& laps = addTimer(2147483647, 2147483647, TIMER_LAPS, controlSwitch(0, 0, true));
    laps.lapCount = 0;
    // The distance to the start is 4 294 917 296, which is 50 000 short of 2^32. In 32 bits it
    // would shrink to 50 000 ms and be stored as an ordinary lap of 500 tenths.
    laps.currentTime = -2147433649;
    timerButtonState = 1;
    setControl(0, -4000);
    update();
    setControl(0, 4000);
    update();
    EXPECT_EQ(laps.laps[0], 36000) << "a lap of 4 294 917 296 ms";
    EXPECT_EQ(laps.currentTime, Timer::cMAX_TIME) << "restarted at its start, counting up, limited to 99 hours";

    Timer& far = addTimer(2147483647, 2147483646);
    // The end is 1 below the start, so this timer counts down, from a value close to the smallest
    // int. It lies 4 294 966 s from its start, while the list entries hold 16-bit seconds.
    far.currentTime = -2147483647 - 1 + 500;
    far.flags |= Timer::FLAG_ANNOUNCE_DUE;
    // Only the far timer may be due here, otherwise the lap timer could supply the sound.
    laps.flags &= static_cast<unsigned char>(~Timer::FLAG_ANNOUNCE_DUE);
    announceAt({0, 1});
    EXPECT_EQ(sound(), nullptr) << "seconds far outside the lists' 16-bit times";
    update();
    EXPECT_EQ(far.currentTime, -Timer::cMAX_TIME) << "limited to 99 hours";
}

TEST(TimerValue, PropControlTime)
{
    struct Case {
        int start;
        int end;
        int current;
        short expected;
    };
    // With an end, the value is the remaining part of the whole: 45 000 / 60 000 * 4000 = 3000,
    // and -2000 when the end was passed by half the length. Without an end, 100 s make 4000, so 25
    // s give 1000. The last two rows need differences wider than 32 bits: 1999 is just under half,
    // cut down, and the final one would be twice the full value but is limited to 4000.
    const Case cases[] = {
        {0, 0, 25000, 1000},
        {0, 0, -25000, -1000},
        {0, 0, 2147483647, 4000},
        {0, 60000, 15000, 3000},
        {0, 60000, 60000, 0},
        {0, 60000, 90000, -2000},
        {3600000, 0, 1800000, 2000},
        {600000, 0, 600000, 4000},
        {600000, 0, -600000, -4000},
        {-2147483647 - 1, 2147483647, 0, 1999},
        {0, 2147483647, -2147483647 - 1, 4000},
    };
    for (const Case& c : cases) {
        Timer t;
        t.startTime = c.start;
        t.endTime = c.end;
        t.currentTime = c.current;
        EXPECT_EQ(t.getPropControlTime(), c.expected) << c.start << " " << c.end << " " << c.current;
    }
}

TEST_F(TimerRun, HeldResetSwitchKeepsTheStartTimeAndReleasingRestarts)
{
    Timer& t = addTimer(5000, 0, TIMER_STANDARD, controlSwitch(0, 0, true));
    t.resetSwitch = controlSwitch(1, 0, true);
    setControl(0, -4000);
    setControl(1, -4000);
    // This step records the start switch as off, so turning it on next counts as a start.
    update();
    setControl(0, 4000);
    update(20, 10);
    EXPECT_EQ(t.currentTime, 4800);
    setControl(1, 4000);
    update(20, 3);
    // While the reset is held the time does not move, although the start switch stays on.
    EXPECT_EQ(t.currentTime, 5000);
    EXPECT_TRUE(t.isReset());
    setControl(1, -4000);
    update();
    EXPECT_EQ(t.currentTime, 4980) << "runs on from the start time";
    EXPECT_FALSE(t.isReset());

    Timer& free = addTimer(0, 0, TIMER_FREE_RUNNING, controlSwitch(2, 0, true));
    free.resetSwitch = controlSwitch(1, 0, true);
    setControl(2, -4000);
    update();
    setControl(2, 4000);
    update();
    setControl(2, -4000);
    update();
    EXPECT_EQ(free.currentTime, 40);
    setControl(1, 4000);
    update();
    setControl(1, -4000);
    update(20, 2);
    // Even a free-running timer, which would otherwise go on with its switch off, needs a new
    // start after a reset.
    EXPECT_EQ(free.currentTime, 0) << "a reset with its start switch off stops it";
}

TEST_F(TimerRun, FlightModeLimitsWhereATimerRuns)
{
    // A flight mode of -1 ties the timer to the main screen, a positive number to the mode with
    // that id, and -2 matches nothing, so that timer stays at 0.
    Timer& onScreen = addTimer(0, 0, TIMER_STANDARD, SwitchItem(false, false), -1);
    Timer& inMode = addTimer(0, 0, TIMER_STANDARD, SwitchItem(false, false), 7);
    Timer& odd = addTimer(0, 0, TIMER_STANDARD, SwitchItem(false, false), -2);
    onScreen.resetSwitch = controlSwitch(1, 0, true);
    FlightMode& mode = *model().getActualFlightMode(false);
    mode.displayedItems.clear();
    // The id matches but the kind does not: a telemetry entry with the same number must not count
    // as the timer being displayed.
    mode.displayedItems.append(TimerTelemList(DISPLAYED_TELEMETRY, onScreen.id));
    mode.id = 3;
    onScreen.currentTime = 700;
    timerButtonState = 1;
    update();
    EXPECT_EQ(onScreen.currentTime, 700) << "the main screen does not show it";
    EXPECT_EQ(inMode.currentTime, 0);
    setControl(1, 4000);
    update();
    EXPECT_EQ(onScreen.currentTime, 0) << "its reset switch still works";
    // The reset has to be released before the next step, or it would hold the timer at its start
    // time.
    setControl(1, -4000);

    mode.displayedItems.append(TimerTelemList(DISPLAYED_TIMER, onScreen.id));
    mode.id = 7;
    update();
    EXPECT_EQ(onScreen.currentTime, 20);
    EXPECT_EQ(inMode.currentTime, 20);
    EXPECT_EQ(odd.currentTime, 0);
}

TEST_F(TimerRun, ModelTimeAndTimersStopAtTheirLimits)
{
    // The end sets the direction only: above the start the timer counts up, below it down, and
    // both go on far past it.
    Timer& up = addTimer(0, 10);
    Timer& down = addTimer(0, -10);
    // Both timers stand 10 ms before the limit and the step is 20 ms, so the sum would overshoot;
    // it stops at 99 * 3 600 000 = 356 400 000.
    up.currentTime = Timer::cMAX_TIME - 10;
    down.currentTime = -Timer::cMAX_TIME + 10;
    model().modelTime = 35999999990ULL;
    timerButtonState = 1;
    update(20);
    EXPECT_EQ(up.currentTime, 356400000);
    EXPECT_EQ(down.currentTime, -356400000);
    EXPECT_EQ(model().modelTime, 35999999999ULL);
    update(20);
    EXPECT_EQ(up.currentTime, 356400000);

    model().modelTime = 0;
    timerButtonState = 0;
    update(20);
    EXPECT_EQ(model().modelTime, 0u);
    model().state = 2;
    timerButtonState = 1;
    update(20);
    EXPECT_EQ(model().modelTime, 0u) << "the model time runs only while the model runs";
}

TEST_F(TimerRun, StartSwitchMovedBeforeTheModelRunsIsNoStart)
{
    Timer& t = addTimer(0, 0, TIMER_STANDARD, controlSwitch(0, 0, true));
    // In state 2 the switch position is noted but starts nothing. When the model reaches state 4
    // the switch is already on, so there is no change from off to on to start the timer.
    model().state = 2;
    setControl(0, 4000);
    update(20, 2);
    EXPECT_EQ(t.currentTime, 0);
    EXPECT_TRUE(t.flags & Timer::FLAG_SWITCH_WAS_ON);
    model().state = 4;
    update(20, 2);
    EXPECT_EQ(t.currentTime, 0) << "held, not started";
    EXPECT_EQ(timerButtonState, 0);
}

TEST_F(TimerRun, ClearTimersFollowsTheResetType)
{
    Timer& shortReset = addTimer(1000, 0);
    Timer& longReset = addTimer(2000, 0);
    // The reset type shares the flags byte with other bits, so only its own bits are replaced.
    longReset.flags = static_cast<unsigned char>((longReset.flags & ~Timer::RESET_TYPE_MASK) | RESET_LONG);
    shortReset.currentTime = 1;
    longReset.currentTime = 2;
    model().clearTimers(true);
    EXPECT_EQ(shortReset.currentTime, 1) << "nothing without the bracket";
    Model::startEditing();
    // The argument tells whether long-reset timers are included: false leaves theirs at 2, and
    // true resets it.
    model().clearTimers(false);
    EXPECT_EQ(shortReset.currentTime, 1000);
    EXPECT_EQ(longReset.currentTime, 2);
    model().clearTimers(true);
    EXPECT_EQ(longReset.currentTime, 2000);
    model().finishEditing(false);
}

TEST(TimerValue, GetTimeCapsTheHours)
{
    Timer t;
    // This is 100 h, 1 min, 1 s and 7 ms below zero. Only the hours are cut to 99; minutes,
    // seconds and milliseconds keep their values.
    t.currentTime = -(100 * 3600000 + 61 * 1000 + 7);
    RTC_t time{};
    time.year = 2024;
    EXPECT_FALSE(t.getTime(&time, 0));
    EXPECT_EQ(time.hour, 99);
    EXPECT_EQ(time.min, 1);
    EXPECT_EQ(time.sec, 1);
    EXPECT_EQ(time.msec, 7);
    EXPECT_EQ(time.year, 2024) << "the date stays";
}

} // namespace
