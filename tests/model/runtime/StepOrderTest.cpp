#include "tests/model/ModelTestSupport.h"

#include "tests/support/FirmwareHarness.h"
#include "ui/FormManager.h"

namespace {

using StepOrder = ActiveModelTest;

TEST_F(StepOrder, TheStepStartsAModelWhoseControlsAreInPlace)
{
    FirmwareHarness harness;
    config.control.getItem(22)->setRequiredPosition(REQUIRED_OFF, false);
    harness.inputs().set(22, 4000);
    model().state = 3;
    harness.start();
    EXPECT_EQ(model().state, 4) << "3 moves to 4 before the controls are read";
    EXPECT_EQ(config.control.getItem(22)->getValue(true), 4000) << "read without the check in state 4";
    EXPECT_EQ(modelEditing, 0);

    model().state = 1;
    harness.step();
    EXPECT_EQ(model().state, 2) << "the pass moves 1 to 2; the failing check keeps it from 3";
    EXPECT_TRUE(model().statusFlags & Model::STATUS_NOT_IN_POSITION);
}

} // namespace
