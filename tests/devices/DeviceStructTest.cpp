/*
 * Drives the request queue and the device table directly, without a radio link. Requests are built
 * into numbered packets in ten slots, replies passed to receivePacket are matched to them by the
 * sequence number in byte 0, and description replies fill the device table. A packet starts with
 * sequence number, command letter and the length of the rest, so its total size is that length
 * plus 3. The last test covers the value widths of a single parameter.
 */
#include "devices/DeviceStruct.h"
#include "model/OXNParam.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Every test gets a new fixture object and with it an empty queue whose requestIndex and
// packetIndex start at 0. The first request therefore lands in slot 1.
class DeviceQueue : public ::testing::Test
{
protected:
    std::unique_ptr<DeviceStruct> devices = std::make_unique<DeviceStruct>();

    int pendingCount() const
    {
        int n = 0;
        for (const DeviceRequest& slot : devices->requests)
            n += slot.state == DeviceRequest::PENDING ? 1 : 0;
        return n;
    }
    // Queues a small write with 15 tries and flags 1. It is forced by default, so tests can fill
    // the queue using a single device id.
    bool write(unsigned id, bool force = true)
    {
        const unsigned char payload[3] = {10, 0, 1};
        return devices->addWriteBufferCommand(payload, 3, id, 15, 1, force);
    }
};

// The length byte 9 counts 4 id bytes, 1 flags byte and 4 payload bytes, and the id goes out
// lowest byte first. The packet takes the current sequence number, 41, and the counter moves on to
// 42.
TEST_F(DeviceQueue, WritePacketLayout)
{
    const unsigned char payload[4] = {0x0A, 0x00, 0x01, 0x7F};
    devices->packetIndex = 41;
    ASSERT_TRUE(devices->addWriteBufferCommand(payload, 4, 0x12345678u, 15, 1, false));
    const DeviceRequest& slot = devices->requests[1];
    const std::vector<unsigned char> expected = {41, 'T', 9, 0x78, 0x56, 0x34, 0x12, 1, 0x0A, 0x00, 0x01, 0x7F};
    ASSERT_EQ(slot.length, expected.size());
    EXPECT_EQ(std::vector<unsigned char>(slot.packet, slot.packet + slot.length), expected);
    EXPECT_EQ(slot.state, DeviceRequest::PENDING);
    EXPECT_EQ(slot.tries, 0);
    EXPECT_EQ(slot.maxTries, 15);
    EXPECT_EQ(slot.code, 0u);
    EXPECT_EQ(devices->packetIndex, 42);
}

// The largest write is 3 + 4 + 1 + 22 = 30 bytes. The counter ends at 1 because only the accepted
// request took a number.
TEST_F(DeviceQueue, PayloadAbove22BytesIsRefused)
{
    unsigned char payload[23] = {};
    EXPECT_FALSE(devices->addWriteBufferCommand(payload, 23, 5, 1, 0, true));
    EXPECT_TRUE(devices->addWriteBufferCommand(payload, 22, 5, 1, 0, true));
    EXPECT_EQ(devices->requests[1].length, 30);
    EXPECT_EQ(devices->packetIndex, 1) << "a refused request takes no sequence number";
}

// One of the ten slots stays reserved, so nine requests fill the queue. The free slot is the one
// at requestIndex, wherever that points.
TEST_F(DeviceQueue, AtMostNinePendingAndNeverTheSlotServedLast)
{
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(write(100)) << i;
    EXPECT_FALSE(write(100));
    EXPECT_EQ(pendingCount(), 9);
    EXPECT_TRUE(devices->requests[0].isFree()) << "the slot at requestIndex is never given out";
    // Slots 1 to 9 carry the sequence numbers 0 to 8, which shows that they were filled in order.
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(devices->requests[i].packet[0], i - 1);

    // With requestIndex elsewhere the search starts after it and wraps.
    devices->reset(false);
    // From 7 the search gives slot 8, then 9, then wraps to 0. Six more requests take 1 to 6, and
    // slot 7 is the one left.
    devices->requestIndex = 7;
    ASSERT_TRUE(write(1));
    EXPECT_EQ(devices->requests[8].state, DeviceRequest::PENDING);
    ASSERT_TRUE(write(2));
    ASSERT_TRUE(write(3));
    EXPECT_EQ(devices->requests[0].state, DeviceRequest::PENDING);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(write(4));
    EXPECT_FALSE(write(5));
    EXPECT_TRUE(devices->requests[7].isFree());
}

