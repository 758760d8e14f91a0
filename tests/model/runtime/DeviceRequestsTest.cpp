/*
 * Checks how updateDeviceRequests packs the model's device commands into write requests, and how
 * the command list is kept. A test appends commands, picks the starting point through
 * deviceRequestState, runs step and decodes the global device queue with queued. The pass begins
 * at the index after deviceRequestState and wraps, so this value decides the order of the bytes
 * expected. Requests stay in the queue between steps, so the counts add up until deviceSettings is
 * reset.
 */
#include "devices/DeviceStruct.h"
#include "tests/model/ModelTestSupport.h"

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t DEVICE_A = 0xA1A2A3A4;
constexpr uint32_t DEVICE_B = 0x0000B001;

// One write request as it stands in the device queue.
struct Queued
{
    uint32_t id;
    uint8_t writeFlags;
    uint8_t tries;
    Bytes data;
};

// Works on the global configuration and the global device queue, so SetUp empties the queue and
// turns control 8 into a switch that is off, and TearDown undoes both before the base class cleans
// up.
class DeviceRequests : public ActiveModelTest
{
protected:
    void SetUp() override
    {
        ActiveModelTest::SetUp();
        deviceSettings.reset(true);
        // Must be read before setControlType replaces it, as TearDown restores the control from
        // this copy.
        oldType = switchControl().type;
        config.control.setControlType(8, CONTROL_SWITCH2);
        switchControl().setValue(-4000, false);
    }
    void TearDown() override
    {
        deviceSettings.reset(true);
        switchControl().setValue(-4000, false);
        config.control.setControlType(8, ControlType(oldType));
        ActiveModelTest::TearDown();
    }

    // The item belongs to the global config, so a value set through this reference is what the
    // next step sees.
    static ControlItem& switchControl() { return *config.control.getItem(8); }

    // A constant that is due at every step; size 1 sends percent, larger sizes the value × 40.
    static DeviceControlCommand constant(uint32_t device, uint16_t addr, uint8_t size, int8_t percent)
    {
        DeviceControlCommand c;
        c.deviceId = device;
        c.addr = addr;
        // The id is the low byte of the address, so commands of one test stay distinct as long as
        // these bytes differ.
        c.id = static_cast<uint8_t>(addr);
        c.size = size;
        c.flags = Command::FLAG_ENABLE_SWITCH | Command::FLAG_PROPORTIONAL;
        // With interval 1 the command is due again at each visit, so a second step sends it once
        // more.
        c.interval = 1;
        c.sourceType = DeviceControlCommand::SOURCE_CONSTANT;
        c.constant = percent;
        return c;
    }

    // A command on switch Sa that sends its value when the switch turns on.
    static DeviceControlCommand switchCommand(uint32_t device, uint16_t addr, uint8_t size, int32_t value)
    {
        DeviceControlCommand c;
        c.deviceId = device;
        c.addr = addr;
        c.id = static_cast<uint8_t>(addr);
        c.size = size;
        c.flags = Command::FLAG_ENABLE_SWITCH;
        c.value = value;
        c.control.setSwitchFunc(8, 9, 4000);
        // Starting as off makes a switch that is already on at the first step count as just turned
        // on, which the confirmation test needs.
        c.wasOn = 0;
        return c;
    }

    // Appends without sorting, unlike addDeviceCommand, so list indexes follow the order of the
    // calls. A failed ASSERT leaves only this helper, not the calling test.
    void add(const DeviceControlCommand& c) { ASSERT_EQ(model().deviceCommands.append(c), 0); }

    void step()
    {
        Model::startEditing();
        model().updateDeviceRequests();
        model().finishEditing(false);
    }

    // The pending requests in the order they were queued.
    static std::vector<Queued> queued()
    {
        std::vector<Queued> out;
        for (int k = 1; k < cDEVICE_REQUESTS; ++k) {
            const DeviceRequest& slot = deviceSettings.requests[(deviceSettings.requestIndex + k) % cDEVICE_REQUESTS];
            if (slot.isFree() || slot.packet[1] != CMD_WRI)
                continue;
            Queued q;
            // The id is stored low byte first. The top byte is widened before its shift because
            // 0xA1 << 24 does not fit a signed int.
            q.id = slot.packet[3] | slot.packet[4] << 8 | slot.packet[5] << 16 | static_cast<uint32_t>(slot.packet[6]) << 24;
            q.writeFlags = slot.packet[7];
            q.tries = slot.maxTries;
            // The header takes 8 bytes. The rest is a run of groups, each a two-byte address with
            // the low byte first, a length and that many data bytes.
            q.data.assign(slot.packet + 8, slot.packet + slot.length);
            out.push_back(q);
        }
        return out;
    }

