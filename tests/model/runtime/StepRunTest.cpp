/*
 * Drives the harness through a full signal chain: a host switch starts a timer, logical switch L1
 * compares the timer's reading with a threshold, and function FUNC_USER1 carries L1 to servo 0.
 * The function and timer are added inside an editing bracket that closes before the harness
 * starts.
 */
#include "tests/model/ModelTestSupport.h"

#include "tests/support/FirmwareHarness.h"

namespace {

using StepRun = ActiveModelTest;

TEST_F(StepRun, HostSwitchStartsATimerWhoseLogicalSwitchMovesAServo)
{
    constexpr int cSTART_SLOT = 4;
    FirmwareHarness harness;
    Model& m = model();
    Model::startEditing();
    ModelFunction function(FUNC_USER1);
    function.input = sourceItem(0, 0, false, true, true); // L1 over its full range
    ASSERT_EQ(m.addFunction(function), 0);
    Timer timer;
    timer.setValues(String("Run"), 0, 0, TIMER_STANDARD, REPORT_NONE, controlSwitch(cSTART_SLOT, 0, true),
                    RESET_SHORT, VIBRATION_ALLOW_ALL, 0, SwitchItem(false, false));
    ASSERT_EQ(m.addTimer(timer), 0);
    const short timerId = m.getTimer(0)->id;
    m.finishEditing(false);
    m.servos[0].code = 288;
    LogicSwitch& l1 = m.logicSwitches[0];
    l1.flags = LogicSwitch::FLAG_ENABLED;
    l1.switch1 = sourceItem(76, timerId, false, true, true);
    l1.conditions = LOGSW_GREATER;
    l1.value1 = 2000; // 50 s on a timer without an end

    m.state = 3;
    harness.inputs().set(cSTART_SLOT, -4000);
    harness.start();
    harness.step(3);
    ASSERT_EQ(m.state, 4);
    EXPECT_EQ(m.servos[0].getLastValue(), -4000);

    harness.inputs().set(cSTART_SLOT, 4000);
    // 2500 steps give 50 000 ms, so a step is 20 ms. The timer then reads exactly 2000, which does
    // not yet switch L1; 150 more steps make 53 000 ms, a reading of 2120.
    harness.step(2500);
    EXPECT_EQ(timerButtonState, 1);
    EXPECT_EQ(m.timers[0].currentTime, 50000);
    EXPECT_EQ(l1.lastValue, -4000) << "inside the band: still off";
    EXPECT_EQ(m.servos[0].getLastValue(), -4000);
    harness.step(150);
    EXPECT_EQ(l1.lastValue, 4000);
    EXPECT_EQ(m.servos[0].getLastValue(), 4000);
    harness.inputs().set(cSTART_SLOT, -4000);
    harness.step(1);
    EXPECT_EQ(m.timers[0].currentTime, 53000) << "a standard timer stops with its switch";
    // The state is global, so it must not stay set for the next test.
    timerButtonState = 0;
}

} // namespace
