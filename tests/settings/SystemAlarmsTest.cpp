/*
 * Drives the periodic alarm check with a simulated clock and looks at the alarms, status texts,
 * vibrations, volumes and settings it leaves behind. The fixture first brings the global
 * transmitter state to rest; a test then changes a few of these globals and calls step(), which
 * advances the time, collects finished file work and runs the check. A raised alarm is recognised
 * by its fresh hold-off. As nearly all state is global, SetUp saves the settings and TearDown puts
 * them back. Later tests cover message sounds read on the file worker, signal rules and the quiet
 * mode of the checks.
 */
#include "base/FileWork.h"
#include "model/Timer.h"
#include "settings/AudioItem.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "settings/AudioOutput.h"
#include "settings/Locale.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/HoldingShare.h"
#include "tests/support/TempDataDir.h"
#include "tests/voice/VoiceTestSupport.h"
#include "ui/Form.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The file worker's work runs at once on the caller's thread while it lives.
struct InlineFileWork
{
    // Leaving the scope switches inline work off whatever it was before, so two of these must not
    // be nested.
    InlineFileWork() { FileWork::setInline(true); }
    ~InlineFileWork() { FileWork::setInline(false); }
};

// The vibration patterns the played sound items started, in order, while it lives.
class PlayedPatterns
{
public:
    // The hook is a plain function pointer, so the lambda can capture nothing and has to record
    // into a static list. While it is installed, played items only add to that list and start no
    // vibration.
    PlayedPatterns() : saved(audioOutput.startVibration)
    {
        patterns().clear();
        audioOutput.startVibration = [](uint8_t pattern) { patterns().push_back(pattern); };
    }
    // Puts back the hook found at construction. The list itself outlives the object and is emptied
    // by the next one.
    ~PlayedPatterns() { audioOutput.startVibration = saved; }
    static std::vector<int>& patterns()
    {
        static std::vector<int> played;
        return played;
    }

private:
    void (*saved)(uint8_t);
};

// Class 3: ID 1 and 2 each a sound of their own, the others the class's default; class 4 ID 5 no
// sound; class 5 ID 1 a file. Each sound is told by its vibration pattern.
const char* const cMESSAGE_SOUNDS = R"([
    {"Class": 3, "ID": 1, "Type": 1, "Vib": 1},
    {"Class": 3, "ID": 2, "Type": 1, "Vib": 2},
    {"Class": 3, "ID": 0, "Type": 1, "Vib": 3},
    {"Class": 4, "ID": 5, "Type": 0},
    {"Class": 5, "ID": 1, "Type": 2, "File": "a.wav", "Vib": 5}])";

// The alarm check on a quiet transmitter: no link, no voltage measured, nothing due.
class SystemAlarms : public ActiveModelTest
{
protected:
    // The settings are saved before anything changes them, and the check is brought to rest only
    // after the base fixture has set up its model.
    void SetUp() override
    {
        ActiveModelTest::SetUp();
        saved.warningVoltage = config.warningVoltage;
        saved.warningSignal = config.warningSignal;
        saved.inactivity = config.inactivity;
        saved.vibration1 = config.vibration1;
        saved.vibration2 = config.vibration2;
        saved.volume = config.volume;
        saved.master = config.masterVolumeSwitch;
        saved.beep = config.beepVolumeSwitch;
        saved.stop = config.playbackStopSwitch;
        saved.beepVolume = config.beepVolume;
        quiet();
    }
    // Quiet comes first so that no alarm or vibration is carried over; the base fixture is taken
    // down last, in reverse order of SetUp.
    void TearDown() override
    {
        quiet();
        config.warningVoltage = saved.warningVoltage;
        config.warningSignal = saved.warningSignal;
        config.inactivity = saved.inactivity;
        config.vibration1 = saved.vibration1;
        config.vibration2 = saved.vibration2;
        config.volume = saved.volume;
        // Not among the saved values: -1 is set outright and undoes the lock of
        // LockedTransmitterSwitchesOffWithoutSaving.
        config.lockCode = -1;
        config.masterVolumeSwitch = saved.master;
        config.beepVolumeSwitch = saved.beep;
        config.playbackStopSwitch = saved.stop;
        config.beepVolume = saved.beepVolume;
        // The audio side keeps its own copy of the beep volume, so both have to be put back.
        soundBeepVolume = saved.beepVolume;
        config.playbackStopped = 0;
        ActiveModelTest::TearDown();
    }

    // Tests also call this between cases to start over. It leaves the model's flags and the saved
    // settings alone, so a case that changes those must reset them itself.
    void quiet()
    {
        Config::resetAlarmCounters();
        // Zero lets the very next step raise an alarm.
        config.alarmHoldOff = 0;
        config.lastAlarmSlot = 0;
        config.signalLost = 0;
        config.rxVoltHold = 200;
        config.inactivityTimeout = 0;
        std::fill(std::begin(config.inactivityValues), std::end(config.inactivityValues), 0);
        // Zero counts as not measured and therefore raises no low-voltage alarm.
        txVoltage = 0;
        txPowerStatus = 0;
        txAntenna1 = txAntenna2 = txAntenna3 = txAntenna4 = 0;
        // From 2000 on a link counts as lost; 1999 would still be a signal.
        packetTimeout1 = packetTimeout2 = packetTimeout900 = 2000;
        ConfigFlags = 0;
        ConfigFlags900 = 0;
        startCaught = 0;
        timerButtonState = 0;
        // Only the test's own count starts again; the simulated clock keeps running. Alarm times
        // are thus relative to the last call of quiet().
        now = 0;
        config.startVibration(0);
        // The cast picks the overload that takes a C string.
        Form::setStatusMessage(static_cast<const char*>(nullptr), 0);
    }