    int32_t oldType = 0;
};

TEST_F(DeviceRequests, ConsecutiveAddressesShareAGroupAndThePassStartsAfterTheLastServed)
{
    add(constant(DEVICE_A, 5, 1, 10));
    add(constant(DEVICE_A, 10, 2, 20));
    add(constant(DEVICE_A, 12, 1, 30));
    // Starting after index 0, the pass visits 1, 2, 0. Address 10 with 2 bytes ends where 12
    // begins, so both share one group of length 3; address 5 follows in its own group. The value
    // 20 × 40 = 800 is 0x0320, sent as 0x20, 0x03.
    model().deviceRequestState = 0;
    step();
    const std::vector<Queued> q = queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].id, DEVICE_A);
    EXPECT_EQ(q[0].data, (Bytes{0x0A, 0x00, 0x03, 0x20, 0x03, 30, 0x05, 0x00, 0x01, 10}));
    EXPECT_EQ(q[0].tries, 1) << "proportional commands need no answer";
    EXPECT_EQ(q[0].writeFlags, 0);
    EXPECT_EQ(model().deviceRequestState, 0);
    for (const DeviceControlCommand& c : model().deviceCommands)
        EXPECT_EQ(c.due, 0);
}

TEST_F(DeviceRequests, AFullRequestIsSentAndTheCommandGoesIntoTheNext)
{
    add(constant(DEVICE_A, 0, 4, 1));
    add(constant(DEVICE_A, 10, 4, 2));
    add(constant(DEVICE_A, 20, 4, 3));
    add(constant(DEVICE_A, 30, 1, 4));
    // Index 3 is the last of four, so the pass wraps to index 0. Three groups of 3 + 4 bytes make
    // 21 data bytes; the fourth command would need 4 more and opens the second request.
    model().deviceRequestState = 3;
    step();
    const std::vector<Queued> q = queued();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].data, (Bytes{0, 0, 4, 40, 0, 0, 0, 10, 0, 4, 80, 0, 0, 0, 20, 0, 4, 120, 0, 0, 0}));
    EXPECT_EQ(q[1].data, (Bytes{30, 0, 1, 4}));
    EXPECT_EQ(model().deviceRequestState, 0);
}

// Only the request being filled can take a command: the third one does not go back to the first
// request for DEVICE_A, although its address 6 would continue the group at 5.
TEST_F(DeviceRequests, AnotherDeviceOpensANewRequest)
{
    add(constant(DEVICE_A, 5, 1, 1));
    add(constant(DEVICE_B, 6, 1, 2));
    add(constant(DEVICE_A, 6, 1, 3));
    model().deviceRequestState = 2;
    step();
    const std::vector<Queued> q = queued();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].id, DEVICE_A);
    EXPECT_EQ(q[0].data, (Bytes{5, 0, 1, 1}));
    EXPECT_EQ(q[1].id, DEVICE_B);
    EXPECT_EQ(q[1].data, (Bytes{6, 0, 1, 2}));
    EXPECT_EQ(q[2].id, DEVICE_A);
    EXPECT_EQ(q[2].data, (Bytes{6, 0, 1, 3}));
}

TEST_F(DeviceRequests, AGapInTheAddressesOpensANewGroup)
{
    add(constant(DEVICE_A, 5, 1, 1));
    add(constant(DEVICE_A, 7, 1, 2));
    model().deviceRequestState = 1;
    step();
    const std::vector<Queued> q = queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].data, (Bytes{5, 0, 1, 1, 7, 0, 1, 2}));
}

