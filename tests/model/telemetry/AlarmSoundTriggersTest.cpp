/*
 * Checks when the running model raises alarms, event sounds and vario tones. The tests observe
 * this mostly through statusMessage, which receives a text when an alarm shows or a centre beep
 * sounds. Alarm tests set a sensor value or a received byte and then call step(), which first lets
 * the gap between alarms pass. Event, vario and audio player tests call their update methods
 * directly with a time of their own choosing. Sensor values, alarm states and timers persist
 * between calls, so each sequence has to run in order.
 */
#include "model/telemetry/TelemetryIntake.h"
#include "tests/model/telemetry/TelemetryTestSupport.h"
#include "tests/support/FakeClock.h"
#include "ui/Form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The running model with sounds on; the alarm check's gap from earlier tests has run out.
class AlarmTest : public TelemetryTest
{
protected:
    void SetUp() override
    {
        TelemetryTest::SetUp();
        // The profile lives in the global config and outlasts the test, so TearDown puts the saved
        // value back.
        savedProfile = config.getSoundProfile();
        config.soundProfile = SOUND_PROFILE_2;
        model().state = 4;
        model().alarms.clear();
        // The receiver voltage has two decimals: 500 is 5.00 V and stays above the 4.50 V limit of
        // the default alarm.
        rxVoltage1 = 500;
        rxVoltStatus = 0;
        morseAlarm = 0;
        model().updateAlarmSounds(5000);
        model().updateAlarmSounds(20);
        // A text raised by the two calls above must not count as a result of the test.
        statusMessage.clear();
    }

    void TearDown() override
    {
        config.soundProfile = savedProfile;
        TelemetryTest::TearDown();
    }

    // A sensor item with a value in tenths.
    static void setItem(int tenths)
    {
        Telemetry* t = item(PLAIN_SENSOR, 3);
        if (!t) {
            Telemetry fresh(PLAIN_SENSOR, 3);
            std::strcpy(fresh.label, "Volt");
            std::strcpy(fresh.unit, "V");
            model().telemetry.append(fresh);
            // The value has to go into the stored item, so it is looked up again after the append;
            // fresh ends with this block.
            t = item(PLAIN_SENSOR, 3);
        }
        t->setValue(1, tenths, 1);
    }

    static AlarmSound telemetryAlarm(int repeat, bool greater)
    {
        AlarmSound a;
        a.sensorId = PLAIN_SENSOR;
        a.param = 3;
        a.flags |= AlarmSound::FLAG_ACTIVE;
        // The shift binds tighter than the bitwise or, so repeat lands in its own bits; the
        // conditional needs its parentheses.
        a.mode = static_cast<unsigned char>(1 | repeat << AlarmSound::REPEAT_SHIFT | (greater ? AlarmSound::MODE_GREATER : 0));
        // 100 with one decimal is a threshold of 10.0, to be compared with the tenths that
        // setItem() stores.
        a.value = 100;
        a.decimals = 1;
        return a;
    }

    // One step after the gap between alarms; true when it showed a text.
    static bool step()
    {
        // Cleared first, so only a text from the two calls below makes the result true.
        statusMessage.clear();
        model().updateAlarmSounds(1000);
        model().updateAlarmSounds(20);
        return !statusMessage.isEmpty();
    }

    // As a fixture member the clock is in place before SetUp runs and stays until after TearDown.
    FakeClock clock;
    SoundProfile savedProfile = SOUND_PROFILE_0;
};

TEST_F(AlarmTest, CrossingShowsOncePerCrossing)
{
    AlarmSound a = telemetryAlarm(0, true);
    ASSERT_EQ(model().addAlarmSound(a), 0);
    // The first 105 crosses 10.0 and shows; the second only stays above it. After the fall to 95
    // the last 105 is a new crossing.
    const int values[] = {95, 105, 105, 95, 105};
    const bool shown[] = {false, true, false, false, true};
    for (int i = 0; i < 5; ++i) {
        setItem(values[i]);
        EXPECT_EQ(step(), shown[i]) << "value " << values[i];
    }
    EXPECT_STREQ(statusMessage.c_str(), "Alarm: Volt > 10.0V");
    EXPECT_EQ(messageTimeout, Config::getTimestamp() + 3);
}

