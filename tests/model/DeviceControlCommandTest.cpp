/*
 * Steps device control commands one update at a time and checks when they fall due and what value
 * they would send. The first tests follow constants and channels; the SwitchCommand tests flip a
 * control of the shared table and watch edges, repeats and confirmation. Each update builds on
 * state left by the one before, such as wasOn and latched, so the order of steps matters.
 */
#include "model/DeviceControlCommand.h"
#include "settings/Config.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A constant is followed only with both flags set; without either one the update leaves
// currentValue at 0.
DeviceControlCommand constantCommand(int8_t percent, uint8_t interval, uint8_t size)
{
    DeviceControlCommand command;
    command.flags = Command::FLAG_ENABLE_SWITCH | Command::FLAG_PROPORTIONAL;
    command.sourceType = DeviceControlCommand::SOURCE_CONSTANT;
    command.constant = percent;
    command.interval = interval;
    command.size = size;
    return command;
}

// The first send waits a full interval, so steps 1 and 2 are silent. The value is held at 40 units
// to the percent: -50 becomes -2000, which one byte sends as percent and two bytes send whole.
TEST(DeviceControlCommand, ConstantIsDueAtEveryRepeatMoment)
{
    DeviceControlCommand command = constantCommand(-50, 3, 1);
    std::string dueSteps;
    for (int step = 1; step <= 9; ++step) {
        command.updateCommandValue();
        if (command.due) {
            dueSteps += std::to_string(step) + " ";
            command.due = 0;
        }
    }
    EXPECT_EQ(dueSteps, "3 6 9 ");
    EXPECT_EQ(command.currentValue, -2000);
    EXPECT_EQ(command.getCommandValue(1), -50);
    EXPECT_EQ(command.getCommandValue(2), -2000);
    EXPECT_FALSE(command.isNeededResponse());
}

// Interval 0 never gives a repeat moment, yet the value is still followed: 100 * 40 = 4000.
TEST(DeviceControlCommand, ProportionalWithoutIntervalIsNeverSent)
{
    DeviceControlCommand command = constantCommand(100, 0, 2);
    for (int step = 0; step < 50; ++step)
        command.updateCommandValue();
    EXPECT_EQ(command.due, 0);
    EXPECT_EQ(command.repeatCount, 0);
    EXPECT_EQ(command.currentValue, 4000);
}

TEST(DeviceControlCommand, IdleCommandsClearTheirValue)
{
    DeviceControlCommand command = constantCommand(100, 1, 1);
    command.updateCommandValue();
    EXPECT_EQ(command.currentValue, 4000);
    command.confirmRequest = 1;
    // Without the proportional flag the constant is idle: the update drops both the old 4000 and
    // the pending confirmation request.
    command.flags = Command::FLAG_ENABLE_SWITCH;
    command.due = 0;
    EXPECT_FALSE(command.updateCommandValue()) << "a constant needs the proportional flag";
    EXPECT_EQ(command.currentValue, 0);
    EXPECT_EQ(command.confirmRequest, 0);
    EXPECT_EQ(command.due, 0);

    DeviceControlCommand disabled = constantCommand(100, 1, 1);
    disabled.flags = Command::FLAG_PROPORTIONAL;
    disabled.updateCommandValue();
    EXPECT_EQ(disabled.currentValue, 0);
    EXPECT_EQ(disabled.due, 0);
}

// The percentage is value / 40 cut towards zero, then limited to 125 either way: 5039 stays just
// under 126 and gives 125, 5040 gives 126 and is limited, -79 gives -1. Size 0 counts as one byte.
TEST(DeviceControlCommand, PercentOfOneByteCommands)
{
    struct Case
    {
        int16_t current;
        int expected;
    };
    const Case cases[] = {{4000, 100}, {5039, 125}, {5040, 125}, {-5040, -125}, {-5039, -125}, {79, 1}, {-79, -1}};
    DeviceControlCommand command = constantCommand(0, 1, 1);
    for (const Case& c : cases) {
        command.currentValue = c.current;
        EXPECT_EQ(command.getCommandValue(1), c.expected) << c.current;
        EXPECT_EQ(command.getCommandValue(0), c.expected) << c.current;
        EXPECT_EQ(command.getCommandValue(4), c.current);
    }
    DeviceControlCommand switchCommand;
    switchCommand.flags = Command::FLAG_ENABLE_SWITCH;
    switchCommand.currentValue = 300;
    EXPECT_EQ(switchCommand.getCommandValue(1), 300) << "a switch command sends its value as it is";
    EXPECT_TRUE(switchCommand.isNeededResponse());
}

