/*
 * Checks how function values are handed out to servos by servo code, wing type and tail type. A
 * test binds functions to sticks, gives the servos their codes in order, runs step() and reads
 * out(); some also read the centreAdd and trimAdd parts left in the servo. The wing or tail type
 * decides which code lies on which side, so the same code can change sign when the type changes.
 * Throttle servos additionally pass cut, idle and, for helicopters, the limiter.
 */
#include "tests/model/runtime/TransformTestSupport.h"

namespace {

using ServoAssignment = TransformTest;

TEST_F(ServoAssignment, AileronSidesAndDifferential)
{
    addStickFunction(FUNC_AILERON, 0);
    model().wingType = 1;
    assignServos({257, 258});
    setStick(0, 2000);
    step();
    EXPECT_EQ(out(0), 2000);
    EXPECT_EQ(out(1), 2000) << "the right servo takes the mirrored value";

    // The negative rate acts on the side that moves against its own direction: the left servo for
    // +2000 and the right one for -2000.
    for (int k = 0; k < 4; ++k)
        model().flightModes[0].diffNegative[k] = 50;
    step();
    EXPECT_EQ(out(0), 1000);
    EXPECT_EQ(out(1), 2000);
    setStick(0, -2000);
    step();
    EXPECT_EQ(out(0), -2000);
    EXPECT_EQ(out(1), -1000);

    // Four ailerons: 257 and 258 on the left, 259 and 260 on the right.
    model().wingType = 4;
    assignServos({257, 258, 259, 260});
    setStick(0, 2000);
    step();
    EXPECT_EQ(out(0), 1000);
    EXPECT_EQ(out(1), 1000);
    EXPECT_EQ(out(2), 2000);
    EXPECT_EQ(out(3), 2000);

    // The differential switch moves 100 / 50 by 20 % toward 120 / 30.
    model().flightModes[0].diffValue = 20;
    model().flightModes[0].diffSwitch = proportionalControl(3, true);
    setStick(3, 4000);
    // The control at its end applies the full 20 %: 2000 * 30 % gives 600 and 2000 * 120 % gives
    // 2400.
    step();
    EXPECT_EQ(out(0), 600);
    EXPECT_EQ(out(2), 2400);
}

TEST_F(ServoAssignment, AileronTrimsAndPhaseTrims)
{
    addStickFunction(FUNC_AILERON, 0);
    model().wingType = 1;
    assignServos({257, 258});
    FlightMode& fm = model().flightModes[0];
    fm.trims[0].code = FUNC_AILERON;
    fm.trims[0].steps = 10;
    // Ten trim steps of 20 give 200 on the left. The right servo uses the 50 % of the negative
    // side and gets 100.
    fm.trims[0].maxNegative = 50;
    specOf(FUNC_AILERON).phaseTrim[0] = 5;
    specOf(FUNC_AILERON).phaseTrim[1] = 5;
    step();
    EXPECT_EQ(servo(0).centreAdd, 200);
    // The phase trim of 5 is worth 100 and is kept apart from the trim. It has opposite signs on
    // the two servos, so the right one ends at 100 - 100 = 0.
    EXPECT_EQ(servo(0).trimAdd, 100);
    EXPECT_EQ(servo(1).centreAdd, 100) << "the mirrored trim uses the other side's maximum";
    EXPECT_EQ(servo(1).trimAdd, -100);
    EXPECT_EQ(out(0), 300);
    EXPECT_EQ(out(1), 0);
}

TEST_F(ServoAssignment, ThrottleCutAndIdle)
{
    addStickFunction(FUNC_THROTTLE, 2);
    assignServos({271});
    model().throttleCutSwitch = controlSwitch(22, 4000, false);
    model().throttleIdleSwitch = controlSwitch(23, 4000, false);
    model().throttleIdleValue = 10;
    // Both switches start off, so the first pass shows the plain throttle at its low end.
    host.set(22, -4000);
    host.set(23, -4000);
    setStick(2, -4000);
    step();
    EXPECT_EQ(out(0), -4000);
    EXPECT_EQ(servo(0).trimMode, TRIM_MODE_THRO_LOW);

    host.set(23, 4000);
    step();
    // The idle value of 10 % is 400 and lifts -4000 to -3600. It is carried in centreAdd, which
    // the cut has to clear so that nothing is added to the cut value.
    EXPECT_EQ(servo(0).centreAdd, 400);
    EXPECT_EQ(out(0), -3600) << "idle lifts the low end";
    setStick(2, 4000);
    step();
    EXPECT_EQ(out(0), 4000) << "and fades out at the top";

    host.set(22, 4000);
    step();
    EXPECT_EQ(out(0), -4000) << "the cut wins over stick and idle";
    EXPECT_EQ(servo(0).centreAdd, 0);
    EXPECT_EQ(servo(0).trimAdd, 0);
    // The cut goes to a set value, not necessarily to the low end. Idle is still switched on and
    // adds nothing.
    model().throttleCutValue = -3000;
    step();
    EXPECT_EQ(out(0), -3000);

    // A general model with a two-direction motor has neither cut nor idle.
    model().modelType = MODEL_GENERAL;
    model().statusFlags &= static_cast<uint8_t>(~Model::STATUS_SINGLE_DIRECTION);
    setStick(2, 1000);
    step();
    EXPECT_EQ(out(0), 1000);
}

TEST_F(ServoAssignment, HelicopterThrottleIsLimitedAfterTheCut)
{
    model().modelType = MODEL_HELI;
    addStickFunction(FUNC_THROTTLE, 2);
    assignServos({271});
    SwitchItem limiter = proportionalControl(3, true);
    model().setThrottleLimit(0, limiter, 50, 100, 0, 0, 0);
    setStick(3, 4000);
    setStick(2, 4000);
    step();
    EXPECT_EQ(out(0), -4000) << "the function saw the level of the previous pass";
    step();
    EXPECT_EQ(out(0), 2000) << "the limiter allows +50 %";
    // Lowering the limiter takes effect in the same pass, whereas raising it took two.
    setStick(3, -4000);
    step();
    EXPECT_EQ(out(0), -4000);
    model().throttleCutSwitch = controlSwitch(22, 4000, false);
    // A cut value of 3000 lies above the 2000 the limiter allows, so the result shows which of the
    // two comes last.
    model().throttleCutValue = 3000;
    host.set(22, 4000);
    setStick(3, 4000);
    step(2);
    EXPECT_EQ(out(0), 2000) << "the cut value passes the limiter as well";
}

TEST_F(ServoAssignment, VTailMixesElevatorAndRudder)
{
    addStickFunction(FUNC_ELEVATOR, 1);
    addStickFunction(FUNC_RUDDER, 3);
    model().tailType = 1;
    assignServos({267, 268});
    setStick(1, 4000);
    step();
    // Each function enters with half its value. The elevator moves the two servos in opposite
    // directions and the rudder moves them in the same one.
    EXPECT_EQ(out(0), 2000);
    EXPECT_EQ(out(1), -2000);
    setStick(1, 0);
    setStick(3, 4000);
    step();
    EXPECT_EQ(out(0), -2000);
    EXPECT_EQ(out(1), -2000);

    // Without a rudder function the tail mixing is off: plain elevator servos.
    model().deleteFunction(FUNC_RUDDER);
    setStick(1, 1000);
    step();
    EXPECT_EQ(out(0), 1000);
    EXPECT_EQ(out(1), -1000);
}

TEST_F(ServoAssignment, AilevatorAddsTheAileron)
{
    addStickFunction(FUNC_AILERON, 0);
    addStickFunction(FUNC_ELEVATOR, 1);
    model().tailType = 2;
    FlightMode& fm = model().flightModes[0];
    // These two factors give the aileron's share per servo: 4000 * 20 % adds 800 to both, while
    // the halved elevator of 1000 is mirrored.
    fm.tailMix[4] = 20;
    fm.tailMix[5] = 20;
    assignServos({267, 268});
    setStick(0, 4000);
    setStick(1, 2000);
    step();
    EXPECT_EQ(out(0), 1000 + 800);
    EXPECT_EQ(out(1), -1000 + 800);
}

TEST_F(ServoAssignment, DeltaWingMixesTheElevatorIntoTheAilerons)
{
    addStickFunction(FUNC_AILERON, 0);
    addStickFunction(FUNC_ELEVATOR, 1);
    model().wingType = 1;
    model().tailType = 4;
    assignServos({257, 258});
    setStick(0, 2000);
    step();
    // Half of the aileron goes to both servos with the same sign; half of the elevator is added
    // with opposite signs.
    EXPECT_EQ(out(0), 1000);
    EXPECT_EQ(out(1), 1000);
    setStick(0, 0);
    setStick(1, 2000);
    step();
    EXPECT_EQ(out(0), 1000);
    EXPECT_EQ(out(1), -1000);

    model().deleteFunction(FUNC_ELEVATOR);
    setStick(0, 2000);
    step();
    EXPECT_EQ(out(0), 1000) << "the own factor stays without an elevator";
}

TEST_F(ServoAssignment, FlapsGearAndAirbrakeServos)
{
    addStickFunction(FUNC_FLAP, 2);
    addStickFunction(FUNC_GEAR, 1);
    addStickFunction(FUNC_AIRBRAKE, 3);
    // Wing type 5 has four flaps, the first two on one side and the last two on the other. Gear
    // and airbrake have two servos each, and the second airbrake servo is mirrored.
    model().wingType = 5;
    model().gearServos = 2;
    model().airbrakeServos = 2;
    assignServos({261, 262, 263, 264, 276, 279, 280});
    setStick(2, 1000);
    setStick(1, -500);
    setStick(3, 300);
    // Set to a known law beforehand to show that assigning the gear does not change it, unlike the
    // throttle, which sets its own.
    servo(4).trimMode = TRIM_MODE_LINEAR;
    step();
    EXPECT_EQ(out(0), 1000);
    EXPECT_EQ(out(1), 1000);
    EXPECT_EQ(out(2), -1000);
    EXPECT_EQ(out(3), -1000);
    EXPECT_EQ(out(4), -500);
    EXPECT_EQ(servo(4).trimMode, TRIM_MODE_LINEAR) << "the gear leaves the travel law alone";
    EXPECT_EQ(out(5), 300);
    EXPECT_EQ(out(6), -300);

    model().wingType = 3;
    step();
    EXPECT_EQ(out(1), -1000) << "with two flaps 262 is on the other side";
}

TEST_F(ServoAssignment, UserFunctionsAndAssignmentsOutsideTheirGroup)
{
    addStickFunction(FUNC_USER16, 0);
    addStickFunction(FUNC_RUDDER, 1);
    assignServos({303, 8});
    // A phase trim of 10 is worth 200, which lifts 1000 to 1200.
    specOf(FUNC_USER16).phaseTrim[0] = 10;
    setStick(0, 1000);
    setStick(1, 1000);
    step();
    EXPECT_EQ(out(0), 1200);
    EXPECT_EQ(out(1), 0) << "a servo on a plain function number without function sits at neutral";

    ModelFunction* rudder = model().getFunctionById(FUNC_RUDDER, nullptr);
    // Code 267 belongs to the elevator group, so the rudder assignment must return 0 and leave the
    // servo alone. The 77 is a marker that would be overwritten otherwise.
    servo(2).code = 267;
    servo(2).lastValue = 77;
    EXPECT_EQ(model().assignRudderServo(*rudder, servo(2), model().flightModes[0], 0, 20, 0, false), 0);
    EXPECT_EQ(servo(2).lastValue, 77);
}

} // namespace
