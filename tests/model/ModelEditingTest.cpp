/*
 * Checks the active model's editing bracket, pre-flight check, servo counts and trainer switch.
 * startEditing and finishEditing move the global modelEditing between 0 and 1, and opening twice
 * or closing twice ends the process. The pre-flight tests call updateValues inside such a bracket
 * and read the outcome from STATUS_NOT_IN_POSITION, timerButtonState and the status message. The
 * servo counts are worked out from the model's type, wing, tail, motor and gear settings.
 */
#include "tests/model/ModelTestSupport.h"

#include "base/String.h"
#include "ui/Form.h"

namespace {

using ModelEditing = ActiveModelTest;
using ModelEditingDeathTest = ActiveModelTest;

TEST_F(ModelEditing, FinishOrsTheModifiedMarkAndNeverClearsIt)
{
    Model::startEditing();
    EXPECT_EQ(modelEditing, 1);
    model().finishEditing(true);
    EXPECT_EQ(modelEditing, 0);
    Model::startEditing();
    // This bracket reports no change, but the mark left by the first one must remain, or an
    // earlier edit would be lost from view.
    model().finishEditing(false);
    EXPECT_EQ(model().modified, 1);
}

TEST_F(ModelEditing, StartEditingIfTakesOnlyAFreeBracket)
{
    ASSERT_TRUE(Model::startEditingIf());
    EXPECT_FALSE(Model::startEditingIf());
    EXPECT_EQ(modelEditing, 1) << "the bracket stays open for its owner";
    model().finishEditing(false);
    EXPECT_EQ(modelEditing, 0);
}

TEST_F(ModelEditingDeathTest, OpeningAnOpenBracketStopsTheProgram)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The statement runs in a child process, so the bracket it opens does not stay open in this
    // one.
    EXPECT_DEATH(
        {
            Model::startEditing();
            Model::startEditing();
        },
        "opened while open");
}

TEST_F(ModelEditingDeathTest, ClosingAClosedBracketStopsTheProgram)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(model().finishEditing(false), "closed while closed");
}

