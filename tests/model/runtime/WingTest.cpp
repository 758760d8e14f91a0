/*
 * Drives a model through transform passes and checks what reaches the servos from the airbrake,
 * the throttle limiter and the snap roll. Each fixture extends TransformTest::SetUp with stick
 * functions and a servo list whose order gives the index for out(). A test then changes settings
 * or inputs, calls step() and reads outputs and work fields. Work levels carry over from one step
 * to the next, so the order of steps within a test matters.
 */
#include "tests/model/runtime/TransformTestSupport.h"

namespace {

// A glider with two ailerons, two flaps and one elevator; the airbrake lever on stick 3.
class Butterfly : public TransformTest
{
protected:
    void SetUp() override
    {
        TransformTest::SetUp();
        model().wingType = 3;
        addStickFunction(FUNC_AILERON, 0);
        addStickFunction(FUNC_ELEVATOR, 1);
        addStickFunction(FUNC_FLAP, 2);
        assignServos({257, 258, 261, 262, 267});
        FlightMode& fm = mode();
        // With false the lever gives only the positive half of the range: stick -4000 reads 0,
        // -2000 reads 1000, 0 reads 2000 and 4000 reads 4000.
        fm.brakeSwitch = proportionalControl(3, false);
        fm.brakeMix[0] = fm.brakeMix[1] = 50;
        // The sign is opposite to the ailerons: at full brake the first flap gets -60 % of 4000 =
        // -2400 while the first aileron gets 2000. The second servo of each pair is mirrored.
        fm.brakeMix[4] = fm.brakeMix[5] = -60;
        fm.brakeMix[8] = 20;
        setStick(3, -4000);
    }