    // One step of dt ms, what the file worker answered taken first as the form manager's step
    // does; the slot it raised, or -1.
    int step(short dt = 20)
    {
        // The clock moves before the check runs, so an alarm raised by the first step of 20 ms is
        // listed at 20, not at 0.
        clock.advance(static_cast<uint32_t>(dt));
        now += dt;
        FileWork::collect();
        config.checkSystemAlarms(dt);
        // The hold-off is exactly 1000 only on the step that raised an alarm, as later steps count
        // it down. A sound that holds the alarms back leaves 980 after its step and is therefore
        // not reported as an alarm.
        return config.alarmHoldOff == 1000 ? config.lastAlarmSlot : -1;
    }

    // Runs for ms milliseconds and lists (time, slot) of every alarm raised.
    std::vector<std::pair<int, int>> run(int ms, short dt = 20)
    {
        std::vector<std::pair<int, int>> raised;
        for (int t = 0; t < ms; t += dt) {
            const int slot = step(dt);
            if (slot >= 0)
                raised.emplace_back(now, slot);
        }
        return raised;
    }

    static std::string status() { return Form::getStatusMessage(); }

    struct
    {
        int16_t warningVoltage, warningSignal, inactivity;
        uint8_t vibration1, vibration2, volume, beepVolume;
        SwitchItem master, beep, stop;
    } saved{};
    TempDataDir dir;
    FakeClock clock;
    int now = 0;
};

TEST_F(SystemAlarms, TwoStandingAlarmsTakeTurnsASecondApart)
{
    txVoltage = 320;
    // The inactivity alarm is not raised before start-up has ended.
    startCaught = 1;
    std::vector<std::pair<int, int>> raised;
    for (int t = 0; t < 3000; t += 20) {
        // A due time of 1 lies in the past. It is set again before every step because a raised
        // alarm moves the due time on, and this one has to stay due.
        config.inactivityTimeout = 1;
        const int slot = step();
        if (slot >= 0)
            raised.emplace_back(now, slot);
        if (slot == 2) {
            EXPECT_EQ(status(), "Low TX Voltage");
        }
    }
    // Raised at 20, the first alarm sets a hold-off of 1000, which 50 steps bring to 0 at 1020.
    // The next step, at 1040, may raise again, and the turn passes to the other slot. Another 1020
    // ms later the first is back.
    ASSERT_EQ(raised.size(), 3u);
    EXPECT_EQ(raised[0], std::make_pair(20, 2));
    EXPECT_EQ(raised[1], std::make_pair(1040, 7)) << "the hold-off runs out after 1000 ms";
    EXPECT_EQ(raised[2], std::make_pair(2060, 2));
}

TEST_F(SystemAlarms, WithNothingToRaiseTheSlotAndHoldOffStay)
{
    config.lastAlarmSlot = 5;
    // The 20 idle steps must neither move the slot, from which the next turn is counted, nor take
    // the hold-off below zero.
    EXPECT_TRUE(run(400).empty());
    EXPECT_EQ(config.lastAlarmSlot, 5);
    EXPECT_EQ(config.alarmHoldOff, 0);
}

TEST_F(SystemAlarms, EachConditionRaisesItsSlot)
{
    struct Case
    {
        const char* what;
        void (*arrange)();
        int slot;
    };
    // Voltages are in hundredths of a volt. The warning at 330 includes the limit itself, so 331
    // is the first value without an alarm. While charging the limit is 325 instead, and 326 stays
    // silent although it is below 330.
    const Case cases[] = {
        {"low voltage", [] { txVoltage = 330; }, 2},
        {"voltage above the warning", [] { txVoltage = 331; }, -1},
        {"charging above 3.25 V", [] { txVoltage = 326, txPowerStatus = 0x08; }, -1},
        {"charging at 3.25 V", [] { txVoltage = 325, txPowerStatus = 0x08; }, 2},
        {"range test", [] { Config::setLowPower(); }, 5},
        {"autotrim, no switch", [] { config.model.statusFlags |= Model::STATUS_AUTOTRIM; }, 6},
        {"autotrim, switch off",
         [] {
             config.model.statusFlags |= Model::STATUS_AUTOTRIM;
             config.model.autotrimSwitch = controlSwitch(0, 4000, false);
         },
         -1},
        {"inactivity due", [] { startCaught = 1, config.inactivityTimeout = 1; }, 7},
        {"inactivity before start-up ends", [] { config.inactivityTimeout = 1; }, -1},
    };
    for (const Case& c : cases) {
        // Each case starts from rest. The autotrim flag and switch belong to the model, which
        // quiet() does not reset, so they are cleared here.
        quiet();
        config.model.statusFlags &= static_cast<uint8_t>(~Model::STATUS_AUTOTRIM);
        config.model.autotrimSwitch.reset();
        c.arrange();
        EXPECT_EQ(step(), c.slot) << c.what;
    }
}

