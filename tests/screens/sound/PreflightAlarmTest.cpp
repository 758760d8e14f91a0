/*
 * Tests the preflight alarm screen: the text of its lines, when it closes by itself, and how the
 * main page opens it. SetUp stores one sensor and one alarm that refers to it, and the tests then
 * change flags, telemetry or signal state in the global model. Confirmation is kept in the alarms'
 * flags and so outlives the screen, until the main page's reset clears it. Time is counted in
 * harness steps.
 */
#include "model/Model.h"
#include "screens/sound/FormPreflightAlarm.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "tests/screens/support/ScreenKeys.h"
#include "ui/main/FormMainPage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Shared by the telemetry item and the alarms; an alarm finds its label, unit and value through
// this id and parameter 1.
constexpr unsigned int cSENSOR = 1000;

class PreflightAlarmScreen : public ScreenKeys
{
protected:
    void SetUp() override
    {
        ScreenKeys::SetUp();
        Model::startEditing();
        Telemetry volt(cSENSOR, 1);
        std::strcpy(volt.label, "Volt");
        std::strcpy(volt.unit, "V");
        // 987 with one decimal is 98.7, above the alarm's threshold of 105 with one decimal, which
        // is 10.5.
        volt.setValue(0, 987, 1);
        model().telemetry.append(volt);
        model().alarms.clear();
        model().alarms.append(alarm(105, 1, true));
        model().finishEditing(false);
    }
    // The signal timeout and the model state are global, so what the main page test changes is put
    // back here.
    void TearDown() override
    {
        packetTimeout1 = 2000;
        Model::startEditing();
        model().state = 0;
        model().finishEditing(false);
    }
    static Model& model() { return config.model; }
    // The threshold is value / 10^decimals. Both flags are set, so the alarm is active and also
    // marked for the preflight screen; tests that need an unmarked one overwrite `flags`.
    static AlarmSound alarm(int value, int decimals, bool greater)
    {
        AlarmSound a;
        a.sensorId = cSENSOR;
        a.param = 1;
        a.value = value;
        a.decimals = static_cast<unsigned char>(decimals);
        a.mode = static_cast<unsigned char>(2 | (greater ? AlarmSound::MODE_GREATER : 0));
        a.flags = AlarmSound::FLAG_ACTIVE | AlarmSound::FLAG_PREFLIGHT;
        return a;
    }
    // Holds only with the main page open, which makes the alarm screen the third form. In the
    // other tests it is the second.
    bool alarmShown() { return formsOpen() > 2 && dynamic_cast<FormPreflightAlarm*>(top<Form>()) != nullptr; }
};

TEST_F(PreflightAlarmScreen, LineShowsConditionThresholdUnitAndValue)
{
    harness.open(new FormPreflightAlarm());
    auto* screen = top<FormPreflightAlarm>();
    ASSERT_EQ(screen->lineCount, 1);
    EXPECT_STREQ(screen->lines[0].c_str(), "Alarm: Volt > 10.5V  (98.7)");

    // Covers a negative value between -1 and 0, a whole number without a point, and more decimals
    // than digits: 12345 with 10 decimals needs zeros filled in to give 0.0000012345.
    const struct
    {
        int value;
        int decimals;
        bool greater;
        const char* text;
    } cases[] = {
        {-5, 1, false, "Alarm: Volt < -0.5V  (98.7)"},
        {7, 0, true, "Alarm: Volt > 7V  (98.7)"},
        {12345, 10, true, "Alarm: Volt > 0.0000012345V  (98.7)"},
    };
    for (const auto& c : cases) {
        String line;
        Model::startEditing();
        ASSERT_TRUE(FormPreflightAlarm::formatAlarm(&model(), alarm(c.value, c.decimals, c.greater), line));
        model().finishEditing(false);
        EXPECT_STREQ(line.c_str(), c.text);
    }
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_TRUE(model().isPreflightAlarmActive()) << "escape confirms nothing";

    Model::startEditing();
    model().alarms.append(alarm(1, 0, true));
    // Without the preflight flag this alarm is not one the screen asks about, yet yes must confirm
    // it too.
    model().alarms[1].flags = AlarmSound::FLAG_ACTIVE;
    model().finishEditing(false);
    harness.open(new FormPreflightAlarm());
    // KEY_3 asks for the confirmation and KEY_5 answers yes.
    tap(KEY_3);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_FALSE(model().isPreflightAlarmActive());
    EXPECT_NE(model().alarms[1].flags & AlarmSound::FLAG_SATISFIED, 0) << "every alarm is confirmed";
}

TEST_F(PreflightAlarmScreen, ClosesWhenItsSensorIsGoneOrNothingIsMarked)
{
    harness.open(new FormPreflightAlarm());
    ASSERT_EQ(formsOpen(), 2);
    harness.runOnFirmware([] {
        Model::startEditing();
        config.model.telemetry.clear();
        config.model.finishEditing(false);
    });
    // The form checks its alarms only at its periodic callback, so it outlives its sensor by up to
    // about 20 steps.
    harness.step(18);
    EXPECT_EQ(formsOpen(), 2);
    harness.step(2);
    EXPECT_EQ(formsOpen(), 1) << "closed at the next callback";

    Model::startEditing();
    model().alarms[0].flags = AlarmSound::FLAG_ACTIVE;
    model().finishEditing(false);
    // With no marked alarm the form closes while it is being opened, without waiting for a
    // callback.
    harness.open(new FormPreflightAlarm());
    EXPECT_EQ(formsOpen(), 1) << "no marked alarm: it closes at once";
}

TEST_F(PreflightAlarmScreen, MainPageOpensItAfterASecondAndYesKeepsItAwayUntilTheReset)
{
    harness.open(new FormMainPage());
    harness.runOnFirmware([] {
        Model::startEditing();
        config.model.state = 4;
        config.model.finishEditing(false);
        // Zero stands for a packet just received, the signal that the main page waits for.
        packetTimeout1 = 0;
    });
    // 45 and then 55 steps lie on either side of the 50 tick delay.
    harness.step(45);
    EXPECT_FALSE(alarmShown());
    harness.step(10);
    ASSERT_TRUE(alarmShown()) << "after 50 ticks with a signal";

    tap(KEY_3);
    tap(KEY_1);
    EXPECT_TRUE(alarmShown()) << "no keeps the screen";
    tap(KEY_3);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 2);
    EXPECT_FALSE(model().isPreflightAlarmActive());
    // Ten times the opening delay, so a screen that was merely waiting again would have appeared.
    harness.step(500);
    EXPECT_FALSE(alarmShown()) << "kept away for 10 s";

    // The same key that meant yes now reaches the main page, where it resets. The delay then
    // starts over, so 55 more steps are needed.
    tap(KEY_5);
    EXPECT_TRUE(model().isPreflightAlarmActive()) << "the main page's reset clears the confirmations";
    harness.step(55);
    EXPECT_TRUE(alarmShown());
}

} // namespace