TEST_F(DeviceRequests, AFullQueueEndsThePass)
{
    // Nine requests without data fill the queue, so the next request is refused.
    for (uint32_t id = 1; id <= 9; ++id)
        ASSERT_TRUE(deviceSettings.addWriteBufferCommand(nullptr, 0, id, 1, 0, true));
    add(constant(DEVICE_A, 5, 1, 1));
    add(constant(DEVICE_B, 6, 1, 2));
    DeviceControlCommand third = constant(DEVICE_A, 7, 1, 3);
    // Due only at its third visit, so its repeatCount tells whether the pass reached it, and it
    // stays out of the second step's requests.
    third.interval = 3;
    add(third);
    model().deviceRequestState = 2;
    // Command 0 goes into the buffer and loses its due mark. Command 1 is for another device, so
    // the buffer has to be sent first; the refusal ends the pass there and leaves
    // deviceRequestState unchanged.
    step();
    EXPECT_EQ(model().deviceRequestState, 2);
    EXPECT_EQ(model().deviceCommands[0].due, 0) << "it entered the refused buffer";
    EXPECT_EQ(model().deviceCommands[1].due, 1) << "not yet in a buffer: it waits for the next step";
    EXPECT_EQ(model().deviceCommands[2].repeatCount, 0) << "never visited";

    deviceSettings.reset(false);
    step();
    const std::vector<Queued> q = queued();
    ASSERT_EQ(q.size(), 2u) << "the third is not due yet";
    EXPECT_EQ(q[0].data, (Bytes{5, 0, 1, 1}));
    EXPECT_EQ(q[1].data, (Bytes{6, 0, 1, 2}));
}

TEST_F(DeviceRequests, SwitchCommandsNeedAnAnswerAndCarryTheirWholeValue)
{
    add(switchCommand(DEVICE_A, 0x0100, 4, 100000));
    add(switchCommand(DEVICE_A, 0x0104, 3, 0x123456));
    // The value is wider than its size: 0x12345 in 2 bytes keeps only 0x2345, sent as 0x45, 0x23.
    add(switchCommand(DEVICE_A, 0x0107, 2, 0x12345));
    add(switchCommand(DEVICE_A, 0x0109, 1, -2));
    model().deviceRequestState = 3;
    step();
    EXPECT_TRUE(queued().empty()) << "the switch is off";

    // Turned on, a command without a repeat interval is sent in this step and the next.
    switchControl().setValue(4000, false);
    step();
    step();
    const std::vector<Queued> q = queued();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[1].tries, 15);
    EXPECT_EQ(q[1].writeFlags, 1);
    // The pass after a sent request starts at index 1: the command at index 0 comes last.
    EXPECT_EQ(q[1].data, (Bytes{0x04, 0x01, 6, 0x56, 0x34, 0x12, 0x45, 0x23, 0xFE, 0x00, 0x01, 4, 0xA0, 0x86, 0x01, 0x00}));
    step();
    EXPECT_EQ(queued().size(), 2u) << "nothing more while the switch stays on";
}

TEST_F(DeviceRequests, AnAcceptedConfirmationIsSentInItsStepAndTheNext)
{
    DeviceControlCommand c = switchCommand(DEVICE_A, 0x0100, 2, 0x0321);
    c.flags |= Command::FLAG_CONFIRM;
    add(c);
    switchControl().setValue(4000, false);
    step();
    EXPECT_TRUE(queued().empty()) << "asked first";
    ASSERT_EQ(model().deviceCommands[0].confirmRequest, 1);

    // The answer yes, as the form manager gives it before the step.
    model().deviceCommands[0].confirmRequest = 0;
    model().deviceCommands[0].due = 1;
    model().deviceCommands[0].latched = 1;
    step();
    EXPECT_EQ(queued().size(), 1u);
    step();
    EXPECT_EQ(queued().size(), 2u);
    step();
    EXPECT_EQ(queued().size(), 2u);
    for (const Queued& q : queued())
        EXPECT_EQ(q.data, (Bytes{0x00, 0x01, 2, 0x21, 0x03}));
}