TEST_F(AlarmTest, RepeatKindOneStaysSilent)
{
    AlarmSound a = telemetryAlarm(1, true);
    a.mode |= AlarmSound::MODE_THROTTLE_IDLE;
    model().addAlarmSound(a);
    // The list ends on 105, so the alarm still holds when the throttle state is read below.
    for (int v : {95, 105, 95, 105}) {
        setItem(v);
        EXPECT_FALSE(step());
    }
    EXPECT_EQ(model().throttleCutState, 10) << "a holding alarm with Thro-Idle still idles the throttle";
}

TEST_F(AlarmTest, PreflightAlarmHoldsUntilValueLeavesRange)
{
    AlarmSound a = telemetryAlarm(0, false);
    a.flags |= AlarmSound::FLAG_PREFLIGHT;
    model().addAlarmSound(a);
    setItem(50);
    // A preflight alarm counts as active before its first check, and 5.0 then keeps it active
    // because it is below 10.0.
    EXPECT_TRUE(model().isPreflightAlarmActive());
    EXPECT_TRUE(step());
    EXPECT_TRUE(model().isPreflightAlarmActive());
    step();
    EXPECT_TRUE(model().isPreflightAlarmActive());
    // 15.0 is outside the alarm's range, which releases it; the reset below arms it again although
    // the value is still good.
    setItem(150);
    step();
    EXPECT_FALSE(model().isPreflightAlarmActive());
    model().resetPreflightAlarms();
    EXPECT_TRUE(model().isPreflightAlarmActive());
}

TEST_F(AlarmTest, ReceiverVoltageAlarm)
{
    model().addDefaultAlarm();
    model().alarms[0].flags |= AlarmSound::FLAG_ACTIVE;
    // 0 lies below the limit too, but it stands for a missing measurement and must not raise the
    // alarm.
    rxVoltage1 = 0;
    EXPECT_FALSE(step()) << "no measurement";
    rxVoltage1 = 449;
    EXPECT_TRUE(step());
    EXPECT_STREQ(statusMessage.c_str(), "Alarm: Voltage Rx < 4.50V");
    EXPECT_EQ(messageTimeout, Config::getTimestamp() + 2);

    // With telemetry off only the receiver alarm is checked.
    config.logStatus = LOGGING_OFF;
    // The voltage is still 4.49 V, so the text comes again without a new crossing.
    EXPECT_TRUE(step());
}

TEST_F(AlarmTest, MorseLetterShownWhenEnabled)
{
    model().optionFlags |= Model::OPTION_MORSE;
    // Letters are numbered from A = 0, which makes Q number 16.
    model().setSingleMorseAlarmStatus('Q' - 'A', false);
    morseAlarm = 'Q';
    EXPECT_FALSE(step());
    // A letter that is switched off stays in morseAlarm, while one that was shown is cleared to 0.
    EXPECT_EQ(morseAlarm, static_cast<uint32_t>('Q'));
    morseAlarm = 'S';
    EXPECT_TRUE(step());
    EXPECT_STREQ(statusMessage.c_str(), "Alarm: S");
    EXPECT_EQ(morseAlarm, 0u);
}