// Without force a second request for the same device is refused while one is waiting. The two ids
// differ only in the last hex digit, so the whole id must be compared.
TEST_F(DeviceQueue, OneRequestPerDeviceUnlessForced)
{
    EXPECT_TRUE(write(0xAABBCCDDu, false));
    EXPECT_TRUE(devices->isDeviceInBuffer(0xAABBCCDDu));
    EXPECT_FALSE(devices->isDeviceInBuffer(0xAABBCCDEu));
    EXPECT_FALSE(write(0xAABBCCDDu, false));
    EXPECT_TRUE(write(0xAABBCCDEu, false));
    EXPECT_TRUE(write(0xAABBCCDDu, true));
    // Four writes were tried and one was refused.
    EXPECT_EQ(pendingCount(), 3);
}

// A slot can be taken again once its length is 0, and a reset with false frees them all at once.
// The sequence counter runs on through the reset, so new requests do not repeat recent numbers.
TEST_F(DeviceQueue, FreedSlotsAreReusedAndResetEmptiesTheQueue)
{
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(write(100));
    devices->requests[4].length = 0;
    EXPECT_TRUE(write(100)) << "a slot without length counts as free";
    EXPECT_FALSE(write(100));
    const uint8_t next = devices->packetIndex;
    devices->reset(false);
    EXPECT_EQ(pendingCount(), 0);
    EXPECT_EQ(devices->packetIndex, next) << "reset keeps the sequence counter";
    for (const DeviceRequest& slot : devices->requests) {
        EXPECT_EQ(slot.maxTries, 15);
        EXPECT_EQ(slot.length, 0);
    }
    EXPECT_EQ(devices->detectionEnabled, 1);
    EXPECT_TRUE(write(100));
}

// Covers the requests that are not writes: a ready-made packet, a read and a general command with
// a code of its own.
TEST_F(DeviceQueue, GeneralCommandsAndOnlyOneBroadcastReset)
{
    const unsigned char res[3] = {0, '@', 0};
    EXPECT_TRUE(devices->addBuffer(res, 3, 2));
    EXPECT_FALSE(devices->addBuffer(res, 3, 2)) << "one RES at a time";
    EXPECT_FALSE(devices->addBuffer(res, 1, 2));
    const unsigned char payload[2] = {0x10, 0x00};
    ASSERT_TRUE(devices->addReadBufferCommand(payload, 2, 0x01020304u, 15));
    const DeviceRequest& read = devices->requests[2];
    // A read has no flags byte, so its length is 4 + 2 = 6. Its sequence number is still 0, so the
    // ready-made packet before it took none from the counter.
    const std::vector<unsigned char> expected = {0, 'W', 6, 4, 3, 2, 1, 0x10, 0x00};
    EXPECT_EQ(std::vector<unsigned char>(read.packet, read.packet + read.length), expected);
    ASSERT_TRUE(devices->addGeneralBufferCommand('a', payload, 2, 0, 35, 77));
    const DeviceRequest& list = devices->requests[3];
    // With device id 0 no id bytes are written: 3 header bytes and 2 payload bytes.
    EXPECT_EQ(list.length, 5);
    EXPECT_EQ(list.packet[2], 2);
    EXPECT_EQ(list.code, 77u);
    unsigned char big[24] = {};
    EXPECT_FALSE(devices->addGeneralBufferCommand('a', big, 24, 0, 1, 0));
    // Frees the general command with code 77 but leaves the read waiting.
    devices->resetWithCode();
    EXPECT_TRUE(devices->requests[3].isFree());
    EXPECT_EQ(devices->requests[2].state, DeviceRequest::PENDING);
}

