/*
 * Runs the voice output of a model step by step and compares the sound files it would play. The
 * fixture loads a small vocabulary, replaces audioOutput.playFiles with a recorder and holds two
 * controls in the off position. Tests then add items, timers or single announcements, move a
 * control to switch them on, and call step(), which stands for 20 ms. What was said ends up in
 * spoken, one entry per playback call.
 */
#include "settings/AudioOutput.h"
#include "settings/Filestr.h"
#include "settings/Locale.h"
#include "tests/model/telemetry/TelemetryTestSupport.h"
#include "tests/support/TempDataDir.h"
#include "tests/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace voicetest;

namespace {

using Files = std::vector<std::string>;

// Shared by the recorder and the tests, and emptied in SetUp() so that no test sees the
// announcements of an earlier one.
std::vector<Files> spoken;

void recordFiles(Vector<Filestr>& files)
{
    Files names;
    for (const Filestr& f : files)
        names.push_back(f.name);
    spoken.push_back(names);
}

// A vocabulary of single digits, the time units and a few labels, with a recorder as output.
class VoiceTest : public TelemetryTest
{
protected:
    // The vocabulary file must exist before setLocale() reads it. Both controls go to -4000 ahead
    // of the first step, so the voice logic has seen the switches off and a later move to 4000
    // counts as switching on.
    void SetUp() override
    {
        TelemetryTest::SetUp();
        std::vector<std::string> entries = {general("M321D1", member("Decimal-Mark", "point.wav")),
                                            unit("s", 0, 100000, "sec.wav"), unit("h", 0, 100000, "hour.wav"),
                                            unit("min", 0, 100000, "minute.wav"), unit("V", 0, 100000, "volt.wav")};
        for (int n = 0; n <= 9; ++n)
            entries.push_back(number(n, n, n, std::to_string(n) + ".wav"));
        data.write("Voice/xx/numbers.jsn", vocabulary(entries));
        ASSERT_EQ(locale.voice.setLocale("xx"), 0);
        saved = audioOutput;
        audioOutput.playFiles = recordFiles;
        spoken.clear();
        setControl(20, -4000);
        setControl(21, -4000);
        step();
    }

    void TearDown() override
    {
        audioOutput = saved;
        // The test folder holds no vocabulary for this locale; the one loaded in SetUp() must not
        // carry over into other tests.
        locale.voice.setLocale("zz");
        TelemetryTest::TearDown();
    }

    static void step() { model().updateVoiceOutput(20); }

    // The item gets value 3 without decimals. The label is copied without a length check, so it
    // has to fit the field.
    static void addItem(uint32_t id, const char* label, int priority, unsigned char flags)
    {
        Telemetry t(id, 1);
        std::strcpy(t.label, label);
        t.priority = priority;
        t.flags |= flags;
        t.setValue(1, 3, 0);
        model().telemetry.append(t);
    }

    static void addTimer(short id, int ms)
    {
        Timer t;
        t.id = id;
        t.currentTime = ms;
        model().timers.append(t);
    }

