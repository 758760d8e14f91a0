/*
 * Runs the form manager's tick on the active model and checks what one step does to the model
 * state and when it reads the controls.
 */
#include "tests/model/ModelTestSupport.h"

#include "tests/support/FakeClock.h"
#include "ui/FormManager.h"

namespace {

using StepOrder = ActiveModelTest;

TEST_F(StepOrder, TheStepStartsAModelWhoseControlsAreInPlace)
{
    FakeClock clock;
    FormManager* manager = FormManager::instance(nullptr);
    // Control 22 must rest at off, so the raw 4000 set next puts it out of position.
    config.control.getItem(22)->setRequiredPosition(REQUIRED_OFF, false);
    host.set(22, 4000);
    model().state = 3;
    manager->tick();
    EXPECT_EQ(model().state, 4) << "3 moves to 4 before the controls are read";
    EXPECT_EQ(config.control.getItem(22)->getValue(true), 4000) << "read without the check in state 4";
    EXPECT_EQ(modelEditing, 0);

    model().state = 1;
    sleepMilliseconds(20);
    manager->tick();
    EXPECT_EQ(model().state, 1);
    EXPECT_TRUE(model().statusFlags & Model::STATUS_NOT_IN_POSITION);
}

} // namespace
