/*
 * Hands packets straight to the built-in simulator and checks its answers byte by byte, along with
 * the requests it must decline. request() builds a packet, and ask() passes it on and copies out
 * the answer. The device table and the file transfer state are global and outlast a packet, so the
 * fixture resets both around each test; the transfer tests rely on that state to carry them from
 * one acknowledgement to the next. Two tests queue their requests in deviceSettings instead, to
 * follow them into the device table or onto the bus.
 */
#include "app/DeviceSimulate.h"
#include "devices/DeviceStruct.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds sequence number, command, length, the id low byte first, then the payload, which
// therefore starts at byte 7. The length leaves out the first three bytes: a payload of one byte
// makes a packet of 8 with length 5.
Bytes request(uint8_t seq, uint8_t command, uint32_t id, Bytes payload = {})
{
    Bytes packet = {seq, command, 0, uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
    packet.insert(packet.end(), payload.begin(), payload.end());
    packet[2] = uint8_t(packet.size() - 3);
    return packet;
}

// The top byte is widened before the shift, because 0xFF shifted by 24 does not fit a signed int.
// The caller makes sure that four bytes are there.
uint32_t idAt(const Bytes& bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

// The built-in device simulator, asked directly; its answers also reach the global device link.
class DeviceSimulatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A transfer left open by another test would change how an 'e' packet is treated, so the
        // operation is cleared along with the table.
        deviceSettings.reset(true);
        DeviceSimulate::ftpOperation = 0;
    }
    void TearDown() override
    {
        deviceSettings.reset(true);
        DeviceSimulate::ftpOperation = 0;
    }

    // The answer, or nothing when the request goes on to the bus.
    bool ask(const Bytes& packet, Bytes* answer = nullptr)
    {
        const bool answered = sim.simulate(packet.data(), uint8_t(packet.size()));
        unsigned char length = 0;
        const unsigned char* bytes = sim.lastAnswer(&length);
        if (answer)
            answer->assign(bytes, bytes + length);
        // A declined request has to leave an empty last answer, not the one before it; this is
        // checked on each call.
        EXPECT_EQ(answered, length > 0);
        return answered;
    }

    // Declared before the simulator, so the directory is set up first and removed last.
    TempDataDir dir;
    DeviceSimulate sim;
};

TEST_F(DeviceSimulatorTest, SimulatedReceiversDescribeThemselves)
{
    struct Case
    {
        uint32_t id;
        const char* name;
        size_t length;
        // Expected byte 2 of the answer. For the K4 it is 23, the 26 bytes less the first three;
        // the other two report 8 with 25 and 23 bytes.
        uint8_t info;
        uint16_t hw;
        uint8_t extensions;
    };
    const Case cases[] = {
        {0xFF00FF00u, "TORN QV", 25, 8, 0x0675, 4},
        {0x11111111u, "K4 QV", 26, 23, 0x06A1, 6},
        {0x99009900u, "LUN3", 23, 8, 0x06A1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes answer;
        ASSERT_TRUE(ask(request(0x42, 'P', c.id, {0}), &answer));
        ASSERT_EQ(answer.size(), c.length);
        EXPECT_EQ(answer[0], 0x42);
        EXPECT_EQ(answer[1], '@');
        EXPECT_EQ(answer[2], c.info);
        EXPECT_EQ(idAt(answer, 3), c.id);
        EXPECT_EQ(answer[7] | answer[8] << 8, c.hw);
        EXPECT_EQ(answer[9], 1);
        EXPECT_EQ(answer[10], c.extensions);
        // Compares the whole twelve-byte name field, padding included: "K4 QV" is followed by
        // seven zeros. The field ends at byte 22, which is where the 23-byte answer of LUN3 stops.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&answer[11]), 12),
                  std::string(c.name) + std::string(12 - std::strlen(c.name), '\0'));
    }
    Bytes k4;
    ask(request(1, 'P', 0x11111111u, {0}), &k4);
    EXPECT_EQ(k4[23], 1);
    EXPECT_EQ(k4[24], 1);
    EXPECT_EQ(k4[25], 5);
}