// Telemetry arrives without a request and is held until it is fetched once; a second fetch finds
// nothing.
TEST_F(DeviceQueue, ServoTelemetryIsBufferedUntilCollected)
{
    const unsigned char packet[9] = {0, 'j', 6, 1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(devices->receivePacket(packet, 9));
    unsigned char data[64] = {};
    unsigned char length = 0;
    // Starts at 9 so that the 0 checked below must have been written by the call.
    unsigned char spare = 9;
    ASSERT_TRUE(devices->getOXNTelemetry(data, &length, &spare));
    EXPECT_EQ(length, 6);
    EXPECT_EQ(spare, 0);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[5], 6);
    EXPECT_FALSE(devices->getOXNTelemetry(data, &length, &spare));
    // The length byte promises 6 data bytes but only 2 follow, so the packet is refused.
    const unsigned char shortPacket[5] = {0, 'j', 6, 1, 2};
    EXPECT_FALSE(devices->receivePacket(shortPacket, 5));
    EXPECT_FALSE(devices->receivePacket(packet, 1));
}

// Flags decide what happens to an answer: with 1 the slot is freed, with 2 the reply is kept in
// it. The slot is what counts, as receivePacket returns false even for a matching reply.
TEST_F(DeviceQueue, RepliesMatchTheirRequestBySequenceNumber)
{
    ASSERT_TRUE(write(0x11223344u));
    const DeviceRequest& slot = devices->requests[1];
    const unsigned char seq = slot.packet[0];
    // A write with flags 1 wants no answer kept: the matching reply frees the slot.
    const unsigned char reply[8] = {seq, 'T', 5, 0x44, 0x33, 0x22, 0x11, 0};
    EXPECT_FALSE(devices->receivePacket(reply, 8));
    EXPECT_TRUE(slot.isFree());

    const unsigned char payload[3] = {10, 0, 1};
    ASSERT_TRUE(devices->addWriteBufferCommand(payload, 3, 0x11223344u, 15, 2, true));
    // Slot 1 was freed by the first reply, so the search finds it again.
    const DeviceRequest& kept = devices->requests[1];
    const unsigned char reply2[9] = {kept.packet[0], 'T', 6, 0x44, 0x33, 0x22, 0x11, 0, 9};
    devices->receivePacket(reply2, 9);
    // The reply replaces the request in the slot, so the length is now that of the reply, 9.
    EXPECT_EQ(kept.state, DeviceRequest::REPLIED);
    EXPECT_EQ(kept.length, 9);
    EXPECT_EQ(kept.maxTries, 255);

    // A reply for another device id frees the request without keeping anything.
    ASSERT_TRUE(devices->addWriteBufferCommand(payload, 3, 0x11223344u, 15, 2, true));
    // Slot 1 still holds the kept reply, so this request goes to slot 2. The reply below carries
    // its sequence number but 0x45 instead of 0x44 in the id.
    const DeviceRequest& other = devices->requests[2];
    const unsigned char wrongId[8] = {other.packet[0], 'T', 5, 0x45, 0x33, 0x22, 0x11, 0};
    devices->receivePacket(wrongId, 8);
    EXPECT_TRUE(other.isFree());
}