// The old 5 must not survive, and the command still falls due at its interval of 1, so a zero is
// sent.
TEST(DeviceControlCommand, ChannelWithoutServoReadsZero)
{
    DeviceControlCommand command = constantCommand(0, 1, 2);
    command.sourceType = DeviceControlCommand::SOURCE_CHANNEL;
    command.channel = 0;
    command.currentValue = 5;
    command.updateCommandValue();
    EXPECT_EQ(command.currentValue, 0);
    EXPECT_EQ(command.due, 1);
}

// The sign has its own column before a number padded to three places, so the constants' texts have
// equal length.
TEST(DeviceControlCommand, DescriptionsOfTheSources)
{
    char buffer[16];
    DeviceControlCommand command;
    command.sourceType = DeviceControlCommand::SOURCE_CHANNEL;
    command.channel = 5;
    command.getDescription(buffer);
    EXPECT_STREQ(buffer, "Ch  5");
    command.sourceType = DeviceControlCommand::SOURCE_CONSTANT;
    command.constant = 50;
    command.getDescription(buffer);
    EXPECT_STREQ(buffer, "X:  50%");
    command.constant = -50;
    command.getDescription(buffer);
    EXPECT_STREQ(buffer, "X:- 50%");
    command.constant = -125;
    command.getDescription(buffer);
    EXPECT_STREQ(buffer, "X:-125%");
    command.sourceType = 7;
    command.getDescription(buffer);
    EXPECT_STREQ(buffer, "?");
}

// As signed numbers 0x80000000 and 0xFFFF would be negative and sort first. The address decides
// only between equal device ids.
TEST(DeviceControlCommand, OrderIsDeviceThenAddressUnsigned)
{
    DeviceControlCommand a;
    DeviceControlCommand b;
    a.deviceId = 0x80000000u;
    b.deviceId = 1;
    EXPECT_TRUE(a > b);
    b.deviceId = a.deviceId;
    a.addr = 10;
    b.addr = 0xFFFF;
    EXPECT_TRUE(b > a);
    b.addr = 10;
    EXPECT_TRUE(a == b);
}

// wasOn starts at 1 so that a switch already on does not count as just turned on.
TEST(DeviceControlCommand, FreshFromADescriptionCommand)
{
    Command description;
    description.deviceId = 9;
    description.flags = Command::FLAG_ENABLE_SWITCH | Command::FLAG_PROPORTIONAL;
    description.text.assign("Gain");
    DeviceControlCommand command(description);
    EXPECT_EQ(command.deviceId, 9u);
    EXPECT_STREQ(command.text.c_str(), "Gain");
    EXPECT_TRUE(command.control.isProportionalAllowed());
    EXPECT_FALSE(command.control.isAssigned());
    EXPECT_EQ(command.wasOn, 1);
    EXPECT_EQ(command.sourceType, DeviceControlCommand::SOURCE_CONTROL);
    EXPECT_FALSE(DeviceControlCommand(Command()).control.isProportionalAllowed());
}

// A switch command on Sa (a two-position switch), driven through the control table.
class SwitchCommand : public ::testing::Test
{
protected:
    // The control table outlives the test, so the old type is kept for TearDown. The value 0x12345
    // is wider than the two bytes of size, so early cutting would show.
    void SetUp() override
    {
        oldType = control().type;
        config.control.setControlType(8, CONTROL_SWITCH2);
        flip(false);
        command.flags = Command::FLAG_ENABLE_SWITCH;
        command.value = 0x12345;
        command.size = 2;
        command.control.setSwitchFunc(8, 9, 4000);
    }
    void TearDown() override
    {
        flip(false);
        config.control.setControlType(8, ControlType(oldType));
    }