// Takes the path of a real request: queued with addBuffer(), fetched with getBufferNext() and then
// simulated. The answer has to come back into deviceSettings, where the 5 from byte 25 appears as
// the device's features.
TEST_F(DeviceSimulatorTest, DetectionOfTheK4ReachesTheDeviceTable)
{
    const unsigned char det[8] = {deviceSettings.packetIndex, 'P', 5, 0x11, 0x11, 0x11, 0x11, 0};
    ASSERT_TRUE(deviceSettings.addBuffer(det, sizeof det, 3));
    unsigned char length = 0;
    const unsigned char* next = deviceSettings.getBufferNext(&length);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(sim.simulate(next, length));
    const Device* device = deviceSettings.getDeviceById(0x11111111u);
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->name, "K4 QV");
    EXPECT_EQ(device->features, 5);
}

TEST_F(DeviceSimulatorTest, TableDevicesAreAnsweredFromTheTable)
{
    // The same request is declined first and answered after addDevice(), so it is the table entry
    // that makes the difference.
    EXPECT_FALSE(ask(request(7, 'P', 0x1234, {0})));
    deviceSettings.addDevice(0x1234, 0, 0x0321, 0, 0, 2, 1, "Sensor", 3, 4, 6);
    Bytes answer;
    ASSERT_TRUE(ask(request(7, 'P', 0x1234, {0}), &answer));
    ASSERT_EQ(answer.size(), 26u);
    EXPECT_EQ(answer[2], 23);
    EXPECT_EQ(idAt(answer, 3), 0x1234u);
    EXPECT_EQ(answer[7] | answer[8] << 8, 0x0321);
    EXPECT_EQ(answer[9], 2);
    EXPECT_EQ(answer[10], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(&answer[11]), "Sensor");
    EXPECT_EQ(answer[23], 3);
    EXPECT_EQ(answer[24], 4);
    EXPECT_EQ(answer[25], 6);
}

TEST_F(DeviceSimulatorTest, RequestsTheSimulatorLeavesToTheBus)
{
    deviceSettings.addDevice(0x1234, 0, 0x0321, 0, 0, 2, 1, "Sensor", 3, 4, 6);
    // The packets written out by hand end before byte 7, so the simulator has to look at the size
    // before it reads there. Those from request() carry a full id and are declined for their
    // command, id or payload. The last one depends on SetUp() having cleared ftpOperation.
    const Bytes cases[] = {
        {1, '@', 0},                                  // broadcast
        {1, ':', 0},                                  // telemetry poll
        {1, 'P', 4, 0x11, 0x11, 0x11, 0x11},          // detection without byte 7
        {1, 'T', 4, 0x34, 0x12, 0, 0},                // write without flags byte
        request(1, 'P', 0x11111111u, {1}),            // extension of the K4
        request(1, 'P', 0x1234, {2}),                 // extension of a table device
        request(1, 'T', 0x1234, {0, 0x10, 0, 1, 9}),  // write flags 0
        request(1, 'W', 0x12345678u, {0x10, 0, 1}),   // unknown id above 0xFFFF
        request(1, 'Q', 0x11111111u, {0}),            // command the K4 does not simulate
        request(1, 'g', 0x11111111u),                 // delete without byte 7
        request(1, 'e', 0x11111111u, {0}),            // acknowledgement outside a transfer
    };
    for (const Bytes& packet : cases) {
        SCOPED_TRACE(std::string(1, char(packet[1])) + " of " + std::to_string(packet.size()) + " bytes");
        EXPECT_FALSE(ask(packet));
    }
}