// One description reply creates the device and an entry for each extension it reports, here 1 + 2
// = 3 entries.
TEST_F(DeviceQueue, DescriptionReplyEntersTheDeviceAndItsExtensions)
{
    const unsigned char res[3] = {0, '@', 0};
    ASSERT_TRUE(devices->addBuffer(res, 3, 2));
    // After the 3 header bytes come the id (0x00020001, lowest byte first), hardware 0x1234,
    // protocol 7, 2 extensions, 12 name bytes filled up with zeros, then version low, version high
    // and features: 3 + 23 = 26 bytes.
    unsigned char reply[26] = {0, '@', 23, 0x01, 0x00, 0x02, 0x00, 0x34, 0x12, 7, 2, 'S', 'e', 'n', 's', 'o', 'r',
                               0, 0, 0, 0, 0, 0, 3, 1, 5};
    devices->receivePacket(reply, 26);
    ASSERT_EQ(devices->devices.count(), 3u);
    Device* device = devices->getDeviceById(0x00020001u);
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->name, "Sensor");
    EXPECT_EQ(device->hw, 0x1234);
    EXPECT_EQ(device->protocol, 7);
    EXPECT_EQ(device->verL, 3);
    EXPECT_EQ(device->verH, 1);
    EXPECT_EQ(device->features, 5);
    EXPECT_EQ(device->state, 2) << "the reply that creates it does not make it active";
    EXPECT_EQ(device->order, 1);
    // Extensions have no id of their own and point to their device through parent. This is why a
    // search for id 0 must find nothing although two entries hold it.
    EXPECT_EQ(devices->devices[1].id, 0u);
    EXPECT_EQ(devices->devices[1].parent, 0x00020001u);
    EXPECT_EQ(devices->devices[2].extIndex, 2);
    EXPECT_EQ(devices->devices[2].state, 0);
    EXPECT_EQ(devices->getDeviceById(0), nullptr);
    EXPECT_EQ(devices->getDeviceState(0), 0);
}

// A full table refuses a new id with 1 but still updates a known one.
TEST_F(DeviceQueue, TableHoldsSixteenDevices)
{
    for (unsigned id = 1; id <= 16; ++id)
        EXPECT_EQ(devices->addDevice(id, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(devices->addDevice(17, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0), 1);
    EXPECT_EQ(devices->addDevice(5, 0, 0x10, 0, 0, 3, 0, "Renamed name too long", 1, 2, 3), 0);
    Device* device = devices->getDeviceById(5);
    ASSERT_NE(device, nullptr);
    // Names are cut to 12 characters.
    EXPECT_STREQ(device->name, "Renamed name");
    // A new entry starts in state 2, and the second call for the same id makes it 1. Device 6 was
    // added once and is still at 2.
    EXPECT_EQ(device->state, 1);
    EXPECT_EQ(devices->getDeviceState(5), 1);
    EXPECT_EQ(devices->getDeviceState(6), 2);
    // Id 0 gets a code of its own even though the table is full, so the two refusals can be told
    // apart.
    EXPECT_EQ(devices->addDevice(0, 0, 0, 0, 3, 0, 0, nullptr, 0, 0, 0), 6);
    devices->reset(true);
    EXPECT_EQ(devices->devices.count(), 0u);
}

// The size field also carries an arrival flag, which must not disturb the width. One and two bytes
// are sign-extended, so 0x80 and 0xFF80 both give -128.
TEST(OXNParam, ResetAndValueWidths)
{
    OXNParam param(7, 2, 255);
    EXPECT_EQ(param.deviceId, 7u);
    EXPECT_EQ(param.age, 255);
    param.value = 0x1234FF80;
    param.size = 1 | OXNParam::cVALUE_ARRIVED;
    EXPECT_EQ(param.getValue(), -128);
    param.size = 2;
    EXPECT_EQ(param.getValue(), -128);
    param.value = 0x00018000;
    // Of 0x00018000 two bytes leave 0x8000, which is -32768. Sizes 3 and 4 keep the higher bits as
    // well.
    EXPECT_EQ(param.getValue(), -32768);
    param.size = 4;
    EXPECT_EQ(param.getValue(), 0x00018000);
    param.size = 3;
    EXPECT_EQ(param.getValue(), 0x00018000);
    param.reset();
    EXPECT_EQ(param.deviceId, 0u);
    EXPECT_EQ(param.size, 0);
    // A reset does not make the age 0 like the other fields; it is 255 afterwards.
    EXPECT_EQ(param.age, 255);
    EXPECT_EQ(param.value, 0);
}

} // namespace
