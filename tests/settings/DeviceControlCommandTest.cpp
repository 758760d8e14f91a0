/*
 * Checks when a device command falls due, which value it carries and how it is described, ordered
 * and created. Most tests set the fields directly, call updateCommandValue once per step and then
 * look at currentValue, due and repeatCount. The value is kept on the scale where 4000 is 100
 * percent, and getCommandValue turns it into what is sent, depending on the size and the
 * proportional flag.
 */
#include "model/DeviceControlCommand.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sets both flags, since a constant source is worked out only when the command is enabled and
// proportional.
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

TEST(DeviceControlCommand, ConstantIsDueAtEveryRepeatMoment)
{
    DeviceControlCommand command = constantCommand(-50, 3, 1);
    std::string dueSteps;
    for (int step = 1; step <= 9; ++step) {
        // Counts one step. With an interval of 3 the command falls due at steps 3, 6 and 9, not at
        // the first step.
        command.updateCommandValue();
        if (command.due) {
            dueSteps += std::to_string(step) + " ";
            // The test takes the sender's part by clearing due; otherwise the flag would still be
            // set at the next step and the list would show steps that are no repeat moment.
            command.due = 0;
        }
    }
    EXPECT_EQ(dueSteps, "3 6 9 ");
    // One percent is 40 units, so -50 gives -2000. Asked for one byte, the command returns the
    // percentage again; for two bytes it returns the full value.
    EXPECT_EQ(command.currentValue, -2000);
    EXPECT_EQ(command.getCommandValue(1), -50);
    EXPECT_EQ(command.getCommandValue(2), -2000);
    EXPECT_FALSE(command.isNeededResponse());
}

// An interval of 0 means no repeat: the command does not fall due and the counter stays at 0, yet
// the value is still worked out.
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
    command.flags = Command::FLAG_ENABLE_SWITCH;
    // The update above made the command due, so it is cleared by hand to show that the idle update
    // does not set it again.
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

TEST(DeviceControlCommand, PercentOfOneByteCommands)
{
    struct Case
    {
        int16_t current;
        int expected;
    };
    // The value is divided by 40, cut toward zero and limited to 125 either way: 5039 gives 125 by
    // cutting, 5040 would give 126 and is limited, and 79 gives 1.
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

TEST(DeviceControlCommand, ChannelWithoutServoReadsZero)
{
    DeviceControlCommand command = constantCommand(0, 1, 2);
    command.sourceType = DeviceControlCommand::SOURCE_CHANNEL;
    command.channel = 0;
    // The old value 5 must be replaced by 0 and not kept when the channel has no servo. The
    // command still falls due.
    command.currentValue = 5;
    command.updateCommandValue();
    EXPECT_EQ(command.currentValue, 0);
    EXPECT_EQ(command.due, 1);
}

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
    // The sign comes before the padding, so the number keeps a width of three digits and the text
    // its length.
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

TEST(DeviceControlCommand, OrderIsDeviceThenAddressUnsigned)
{
    DeviceControlCommand a;
    DeviceControlCommand b;
    // As a signed number 0x80000000 would be negative and sort below 1. The address decides only
    // once the device ids are equal, and 0xFFFF has to rank above 10 in the same way.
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

TEST(DeviceControlCommand, FreshFromADescriptionCommand)
{
    Command description;
    description.deviceId = 9;
    description.flags = Command::FLAG_ENABLE_SWITCH | Command::FLAG_PROPORTIONAL;
    description.text.assign("Gain");
    // Id and text are taken over, and the proportional flag of the description decides whether a
    // proportional control may be assigned. No control is assigned yet, and wasOn starts at 1.
    DeviceControlCommand command(description);
    EXPECT_EQ(command.deviceId, 9u);
    EXPECT_STREQ(command.text.c_str(), "Gain");
    EXPECT_TRUE(command.control.isProportionalAllowed());
    EXPECT_FALSE(command.control.isAssigned());
    EXPECT_EQ(command.wasOn, 1);
    EXPECT_EQ(command.sourceType, DeviceControlCommand::SOURCE_CONTROL);
    EXPECT_FALSE(DeviceControlCommand(Command()).control.isProportionalAllowed());
}

} // namespace
