#include "model/runtime/Saturate.h"
#include "model/runtime/WingMath.h"

#include <gtest/gtest.h>

namespace {

TEST(WingMath, AirbrakeStartsAfterItsOffset)
{
    struct Case {
        int value, offset, expected;
    } cases[] = {
        {1000, 25, 0},      // the input has not passed 25 %
        {4000, 25, 4000},   // 3000 * 4000 / 3000
        {2500, 25, 2000},   // halfway between the offset and full input
        {-4000, 0, 0},      // below the start the level stays 0
        {4000, 100, 0},     // an offset of 100 % never opens the brake
        {4000, 0, 4000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(airbrakeTarget(c.value, c.offset), c.expected) << c.value << " / " << c.offset;
}

TEST(WingMath, ServoCompensationWithAdjustmentAndLimits)
{
    EXPECT_EQ(airbrakeServoCompensation(4000, 0, 50, 0), 2000);
    // A full adjustment of 20 % adds 20 * 4000 * 4000 / 4000 / 100 = 800.
    EXPECT_EQ(airbrakeServoCompensation(4000, 4000, 50, 20), 2800);
    EXPECT_EQ(airbrakeServoCompensation(2000, -4000, -30, 10), -800);
    EXPECT_EQ(airbrakeServoCompensation(4000, 4000, 200, 127), 8000);
    EXPECT_EQ(airbrakeServoCompensation(4000, -4000, -200, 127), -8000);
}

TEST(WingMath, ElevatorCompensationIsRounded)
{
    // curve 0.5 * (10 * 4000 / 100 + 25 * 40) = 0.5 * 1400
    EXPECT_EQ(airbrakeElevatorCompensation(0.5f, 4000, 25, 10), 700);
    EXPECT_EQ(airbrakeElevatorCompensation(0.00125f, 0, 10, 0), 1);   // 0.5 rounds away from zero
    EXPECT_EQ(airbrakeElevatorCompensation(-0.00125f, 0, 10, 0), -1);
    EXPECT_EQ(airbrakeElevatorCompensation(1.25f, 0, 200, 0), 8000);
}

TEST(WingMath, DifferentialScalesOneSide)
{
    // Left servo (right false) with 100 / 50: the positive side is the "other" side here.
    EXPECT_EQ(differedValue(2000, false, 100, 50, 0, 0), 1000);
    EXPECT_EQ(differedValue(-2000, false, 100, 50, 0, 0), -2000);
    EXPECT_EQ(differedValue(2000, true, 100, 50, 0, 0), 2000);
    // Adjustment of 20 % moves 100 / 100 to 120 / 80.
    EXPECT_EQ(differedValue(1000, true, 100, 100, 20, 0), 1200);
    EXPECT_EQ(differedValue(-1000, true, 100, 100, 20, 0), -800);
    // Airbrake differential adds travel only to its own side; the gain is held to 0 ... 5000.
    EXPECT_EQ(differedValue(4000, true, 100, 100, 0, 400), 4400);
    EXPECT_EQ(differedValue(-4000, true, 100, 100, 0, 400), -4000);
    EXPECT_EQ(differedValue(4000, true, 125, 100, 100, 0), 5000);
    EXPECT_EQ(differedValue(4000, false, 100, 0, 100, 0), 0);
    EXPECT_EQ(airbrakeDifferential(10, 4000, 4000, 5), 600);
}

TEST(WingMath, ThrottleLimiterSweepsItsRange)
{
    EXPECT_EQ(throttleLimitFromLevel(-4000, 100, 100), -4000);
    EXPECT_EQ(throttleLimitFromLevel(0, 100, 100), 0);
    EXPECT_EQ(throttleLimitFromLevel(4000, 100, 100), 4000);
    EXPECT_EQ(throttleLimitFromLevel(4000, 80, 20), 3200);
    EXPECT_EQ(throttleLimiterTarget(1234, false, false), 4000);
    EXPECT_EQ(throttleLimiterTarget(1000, true, true), -2000);
    EXPECT_EQ(throttleLimiterTarget(-1000, true, false), -1000);
}

TEST(WingMath, SaturateKeepsTheSign)
{
    EXPECT_EQ(saturate16(40000), 32767);
    EXPECT_EQ(saturate16(-40000), -32768);
    EXPECT_EQ(saturate16(-123), -123);
    EXPECT_EQ(snapRollThrow(-100, 4000), -4000);
}

} // namespace