    TempDataDir data;
    AudioOutput saved = {};
};

// The timeout is in seconds, so 10 means an announcement about every 10000 ms. The tolerance grows
// by 40 ms, or two steps, per cycle because small delays add up.
TEST_F(VoiceTest, RepeatCycleEveryTimeout)
{
    model().voiceConfig.timeout = 10;
    model().voiceConfig.voiceFlags = 0x20;
    txRecvIntensity = 0;
    std::vector<int> at;
    for (int t = 20; t <= 30100; t += 20) {
        const size_t before = spoken.size();
        step();
        if (spoken.size() != before)
            at.push_back(t);
    }
    ASSERT_EQ(at.size(), 3u);
    EXPECT_NEAR(at[0], 10000, 40);
    EXPECT_NEAR(at[1], 20000, 80);
    EXPECT_NEAR(at[2], 30000, 120);
    EXPECT_EQ(spoken[0].front(), "A1.wav");
}

// The higher priority is spoken first, and equal priorities follow the order of the store, so 2000
// comes before 3000 and 1000 is last. The item without FLAG_TRIGGER is left out.
TEST_F(VoiceTest, TriggerCycleByPriority)
{
    addItem(1000, "Low", 1, Telemetry::FLAG_TRIGGER);
    addItem(2000, "First", 2, Telemetry::FLAG_TRIGGER);
    addItem(3000, "Second", 2, Telemetry::FLAG_TRIGGER);
    addItem(4000, "Skip", 2, 0);
    model().voiceConfig.triggerSwitch = controlSwitch(20, 4000, false);
    setControl(20, 4000);
    // Five steps leave room for more than three announcements, so the count also shows that the
    // cycle does not start over while the switch stays on.
    for (int i = 0; i < 5; ++i)
        step();
    ASSERT_EQ(spoken.size(), 3u);
    EXPECT_EQ(spoken[0].front(), "First.wav");
    EXPECT_EQ(spoken[1].front(), "Second.wav");
    EXPECT_EQ(spoken[2].front(), "Low.wav");
    EXPECT_EQ(model().voiceConfig.positionParam, 0);
}

// One control turns on both the timer and the trigger cycle, and the timer must be heard first.
// Its 7500 ms are spoken as 7, point, 5, seconds.
TEST_F(VoiceTest, TimerGoesBeforeTriggerCycle)
{
    addTimer(7, 7500);
    VoiceConfig& vc = model().voiceConfig;
    vc.timerId = 7;
    vc.timerSwitch = controlSwitch(20, 4000, false);
    vc.triggerSwitch = controlSwitch(20, 4000, false);
    vc.voiceFlags = 0x01;
    rxVoltage1 = 512;
    setControl(20, 4000);
    step();
    step();
    step();
    ASSERT_EQ(spoken.size(), 2u);
    EXPECT_EQ(spoken[0], (Files{"T.wav", "7.wav", "point.wav", "5.wav", "sec.wav"}));
    EXPECT_EQ(spoken[1].back(), "volt.wav");
}

TEST_F(VoiceTest, TimesAreSpokenInPieces)
{
    // 3605000 ms is 1 hour, 0 minutes and 5 seconds; the empty minutes are not spoken.
    addTimer(7, 3605000);
    VoiceConfig& vc = model().voiceConfig;
    vc.timerId = 7;
    vc.timerSwitch = controlSwitch(20, 4000, false);
    setControl(20, 4000);
    step();
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_EQ(spoken[0], (Files{"T.wav", "1.wav", "hour.wav", "5.wav", "sec.wav"}));
}

TEST_F(VoiceTest, SingleAnnouncementsOnePerStep)
{
    txRecvIntensity = 0;
    txPercent1 = 7;
    const struct {
        // Id 14 stands for the servo slots, whose parameters run from 1 to 16, so 0 and 17 lie
        // just outside. The two entries with id 0 are the ones that can be heard.
        unsigned int id;
        unsigned char param;
    } singles[] = {{14, 0}, {14, 17}, {0, 2}, {0, 12}};
    for (const auto& s : singles) {
        ASSERT_EQ(model().addVoiceTelemetry(), 0);
        VoiceTelemetry& v = *model().getVoiceTelemetry(static_cast<int>(model().voiceTelemetry.count()) - 1);
        v.id = s.id;
        v.param = s.param;
        // FLAG_WAS_ON records the switch as already on, so an announcement needs it to go off and
        // on again first.
        v.flags = VoiceTelemetry::FLAG_WAS_ON | 3 << VoiceTelemetry::KIND_SHIFT;
        v.switchItem = controlSwitch(21, 4000, false);
    }
    setControl(21, 4000);
    step();
    EXPECT_TRUE(spoken.empty()) << "switches already on when loaded stay silent";
    setControl(21, -4000);
    step();
    setControl(21, 4000);
    // Six steps are more than the four entries need, so a repeated or unwanted announcement would
    // be counted too.
    for (int i = 0; i < 6; ++i)
        step();
    ASSERT_EQ(spoken.size(), 2u) << "servo slots 0 and 17 say nothing";
    EXPECT_EQ(spoken[0].front(), "A1.wav");
    EXPECT_EQ(spoken[1].front(), "Q.wav");

    while (model().voiceTelemetry.count() < cMAX_VOICE_SINGLE_OUTPUTS)
        ASSERT_EQ(model().addVoiceTelemetry(), 0);
    EXPECT_EQ(model().addVoiceTelemetry(), 1);
    // Index 10 is past the end of the full list and is ignored; deleting index 0 then leaves 9
    // entries.
    model().deleteVoiceTelemetry(10);
    model().deleteVoiceTelemetry(0);
    EXPECT_EQ(model().voiceTelemetry.count(), 9u);
    EXPECT_EQ(model().getVoiceTelemetry(9), nullptr);
}

} // namespace