TEST_F(DeviceSimulatorTest, EchoesCarryByteSevenCleared)
{
    struct Case
    {
        Bytes packet;
        // Length of the echo, which may be shorter than the request: 'g' and 'h' send 10 bytes and
        // get 8 back, while 'T' and 'X' come back whole.
        size_t length;
    };
    const Case cases[] = {
        {request(3, 'T', 0x1234, {1, 0x10, 0, 1, 9}), 12},
        {request(3, 'T', 0xFF00FF00u, {2, 0x10, 0, 1, 9}), 12},
        {request(3, 'X', 0x11111111u, {5, 6, 7}), 10},
        {request(3, 'g', 0x11111111u, {5, 6, 7}), 8},
        {request(3, 'h', 0x11111111u, {5, 6, 7}), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, char(c.packet[1])));
        Bytes answer;
        ASSERT_TRUE(ask(c.packet, &answer));
        // The echo is the start of the request, its length byte unchanged even where the echo is
        // cut, with the first payload byte set to zero.
        Bytes expected(c.packet.begin(), c.packet.begin() + c.length);
        expected[7] = 0;
        EXPECT_EQ(answer, expected);
    }
}

TEST_F(DeviceSimulatorTest, ReadAnswerHoldsTheEntriesThatFitAPacket)
{
    Bytes answer;
    ASSERT_TRUE(ask(request(9, 'W', 0x1234), &answer));
    // Without entries the answer is the seven header bytes and a zero at byte 7, so the length is
    // 5.
    EXPECT_EQ(answer, (Bytes{9, 'W', 5, 0x34, 0x12, 0, 0, 0}));

    // Two entries and a dangling byte.
    ASSERT_TRUE(ask(request(9, 'W', 0x1234, {0x10, 0x00, 2, 0x20, 0x01, 1, 0x77}), &answer));
    // An entry is two address bytes and a count, and the answer follows it with that many zeros: 8
    // + (3 + 2) + (3 + 1) = 17 bytes, length 14. The dangling 0x77 is dropped.
    EXPECT_EQ(answer, (Bytes{9, 'W', 14, 0x34, 0x12, 0, 0, 0, 0x10, 0x00, 2, 0, 0, 0x20, 0x01, 1, 0}));

    // 8 + 3 + 10 = 21 fits, another 3 + 10 would make 34: the answer stops before it, and
    // leaves out the small entry after it too.
    ASSERT_TRUE(ask(request(9, 'W', 0x1234, {0x01, 0, 10, 0x02, 0, 10, 0x03, 0, 1}), &answer));
    ASSERT_EQ(answer.size(), 21u);
    EXPECT_EQ(answer[2], 18);
    EXPECT_EQ(answer[8], 0x01);
    EXPECT_EQ(answer[10], 10);

    // A single entry larger than a packet gives the empty answer; nothing is written past it.
    ASSERT_TRUE(ask(request(9, 'W', 0x1234, {0x01, 0, 255}), &answer));
    EXPECT_EQ(answer.size(), 8u);
}

TEST_F(DeviceSimulatorTest, FileListOfTheK4)
{
    Bytes answer;
    ASSERT_TRUE(ask(request(20, 'a', 0x11111111u, {0}), &answer));
    EXPECT_EQ(DeviceSimulate::ftpOperation, 3);
    // After the block number 1 come the file size, 100, in four bytes low byte first, and the name
    // with its terminating zero.
    Bytes first = {20, 'd', 18, 1, 100, 0, 0, 0};
    for (char c : std::string("Filename1.txt"))
        first.push_back(uint8_t(c));
    first.push_back(0);
    EXPECT_EQ(answer, first);

    // The transfer's acknowledgements carry no id.
    ASSERT_TRUE(ask({21, 'e', 1, 1}, &answer));
    ASSERT_EQ(answer.size(), 18u);
    EXPECT_EQ(answer[3], 2);
    EXPECT_EQ(idAt(answer, 4), 1000u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&answer[8]), "File2.bin");

    ASSERT_TRUE(ask({22, 'e', 1, 2}, &answer));
    // Acknowledging the last file brings block 3 with nothing in it, which ends the list and sets
    // ftpOperation back to 0.
    EXPECT_EQ(answer, (Bytes{22, 'd', 1, 3}));
    EXPECT_EQ(DeviceSimulate::ftpOperation, 0);
}