TEST_F(SystemAlarms, ReceiverBoundThenLowSignal)
{
    // State 4 is a running model; without it a fresh packet would not count as a signal.
    model().state = 4;
    packetTimeout1 = 0;
    config.warningSignal = 3;
    std::vector<std::string> texts;
    std::vector<std::pair<int, int>> raised;
    for (int t = 0; t < 2100; t += 20) {
        const int slot = step();
        if (slot >= 0) {
            raised.emplace_back(now, slot);
            texts.push_back(status());
        }
    }
    // The low-signal alarm at 1400 blocks the next one until 2420, and the loop ends at 2100, so
    // there are exactly two.
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_EQ(raised[0], std::make_pair(20, 1)) << "the signal was gained";
    EXPECT_EQ(texts[0], "Receiver Bound");
    EXPECT_EQ(config.rxVoltHold, 199);
    EXPECT_EQ(raised[1], std::make_pair(1400, 3)) << "weak for more than 1.4 s";
    EXPECT_EQ(texts[1], "Low Signal: A1/A2");

    model().optionFlags |= Model::OPTION_RECEIVERS_CHANGED;
    // At 2100 ms, 300 ms of the hold-off set at 1400 remain. The 1100 ms leave room for one alarm
    // after that but not for a second.
    raised = run(1100);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].second, 1) << "a completed pairing";
    // The check clears the flag when it raises the alarm, otherwise one pairing would be announced
    // again and again.
    EXPECT_FALSE(model().optionFlags & Model::OPTION_RECEIVERS_CHANGED);

    // One strong antenna is enough, since the best level counts.
    txAntenna2 = 20;
    raised = run(3000);
    for (const auto& r : raised)
        EXPECT_NE(r.second, 3) << "the signal is strong again at " << r.first;
}

TEST_F(SystemAlarms, AFlightThatEndsForgetsTheLostSignal)
{
    timerButtonState = 1;
    // The check notices the end of a flight by the change from 1 to 0, so it has to see the 1 in a
    // step of its own first.
    step();
    config.signalLost = 1;
    timerButtonState = 0;
    step();
    EXPECT_EQ(config.signalLost, 0);
    EXPECT_EQ(config.rxVoltHold, 199);
}

TEST_F(SystemAlarms, FlatBatteryShutsDownAfterFiveSeconds)
{
    // Neither the value just above the limit nor an unmeasured voltage may start the shutdown,
    // even after more than five seconds.
    for (int16_t voltage : {316, 0}) {
        quiet();
        txVoltage = voltage;
        run(6000);
        EXPECT_FALSE(Config::isTurningOff()) << voltage;
        EXPECT_NE(status(), "Shutting down...") << voltage;
    }

    quiet();
    txVoltage = 315;
    // A running timer and changed settings give the shutdown something to stop and something to
    // save.
    timerButtonState = 1;
    config.modified = 1;
    // The save lands at once here, as on a folder that answers: the power-off follows it.
    FileWork::setInline(true);
    int firstNotice = 0;
    int offAt = 0;
    // Ends with the power-off, as nothing after it matters; offAt of 0 means that it has not
    // happened yet.
    for (int t = 0; t < 6000 && !offAt; t += 20) {
        step();
        if (!firstNotice && status() == "Shutting down...")
            firstNotice = now;
        if (Config::isTurningOff())
            offAt = now;
    }
    // The notice appears on the 51st step, once the voltage has been flat for more than a second,
    // and the power-off follows on the 250th.
    EXPECT_EQ(firstNotice, 1020);
    // The comparison above does not end the test when it fails, so inline work is switched off in
    // either case.
    FileWork::setInline(false);
    EXPECT_EQ(offAt, 5000);
    EXPECT_EQ(timerButtonState, 0) << "the telemetry was stopped";
    EXPECT_TRUE(dir.exists("Config.jsn")) << "everything was saved";
}

TEST_F(SystemAlarms, LockedTransmitterSwitchesOffWithoutSaving)
{
    txVoltage = 200;
    // A code of 0 or more than that stands for a lock here, against the -1 that TearDown restores.
    config.lockCode = 3;
    config.modified = 1;
    // Ends exactly on the step at 5000 ms that switches off. The settings count as changed, so the
    // absent file shows that saving was skipped.
    run(5000);
    EXPECT_TRUE(Config::isTurningOff());
    EXPECT_FALSE(dir.exists("Config.jsn"));
}

TEST_F(SystemAlarms, InactivityAfterAMinuteThenEveryTwentySeconds)
{
    config.inactivity = 1;
    startCaught = 1;
    config.resetInactivity();
    std::vector<int> times;
    // Steps of 200 ms, ten times the usual length; the alarm times still come out exactly because
    // they are multiples of it.
    for (const auto& r : run(101000, 200))
        if (r.second == 7)
            times.push_back(r.first);
    EXPECT_EQ(times, (std::vector<int>{60000, 80000, 100000}));

    setControl(0, 2000);
    EXPECT_EQ(step(), -1) << "a stick moved by more than 10 %";
    // The control runs to 4000, so 2000 is stored as 50 percent.
    EXPECT_EQ(config.inactivityValues[0], 50);
    // A move starts the full minute again instead of the 20 seconds between repeats.
    EXPECT_EQ(config.inactivityTimeout, Config::getTimestamp() + 60);
    setControl(0, 2400);
    EXPECT_FALSE(config.checkInactivity()) << "10 % is not a move";
    // The stored value stays at 50 although the stick is at 60. The next move is still measured
    // from 50, so a slow drift adds up until it counts.
    EXPECT_EQ(config.inactivityValues[0], 50);
}