TEST_F(AlarmTest, ListOperationsKeepReceiverAlarm)
{
    model().addDefaultAlarm();
    // The receiver alarm cannot be deleted: the call has no effect and the entry remains.
    model().deleteAlarmSound(0);
    ASSERT_NE(model().getAlarm(0), nullptr);
    EXPECT_EQ(model().getAlarm(0)->param, 1);
    AlarmSound a;
    // ASSERT matters in this loop: if adding failed, the count would never reach the limit and the
    // loop would not end.
    while (model().alarms.count() < cMAX_ALARMS)
        ASSERT_EQ(model().addAlarmSound(a), 0);
    EXPECT_EQ(model().addAlarmSound(a), 1);
    model().deleteAlarmSound(1);
    EXPECT_EQ(model().alarms.count(), cMAX_ALARMS - 1u);

    // Kept by what it is: a pilot's alarm before it goes, the receiver alarm after it stays.
    model().alarms.clear();
    AlarmSound own;
    own.sensorId = 7;
    own.param = 2;
    model().addAlarmSound(own);
    model().addDefaultAlarm();
    ASSERT_EQ(model().alarms.count(), 2u);
    model().deleteAlarmSound(1);
    EXPECT_EQ(model().alarms.count(), 2u);
    // Removing the pilot's alarm moves the receiver alarm from index 1 to 0, so its position
    // cannot be what protects it.
    model().deleteAlarmSound(0);
    ASSERT_EQ(model().alarms.count(), 1u);
    EXPECT_TRUE(model().getAlarm(0)->isReceiverAlarm());
    EXPECT_EQ(model().getAlarm(-1), nullptr);
    EXPECT_EQ(model().getAlarm(39), nullptr);

    model().setMorseAlarm(2, "a-very-long-file-name.wav");
    // The name is cut to 14 characters.
    EXPECT_STREQ(model().getMorseAlarm(2), "a-very-long-fi");
    EXPECT_EQ(model().getMorseAlarm(26), nullptr);
    EXPECT_FALSE(model().getSingleMorseAlarmStatus(30));
}

TEST_F(AlarmTest, EventSoundFiresAfterDelayEvenWhenSwitchedOff)
{
    ASSERT_EQ(model().addEventSound(), 0);
    EventSound& e = *model().getEventSound(0);
    e.trigger = controlSwitch(20, 4000, false);
    e.delay = 20;
    // One pass with the switch off makes the next pass see it going on.
    setControl(20, -4000);
    model().updateEventSounds(20);
    setControl(20, 4000);
    int firedAt = -1;
    // The delay of 20 means 2000 ms. The loop runs to 2200 so that a sound that never fires leaves
    // firedAt at -1 and fails the check.
    for (int t = 20; t <= 2200 && firedAt < 0; t += 20) {
        if (t == 1000)
            setControl(20, -4000);
        model().updateEventSounds(20);
        if (!e.pending)
            firedAt = t;
    }
    EXPECT_GE(firedAt, 1980);
    EXPECT_LE(firedAt, 2020);

    // A repeating event fires every delay while its switch is on and stops when it goes off.
    e.repeat = 1;
    e.delay = 1;
    setControl(20, 4000);
    model().updateEventSounds(20);
    // A delay of 1 is 100 ms, and the pass that starts the timer already takes its 20 ms off.
    EXPECT_EQ(e.timer, 80);
    for (int i = 0; i < 5; ++i)
        model().updateEventSounds(20);
    EXPECT_TRUE(e.pending);
    setControl(20, -4000);
    model().updateEventSounds(20);
    EXPECT_FALSE(e.pending);
}

TEST_F(AlarmTest, CentreBeep)
{
    SoundOfControl& s = model().soundsOfControls[0];
    s.control = proportionalControl(21, true);
    s.type = SoundOfControl::TYPE_CENTER_BEEP;
    struct Move {
        int raw;
        bool beep;
    };
    // The first move has no earlier side to cross from. After that a change of sign beeps, and so
    // does arriving exactly at 0 from 2000.
    const Move moves[] = {{2000, false}, {-2000, true}, {-2000, false}, {2000, true}, {2000, false}, {0, true}};
    for (const Move& m : moves) {
        statusMessage.clear();
        setControl(21, m.raw);
        model().updateEventSounds(20);
        // Converted to std::string because == on two char pointers would compare addresses.
        EXPECT_EQ(std::string(statusMessage.c_str()) == "Beep 1", m.beep) << m.raw;
    }
}