TEST_F(ModelEditing, StopPreflightCheckByState)
{
    struct Case {
        int state;
        int result;
        int after;
    };
    // Each row is state, result, state afterwards. States 2 and 3 move to 4, while 0 and 4 also
    // answer 1 but stay put. States 1 and 7 are refused with 0 and left alone.
    const Case cases[] = {{0, 1, 0}, {1, 0, 1}, {2, 1, 4}, {3, 1, 4}, {4, 1, 4}, {7, 0, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        model().state = c.state;
        model().statusFlags |= Model::STATUS_NOT_IN_POSITION;
        EXPECT_EQ(model().stopPreflightCheck(), c.result);
        EXPECT_EQ(model().state, c.after);
        if (c.after == 4) {
            EXPECT_FALSE(model().statusFlags & Model::STATUS_NOT_IN_POSITION);
        }
    }
}

class PreflightCheck : public ActiveModelTest
{
protected:
    void step()
    {
        Model::startEditing();
        model().updateValues();
        model().finishEditing(false);
    }
    bool notInPosition() const { return config.model.statusFlags & Model::STATUS_NOT_IN_POSITION; }
};

TEST_F(PreflightCheck, ControlOffItsRequiredPositionHoldsTheModel)
{
    // The control must be off, and 4000 is its on end, so the check has to fail.
    config.control.getItem(22)->setRequiredPosition(REQUIRED_OFF, false);
    setControl(22, 4000);
    model().state = 1;
    timerButtonState = 1;
    // Empties the message first, so that the text found afterwards can only come from this step.
    Form::setStatusMessage("", 1);
    step();
    EXPECT_TRUE(notInPosition());
    EXPECT_EQ(timerButtonState, 0);
    EXPECT_EQ(config.control.getItem(22)->getValue(true), -4000) << "held at its required position";
    EXPECT_STREQ(statusMessage.c_str(), "Check Pre-Flight position of controls");

    Form::setStatusMessage("", 1);
    model().controlDifferent = 1;
    step();
    EXPECT_TRUE(notInPosition());
    EXPECT_TRUE(statusMessage.isEmpty()) << "the controls-layout warning is shown instead";
    model().controlDifferent = 0;

    // At the required end the flag is cleared by the next updateValues, with no separate call.
    setControl(22, -4000);
    step();
    EXPECT_FALSE(notInPosition());

    setControl(22, 4000);
    // The control is off its position again, but in state 4 its real value of 4000 passes through
    // instead of the held -4000.
    model().state = 4;
    step();
    EXPECT_FALSE(notInPosition()) << "only checked in states 1 and 2";
    EXPECT_EQ(config.control.getItem(22)->getValue(true), 4000);
}

TEST_F(PreflightCheck, AutotrimSwitchOnHoldsTheModelEvenWithControlsInPlace)
{
    model().autotrimSwitch = controlSwitch(24, 4000, false);
    setControl(24, 4000);
    model().state = 2;
    timerButtonState = 1;
    step();
    EXPECT_TRUE(notInPosition());
    EXPECT_EQ(timerButtonState, 0);

    // The middle value 0 already counts as off for this switch; it need not go to -4000.
    setControl(24, 0);
    step();
    EXPECT_FALSE(notInPosition());
}

TEST_F(ModelEditing, ServoCountsByModelConfiguration)
{
    Model& m = model();
    m.wingType = 5;
    EXPECT_EQ(m.getServoCount(FUNC_FLAP), 4);
    EXPECT_EQ(m.getServoCount(FUNC_AILERON), 2);
    m.wingType = 6;
    EXPECT_EQ(m.getServoCount(FUNC_AILERON), 4);
    m.wingType = 7;
    EXPECT_EQ(m.getServoCount(FUNC_AILERON), 0);
    EXPECT_EQ(m.getServoCount(FUNC_FLAP), 0);

    // The tail type is set to 4 before the copter check, so the answer 1 shows that the model type
    // wins over the tail setting.
    m.modelType = MODEL_COPTER;
    m.tailType = 4;
    EXPECT_EQ(m.getServoCount(FUNC_ELEVATOR), 1);
    m.modelType = MODEL_AERO;
    // Wing type 4 gives four ailerons, and that is where the elevator's 4 comes from.
    m.wingType = 4;
    EXPECT_EQ(m.getServoCount(FUNC_ELEVATOR), 4) << "tail type 4 follows the aileron";
    m.tailType = 3;
    EXPECT_EQ(m.getServoCount(FUNC_ELEVATOR), 2);
    EXPECT_EQ(m.getServoCount(FUNC_RUDDER), 2);
    m.tailType = 5;
    EXPECT_EQ(m.getServoCount(FUNC_ELEVATOR), 0);
    EXPECT_EQ(m.getServoCount(FUNC_RUDDER), 0);

    m.motorCount = 3;
    m.gearServos = 2;
    EXPECT_EQ(m.getServoCount(FUNC_THROTTLE), 3);
    EXPECT_EQ(m.getServoCount(FUNC_GEAR), 2);
    EXPECT_EQ(m.getServoCount(FUNC_GOVERNOR), 0);
    m.heliFlags |= Model::HELI_GOVERNOR;
    EXPECT_EQ(m.getServoCount(FUNC_GOVERNOR), 1);
    // Codes 20 and 42 get one servo without any setting, while 43 and 0 lie outside the range and
    // get none.
    EXPECT_EQ(m.getServoCount(20), 1);
    EXPECT_EQ(m.getServoCount(42), 1);
    EXPECT_EQ(m.getServoCount(43), 0);
    EXPECT_EQ(m.getServoCount(0), 0);
}

TEST_F(ModelEditing, SetTrainerSwitchCopiesTheCreationFlagsToo)
{
    // The flags chosen in this constructor are part of what must arrive, besides the control index
    // 4 and id 5 set on the next line.
    SwitchItem item(true, false);
    item.setProportionalFunc(4, 5);
    model().setTrainerSwitch(item);
    EXPECT_EQ(model().trainerSwitch.flags, item.flags);
    EXPECT_EQ(model().trainerSwitch.id, 5);
    EXPECT_EQ(model().trainerSwitch.controlIndex, 4);
}

} // namespace