TEST_F(SystemAlarms, VibrationPatterns)
{
    // The on-pulse lengths in ms of each pattern, sampled every 20 ms.
    const std::vector<int> pulses[9] = {{}, {500}, {200}, {200, 200}, {200, 200, 200},
                                        {500}, {200}, {200, 200}, {200, 200, 200}};
    // The drive is the setting plus one: 1 gives 2 for the first motor and 0 gives 1 for the
    // second, so the bits also tell which setting was used.
    config.vibration1 = 1;
    config.vibration2 = 0;
    for (int pattern = 1; pattern <= 8; ++pattern) {
        config.startVibration(static_cast<unsigned char>(pattern));
        // Patterns 1 to 4 run on the first motor in bits 0 and 1, and 5 to 8 repeat them on the
        // second in bits 2 and 3.
        const int shift = pattern <= 4 ? 0 : 2;
        const int drive = pattern <= 4 ? 2 : 1;
        std::vector<int> on;
        int run = 0;
        // The drive is read before each check, so the first sample shows the state right after the
        // start. A pulse of 200 ms gives ten samples of 20 ms.
        for (int t = 0; t < 2000; t += 20) {
            const int bits = VibrationPWM >> shift & 3;
            EXPECT_TRUE(bits == 0 || bits == drive) << pattern;
            if (bits)
                run += 20;
            else if (run) {
                // A pulse is stored when the first idle sample follows it. One still running at
                // the end would not be listed, but the check for zero after the loop would catch
                // it.
                on.push_back(run);
                run = 0;
            }
            config.checkVibrations(20);
        }
        EXPECT_EQ(on, pulses[pattern]) << "pattern " << pattern;
        EXPECT_EQ(VibrationPWM, 0);
    }
}

TEST_F(SystemAlarms, ThreeShortPulsesAtIntensityTwo)
{
    config.vibration1 = 2;
    config.startVibration(3);
    std::string drive;
    // One sample every 200 ms, the length of a pulse and of the gap between two. Pattern 3 reads
    // on, off, on and then stays off, with a drive of 2 + 1 = 3.
    for (int t = 0; t < 1000; t += 200) {
        drive += std::to_string(VibrationPWM & 3);
        for (int i = 0; i < 10; ++i)
            step();
    }
    EXPECT_EQ(drive, "30300") << "the alarm check drives the motors";
}

TEST_F(SystemAlarms, MotorsKeepToTheirOwnBitsAndStopAtOnce)
{
    config.vibration1 = 1;
    config.vibration2 = 7;
    config.startVibration(1);
    config.startVibration(5);
    // The first motor gives 1 + 1 = 2. The second would give 8, is limited to 3 and sits two bits
    // higher as 0x0C, so together they make 0x0E.
    EXPECT_EQ(VibrationPWM, 0x0E) << "drive at most 3, left motor untouched";
    // Pattern 0 stops both motors at once and clears their states and timers instead of letting
    // the pulse run out.
    config.startVibration(0);
    EXPECT_EQ(VibrationPWM, 0);
    EXPECT_EQ(vibrationState1, 0);
    EXPECT_EQ(vibrationTimer2, 0);
}

TEST_F(SystemAlarms, PlayedSoundItemsStartTheirPattern)
{
    AudioItem item;
    item.vib = 6;
    playAudioItem(&item, 0, true);
    // Pattern 6 is pattern 2 on the second motor, which is why its state is 5, the same as pattern
    // 2 gives the first motor in a later test.
    EXPECT_EQ(vibrationState2, 5);
    EXPECT_EQ(vibrationTimer2, 200);
    EXPECT_EQ(status(), "On");
}

TEST_F(SystemAlarms, AVoiceMessageWithoutVocabularyLeavesTheAlarmsAlone)
{
    Form::setStatusMessage("Probe: low", 3, 7, 3);
    // Without a new message waiting, the step below would prove nothing.
    ASSERT_TRUE(Form::isNewVoiceMessage());
    EXPECT_EQ(step(), -1);
    EXPECT_FALSE(Form::isNewVoiceMessage()) << "the message was taken";

    txVoltage = 320;
    Form::setStatusMessage("Probe: high", 3, 8, 3);
    // A message that cannot be spoken must not use up the step: the alarm comes in the same one.
    EXPECT_EQ(step(), 2) << "nothing was played: the alarms run as usual";
}