    static FlightMode& mode(int index = 0) { return model().flightModes[index]; }
};

TEST_F(Butterfly, FullBrakeCompensatesEveryServo)
{
    step();
    EXPECT_EQ(out(0), 0);
    setStick(3, 4000);
    step();
    EXPECT_EQ(model().airbrakeWork[0], 4000);
    EXPECT_EQ(out(0), 2000);
    EXPECT_EQ(out(1), -2000);
    EXPECT_EQ(out(2), -2400);
    EXPECT_EQ(out(3), 2400);
    EXPECT_EQ(out(4), 800) << "standard elevator curve at full brake";
}

TEST_F(Butterfly, OffsetDelayAndCurve)
{
    mode().brakeOffset = 25;
    setStick(3, -2000);  // 1000 on the half-range lever: not past the offset
    step();
    EXPECT_EQ(model().airbrakeWork[0], 0);
    setStick(3, 0);  // 2000: (2000 - 1000) * 4000 / 3000
    step();
    // 1000 * 4000 / 3000 gives 1333 in whole numbers, and 50 % of that gives 666 on the aileron,
    // the fraction dropped both times.
    EXPECT_EQ(model().airbrakeWork[0], 1333);
    EXPECT_EQ(out(0), 666);

    mode().brakeOffset = 0;
    mode().brakeDelayUp = 10;
    setStick(3, 4000);
    step();
    // The level goes on from the 1333 of the last step instead of jumping to 4000; a delay of 10
    // lets it rise by 160 a step.
    EXPECT_EQ(model().airbrakeWork[0], 1333 + 160);

    mode().brakeDelayUp = 0;
    BrakeCurve& curve = mode().brakeElevatorCurve;
    curve.type = CURVE_3_POINT;
    const signed char xs[3] = {-100, 0, 100};
    const signed char ys[3] = {0, 50, 50};
    // From x = 0 to x = 100 the curve stays at 50, so its value is 0.5 at half brake and the
    // elevator gets 0.5 * 20 % of 4000 = 400.
    for (int i = 0; i < 3; ++i) {
        curve.x[i] = xs[i];
        curve.y[i] = ys[i];
    }
    setStick(3, 0);
    step();
    EXPECT_EQ(out(4), 400) << "curve 0.5 at half brake";
    mode().brakeOffset = 100;
    setStick(3, 4000);
    step();
    EXPECT_EQ(model().airbrakeWork[0], 0);
}

TEST_F(Butterfly, AdjustmentAndBrakeDifferential)
{
    FlightMode& fm = mode();
    fm.brakeAdjustSwitch = proportionalControl(1, true);
    // SetUp put the elevator on stick 1; with that function removed the stick feeds only the
    // adjustment.
    model().deleteFunction(FUNC_ELEVATOR);
    fm.brakeAdjust[1] = 20;
    setStick(3, 4000);
    setStick(1, 0);
    step();
    EXPECT_FALSE(model().isAirbrakeAdjustAvailable()) << "the adjustment input reads 0";
    setStick(1, 4000);
    step();
    EXPECT_TRUE(model().isAirbrakeAdjustAvailable());
    EXPECT_EQ(out(0), 2800);

    fm.brakeAdjust[1] = 0;
    fm.brakeDiff[0] = 10;
    setStick(0, -2000);
    step();
    // Stick 1 is still at full travel, but with the adjustment set back to 0 there is nothing left
    // to apply.
    EXPECT_FALSE(model().isAirbrakeAdjustAvailable());
    // The brake differential adds 400 to the left servo's downward gain.
    EXPECT_EQ(out(0), -2200 + 2000);
}

TEST_F(Butterfly, ApplyingTheAdjustmentSharedOrPerMode)
{
    FlightMode second;
    ASSERT_EQ(model().addFlightMode(second), 0);
    for (int m = 0; m < 2; ++m)
        mode(m).brakeAdjustSwitch = proportionalControl(1, true);
    mode(0).brakeAdjust[1] = 20;
    mode(0).brakeAdjust[0] = -40;
    mode(0).brakeAdjust[2] = 100;
    mode(1).brakeAdjust[1] = 5;
    mode(1).brakeMix[0] = 0;
    // Half travel applies half of each adjustment: 50 + 10 = 60 for the ailerons, 0 - 20 = -20 for
    // the differential and -60 + 50 = -10 for the flaps.
    setStick(1, 2000);
    readControls();
    EXPECT_FALSE(model().applyAirbrakeAdjust(2));

    // While the airbrake settings are shared, the result for mode 0 also replaces the different
    // mix and adjustment that mode 1 was given above.
    ASSERT_TRUE(model().applyAirbrakeAdjust(0));
    for (int m = 0; m < 2; ++m) {
        EXPECT_EQ(mode(m).brakeMix[0], 60) << m;
        EXPECT_EQ(mode(m).brakeMix[1], 60) << m;
        EXPECT_EQ(mode(m).brakeDiff[0], -20) << m;
        EXPECT_EQ(mode(m).brakeMix[4], -10) << m;
        EXPECT_EQ(mode(m).brakeMix[8], 20) << "no adjustment for the elevator";
        // The adjustments are now part of the mixes; left in place they would be added a second
        // time.
        for (signed char adjust : mode(m).brakeAdjust)
            EXPECT_EQ(adjust, 0);
    }

    // From here each mode keeps its own airbrake settings, so applying to mode 1 must leave the 60
    // of mode 0 alone.
    model().globalFlags &= static_cast<uint8_t>(~Model::GLOBAL_AIRBRAKE);
    mode(1).brakeAdjust[1] = 100;
    // The stick is still at half travel, so 190 + 50 would be 240 without the limit.
    mode(1).brakeMix[0] = 190;
    ASSERT_TRUE(model().applyAirbrakeAdjust(1));
    EXPECT_EQ(mode(1).brakeMix[0], 200) << "held to 200 %";
    EXPECT_EQ(mode(0).brakeMix[0], 60);
    mode(1).brakeAdjustSwitch = SwitchItem(true, true);
    EXPECT_FALSE(model().applyAirbrakeAdjust(1));
}

TEST_F(Butterfly, ButterflyLevelFeedsAMix)
{
    FunctionMix values;
    // The mix sends 50 % of the brake level, 2000, to the elevator on top of its own 800 of
    // compensation.
    values.intensity = 50;
    ASSERT_EQ(model().addMix(values, static_cast<FunctionCode>(FUNC_BUTTERFLY), FUNC_ELEVATOR, true), 0);
    setStick(3, 4000);
    step();
    EXPECT_EQ(out(4), 800 + 2000);
}

class ThrottleLimiter : public TransformTest
{
protected:
    void SetUp() override
    {
        TransformTest::SetUp();
        model().modelType = MODEL_HELI;
        addStickFunction(FUNC_THROTTLE, 2);
        assignServos({271});
        // With the throttle stick at full, output 0 shows the limit itself.
        setStick(2, 4000);
    }
};

TEST_F(ThrottleLimiter, SweepsTheMaximumWithItsLevel)
{
    SwitchItem limiter = proportionalControl(3, true);
    model().setThrottleLimit(0, limiter, 100, 100, 0, 0, 0);
    const int levels[] = {-4000, 0, 4000, -2000};
    const int limits[] = {-4000, 0, 4000, -2000};
    for (int i = 0; i < 4; ++i) {
        setStick(3, levels[i]);
        // The throttle is limited with the level the previous pass left, so the first pass moves
        // the level and the second one shows it at the output.
        step(2);
        EXPECT_EQ(out(0), limits[i]) << levels[i];
    }

    limiter = proportionalControl(3, false);
    model().setThrottleLimit(0, limiter, 100, 100, 0, 0, 0);
    setStick(3, 0);  // 2000 on the half-range input, stretched to 0
    step(2);
    EXPECT_EQ(model().throttleLimitWork, 0);
    EXPECT_EQ(out(0), 0);

    // Expo 100 % bends the level: at the quarter point t = 0.25^3 * 8000 - 4000.
    model().setThrottleLimit(0, limiter, 100, 100, 0, 0, 100);
    setStick(3, -4000);
    step(2);
    EXPECT_EQ(model().throttleLimitWork, -4000);
    setStick(3, -2000);
    step(2);
    // The stored level stays linear; expo bends only the limit derived from it, hence -2000 here
    // and -3875 at the output.
    EXPECT_EQ(model().throttleLimitWork, -2000);
    EXPECT_EQ(out(0), -3875);
}

TEST_F(ThrottleLimiter, WithoutSwitchItActsOnlyWhileRising)
{
    SwitchItem none(true, true);
    model().setThrottleLimit(0, none, 80, 100, 10, 0, 0);
    step();
    // The level has already risen by 160, but the output was still limited with the -4000 from
    // before this pass.
    EXPECT_EQ(model().throttleLimitWork, -4000 + 160);
    EXPECT_EQ(out(0), -4000);
    step(25);
    // The function itself was limited at the level the previous pass left: 0.
    EXPECT_EQ(out(0), 180 * 4000 / 200 - 4000);
    // After 51 passes of 160 the level would be at 4160, so it is held at 4000.
    step(25);
    EXPECT_EQ(model().throttleLimitWork, 4000);
    EXPECT_EQ(out(0), 4000) << "settled at +80 % the limiter no longer acts";
}

TEST_F(ThrottleLimiter, SettingsAreSharedOrPerMode)
{
    FlightMode second;
    ASSERT_EQ(model().addFlightMode(second), 0);
    SwitchItem limiter = proportionalControl(3, true);
    model().setThrottleLimit(1, limiter, 90, 80, 7, 6, -5);
    unsigned char p = 0, n = 0, up = 0, down = 0;
    signed char e = 0;
    model().getThrottleLimitRanges(0, &p, &n, &up, &down, &e);
    EXPECT_EQ(p, 90);
    EXPECT_EQ(n, 80);
    EXPECT_EQ(up, 7);
    EXPECT_EQ(down, 6);
    EXPECT_EQ(e, -5);
    EXPECT_EQ(model().getThrottleLimitControl(0)->id, limiter.id);

    model().globalFlags &= static_cast<uint8_t>(~Model::GLOBAL_THROTTLE_LIMIT);
    model().setThrottleLimit(1, limiter, 10, 20, 30, 40, 50);
    model().getThrottleLimitRanges(0, &p, &n, &up, &down, &e);
    EXPECT_EQ(p, 90);
    model().getThrottleLimitRanges(1, &p, &n, &up, &down, &e);
    EXPECT_EQ(p, 10);
    EXPECT_EQ(e, 50);
    // Mode 5 does not exist: the ranges read back as 0 and the control as null.
    model().getThrottleLimitRanges(5, &p, &n, &up, &down, &e);
    EXPECT_EQ(p + n + up + down + e, 0);
    EXPECT_EQ(model().getThrottleLimitControl(5), nullptr);
    model().setThrottleLimit(5, limiter, 1, 1, 1, 1, 1);
}

class SnapRollTest : public TransformTest
{
protected:
    void SetUp() override
    {
        TransformTest::SetUp();
        addStickFunction(FUNC_AILERON, 0);
        addStickFunction(FUNC_ELEVATOR, 1);
        addStickFunction(FUNC_RUDDER, 3);
        assignServos({257, 267, 265});
        for (int d = 0; d < 4; ++d) {
            // Each direction gets its own switch, controls 20 to 23, and starts switched off.
            snap().directionSwitches[d] = controlSwitch(20 + d, 4000, false);
            host.set(20 + d, -4000);
        }
    }

