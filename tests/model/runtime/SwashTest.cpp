/*
 * Sets three stick functions and four servos on a helicopter model, runs a step and compares the
 * servo outputs, so the swash arithmetic is checked together with the model settings that select
 * it. Each expectServos call runs a step itself, so sticks and settings have to be changed before
 * it.
 */
#include "tests/model/runtime/TransformTestSupport.h"

namespace {

class SwashPlate : public TransformTest
{
protected:
    void SetUp() override
    {
        TransformTest::SetUp();
        model().modelType = MODEL_HELI;
        addStickFunction(FUNC_HELI_ROLL, 0);
        addStickFunction(FUNC_HELI_PITCH, 1);
        addStickFunction(FUNC_COLLECTIVE, 2);
        assignServos({281, 282, 283, 284});
        model().swashType = 1;
    }

    void expectServos(int a, int b, int c, int d)
    {
        step();
        EXPECT_EQ(out(0), a);
        EXPECT_EQ(out(1), b);
        EXPECT_EQ(out(2), c);
        EXPECT_EQ(out(3), d);
    }

    void sticks(int roll, int pitch, int collective)
    {
        setStick(0, roll);
        setStick(1, pitch);
        setStick(2, collective);
    }
};

TEST_F(SwashPlate, FourServosAtNinetyDegrees)
{
    sticks(0, 0, 4000);
    expectServos(2000, 2000, 2000, 2000);
    sticks(0, 4000, 0);
    expectServos(-2000, 0, 2000, 0);
    sticks(4000, 0, 0);
    expectServos(0, 2000, 0, -2000);
    // The shares add up for each servo: the first gets 2000 - 2000 + 0, the second 2000 + 0 +
    // 2000, the third 2000 + 2000 + 0, the fourth 2000 + 0 - 2000.
    sticks(4000, 4000, 4000);
    expectServos(0, 4000, 4000, 0);

    // The lever scales only the cyclic share: the third servo gets 2000 * 50% = 1000 of pitch and
    // the full -2000 of collective, which makes -1000.
    model().leverLengths[2] = 50;
    model().swashCollective = -100;
    sticks(0, 4000, 2000);
    expectServos(-4000, -2000, -1000, -2000);
}

TEST_F(SwashPlate, ThreeServosAtTheServoAngle)
{
    model().swashType = 0;
    sticks(0, 4000, 0);
    expectServos(-2000, 1000, 1000, -2000);
    sticks(4000, 0, 0);
    expectServos(0, 1732, -1732, 0);

    model().outputFlags |= Model::OUTPUT_SERVO_REAR;
    sticks(0, 4000, 0);
    // The rear flag turns the first servo to 180 degrees and the others to 60 and -60, while servo
    // code 284 stays at angle 0 and keeps its -2000.
    expectServos(2000, -1000, -1000, -2000);
}

TEST_F(SwashPlate, RingLimitsTheCombinedCyclic)
{
    model().heliFlags |= Model::HELI_SWASH_RING;
    sticks(4000, 4000, 0);
    // The ring cuts both axes to 2828 before the 50% rate halves them to 1414.
    expectServos(-1414, 1414, 1414, -1414);
    sticks(0, 4000, 0);
    expectServos(-2000, 0, 2000, 0);

    model().swashRingValue = 50;
    sticks(0, 4000, 0);
    expectServos(-1000, 0, 1000, 0);
    // Without both cyclic functions the ring is off.
    model().deleteFunction(FUNC_HELI_ROLL);
    expectServos(-2000, 0, 2000, 0);
}

TEST_F(SwashPlate, TrimsFollowTheProjection)
{
    FunctionSpec& collective = specOf(FUNC_COLLECTIVE);
    collective.phaseTrim[0] = 10;
    specOf(FUNC_HELI_PITCH).phaseTrim[0] = 20;
    step();
    // Pitch trim has opposite signs at front and rear and vanishes at the sides; collective trim
    // adds the same 100 everywhere.
    EXPECT_EQ(servo(0).trimAdd, 100 - 200);
    EXPECT_EQ(servo(1).trimAdd, 100);
    EXPECT_EQ(servo(2).trimAdd, 100 + 200);
    EXPECT_EQ(servo(3).trimAdd, 100);
}

TEST_F(SwashPlate, SeparateMixerAndCopters)
{
    model().swashType = 2;
    FlightMode& fm = model().flightModes[0];
    fm.trims[1].code = FUNC_HELI_PITCH;
    fm.trims[1].steps = 10;
    fm.trims[1].setTrimMode(TRIM_MODE_LINEAR);
    sticks(1000, 2000, 3000);
    // In type 2 each servo takes its own function unmixed, so the pitch trim of 200 reaches only
    // the second servo, and the fourth has no function to follow.
    expectServos(1000, 2000 + 200, 3000, 0);
    EXPECT_EQ(servo(1).centreAdd, 200);
    EXPECT_EQ(servo(1).trimMode, TRIM_MODE_LINEAR);
    EXPECT_EQ(servo(0).trimMode, TRIM_MODE_CENTERED);

    model().swashType = 1;
    model().modelType = MODEL_COPTER;
    fm.trims[1].code = 0;
    expectServos(1000, 2000, 3000, 0);
    // The step itself writes type 2 back into the model.
    EXPECT_EQ(model().swashType, 2u);

    model().modelType = MODEL_HELI;
    model().swashType = 0;
    model().heli = 1;
    expectServos(1000, 2000, 3000, 0);
    EXPECT_EQ(model().swashType, 2u);
}

} // namespace