TEST_F(SystemAlarms, AVoiceMessageWithASoundIsPlayedAndHoldsTheAlarmsBack)
{
    const std::string folder = std::string("Voice/") + Locale::pathCode(config.getLanguage());
    dir.write(folder + "/numbers.jsn", voicetest::vocabulary({voicetest::general("1")}));
    dir.write(folder + "/msg.jsn", "[{\"Class\": 3, \"ID\": 7, \"Type\": 1, \"Vib\": 2}]");
    // The vocabulary has to load first, since messages are looked up only in a loaded voice.
    ASSERT_EQ(locale.voice.setLocale(config.getLanguage()), 0);
    ASSERT_TRUE(locale.voice.loaded);
    config.vibration1 = 0;
    txVoltage = 320;
    // The lookup answered at once, as a message file read on the step was.
    InlineFileWork inlineWork;

    Form::setStatusMessage("Probe: low", 3, 9, 3);
    EXPECT_EQ(step(), 2) << "no sound for this message: the alarms run as usual";

    // The alarm just raised left a hold-off, which would keep the second step silent for the wrong
    // reason.
    config.alarmHoldOff = 0;
    Form::setStatusMessage("Probe: high", 3, 7, 3);
    EXPECT_EQ(step(), -1);
    EXPECT_EQ(status(), "On");
    // Playing sets the hold-off to 1000 and the same step takes its 20 ms off. The low voltage
    // still stands but has to wait.
    EXPECT_EQ(config.alarmHoldOff, 980);
    EXPECT_EQ(vibrationState1, 5) << "the item's pattern 2 started";
    // Setting 0 gives the weakest drive, 1.
    EXPECT_EQ(VibrationPWM & 3, 1);

    // There is no such voice, so this unloads the vocabulary and leaves the global one as other
    // tests expect it.
    locale.voice.setLocale("xx");
    EXPECT_FALSE(locale.voice.loaded);
}

// The message file is read on the file worker: on a folder that answers before the next step, the
// same sounds and alarms come in the same order as when the lookup answered at once (the file read
// on the step), each sound a step later.
TEST_F(SystemAlarms, MessageSoundsLookedUpOnTheFileWorkerKeepTheirOrderWithTheAlarms)
{
    const std::string folder = std::string("Voice/") + Locale::pathCode(config.getLanguage());
    dir.write(folder + "/numbers.jsn", voicetest::vocabulary({voicetest::general("1")}));
    dir.write(folder + "/msg.jsn", cMESSAGE_SOUNDS);
    ASSERT_EQ(locale.voice.setLocale(config.getLanguage()), 0);
    // Messages by the step they are posted in: close together, through the hold-off, one without
    // a sound, one while the standing alarm is due.
    const std::vector<std::pair<int, std::pair<int, int>>> posted = {
        {0, {3, 1}}, {3, {3, 2}}, {4, {4, 5}}, {5, {5, 1}}, {52, {3, 9}}, {53, {4, 5}}, {120, {3, 1}}, {160, {4, 5}}};
    // "sound N" and "alarm N", in order.
    auto run = [&](bool inlineWork) {
        // Both runs start from the same rest, and the PlayedPatterns below empties the list left
        // by the first.
        quiet();
        txVoltage = 320;
        PlayedPatterns played;
        std::vector<std::string> events;
        FileWork::setInline(inlineWork);
        size_t next = 0;
        for (int i = 0; i < 200; ++i) {
            // Only the head of the list is compared, so the entries must be sorted by step, with
            // at most one for each step.
            if (next < posted.size() && posted[next].first == i) {
                Form::setStatusMessage("Probe", static_cast<unsigned char>(posted[next].second.first),
                                       static_cast<unsigned char>(posted[next].second.second), 3);
                ++next;
            }
            // What was added since this count was started by this step, whichever message it
            // belongs to.
            const size_t before = PlayedPatterns::patterns().size();
            const int slot = step();
            for (size_t p = before; p < PlayedPatterns::patterns().size(); ++p)
                events.push_back("sound " + std::to_string(PlayedPatterns::patterns()[p]));
            // Sounds are noted before the alarm of the same step, in both runs alike, so the two
            // lists can be compared directly.
            if (slot >= 0)
                events.push_back("alarm " + std::to_string(slot));
            // The folder answers before the next step.
            FileWork::finishAll();
        }
        FileWork::setInline(false);
        return events;
    };
    const std::vector<std::string> atOnce = run(true);
    const std::vector<std::string> onWorker = run(false);
    std::string listed;
    for (const std::string& event : atOnce)
        listed += event + "; ";
    // Steps are not recorded, only the order, because a sound from the worker comes one step
    // later.
    EXPECT_EQ(onWorker, atOnce) << "at once: " << listed;
    // Class 3 ID 9 has no entry of its own and takes the class's default, pattern 3. The three
    // messages of class 4 ID 5 are silent and leave nothing in the list.
    const std::vector<std::string> sounds = {"sound 1", "sound 2", "sound 5", "sound 3", "sound 1"};
    std::vector<std::string> heard;
    for (const std::string& event : onWorker)
        if (event.rfind("sound", 0) == 0)
            heard.push_back(event);
    EXPECT_EQ(heard, sounds);
    EXPECT_NE(std::find(onWorker.begin(), onWorker.end(), "alarm 2"), onWorker.end());
    EXPECT_EQ(locale.voice.messages.waiting(), 0);
    locale.voice.setLocale("xx");
}

