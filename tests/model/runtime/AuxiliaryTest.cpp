/*
 * Drives updateAuxiliary one step at a time and checks what it does to the logging status bit, the
 * timer button state, the two transmission flag words and a Lua control. Each test sets the model
 * state and its inputs, calls step and reads the results back. The logging mode and the flag words
 * are globals that outlive a test, so the tests that change them put them back at the end.
 */
#include "tests/model/ModelTestSupport.h"

namespace {

class Auxiliary : public ActiveModelTest
{
protected:
    void step(short dt = 20)
    {
        Model::startEditing();
        model().updateAuxiliary(dt);
        model().finishEditing(false);
    }
    bool loggingBit() const { return config.model.statusFlags & Model::STATUS_LOGGING_SWITCH; }
};

TEST_F(Auxiliary, LoggingSwitchFollowsBeforeTheModelRuns)
{
    model().loggingSwitch = controlSwitch(24, 4000, false);
    model().state = 2;
    setControl(24, 4000);
    step();
    EXPECT_TRUE(loggingBit());
    EXPECT_EQ(timerButtonState, 0);
    setControl(24, 0);
    step();
    EXPECT_FALSE(loggingBit());
}

TEST_F(Auxiliary, LoggingSwitchStartsTheTimersWhileRunning)
{
    const LoggingMode saved = config.getLogStatus();
    config.setLogStatus(LOGGING_ON);
    model().loggingSwitch = controlSwitch(24, 4000, false);
    model().state = 4;
    setControl(24, 4000);
    step();
    EXPECT_TRUE(loggingBit());
    EXPECT_EQ(timerButtonState, 1);

    // Cleared by hand so that a second start would show: only the change from off to on may write
    // 1, not a switch held on.
    timerButtonState = 0;
    step();
    EXPECT_TRUE(loggingBit()) << "still on: the timers stay as they are";
    EXPECT_EQ(timerButtonState, 0);

    setControl(24, 0);
    step();
    EXPECT_FALSE(loggingBit());

    // The bit is clear at this point, so turning the switch on shows that this mode does not set
    // it.
    config.setLogStatus(LOGGING_RX_ON);
    setControl(24, 4000);
    step();
    EXPECT_FALSE(loggingBit()) << "other logging modes leave the bit alone in state 4";
    config.setLogStatus(saved);
}

TEST_F(Auxiliary, NoTransmissionBeforeTheModelRuns)
{
    // Both words start with the opposite of the expected bits, so each check needs a real change
    // by the step.
    ConfigFlags = 0;
    ConfigFlags900 = 0x10;
    model().state = 3;
    step();
    EXPECT_EQ(ConfigFlags & 0x0C, 0x0C);
    EXPECT_EQ(ConfigFlags900 & 0x10, 0);
    EXPECT_EQ(ConfigFlags900 & 0x40, 0x40);

    // State 4 with a 900 receiver and its ids reverses all three: 0x0C clears, 0x10 returns and
    // 0x40 goes, so mask 0x50 leaves 0x10.
    model().state = 4;
    model().receiverFlags |= Model::RECEIVER_900;
    model().receiverId1 = 0x11;
    model().receiverId2 = 0x22;
    model().receiverId900 = 0x99;
    step();
    EXPECT_EQ(ConfigFlags & 0x0C, 0);
    EXPECT_EQ(ConfigFlags900 & 0x50, 0x10);
    ConfigFlags = 0;
    ConfigFlags900 = 0;
}

TEST_F(Auxiliary, LuaControlsMoveEveryStep)
{
    LuaControl& control = model().luaControls[4];
    control.flags = LuaControl::FLAG_REGISTERED;
    control.setValue(1, 200, 0);
    step(20);
    EXPECT_NEAR(control.value, 0.2f, 1e-6f);
}

} // namespace