TEST_F(DeviceSimulatorTest, FileDownloadOfTheK4)
{
    Bytes answer;
    ASSERT_TRUE(ask(request(1, 'b', 0x11111111u, {'x', 0}), &answer));
    EXPECT_EQ(DeviceSimulate::ftpOperation, 1);
    ASSERT_EQ(answer.size(), 24u);
    EXPECT_EQ(answer[1], 'd');
    EXPECT_EQ(answer[2], 0x1F);
    EXPECT_EQ(answer[3], 1);
    EXPECT_EQ(Bytes(answer.begin() + 4, answer.end()), Bytes(20, 'A'));
    // The request itself brought block 1, and acknowledging a block brings the next, so 1 to 199
    // fetch blocks 2 to 200. Acknowledging 200 gives the empty block 201 that ends the transfer.
    for (int index = 1; index <= 199; ++index) {
        ASSERT_TRUE(ask({uint8_t(index), 'e', 1, uint8_t(index)}, &answer));
        ASSERT_EQ(answer.size(), 24u);
        ASSERT_EQ(answer[3], index + 1);
    }
    ASSERT_TRUE(ask({0, 'e', 1, 200}, &answer));
    EXPECT_EQ(answer, (Bytes{0, 'd', 1, 201}));
    EXPECT_EQ(DeviceSimulate::ftpOperation, 0);
    // A 3-byte acknowledgement has no byte 3: it is left to the bus.
    DeviceSimulate::ftpOperation = 1;
    // ftpOperation is set by hand because the transfer above has ended; this way the packet is
    // declined for its size and not for want of a transfer.
    EXPECT_FALSE(ask({0, 'e', 0}));
}

TEST_F(DeviceSimulatorTest, FileUploadToTheK4)
{
    Bytes answer;
    ASSERT_TRUE(ask(request(5, 'c', 0x11111111u, {'f', 0}), &answer));
    EXPECT_EQ(answer, (Bytes{5, 'e', 1, 1}));
    EXPECT_EQ(DeviceSimulate::ftpOperation, 2);
    ASSERT_TRUE(ask({6, 'd', 3, 7, 0xAA, 0xBB}, &answer));
    // The acknowledgement repeats the number of the block received, here 7 straight after the 1
    // that opened the upload, so no order is enforced.
    EXPECT_EQ(answer, (Bytes{6, 'e', 1, 7}));
}

TEST_F(DeviceSimulatorTest, AnsweredRequestsSendNoFrame)
{
    deviceSettings.detectionEnabled = 0;
    const unsigned char k4[8] = {0x30, 'P', 5, 0x11, 0x11, 0x11, 0x11, 0};
    ASSERT_TRUE(deviceSettings.addBuffer(k4, sizeof k4, 3));
    sim.tick(20);
    // Starts at -1 so that the 0 checked below must have been written by lastFrame().
    int length = -1;
    sim.lastFrame(&length);
    EXPECT_EQ(length, 0);
    ASSERT_NE(deviceSettings.getDeviceById(0x11111111u), nullptr);

    // An unknown device goes on the bus inside the channel frame, until the table knows it.
    const unsigned char det[8] = {0x31, 'P', 5, 0x34, 0x12, 0, 0, 0};
    ASSERT_TRUE(deviceSettings.addBuffer(det, sizeof det, 3));
    sim.tick(20);
    const unsigned char* frame = sim.lastFrame(&length);
    // Ten bytes come before the packet and two after it. The packet takes 7 of its 8 bytes along,
    // since its sequence number 0x31 moves into the frame's header; byte 2 holds the total, 19.
    ASSERT_EQ(length, 12 + 7);
    EXPECT_EQ(Bytes(frame, frame + 5), (Bytes{0x3E, 1, 19, 0x31, 0x31}));
    EXPECT_EQ(Bytes(frame + 10, frame + 17), (Bytes{'P', 5, 0x34, 0x12, 0, 0, 0}));

    deviceSettings.reset(true);
    deviceSettings.detectionEnabled = 0;
    // Now the table knows 0x1234, so the very same request is answered by the simulator and no
    // frame goes out.
    deviceSettings.addDevice(0x1234, 0, 0x0321, 0, 0, 2, 0, "Sensor", 0, 0, 0);
    ASSERT_TRUE(deviceSettings.addBuffer(det, sizeof det, 3));
    sim.tick(20);
    sim.lastFrame(&length);
    EXPECT_EQ(length, 0);
}

} // namespace