// A message file on a share that stopped answering: the steps go on while its read waits, the
// standing alarm comes once the alarms have waited for the sound a while, and the sound plays once
// the share answers.
TEST_F(SystemAlarms, AMessageWhoseFileWaitsForTheShareHoldsNeitherTheStepNorTheAlarms)
{
    const std::string code = Locale::pathCode(config.getLanguage());
    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    ASSERT_TRUE(QDir(source.path()).mkpath(QString::fromStdString(code)));
    {
        // The file has to be closed, and so written out, before the share serves it; the inner
        // block sees to that.
        QFile file(source.path() + "/" + QString::fromStdString(code) + "/msg.jsn");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(cMESSAGE_SOUNDS);
    }
    HoldingShare share(source.path().toStdString(), dir.path() + "/Voice");
    SKIP_WITHOUT_SHARE(share);
    const std::string vocabulary = voicetest::vocabulary({voicetest::general("1")});
    // The vocabulary is given as bytes, so only the message file depends on the share.
    ASSERT_EQ(locale.voice.setLocaleBytes(&vocabulary), 0);
    PlayedPatterns played;
    txVoltage = 320;

    share.hold();
    // Lets go at the latest then, so that a step that waited in the share ends the test.
    ShareReleaser releaser(share, 30000);
    Form::setStatusMessage("Probe", 3, 2, 3);
    std::vector<std::pair<int, int>> raised;
    // These 40 steps are 800 ms of simulated time. They take next to no real time unless one of
    // them blocks in the share, and then the releaser would have let go.
    for (int i = 0; i < 40; ++i) {
        const int slot = step();
        if (slot >= 0)
            raised.emplace_back(now, slot);
    }
    EXPECT_FALSE(releaser.released()) << "the steps waited for the share";
    EXPECT_TRUE(FileWork::busy()) << "the read still waits";
    ASSERT_FALSE(raised.empty());
    EXPECT_EQ(raised.front().second, 2);
    EXPECT_GE(raised.front().first, VoiceMessages::cALARMS_WAIT_MS) << "the alarms waited for the sound first";
    // Two steps of leeway for the step in which the wait is noticed to be over.
    EXPECT_LE(raised.front().first, VoiceMessages::cALARMS_WAIT_MS + 40);
    EXPECT_TRUE(PlayedPatterns::patterns().empty());

    share.release();
    // Waits for the read to end; its answer is taken, and the sound started, only by the step that
    // follows.
    FileWork::finishAll();
    step();
    EXPECT_EQ(PlayedPatterns::patterns(), std::vector<int>{2}) << "the message's own sound, once read";
    EXPECT_EQ(config.alarmHoldOff, 980);
    locale.voice.setLocale("xx");
}

TEST_F(SystemAlarms, MasterVolumeFollowsItsControlWithHysteresis)
{
    config.masterVolumeSwitch = proportionalControl(0, true);
    config.volume = 8;
    // A volume step is 4000 / 16 = 250. Upwards the full step has to be reached, so 8 becomes 9 at
    // 2250. Downwards the value must fall more than 200 below that of the current volume: 9 stands
    // for 2250 and holds at 2100 but not at 2049, and 8 stands for 2000 and holds at 1800 but not
    // at 1799. Negative values give 0.
    const std::pair<int, int> moves[] = {{2001, 8}, {2249, 8}, {2250, 9}, {2100, 9}, {2049, 8},
                                         {1999, 8}, {1800, 8}, {1799, 7}, {-4000, 0}, {4000, 16}};
    for (const auto& move : moves) {
        setControl(0, move.first);
        ASSERT_EQ(config.masterVolumeSwitch.getValue(), move.first);
        config.updateVolumes();
        EXPECT_EQ(config.volume, move.second) << "at " << move.first;
    }
}

TEST_F(SystemAlarms, OtherVolumesAndPlaybackStop)
{
    config.beepVolumeSwitch = proportionalControl(0, true);
    config.beepVolume = 50;
    config.varioVolume = 30;
    // The beep volume has 100 steps of 40, and 2041 / 40 gives 51.
    setControl(0, 2041);
    config.updateVolumes();
    EXPECT_EQ(config.beepVolume, 51);
    EXPECT_EQ(soundBeepVolume, 51);
    EXPECT_EQ(config.varioVolume, 30) << "no switch, no change";

    config.modified = 0;
    // 1839 is just under 46 * 40 = 1840, so the whole part is 45.
    setControl(0, 1839);
    config.updateVolumes();
    EXPECT_EQ(config.beepVolume, 45);
    EXPECT_EQ(config.modified, 0) << "only the master volume marks the settings";

    config.playbackStopSwitch = proportionalControl(0, true);
    config.updateVolumes();
    // Playback stops while the control is above zero; the 1839 set before is still in force.
    EXPECT_EQ(config.playbackStopped, 1);
    setControl(0, -100);
    config.updateVolumes();
    EXPECT_EQ(config.playbackStopped, 0);
}

