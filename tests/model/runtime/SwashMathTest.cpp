/*
 * Checks the swash plate arithmetic with plain numbers and no model: the angle at which a servo
 * sits, its share of pitch, roll and trim at that angle, and the ring that limits the cyclic
 * vector. Full deflection is 4000, rates and levers are percentages, and angles are in degrees
 * with 0 at the front.
 */
#include "model/runtime/SwashMath.h"

#include <gtest/gtest.h>

namespace {

TEST(SwashMath, ServoAnglesOfBothTypes)
{
    EXPECT_EQ(swashServoAngle(1, 281, 0, 120, false), 0);
    EXPECT_EQ(swashServoAngle(1, 282, 0, 120, false), 90);
    // The third servo sits opposite the first, and the offset is added: 180 + 10.
    EXPECT_EQ(swashServoAngle(1, 283, 10, 120, false), 190);
    EXPECT_EQ(swashServoAngle(1, 284, 0, 120, false), -90);
    EXPECT_EQ(swashServoAngle(0, 281, 0, 120, false), 0);
    EXPECT_EQ(swashServoAngle(0, 282, 0, 120, false), 120);
    EXPECT_EQ(swashServoAngle(0, 283, 0, 120, false), -120);
    EXPECT_EQ(swashServoAngle(0, 281, 5, 120, true), 185);
    // With the rear flag the angle is taken from the back: 180 - 120 = 60.
    EXPECT_EQ(swashServoAngle(0, 282, 0, 120, true), 60);
    EXPECT_EQ(swashServoAngle(0, 283, 0, 120, true), -60);
    EXPECT_EQ(swashServoAngle(0, 284, 30, 120, true), 0);
}

TEST(SwashMath, FourServoProjection)
{
    // Levers 100, rates 50: pitch 4000 moves the front and rear servos by 2000, roll the sides.
    EXPECT_EQ(swashPitchShare(4000, 50, 100, 0), -2000);
    EXPECT_EQ(swashPitchShare(4000, 50, 100, 180), 2000);
    EXPECT_EQ(swashPitchShare(4000, 50, 100, 90), 0);
    EXPECT_EQ(swashRollShare(4000, 50, 100, 90), 2000);
    EXPECT_EQ(swashRollShare(4000, 50, 100, -90), -2000);
    EXPECT_EQ(swashRollShare(4000, 50, 100, 0), 0);
    // 120 degrees: icos = -2000, isin = 3464.
    EXPECT_EQ(swashPitchShare(4000, 50, 100, 120), 1000);
    EXPECT_EQ(swashRollShare(4000, 50, 100, 120), 1732);
    // The lever scales the share: 4000 * 50% * 80% = 1600, negative at the front.
    EXPECT_EQ(swashPitchShare(4000, 50, 80, 0), -1600);
}

TEST(SwashMath, TrimShares)
{
    EXPECT_EQ(swashPitchTrimShare(400, 50, 100, 0), -200);
    EXPECT_EQ(swashPitchTrimShare(400, 50, 100, 120), 100);
    EXPECT_EQ(swashRollTrimShare(400, 50, 100, 90), 200);
    // A negative trim on the negative side gives a positive share.
    EXPECT_EQ(swashRollTrimShare(-400, 50, 100, -90), 200);
}

TEST(SwashMath, RingLimitsTheCyclicVector)
{
    int pitch = 0;
    int roll = 0;
    // Both axes shrink by the same factor, which keeps the direction: 4000 / sqrt(2) = 2828.
    swashRing(4000, 4000, 100, &pitch, &roll);
    EXPECT_EQ(pitch, 2828);
    EXPECT_EQ(roll, 2828);
    swashRing(4000, 0, 100, &pitch, &roll);
    EXPECT_EQ(pitch, 4000);
    EXPECT_EQ(roll, 0);
    swashRing(-4000, 0, 50, &pitch, &roll);
    EXPECT_EQ(pitch, -2000);
    EXPECT_EQ(roll, 0);
    // Inside the ring the vector passes unchanged (up to the float round trip).
    swashRing(1000, -2000, 150, &pitch, &roll);
    EXPECT_NEAR(pitch, 1000, 1);
    EXPECT_NEAR(roll, -2000, 1);
}

} // namespace