TEST_F(DeviceRequests, EveryCommandIsVisitedOncePerStepAfterDeletions)
{
    for (uint16_t addr = 0; addr < 5; ++addr) {
        DeviceControlCommand c = constant(DEVICE_A, addr, 1, static_cast<int8_t>(addr));
        // Far above the two steps run here, so nothing is sent and repeatCount simply counts the
        // visits.
        c.interval = 100;
        add(c);
    }
    // After the deletions this index lies beyond the three commands left. The pass must still wrap
    // into the list and visit each one once.
    model().deviceRequestState = 4;
    EXPECT_EQ(model().deleteDeviceCommand(1), 0);
    // Index 1 again removes the next command, as the later ones have moved down: addresses 0, 3
    // and 4 remain.
    EXPECT_EQ(model().deleteDeviceCommand(1), 0);
    ASSERT_EQ(model().deviceCommands.count(), 3u);
    step();
    for (const DeviceControlCommand& c : model().deviceCommands)
        EXPECT_EQ(c.repeatCount, 1) << "command at " << c.addr;

    model().deviceRequestState = 1;
    step();
    for (const DeviceControlCommand& c : model().deviceCommands)
        EXPECT_EQ(c.repeatCount, 2) << "command at " << c.addr;
    EXPECT_TRUE(queued().empty());
}

TEST_F(DeviceRequests, ListOperations)
{
    EXPECT_EQ(model().getDeviceCommand(0), nullptr);
    Command description;
    description.deviceId = DEVICE_B;
    description.addr = 40;
    description.id = 7;
    description.size = 2;
    description.flags = Command::FLAG_PROPORTIONAL;
    // A value that no call returns, so the check on index shows that it was written.
    int index = -2;
    EXPECT_EQ(model().addDeviceCommand(&description, &index), 0);
    EXPECT_EQ(index, 0);

    Command lower = description;
    lower.addr = 10;
    lower.id = 8;
    EXPECT_EQ(model().addDeviceCommand(&lower, &index), 0);
    EXPECT_EQ(index, 0) << "sorted by address";
    Command otherDevice = description;
    // As a signed number this id would be negative and sort first; compared unsigned it comes
    // after DEVICE_B.
    otherDevice.deviceId = 0x80000000u;
    otherDevice.id = 9;
    EXPECT_EQ(model().addDeviceCommand(&otherDevice, &index), 0);
    EXPECT_EQ(index, 2) << "ids compare unsigned";
    // The same description again adds nothing: index reports the existing entry, which the lower
    // address has moved from 0 to 1.
    EXPECT_EQ(model().addDeviceCommand(&description, &index), 0);
    EXPECT_EQ(index, 1) << "already listed";
    EXPECT_EQ(model().deviceCommands.count(), 3u);

    DeviceControlCommand* made = model().getDeviceCommand(1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->addr, 40);
    EXPECT_EQ(made->sourceType, DeviceControlCommand::SOURCE_CONTROL);
    EXPECT_TRUE(made->control.isProportionalAllowed());
    EXPECT_FALSE(made->control.isAssigned());
    // A command made from a description starts as already on, unlike those of switchCommand.
    EXPECT_EQ(made->wasOn, 1);
    EXPECT_EQ(model().getDeviceCommandByCommandId(description), made);
    Command moved = description;
    moved.addr = 41;
    EXPECT_EQ(model().getDeviceCommandByCommandId(moved), nullptr) << "the address must match too";

    EXPECT_EQ(model().getDeviceCommand(-1), nullptr);
    EXPECT_EQ(model().getDeviceCommand(3), nullptr);
    EXPECT_EQ(model().deleteDeviceCommand(3), 4);
    EXPECT_EQ(model().deleteDeviceCommand(-1), 4);
    EXPECT_EQ(model().deleteDeviceCommand(0), 0);
    ASSERT_EQ(model().deviceCommands.count(), 2u);
    EXPECT_EQ(model().getDeviceCommand(0)->addr, 40) << "later commands move down";
    EXPECT_EQ(model().getDeviceCommand(1)->deviceId, 0x80000000u);
}

TEST_F(DeviceRequests, AFullListRefusesAnotherCommand)
{
    for (int i = 0; i < cMAX_DEVICE_COMMANDS; ++i)
        add(constant(DEVICE_A, static_cast<uint16_t>(i), 1, 0));
    Command description;
    // No entry belongs to this device, so the call cannot end by finding the command already
    // listed.
    description.deviceId = DEVICE_B;
    description.id = 1;
    int index = 0;
    EXPECT_EQ(model().addDeviceCommand(&description, &index), 1);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(model().deviceCommands.count(), static_cast<unsigned int>(cMAX_DEVICE_COMMANDS));
}

} // namespace