TEST_F(SystemAlarms, SignalOfTheLinks)
{
    struct Case
    {
        bool doublePath;
        uint8_t mode;
        int16_t timeout1;
        int16_t timeout2;
        uint8_t pairing;
        TrainerMode trainer;
        bool signal;
    };
    const uint8_t P1 = Model::OPTION_PAIRING_TX1;
    const uint8_t P2 = Model::OPTION_PAIRING_TX2;
    // On a single path either link will do, unless it is pairing; as a teacher only link 1 counts,
    // even while pairing. On the double path the mode decides: 0 reports a signal without any
    // link, 1 looks at link 1 and 2 at link 2. In mode 3 a fresh link 2 is enough unless it is the
    // one pairing.
    const Case cases[] = {
        {false, 0, 2000, 2000, 0, TRAINER_OFF, false},
        {false, 0, 1999, 2000, 0, TRAINER_OFF, true},
        {false, 0, 2000, 10, 0, TRAINER_OFF, true},
        {false, 0, 10, 10, P1, TRAINER_OFF, false},
        {false, 0, 2000, 10, 0, TRAINER_TEACHER, false},
        {false, 0, 10, 2000, P1, TRAINER_TEACHER, true},
        {true, 0, 2000, 2000, 0, TRAINER_OFF, true},
        {true, 1, 10, 2000, 0, TRAINER_OFF, true},
        {true, 1, 10, 2000, P1, TRAINER_OFF, false},
        {true, 2, 10, 2000, 0, TRAINER_OFF, false},
        {true, 2, 2000, 10, 0, TRAINER_OFF, true},
        {true, 3, 2000, 10, P2, TRAINER_OFF, false},
        {true, 3, 2000, 10, P1, TRAINER_OFF, true},
    };
    model().state = 4;
    for (const Case& c : cases) {
        model().statusFlags = static_cast<uint8_t>(c.doublePath ? model().statusFlags | Model::STATUS_DOUBLE_PATH
                                                                : model().statusFlags & ~Model::STATUS_DOUBLE_PATH);
        model().outputFlags = c.mode;
        // Replaces just the two pairing bits, so a case does not inherit them from the one before.
        model().optionFlags = static_cast<uint8_t>((model().optionFlags & ~(P1 | P2)) | c.pairing);
        packetTimeout1 = c.timeout1;
        packetTimeout2 = c.timeout2;
        config.setTrainerMode(c.trainer);
        EXPECT_EQ(Config::hasSignal(), c.signal) << "double " << c.doublePath << " mode " << int(c.mode) << " links "
                                                 << c.timeout1 << "/" << c.timeout2 << " pairing " << int(c.pairing)
                                                 << " trainer " << c.trainer;
    }
    // The packet is fresh, so only the state of the model can deny the signal.
    model().state = 3;
    packetTimeout1 = 0;
    model().statusFlags &= static_cast<uint8_t>(~Model::STATUS_DOUBLE_PATH);
    config.setTrainerMode(TRAINER_OFF);
    EXPECT_FALSE(Config::hasSignal()) << "the model does not run";

    model().state = 4;
    // This link has a timeout and a pairing flag of its own, with the same limit of 2000.
    packetTimeout900 = 1999;
    EXPECT_TRUE(Config::hasSignal900());
    model().receiverFlags |= Model::RECEIVER_PAIRING_900;
    EXPECT_FALSE(Config::hasSignal900());
}

TEST_F(SystemAlarms, SignalLevelOfTheBestAntenna)
{
    // The pairs mark where the level changes: 6 is still 2 while 7 is 3, and 31 is 8 while 32 is
    // 9. Negative readings count as 0.
    const std::pair<int, int> levels[] = {{0, 0}, {1, 0}, {2, 1}, {6, 2}, {7, 3}, {16, 5}, {31, 8}, {32, 9}, {-5, 0}};
    for (const auto& level : levels) {
        txAntenna1 = static_cast<int8_t>(level.first);
        EXPECT_EQ(config.getRecvIntenzityNormalized(), level.second) << level.first;
    }
    txAntenna1 = 3;
    txAntenna2 = 12;
    txAntenna4 = 40;
    // The larger of 3 and 12 decides and gives 4. The 40 on antenna 4 has no effect until the
    // trainer mode below makes it count.
    EXPECT_EQ(config.getRecvIntenzityNormalized(), 4) << "antennas 3 and 4 only count on the double path";
    config.setTrainerMode(TRAINER_DOUBLE_PATH);
    EXPECT_EQ(config.getRecvIntenzityNormalized(), 9);
}

// Everything the alarm check leaves behind in one step, as others read it.
struct AlarmSnapshot
{
    int holdOff, slot, signalLost, rxVoltHold, vibration, state1, state2;
    // Seconds to the inactivity alarm (the clock goes on from one run to the next).
    long inactivityDue;
    int inactivityValues[4];
    int optionFlags;
    int volume, beepVolume, playbackStopped;
    std::string status;

    // Compares every field. A new one has to be added here and, in the same position, to the
    // initializer list in record.
    bool operator==(const AlarmSnapshot& o) const
    {
        return holdOff == o.holdOff && slot == o.slot && signalLost == o.signalLost && rxVoltHold == o.rxVoltHold &&
               vibration == o.vibration && state1 == o.state1 && state2 == o.state2 &&
               inactivityDue == o.inactivityDue &&
               std::equal(std::begin(inactivityValues), std::end(inactivityValues), std::begin(o.inactivityValues)) &&
               optionFlags == o.optionFlags && volume == o.volume && beepVolume == o.beepVolume &&
               playbackStopped == o.playbackStopped && status == o.status;
    }
};