TEST_F(AlarmTest, VarioValueSaturatesWhenSpanIsZero)
{
    Vario& v = model().vario;
    v.mode = 2;
    VarioSettings& s = v.settings[0];
    s.enabled = 1;
    s.sensorId = PLAIN_SENSOR;
    s.param = 3;
    s.decimals = 1;
    // With the maximum at 0 there is no span to scale by, so any value above it aims at the full
    // 100.
    s.max = 0;
    setItem(5);
    bool invalid = true;
    EXPECT_EQ(v.getAlarmValue(nullptr, false, &invalid, 20, nullptr), 25) << "100 approached by quarters";
    EXPECT_FALSE(invalid);
    s.min = 0;
    setItem(-5);
    // Back to 0, so the quarter step toward -100 starts there and not at the 25 reached before.
    v.output = 0;
    EXPECT_EQ(v.getAlarmValue(nullptr, false, &invalid, 20, nullptr), -25);

    // A climb rate takes its target at once: 5 of 10 is 50 %.
    s.min = -10;
    s.max = 10;
    s.decimals = 2;
    Telemetry* t = item(PLAIN_SENSOR, 3);
    // The unit makes it a climb rate. The output still stands at -25, yet the call returns 50
    // without approaching it in steps.
    std::strcpy(t->unit, "m/s");
    t->setValue(1, 5, 2);
    bool positive = false;
    EXPECT_EQ(v.getAlarmValue(&positive, false, &invalid, 20, nullptr), 50);
    EXPECT_TRUE(positive);
}

TEST_F(AlarmTest, VarioLuaModeKeepsItsOwnTone)
{
    Vario& v = model().vario;
    v.mode = 3;
    VarioSettings& s = v.settings[0];
    s.enabled = 1;
    s.sensorId = PLAIN_SENSOR;
    s.param = 3;
    s.max = 0;
    // In mode 2 this same value with a maximum of 0 would move the output to 25.
    setItem(5);
    v.output = 0;
    bool invalid = false;
    EXPECT_EQ(v.getAlarmValue(nullptr, false, &invalid, 20, nullptr), 0) << "the sensor does not set it";
    v.output = -40;
    EXPECT_EQ(v.getAlarmValue(nullptr, false, &invalid, 20, nullptr), -40);
    EXPECT_FALSE(invalid);
    v.output = 16383;
    EXPECT_EQ(v.getAlarmValue(nullptr, false, &invalid, 20, nullptr), 0) << "silence";
    EXPECT_TRUE(invalid);
}

TEST_F(AlarmTest, VarioLetterTimeoutSaturates)
{
    Vario& v = model().vario;
    v.mode = 1;
    v.settings[0].enabled = 1;
    varioAlarm = 'H';
    varioAlarmTimeout = 190;
    bool invalid = true;
    v.getAlarmValue(nullptr, false, &invalid, 200, nullptr);
    // 190 + 200 = 390 is held at 255; an 8-bit counter would wrap to 134 instead. The next call
    // then drops the letter.
    EXPECT_EQ(varioAlarmTimeout, 255);
    EXPECT_EQ(v.output, 12);
    v.getAlarmValue(nullptr, false, &invalid, 200, nullptr);
    EXPECT_EQ(varioAlarm, 0);
}

TEST_F(AlarmTest, PlayerSwitchesFlightModeStateAndVarioSettings)
{
    AudioPlayerSetting& player = model().audioPlayer;
    player.next = controlSwitch(22, 4000, false);
    setControl(22, 4000);
    model().updateAudioPlayer(20);
    EXPECT_EQ(player.playerFlags, AudioPlayerSetting::FLAG_NEXT_ON | AudioPlayerSetting::FLAG_PREV_ON)
        << "no path: flags untouched";
    player.path.assign("Audio");
    model().updateAudioPlayer(20);
    // With a path set the pass rewrites the flags: the next switch is on and keeps its bit, the
    // previous bit goes.
    EXPECT_EQ(player.playerFlags, AudioPlayerSetting::FLAG_NEXT_ON);

    model().flightModeAnnounceSwitch = controlSwitch(22, 4000, false);
    model().updateEventSounds(20);
    EXPECT_EQ(model().flightModeSoundState, 0x80);
    setControl(22, -4000);
    model().updateEventSounds(20);
    EXPECT_EQ(model().flightModeSoundState, 0);

    Vario& v = model().vario;
    EXPECT_EQ(v.getCurrentSettingsIndex(), 0);
    v.switchItem = controlSwitch(22, 4000, false);
    // An empty switch and one that is off both select settings 0; only a switch that is on selects
    // settings 1.
    EXPECT_EQ(v.getCurrentSettingsIndex(), 0);
    setControl(22, 4000);
    EXPECT_EQ(v.getCurrentSettingsIndex(), 1);
}

} // namespace