    static ControlItem& control() { return *config.control.getItem(8); }
    static void flip(bool on) { control().setValue(on ? 4000 : -4000, false); }

    // Runs one step; the step's due flag, taken as the model runtime would.
    bool step(bool on)
    {
        flip(on);
        command.updateCommandValue();
        const bool due = command.due;
        command.due = 0;
        return due;
    }

    int32_t oldType = 0;
    DeviceControlCommand command;
};

TEST_F(SwitchCommand, AlreadyOnAtLoadDoesNotFire)
{
    EXPECT_FALSE(step(true));
    EXPECT_FALSE(step(true));
    EXPECT_FALSE(step(false));
    EXPECT_TRUE(step(true)) << "turned off and on again";
}

// The on edge sends and sets latched; the next step sends again and clears it, after which a
// switch held on stays silent.
TEST_F(SwitchCommand, WithoutIntervalSentWhenTurnedOnAndOnceMore)
{
    command.wasOn = 0;
    flip(true);
    EXPECT_TRUE(command.updateCommandValue()) << "the step that turns it on";
    EXPECT_EQ(command.due, 1);
    EXPECT_EQ(command.latched, 1);
    EXPECT_EQ(command.currentValue, 0x12345) << "the whole value, from the first send";
    command.due = 0;
    EXPECT_TRUE(step(true)) << "once more in the next step";
    EXPECT_EQ(command.latched, 0);
    EXPECT_FALSE(step(true));
    EXPECT_FALSE(step(false));
    EXPECT_EQ(command.getCommandValue(4), 0x12345);
}

// Step 1 is the edge, steps 2 and 4 are repeats, and step 6 turns off on a repeat moment, which
// still sends once. Step 8 would be the next repeat but stays silent.
TEST_F(SwitchCommand, WithIntervalRepeatsWhileOnAndOnceWhenTurnedOffOnARepeat)
{
    command.wasOn = 0;
    command.interval = 2;
    std::string due;
    const bool positions[] = {true, true, true, true, true, false, false, false};
    for (int i = 0; i < 8; ++i)
        due += step(positions[i]) ? "1" : "0";
    EXPECT_EQ(due, "11010100");
    EXPECT_EQ(command.latched, 0);
}

// The edge sets confirmRequest in place of due and latched. Clearing the request while the switch
// stays on does not bring it back.
TEST_F(SwitchCommand, ConfirmAsksInsteadOfSending)
{
    command.wasOn = 0;
    command.flags |= Command::FLAG_CONFIRM;
    EXPECT_FALSE(step(true));
    EXPECT_EQ(command.confirmRequest, 1);
    EXPECT_EQ(command.latched, 0);
    command.confirmRequest = 0;
    EXPECT_FALSE(step(true)) << "the switch must be turned off and on to ask again";
    EXPECT_EQ(command.confirmRequest, 0);
    EXPECT_FALSE(step(false));
    step(true);
    EXPECT_EQ(command.confirmRequest, 1);
}

// Only repeat moments count here, steps 3 and 6 with interval 3. The value is the control's
// position, 4000, not command.value.
TEST_F(SwitchCommand, ProportionalControlIsSentAtRepeatMoments)
{
    command.flags |= Command::FLAG_PROPORTIONAL;
    command.interval = 3;
    command.size = 1;
    flip(true);
    std::string due;
    for (int i = 0; i < 6; ++i)
        due += step(true) ? "1" : "0";
    EXPECT_EQ(due, "001001");
    EXPECT_EQ(command.currentValue, 4000);
    EXPECT_EQ(command.getCommandValue(1), 100);
    EXPECT_EQ(command.getRawValue(), 4000);
}

} // namespace