TEST_F(SystemAlarms, QuietChecksRaiseTheSameAlarmsAtTheSameSteps)
{
    // Two minutes of a transmitter at rest, with every alarm raised and cleared on the way, volume
    // controls assigned, moved and taken away again, and the inactivity alarm falling due alone and
    // together with a low battery.
    auto script = [this](int t) {
        // The times are matched exactly, so they have to be multiples of the 20 ms step or the
        // change never happens.
        switch (t) {
        case 0:
            config.inactivity = 1;
            startCaught = 1;
            config.resetInactivity();
            break;
        case 2000: txVoltage = 320; break;
        case 5000: txVoltage = 0; break;
        case 7000: Config::setLowPower(); break;
        case 9000: Config::setHighPower(); break;
        case 10000: txTestStatus |= 0x02; break;
        case 11000: txTestStatus &= static_cast<uint8_t>(~0x02); break;
        case 12000: model().statusFlags |= Model::STATUS_AUTOTRIM; break;
        case 14000: model().statusFlags &= static_cast<uint8_t>(~Model::STATUS_AUTOTRIM); break;
        case 15000:
            model().state = 4;
            packetTimeout1 = 0;
            config.warningSignal = 3;
            break;
        case 20000: txAntenna2 = 20; break;
        case 22000: packetTimeout1 = 2000; break;
        case 24000: model().optionFlags |= Model::OPTION_RECEIVERS_CHANGED; break;
        // Moving the stick there and back restarts the inactivity time, the second move a second
        // after the first.
        case 26000: setControl(0, 2000); break;
        case 27000: setControl(0, 0); break;
        case 30000: timerButtonState = 1; break;
        case 32000: timerButtonState = 0; break;
        case 40000: config.startVibration(3); break;
        case 50000:
            config.masterVolumeSwitch = proportionalControl(1, true);
            setControl(1, 3000);
            break;
        case 52000: setControl(1, -1000); break;
        case 53000: config.masterVolumeSwitch.reset(); break;
        case 54000:
            config.beepVolumeSwitch = proportionalControl(1, false);
            config.playbackStopSwitch = proportionalControl(2, true);
            setControl(2, 2000);
            break;
        case 56000: setControl(1, 4000); break;
        case 57000: config.beepVolumeSwitch.reset(); break;
        case 58000: config.playbackStopSwitch.reset(); break;
        case 95000: txVoltage = 320; break;
        case 99000: txVoltage = 0; break;
        default: break;
        }
    };
    // Plays the script once in the given mode and returns a snapshot for each of the 6500 steps. A
    // null set means that the raised slots are not wanted.
    auto record = [&](bool quietOn, std::set<int>* raised) {
        Config::setQuietChecks(quietOn);
        quiet();
        // The script changes these and quiet() does not reset them, so without this the second run
        // would start from the end of the first.
        model().state = 0;
        model().optionFlags &= static_cast<uint8_t>(~Model::OPTION_RECEIVERS_CHANGED);
        config.warningSignal = 1;
        config.volume = 8;
        config.beepVolume = 100;
        for (int i = 0; i < 3; ++i)
            setControl(i, 0);
        std::vector<AlarmSnapshot> steps;
        for (int t = 0; t < 130000; t += 20) {
            script(t);
            const int slot = step();
            config.updateVolumes();
            if (raised && slot >= 0)
                raised->insert(slot);
            // The due time is stored relative to the clock, since the second run happens later and
            // absolute times would never match.
            AlarmSnapshot s{config.alarmHoldOff, config.lastAlarmSlot, config.signalLost, config.rxVoltHold,
                            VibrationPWM, vibrationState1, vibrationState2,
                            static_cast<long>(config.inactivityTimeout) - static_cast<long>(Config::getTimestamp()), {},
                            model().optionFlags, config.volume, config.beepVolume, config.playbackStopped, status()};
            std::copy(std::begin(config.inactivityValues), std::end(config.inactivityValues), s.inactivityValues);
            steps.push_back(s);
        }
        for (int i = 0; i < 3; ++i)
            setControl(i, 0);
        // Quiet checks are left on for the tests that follow, whichever mode this run used.
        Config::setQuietChecks(true);
        return steps;
    };
    std::set<int> raised;
    const std::vector<AlarmSnapshot> quietRun = record(true, &raised);
    const std::vector<AlarmSnapshot> fullRun = record(false, nullptr);
    // Proves that the script reaches the alarms; two runs without any would also be equal.
    EXPECT_EQ(raised, (std::set<int>{1, 2, 3, 5, 6, 7})) << "the script raises every alarm it can";
    // Entry i is the step scripted at i * 20 ms, so 2550 is 51000, between the control's move to
    // 3000 and the next one. 3000 / 250 makes the volume 12.
    EXPECT_NE(quietRun[2550].volume, 8) << "the master volume followed its control";
    // This is 57200 ms: the beep control went at 57000 and the stop control stays until 58000.
    EXPECT_EQ(quietRun[2860].playbackStopped, 1) << "stopped by the only control assigned";
    EXPECT_EQ(quietRun[2920].playbackStopped, 0);
    ASSERT_EQ(quietRun.size(), fullRun.size());
    // Stops at the first step that differs, as the later ones could differ merely because of it.
    for (size_t i = 0; i < quietRun.size(); ++i)
        ASSERT_TRUE(quietRun[i] == fullRun[i]) << "step " << i << " at " << (i + 1) * 20 << " ms: slot "
                                               << quietRun[i].slot << " / " << fullRun[i].slot << ", \""
                                               << quietRun[i].status << "\" / \"" << fullRun[i].status << "\"";
}

} // namespace