    static SnapRoll& snap() { return model().flightModes[0].snapRoll; }
};

TEST_F(SnapRollTest, DirectionThrowsOnEverySurface)
{
    snap().flags |= SnapRoll::FLAG_MODE;
    // The state already names direction 2, which switch 22 selects, so the level rises in the
    // first step without the pause of a direction change.
    model().snapRollState = 2;
    host.set(22, 4000);
    step();
    EXPECT_EQ(model().snapRollWork, 4000);
    EXPECT_EQ(out(0), -4000);
    EXPECT_EQ(out(1), -4000);
    EXPECT_EQ(out(2), -4000);

    model().tailType = 1;
    step();
    EXPECT_EQ(model().snapRollWork, 0) << "no snap roll with a V-tail";
}

TEST_F(SnapRollTest, MasterSwitchAndDirectionChange)
{
    snap().masterSwitch = controlSwitch(24, 4000, false);
    snap().delayUp[0] = 10;
    // The delay belongs to the direction: direction 0 climbs by 160 a step, direction 1 reaches
    // 4000 in one.
    snap().delayUp[1] = 0;
    host.set(24, -4000);
    host.set(20, 4000);
    step();
    EXPECT_EQ(model().snapRollWork, 0) << "the master switch is off";
    host.set(24, 4000);
    step();
    EXPECT_EQ(model().snapRollWork, 160);
    EXPECT_EQ(out(0), 160);

    // A new direction first returns to 0 (no return time), rests one pass, then rises.
    host.set(20, -4000);
    host.set(21, 4000);
    step();
    EXPECT_EQ(model().snapRollWork, 0);
    step();
    EXPECT_EQ(model().snapRollWork, 0);
    // By the end of the rest the state names the new direction, and the next pass can raise the
    // level.
    EXPECT_EQ(model().snapRollState, 1);
    step();
    EXPECT_EQ(model().snapRollWork, 4000);
    EXPECT_EQ(out(1), 4000);
    EXPECT_EQ(out(2), -4000);
}

} // namespace
