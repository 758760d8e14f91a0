/*
 * Steps a running model through whole transform passes and checks the output vector, the servos'
 * last values and the functions' own outputs. A test puts functions on sticks, gives servos the
 * matching codes, sets controls on the host and calls step(), which reads the controls once and
 * then runs its passes of 20 ms. A control changed on the host therefore has no effect before the
 * next step(). Model state carries over from step to step, so the later checks in a test rest on
 * what the earlier ones left.
 */
#include "tests/model/runtime/TransformTestSupport.h"

namespace {

class TransformPass : public TransformTest
{
protected:
    // Flight mode 1 on switch 22, its user function at half rate.
    void addHalfRateMode()
    {
        // The new mode must land at index 0 + 1, and FUNC_USER1 must already exist, because its
        // spec for mode 1 is changed below.
        FlightMode mode;
        ASSERT_EQ(model().addFlightMode(mode), 0);
        model().flightModes[1].modeSwitch = controlSwitch(22, 4000, false);
        for (FunctionSpec::Rates& rate : specOf(FUNC_USER1, 1).dualRate)
            rate = {50, 50};
        // Starts on the far side of the switch point, so mode 0 stays active until a test sets
        // control 22 to 4000.
        host.set(22, -4000);
    }
};

TEST_F(TransformPass, ServosInServoOrderWithNeutralUnassignedOnes)
{
    addStickFunction(FUNC_USER1, 0);
    addStickFunction(FUNC_GEAR, 1);
    model().gearServos = 1;
    assignServos({288, 275});
    // A middle of 10 comes out as 200, so one unit of the neutral setting is worth 20 output
    // units.
    servo(2).middle = 10;
    setStick(0, 1200);
    setStick(1, -800);
    step();
    // The vector has one entry per channel, even though only two servos have a function here.
    ASSERT_EQ(outputs.count(), 24u);
    EXPECT_EQ(outputs[0], 1200);
    EXPECT_EQ(outputs[1], -800);
    EXPECT_EQ(outputs[2], 200) << "no function: the servo's neutral output";
    EXPECT_EQ(outputs[23], 0);
    EXPECT_EQ(out(0), 1200);
}

TEST_F(TransformPass, StateWordMovesThroughStartUp)
{
    addStickFunction(FUNC_USER1, 0);
    assignServos({288});
    setStick(0, 1000);

    model().state = 1;
    step();
    EXPECT_EQ(model().state, 3) << "1 to 2 and on to 3 in the same pass";
    EXPECT_EQ(out(0), 1000);

    // Start-up is run again with one obstacle at a time. The not-in-position flag, a different
    // transmitter and a different control each have to hold the state at 2 on their own.
    model().state = 1;
    model().statusFlags |= Model::STATUS_NOT_IN_POSITION;
    step();
    EXPECT_EQ(model().state, 2);
    model().statusFlags &= static_cast<uint8_t>(~Model::STATUS_NOT_IN_POSITION);
    model().transmitterDifferent = 678;
    step();
    EXPECT_EQ(model().state, 2);
    model().transmitterDifferent = 0;
    model().controlDifferent = 1;
    step();
    EXPECT_EQ(model().state, 2);
    model().controlDifferent = 0;
    step();
    EXPECT_EQ(model().state, 3);
    step();
    EXPECT_EQ(model().state, 3) << "only the step moves 3 to 4";
}

TEST_F(TransformPass, StateZeroClearsFunctionsAndLeavesServos)
{
    ModelFunction* function = addStickFunction(FUNC_USER1, 0);
    assignServos({288});
    setStick(0, 3000);
    step();
    ASSERT_EQ(out(0), 3000);
    // State 0 zeroes the function, but the servo is not driven. It keeps the 3000 of the last
    // running pass, while the vector shows 0.
    model().state = 0;
    setStick(0, -3000);
    step();
    EXPECT_EQ(function->output, 0);
    EXPECT_EQ(out(0), 3000);
    EXPECT_EQ(outputs[0], 0) << "the function values are all the vector holds";
}

TEST_F(TransformPass, ThrottleLockRepeatsTheThrottleServos)
{
    addStickFunction(FUNC_THROTTLE, 2);
    addStickFunction(FUNC_USER1, 0);
    // Two motors give the throttle two servos, here with codes 271 and 272, and the lock must hold
    // both.
    model().motorCount = 2;
    assignServos({271, 272, 288});
    setStick(2, -2000);
    setStick(0, 500);
    step();
    EXPECT_EQ(out(0), -2000);
    // The lock is set after a pass at -2000, so that is the value to repeat. The stick then goes
    // to 4000 to show that throttle input is ignored, while FUNC_USER1 still follows its own stick
    // to 700.
    model().statusFlags |= Model::STATUS_THROTTLE_LOCK;
    setStick(2, 4000);
    setStick(0, 700);
    step();
    EXPECT_EQ(outputs[0], -2000);
    EXPECT_EQ(outputs[1], -2000);
    EXPECT_EQ(outputs[2], 700);
}

TEST_F(TransformPass, FlightModeChangeRunsTwoPassesWithoutDelays)
{
    ModelFunction* function = addStickFunction(FUNC_USER1, 0);
    assignServos({288});
    servo(0).delayPositive = 10;  // 160 per pass at 20 ms
    addHalfRateMode();
    // Both modes get the same function delay, so a jump in the function's output at the mode
    // change can only come from the delay being bypassed.
    specOf(FUNC_USER1, 0).delayPositive = 20;
    specOf(FUNC_USER1, 1).delayPositive = 20;
    setStick(0, 4000);
    // At 160 per pass the servo needs 25 passes for 4000. The 60 passes also leave time for the
    // function's own delay to run out.
    step(60);
    ASSERT_EQ(function->output, 4000);
    ASSERT_EQ(out(0), 4000);

    // Down to half rate: no servo speed downwards, the function's delay is bypassed.
    host.set(22, 4000);
    step();
    EXPECT_EQ(model().actualFlightMode, 1);
    EXPECT_EQ(model().previousFlightMode, 1);
    EXPECT_EQ(function->output, 2000);
    EXPECT_EQ(out(0), 2000);

    // Back up: two passes move the rising servo by two speed steps.
    host.set(22, -4000);
    step();
    EXPECT_EQ(function->output, 4000);
    // 2000 + 2 * 160 = 2320. The next step has no mode change and runs one pass, which gives 2480.
    EXPECT_EQ(out(0), 2320);
    step();
    EXPECT_EQ(out(0), 2480);
}

TEST_F(TransformPass, FirstPassAfterAResetIsNoChange)
{
    addStickFunction(FUNC_USER1, 0);
    assignServos({288});
    servo(0).delayPositive = 10;
    addHalfRateMode();
    host.set(22, 4000);
    setStick(0, 4000);
    // With -1 there is no earlier mode to change from, so the second pass is left out and the
    // servo rises by 160, not 320.
    model().previousFlightMode = -1;
    step();
    EXPECT_EQ(model().previousFlightMode, 1);
    EXPECT_EQ(out(0), 160) << "one pass";
}

TEST_F(TransformPass, FlightModeTransitionTimeStartsFromTheOldOutput)
{
    ModelFunction* function = addStickFunction(FUNC_USER1, 0);
    assignServos({288});
    addHalfRateMode();
    model().flightModes[1].delay = 10;  // one second
    setStick(0, 4000);
    step();
    ASSERT_EQ(out(0), 4000);
    host.set(22, 4000);
    step();
    EXPECT_EQ(function->output, 2000);
    // Each pass of the change sets the transition anew from the last output: the first pass
    // takes 2000 in steps of 40 (3960 left at 1960), the second 1960 in steps of 39.
    EXPECT_EQ(out(0), 3921);
    // 48 passes of 39 take 1872 from 3921 and leave 2049. Two more would reach 1971, so the last
    // one has to stop at the target of 2000.
    step(48);
    EXPECT_EQ(out(0), 2049);
    step(2);
    EXPECT_EQ(out(0), 2000);
}

TEST_F(TransformPass, PupilSendsInputsAndComputesNothing)
{
    ModelFunction* aileron = addStickFunction(FUNC_AILERON, 0);
    ModelFunction* elevator = addStickFunction(FUNC_ELEVATOR, 1);
    addStickFunction(FUNC_USER1, 2);
    assignServos({257, 267});
    model().wingType = 0;
    ASSERT_EQ(aileron->trainerChannel, 1);
    // Channel 2 is left without a function, so its place in the pupil's vector must read 0.
    elevator->trainerChannel = 3;
    model().getFunctionById(FUNC_USER1, nullptr)->trainerChannel = 4;
    setStick(0, 1000);
    setStick(1, 2000);
    step();
    ASSERT_EQ(out(0), 1000);

    model().trainerChannels[0].switchItem = proportionalControl(3, true);
    model().trainerChannels[0].channel = 5;
    model().trainerChannels[1].switchItem = proportionalControl(3, true);
    model().trainerChannels[1].channel = 6;
    // With its flag at 0 this extra channel is not sent. The vector therefore ends at channel 5
    // and has five entries.
    model().trainerChannels[1].flag = 0;
    config.setTrainerMode(TRAINER_PUPIL);
    setStick(0, -1500);
    setStick(1, -2500);
    setStick(2, 300);
    setStick(3, 700);
    step();
    ASSERT_EQ(outputs.count(), 5u);
    EXPECT_EQ(outputs[0], -1500);
    EXPECT_EQ(outputs[1], 0);
    EXPECT_EQ(outputs[2], -2500);
    EXPECT_EQ(outputs[3], 300);
    EXPECT_EQ(outputs[4], 700);
    EXPECT_EQ(elevator->output, 2000) << "not recomputed";
    // The servos keep the values of the pass before pupil mode, although both sticks have moved
    // since.
    EXPECT_EQ(out(0), 1000);
    EXPECT_EQ(out(1), 2000);
}

TEST_F(TransformPass, TeacherPathsFollowTheLinkAndTheSwitch)
{
    addStickFunction(FUNC_USER1, 0);
    addStickFunction(FUNC_GEAR, 1);
    ModelFunction* user = model().getFunctionById(FUNC_USER1, nullptr);
    ModelFunction* gear = model().getFunctionById(FUNC_GEAR, nullptr);
    model().gearServos = 1;
    assignServos({288, 275});
    user->flags |= ModelFunction::FLAG_TRAINER | ModelFunction::FLAG_TRAINER_REPLACES;
    model().trainerSwitch = controlSwitch(23, 4000, false);
    host.set(23, 4000);
    setStick(0, 1000);
    setStick(1, 500);

    config.setTrainerMode(TRAINER_TEACHER);
    // Trainer channels count from 1, the input array from 0.
    studentInputs[user->trainerChannel - 1] = 3000;
    packetTimeout2 = 2000;
    step();
    EXPECT_FALSE(TeacherActive) << "a silent link hands nothing over";
    EXPECT_EQ(out(0), 1000);

    packetTimeout2 = 0;
    step();
    EXPECT_TRUE(TeacherActive);
    EXPECT_EQ(out(0), 3000) << "the pupil replaces the own input";
    EXPECT_EQ(out(1), 500) << "trainer off: the teacher path passes the own input";

    user->flags &= static_cast<unsigned char>(~ModelFunction::FLAG_TRAINER_REPLACES);
    // Without the replace flag the pupil's input is added in proportion: 1000 + 50 % of 3000 =
    // 2500.
    user->trainerValue = 50;
    step();
    EXPECT_EQ(out(0), 2500);

    host.set(23, -4000);
    step();
    EXPECT_FALSE(TeacherActive);
    EXPECT_EQ(out(0), 1000);

    config.setTrainerMode(TRAINER_TEACHER_PPM);
    host.set(23, 4000);
    // The switch is on and the pupil's input is still 3000, but without the trainer flag the
    // function keeps its own 1000.
    user->flags &= static_cast<unsigned char>(~ModelFunction::FLAG_TRAINER);
    step();
    EXPECT_TRUE(TeacherActive) << "mode 4 needs no live link";
    EXPECT_EQ(out(0), 1000);
    EXPECT_EQ(gear->output, 500);
    // Puts the link back to silent and clears the pupil's input, so that neither value carries
    // over.
    packetTimeout2 = 2000;
    studentInputs[user->trainerChannel - 1] = 0;
}

TEST_F(TransformPass, NeverAllocatesWithRoomForTheChannels)
{
    addStickFunction(FUNC_USER1, 0);
    assignServos({288});
    // The storage address is taken before the first pass. If a pass made the vector grow, begin()
    // would move.
    const short* storage = outputs.begin();
    step(3);
    EXPECT_EQ(outputs.begin(), storage);
    EXPECT_EQ(outputs.count(), 24u);
}

} // namespace
