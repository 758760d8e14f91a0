/*
 * Gives a Timer the leftovers of an earlier run, calls setValues once and checks that the settings
 * are stored and the run starts afresh at the start time.
 */
#include "model/Timer.h"

#include <gtest/gtest.h>

TEST(TimerRecord, SetValuesStoresSettingsAndRestartsTheRun)
{
    Timer timer;
    timer.currentTime = 12345;
    timer.lapCount = 7;
    timer.laps[0] = 99;
    timer.flags = Timer::FLAG_RUNNING | Timer::FLAG_ANNOUNCE_DUE;
    SwitchItem start(false, false);
    start.setSwitchFunc(2, 5, 0);
    SwitchItem reset(false, false);
    reset.setSwitchFunc(3, 6, 0);

    timer.setValues(String("Flight"), 60000, 0, TIMER_LAPS, REPORT_VOICE_UP, start, RESET_LONG,
                    VIBRATION_ONLY_VIBRATION, -1, reset);

    EXPECT_STREQ(timer.label.c_str(), "Flight");
    EXPECT_EQ(timer.startTime, 60000);
    EXPECT_EQ(timer.endTime, 0);
    EXPECT_EQ(timer.getType(), TIMER_LAPS);
    EXPECT_EQ(timer.getReportType(), REPORT_VOICE_UP);
    // The timer type and the report type share this one byte.
    EXPECT_EQ(timer.type, 0x42);
    EXPECT_EQ(timer.getResetType(), RESET_LONG);
    EXPECT_EQ(timer.getVibrationType(), VIBRATION_ONLY_VIBRATION);
    EXPECT_EQ(timer.startSwitch.id, 5);
    EXPECT_EQ(timer.resetSwitch.id, 6);
    EXPECT_EQ(timer.flightMode, -1);
    EXPECT_EQ(timer.currentTime, 60000);
    EXPECT_EQ(timer.lapCount, -1);
    EXPECT_EQ(timer.laps[0], 0);
    // Compared as a whole, so a stray bit from the earlier run would show.
    EXPECT_EQ(timer.flags, 0x01 | 0x08 | Timer::FLAG_SWITCH_WAS_ON);
}
