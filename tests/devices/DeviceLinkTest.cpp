/*
 * Drives a DeviceStruct through its calls and fields and checks how it queues requests, polls
 * devices and files replies. Requests enter through the command calls or addBuffer, leave at most
 * one per getBufferNext, and are matched to incoming packets by the sequence number in byte 0. A
 * waiting slot ends up replied, timed out or free, and a stored reply is taken out either by
 * command and id or by the code given with the request. Calls to updateDevices add polling
 * requests and age stored replies, so many tests set detectionEnabled to 0 to keep the queue to
 * what they put in. A DevicePeer plays the far end where answers are needed, and the last test
 * feeds in random packets to check the buffer limits.
 */
#include "devices/DeviceStruct.h"
#include "tests/support/DevicePeer.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <QStringList>

#include <memory>
#include <random>

namespace {

using Packet = DevicePacket;

// GoogleTest builds a new fixture object for each test, so numbering starts at 0 and the first
// request lands in slot 1. Tests that need a fresh start midway replace link with a new
// DeviceStruct.
class DeviceLink : public ::testing::Test
{
protected:
    std::unique_ptr<DeviceStruct> link = std::make_unique<DeviceStruct>();
    // Has to stay declared after link, because members are initialised in declaration order and
    // this one dereferences link. It is built on the first DeviceStruct, so a test that replaces
    // link may use it only to compose packets, or needs another peer.
    DevicePeer peer{*link};

    // Takes one turn of the send queue and copies the packet out. An empty result means the turn
    // had nothing to send.
    Packet next()
    {
        // Starts at a value the link has to overwrite, so the check below shows that a turn
        // without a packet sets the length to 0.
        unsigned char length = 99;
        const unsigned char* packet = link->getBufferNext(&length);
        if (!packet) {
            EXPECT_EQ(length, 0);
            return {};
        }
        return Packet(packet, packet + length);
    }
    // Reads the slot states directly, so a request counts whether or not it has been sent yet,
    // while replied and timed-out slots do not.
    int pendingCount() const
    {
        int n = 0;
        for (const DeviceRequest& slot : link->requests)
            n += slot.state == DeviceRequest::PENDING ? 1 : 0;
        return n;
    }
    // Queues a write of one group: address bytes 0x10 and 0x00, a count of 1 and the value 0x55.
    // With tries at 0 the request is sent once and not waited for.
    bool write(unsigned id, unsigned char tries, unsigned char flags)
    {
        const unsigned char payload[4] = {0x10, 0x00, 1, 0x55};
        return link->addWriteBufferCommand(payload, 4, id, tries, flags, true);
    }
    // The length travels in one byte, so a packet has to stay below 256 bytes; one of 300 would be
    // announced as 44.
    void receive(const Packet& packet)
    {
        link->receivePacket(packet.data(), static_cast<unsigned char>(packet.size()));
    }
    // The DET request the polling step builds.
    static Packet det(uint8_t sequence, uint32_t id, uint8_t extIndex)
    {
        // Byte 2 counts what follows it: four id bytes and extIndex make 5. The id goes low byte
        // first, so 0x00A10001 becomes 01 00 A1 00.
        return {sequence, 'P', 5, uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24), extIndex};
    }
};

TEST_F(DeviceLink, RequestsAreSentInTurnAndRetiredWhenTheirTriesAreSpent)
{
    link->detectionEnabled = 0;
    ASSERT_TRUE(write(0x10001, 2, 2)); // slot 1, sequence 0
    ASSERT_TRUE(write(0x10002, 3, 2)); // slot 2, sequence 1
    ASSERT_TRUE(write(0x10003, 0, 4)); // slot 3, sequence 2: sent once, nobody waits
    std::vector<int> order;
    // Turns one to three send 0, 1 and 2, and sequence 2 is then finished because it had no tries
    // to wait for. Turn six finds slot 1 spent after two sends, frees it and sends 1 for the third
    // time. Turn seven retires slot 2 and has nothing left to send.
    for (int i = 0; i < 10; ++i) {
        const Packet packet = next();
        order.push_back(packet.empty() ? -1 : packet[0]);
    }
    // Each turn sends one; a spent request is retired on its turn and the next one goes out instead.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0, 1, 1, -1, -1, -1, -1}));
    EXPECT_EQ(pendingCount(), 0);
    // Slot 2 was the last one retired, and after the empty turns that follow the index is still
    // there.
    EXPECT_EQ(link->requestIndex, 2);
}

TEST_F(DeviceLink, FifteenTriesAreFifteenSendsAndTheSixteenthTurnRetires)
{
    link->detectionEnabled = 0;
    ASSERT_TRUE(write(0x20000, 15, 2));
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(next().size(), 12u) << i;
    // The fifteenth send does not end the request. It is retired only when its turn comes round
    // again, which leaves a reply to the last send time to arrive.
    EXPECT_EQ(link->requests[1].state, DeviceRequest::PENDING);
    EXPECT_TRUE(next().empty());
    EXPECT_TRUE(link->requests[1].isFree());
}

TEST_F(DeviceLink, CodedRequestTimesOutAndALateReplyStillCounts)
{
    link->detectionEnabled = 0;
    const unsigned char payload[2] = {1, 2};
    // The last argument is the code. Because it is not 0, running out of tries leaves a result for
    // the caller instead of just freeing the slot.
    ASSERT_TRUE(link->addGeneralBufferCommand('a', payload, 2, 0x30000, 1, 0xABCDEF0012345678ull));
    const Packet sent = next();
    // The 6 counts four id bytes and two payload bytes, and the id 0x30000 goes out low byte first
    // as 0, 0, 3, 0.
    ASSERT_EQ(sent, (Packet{0, 'a', 6, 0, 0, 3, 0, 1, 2}));
    EXPECT_TRUE(next().empty());
    const DeviceRequest& slot = link->requests[1];
    EXPECT_EQ(slot.state, DeviceRequest::TIMED_OUT);
    EXPECT_EQ(slot.maxTries, 255);
    EXPECT_EQ(link->codedReplyReady, 1);

    uint64_t code = 0;
    unsigned char data[30];
    unsigned char length = 9;
    // A time-out is handed out like a reply: the call succeeds and returns the code, and a length
    // of 0 tells that no answer came. Taking it uses it up, so the next call fails and
    // codedReplyReady drops back to 0.
    ASSERT_TRUE(link->getResponseWithCode(&code, data, &length));
    EXPECT_EQ(code, 0xABCDEF0012345678ull);
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(link->getResponseWithCode(&code, data, &length));
    EXPECT_EQ(link->codedReplyReady, 0);

    // A reply that arrives after the time-out replaces it while the slot is still held.
    ASSERT_TRUE(link->addGeneralBufferCommand('b', payload, 2, 0x30000, 1, 7));
    const Packet second = next();
    next();
    // The second request sits in slot 2 although slot 1 has been emptied, so a new request does
    // not simply take the lowest free slot.
    ASSERT_EQ(link->requests[2].state, DeviceRequest::TIMED_OUT);
    const Packet late = {second[0], 'd', 3, 9, 8, 7};
    receive(late);
    ASSERT_TRUE(link->getResponseWithCode(&code, data, &length));
    EXPECT_EQ(code, 7u);
    // Asked for by code, the reply comes back whole with its header, unlike getResponse, which
    // strips it.
    EXPECT_EQ(Packet(data, data + length), late);
    EXPECT_FALSE(link->getResponseWithCode(&code, data, &length));
}

TEST_F(DeviceLink, UnansweredRequestMarksItsDeviceLostByState)
{
    // State and parent of the device before the loss, and the state it must have afterwards.
    struct Case
    {
        int state;
        uint32_t parent;
        int expected;
    };
    // Without a parent the device ends in state 2 whatever it was before. An extension goes to 2
    // only if it was active; from 2 or 0 it ends at 0, which makes its place vacant.
    const Case cases[] = {{1, 0, 2}, {2, 0, 2}, {0, 0, 2}, {1, 0x50000, 2}, {2, 0x50000, 0}, {0, 0x50000, 0}};
    for (const Case& c : cases) {
        link = std::make_unique<DeviceStruct>();
        link->detectionEnabled = 0;
        ASSERT_EQ(link->addDevice(0x40000, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0), 0);
        Device* device = link->getDeviceById(0x40000);
        device->state = c.state;
        device->parent = c.parent;
        device->extIndex = c.parent ? 1 : 0;
        // Differs from the 4000 expected below, so the check shows that the loss itself sets the
        // limit.
        device->silenceLimit = 1234;
        ASSERT_TRUE(write(0x40000, 1, 1));
        // The first turn uses up the only try, and the second finds the request spent and marks
        // the device.
        next();
        next();
        EXPECT_EQ(device->state, c.expected) << "state " << c.state << " parent " << c.parent;
        EXPECT_EQ(device->silenceLimit, 4000);
    }
}

// Lives outside the test because a Qt message handler is a plain function pointer and cannot carry
// a reference to a local list.
QStringList debugLines;

void collectDebug(QtMsgType, const QMessageLogContext&, const QString& text)
{
    debugLines << text;
}

TEST_F(DeviceLink, ADeviceLostAgainAndAgainIsLoggedOnceASecond)
{
    FakeClock clock;
    link->detectionEnabled = 0;
    ASSERT_EQ(link->addDevice(0x40000, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0), 0);
    debugLines.clear();
    // The complaints are debug lines of the device link, off unless switched on.
    QLoggingCategory::setFilterRules("vela.devices.debug=true");
    const QtMessageHandler previous = qInstallMessageHandler(collectDebug);
    // One pass is one loss: queue a request with a single try, send it, then let the next turn
    // retire it.
    auto lose = [&](int times) {
        for (int i = 0; i < times; ++i) {
            write(0x40000, 1, 1);
            next();
            next();
        }
    };
    // With the clock not advanced, 50 losses print one line at once and 49 are only counted. The
    // loss 1000 ms later prints 50, the 49 held back plus itself.
    lose(50);
    const QStringList first = debugLines.filter("Device disconnected: ");
    clock.advance(1000);
    lose(1);
    const QStringList second = debugLines.filter("Device disconnected: ");
    // Rules and handler are global to the process, so both are put back before the checks: a
    // failing ASSERT_EQ leaves the test at once and would skip the clean-up.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    EXPECT_EQ(first, QStringList({"Device disconnected: 40000"}));
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(second[1], "Device disconnected: 40000 (50 times)");
}

TEST_F(DeviceLink, RequestsThatSayNothingAboutADeviceMarkNothing)
{
    const uint32_t id = 0x60000;
    const unsigned char payload[1] = {0};
    // The lambdas look link up when they are called, so they work on the DeviceStruct the loop
    // below has just made, not on the one present here.
    const std::vector<std::function<bool()>> requests = {
        [&] { return write(id, 1, 0); },                                     // WRI that wants no answer
        [&] { return write(id, 0, 2); },                                     // sent once, not waited for
        [&] { return link->addGeneralBufferCommand('W', payload, 1, id, 1, 5); }, // coded: times out
        [&] {
            // The id is that of the carrying device, but index 2 asks about one of its extensions,
            // so silence proves nothing about the carrier.
            const Packet p = det(0, id, 2); // DET of an extension through this device
            return link->addBuffer(p.data(), 8, 1);
        },
        [&] {
            const unsigned char tel[3] = {0, ':', 0};
            return link->addBuffer(tel, 3, 1);
        },
        [&] {
            // A 4-byte acknowledgement in a slot that last held a request to this device.
            EXPECT_TRUE(write(id, 1, 2));
            // Frees the slot without wiping its packet bytes, so the old id can still be read
            // behind a shorter packet put there later.
            link->reset(false);
            link->detectionEnabled = 0;
            // Covers bytes 0 to 3 only, and its last byte equals the low byte of 0x60000. Bytes 3
            // to 6 of the slot therefore still spell the device's id, and a loss decided from them
            // without regard to the length would hit an uninvolved device.
            const unsigned char ack[4] = {0, 'e', 1, 0};
            EXPECT_TRUE(link->addBuffer(ack, 4, 1));
            EXPECT_EQ(packetId(Packet(link->requests[1].packet, link->requests[1].packet + 7)), id);
            return true;
        },
    };
    for (size_t i = 0; i < requests.size(); ++i) {
        link = std::make_unique<DeviceStruct>();
        link->detectionEnabled = 0;
        ASSERT_EQ(link->addDevice(id, 0, 0x10, 0, 0, 0, 0, "Active", 0, 0, 0), 0);
        link->getDeviceById(id)->state = 1;
        ASSERT_TRUE(requests[i]()) << i;
        // One turn to send, one to retire, and one spare.
        for (int k = 0; k < 3; ++k)
            next();
        EXPECT_EQ(pendingCount(), 0) << i;
        EXPECT_EQ(link->getDeviceState(id), 1) << i;
    }
}

TEST_F(DeviceLink, EmptyTableBroadcastsResetTwiceAndPollsTelemetryEverySecondStep)
{
    // With no answers the device table stays empty, so the RES broadcasts go on.
    peer.allSilent = true;
    std::vector<Packet> sent;
    for (int i = 0; i < 7; ++i)
        sent.push_back(peer.step());
    const std::vector<Packet> expected = {
        {0, '@', 0}, {1, ':', 0}, {0, '@', 0}, {2, ':', 0}, {3, ':', 0}, {4, '@', 0}, {5, ':', 0},
    };
    // The second broadcast repeats number 0 because it is another try of the same request. The
    // third is a new request and takes the next free number, 4.
    EXPECT_EQ(sent, expected);
}

TEST_F(DeviceLink, RefusedPollingRequestsTakeNoSequenceNumber)
{
    // Nine requests of 15 tries fill the queue. The updateDevices calls below send nothing, so no
    // slot is retired and the queue stays full.
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(write(0x70000 + i, 15, 2));
    const uint8_t before = link->packetIndex;
    for (int i = 0; i < 50; ++i)
        link->updateDevices(20);
    EXPECT_EQ(link->packetIndex, before) << "a full queue refuses RES and DET";

    // A pending RES refuses the next one every step, and TEL stops while more than 4 wait.
    link = std::make_unique<DeviceStruct>();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(write(0x70000 + i, 15, 2));
    link->updateDevices(20);
    // The four writes and one RES make 5. That is above 4, so TEL is held back, and the pending
    // RES blocks another, which is why the number must stand still over the next 20 steps.
    EXPECT_EQ(pendingCount(), 5);
    const uint8_t afterRes = link->packetIndex;
    for (int i = 0; i < 20; ++i)
        link->updateDevices(20);
    EXPECT_EQ(link->packetIndex, afterRes);
}

TEST_F(DeviceLink, DeviceWithExtensionsIsCheckedOncePerRoundAndItsExtensionsFilledIn)
{
    DevicePeer::Unit& receiver = peer.add(0x00A10001, "Receiver");
    peer.addExtension(receiver.id, 0x00A20001, "Ext one");
    peer.addExtension(receiver.id, 0x00A20002, "Ext two");
    peer.addExtension(receiver.id, 0x00A20003, "Ext three");
    peer.answerBroadcast = false;
    receive(peer.description(*peer.unit(0x00A10001), 200)); // nothing to match yet
    EXPECT_EQ(link->devices.count(), 0u);

    // The broadcast answered once: the device and three placeholders, all due at once.
    const Packet res = peer.step();
    ASSERT_EQ(res, (Packet{0, '@', 0}));
    receive(peer.description(*peer.unit(0x00A10001), res[0]));
    ASSERT_EQ(link->devices.count(), 4u);
    // Answering the broadcast only registers the device. It stays in state 2 until a DET addressed
    // to it is answered.
    EXPECT_EQ(link->getDeviceState(0x00A10001), 2);
    for (unsigned k = 1; k <= 3; ++k) {
        // A placeholder has no id yet. Its parent and extIndex are enough to ask for it, and the
        // answer supplies the id.
        EXPECT_EQ(link->devices[k].id, 0u);
        EXPECT_EQ(link->devices[k].parent, 0x00A10001u);
        EXPECT_EQ(link->devices[k].extIndex, k);
        EXPECT_EQ(link->devices[k].state, 0);
    }

    // A round takes 25 steps and sends one DET for this receiver, so four rounds cover index 0,
    // the receiver itself, and its three extensions. The 10 extra steps leave room for the last
    // answer.
    peer.run(25 * 4 + 10);
    const std::vector<Packet> dets = peer.sentWith('P');
    ASSERT_EQ(dets.size(), 4u);
    for (unsigned k = 0; k < 4; ++k) {
        // All four requests carry the receiver's id, including those about extensions. The
        // sequence number is copied from the packet because other polling requests take numbers in
        // between.
        Packet expected = det(dets[k][0], 0x00A10001, static_cast<uint8_t>(k));
        EXPECT_EQ(dets[k], expected) << "round " << k;
    }
    for (unsigned k = 0; k < 4; ++k) {
        const Device& device = link->devices[k];
        EXPECT_EQ(device.state, 1) << k;
        EXPECT_EQ(device.id, k == 0 ? 0x00A10001u : 0x00A20000u + k);
        EXPECT_EQ(device.extIndex, k);
        EXPECT_EQ(device.parent, k == 0 ? 0u : 0x00A10001u);
    }
    EXPECT_STREQ(link->devices[2].name, "Ext two");
    // Taken once the receiver is active, so the count must not grow during the next 100 steps.
    const size_t broadcasts = peer.sentWith('@').size();
    peer.run(100);
    EXPECT_EQ(peer.sentWith('@').size(), broadcasts) << "an active real device stops the broadcasts";
}

TEST_F(DeviceLink, DetectionAnswersDecideTheEntryState)
{
    // A registered receiver is checked in the first round; a description makes it active.
    peer.add(0x00B00001, "Rx");
    link->addDevice(0x00B00001, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0);
    peer.answerBroadcast = false;
    peer.run(25);
    ASSERT_EQ(peer.sentTo('P', 0x00B00001).size(), 1u);
    Device* device = link->getDeviceById(0x00B00001);
    EXPECT_EQ(device->state, 1);
    EXPECT_EQ(device->silence, 0);
    EXPECT_STREQ(device->name, "Rx");

    // A "P" answer only ends the request.
    link = std::make_unique<DeviceStruct>();
    // The fixture's peer was built on the DeviceStruct replaced above, so the new one needs a peer
    // of its own.
    DevicePeer quiet(*link);
    quiet.allSilent = true;
    link->addDevice(0x00B00002, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0);
    quiet.run(25);
    const std::vector<Packet> dets = quiet.sentTo('P', 0x00B00002);
    ASSERT_EQ(dets.size(), 1u);
    // Number, length and id all fit the waiting DET, but the packet holds no description, so the
    // request ends and the device stays in state 2.
    receive({dets[0][0], 'P', 5, 2, 0, 0xB0, 0, 0});
    EXPECT_FALSE(link->isDeviceInBuffer(0x00B00002));
    EXPECT_EQ(link->getDeviceState(0x00B00002), 2);
}

TEST_F(DeviceLink, TelemetryKeepsADeviceFromBeingCheckedAndSilenceLosesIt)
{
    peer.add(0x00C00001, "Talker").telemetry = true;
    peer.add(0x00C00002, "Mute");
    link->addDevice(0x00C00001, 0, 0x10, 0, 0, 0, 0, "Talker", 0, 0, 0);
    link->addDevice(0x00C00002, 0, 0x10, 0, 0, 0, 0, "Mute", 0, 0, 0);
    // The talker answers the first broadcast and is active from then on; the mute one is
    // checked in the first round and every 4000 ms after.
    peer.run(50 * 10);
    EXPECT_EQ(link->getDeviceState(0x00C00001), 1);
    EXPECT_TRUE(peer.sentTo('P', 0x00C00001).empty());
    // The check in the first round and two more, 4000 ms apart, fit into the 500 steps.
    EXPECT_EQ(peer.sentTo('P', 0x00C00002).size(), 3u);

    // The silent one gets its DET 15 times and is lost on the next turn.
    peer.setSilent(0x00C00002, true);
    const size_t before = peer.sentTo('P', 0x00C00002).size();
    peer.run(50 * 5);
    // The 15 sends are the tries of a single DET. The loss follows on the turn that retires it, so
    // the count stops there.
    EXPECT_EQ(peer.sentTo('P', 0x00C00002).size(), before + 15);
    EXPECT_EQ(link->getDeviceState(0x00C00002), 2);
    EXPECT_EQ(link->getDeviceState(0x00C00001), 1);
}

TEST_F(DeviceLink, SilentExtensionBecomesVacantAndIsCheckedThroughItsParent)
{
    peer.add(0x00D00001, "Rx");
    peer.addExtension(0x00D00001, 0x00D00002, "Ext");
    peer.answerBroadcast = false;
    link->addDevice(0x00D00001, 0, 0x10, 0, 0, 0, 1, "Rx", 0, 0, 0);
    link->addDevice(0x00D00002, 0, 0x10, 0x00D00001, 1, 0, 0, "Ext", 0, 0, 0);
    // Both start active, so the run begins with the extension falling silent and not with a first
    // detection.
    link->devices[0].state = 1;
    link->devices[1].state = 1;
    peer.setSilent(0x00D00002, true);
    peer.run(50 * 30);
    EXPECT_EQ(link->getDeviceState(0x00D00001), 1);
    const Device* extension = link->getDeviceById(0x00D00002);
    EXPECT_EQ(extension->state, 0);
    // Its own checks: 15 tries while active, 3 once silent; then only through the parent.
    EXPECT_EQ(peer.sentTo('P', 0x00D00002).size(), 15u + 3u);
    size_t throughParent = 0;
    // Byte 7 is the extIndex, so a 1 picks the requests meant for the extension and leaves out the
    // receiver's own, which carry 0. Each check through the parent has three tries, so the total
    // must divide by 3.
    for (const Packet& packet : peer.sentTo('P', 0x00D00001))
        throughParent += packet[7] == 1 ? 1 : 0;
    EXPECT_GE(throughParent, 3u);
    EXPECT_EQ(throughParent % 3, 0u);

    peer.setSilent(0x00D00002, false);
    // An answer to a check through the parent is enough to make the vacant entry active again.
    peer.run(50 * 5);
    EXPECT_EQ(link->getDeviceState(0x00D00002), 1);
}

TEST_F(DeviceLink, StoredRepliesAgeOutAndDetectionOffOnlyAges)
{
    link->detectionEnabled = 0;
    ASSERT_TRUE(write(0x80000, 15, 2));
    const Packet request = next();
    receive({request[0], 'T', 5, 0, 0, 8, 0, 0});
    ASSERT_EQ(link->requests[1].state, DeviceRequest::REPLIED);
    // 250 steps of 20 add up to 5000, at which the reply is still held. The next step takes the
    // age to 5020 and frees the slot, so the limit has to be passed, not just reached.
    for (int i = 0; i < 250; ++i)
        link->updateDevices(20);
    EXPECT_EQ(link->requests[1].state, DeviceRequest::REPLIED);
    link->updateDevices(20);
    EXPECT_TRUE(link->requests[1].isFree());
    EXPECT_EQ(link->requests[1].code, 0u);
    link->addDevice(0x80000, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0);
    for (int i = 0; i < 500; ++i)
        link->updateDevices(20);
    EXPECT_EQ(pendingCount(), 0) << "no TEL, RES or DET while detection is off";
}

TEST_F(DeviceLink, GetResponseHandsOutTheDataAfterTheHeader)
{
    link->detectionEnabled = 0;
    unsigned char data[30];
    unsigned char length = 99;
    unsigned char flags = 99;

    // A WRI reply of exactly 8 bytes yields its status and no data.
    ASSERT_TRUE(write(0x90000, 15, 2));
    Packet request = next();
    receive({request[0], 'T', 5, 0, 0, 9, 0, 0x42});
    // A wrong id or a wrong command must not use the reply up, since the third call still has to
    // find it.
    EXPECT_FALSE(link->getResponse(CMD_WRI, 0x90001, data, &length, &flags));
    EXPECT_FALSE(link->getResponse(CMD_RDD, 0x90000, data, &length, &flags));
    ASSERT_TRUE(link->getResponse(CMD_WRI, 0x90000, data, &length, &flags));
    EXPECT_EQ(flags, 0x42);
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(link->getResponse(CMD_WRI, 0x90000, data, &length, &flags)) << "taken once";

    // An RDD reply: the groups after the status byte.
    peer.add(0x90000, "Servo").memory = {{0x20, 7}, {0x21, 1}};
    // Asks for two values starting at address 0x20.
    const unsigned char groups[3] = {0x20, 0x00, 2};
    ASSERT_TRUE(link->addReadBufferCommand(groups, 3, 0x90000, 15));
    peer.allSilent = false;
    request = next();
    receive(peer.answer(request));
    ASSERT_TRUE(link->getResponse(CMD_RDD, 0x90000, data, &length, &flags));
    // The group comes back with its address and count, followed by the values 7 and 1 from the
    // peer's memory.
    EXPECT_EQ(Packet(data, data + length), (Packet{0x20, 0x00, 2, 7, 1}));
    EXPECT_EQ(flags, 0);

    // Other commands: 7 header bytes with an id, 3 without.
    const unsigned char none[1] = {0};
    ASSERT_TRUE(link->addGeneralBufferCommand('a', none, 0, 0, 35, 0));
    request = next();
    receive({request[0], 'd', 4, 5, 6, 7, 8});
    ASSERT_TRUE(link->getResponse(CMD_DAT, 0, data, &length, &flags));
    // Asked for with id 0, bytes 3 to 6 count as data, so all that follows byte 2 is handed out.
    EXPECT_EQ(Packet(data, data + length), (Packet{5, 6, 7, 8}));
    ASSERT_TRUE(link->addGeneralBufferCommand('a', none, 0, 0, 35, 0));
    request = next();
    receive({request[0], 'd', 6, 0, 0, 9, 0, 1, 2});
    // A wrong id leaves the reply in place. With the right one the four id bytes are stripped too,
    // and only 1 and 2 remain.
    EXPECT_FALSE(link->getResponse(CMD_DAT, 0x90001, data, &length, &flags));
    ASSERT_TRUE(link->getResponse(CMD_DAT, 0x90000, data, &length, &flags));
    EXPECT_EQ(Packet(data, data + length), (Packet{1, 2}));

    // A 6-byte reply has no complete id: asked for by id it never matches.
    ASSERT_TRUE(link->addGeneralBufferCommand('a', none, 0, 0, 35, 0));
    request = next();
    // An id fills bytes 3 to 6 and so needs 7 bytes, but this packet ends at byte 5.
    receive({request[0], 'e', 3, 0, 0, 9});
    EXPECT_FALSE(link->getResponse(CMD_ACK, 0x00090000, data, &length, &flags));
    ASSERT_TRUE(link->getResponse(CMD_ACK, 0, data, &length, &flags));
    EXPECT_EQ(Packet(data, data + length), (Packet{0, 0, 9}));
}

TEST_F(DeviceLink, IgnoredPacketsAreCounted)
{
    link->detectionEnabled = 0;
    ASSERT_TRUE(write(0xA0000, 15, 2));
    const Packet request = next();
    const unsigned char res[3] = {0, '@', 0};
    struct Case
    {
        const char* what;
        Packet packet;
        bool counted;
    };
    // The order matters because the cases share one request. The first five leave it waiting, the
    // sixth frees it without counting, and so the seventh, though correct, comes too late.
    // Packet(31, x) needs its parentheses: braces would make a packet of two bytes.
    const Case cases[] = {
        {"one byte", {request[0]}, true},
        {"31 bytes", Packet(31, request[0]), true},
        {"short servo telemetry", {0, 'j', 5, 1, 2}, true},
        {"no request with that number", {uint8_t(request[0] + 1), 'T', 5, 0, 0, 0x0A, 0, 0}, true},
        {"two bytes for an uncoded request", {request[0], 'T'}, true},
        {"a reply for another device frees the request", {request[0], 'T', 5, 1, 0, 0x0A, 0, 0}, false},
        {"the slot no longer waits", {request[0], 'T', 5, 0, 0, 0x0A, 0, 0}, true},
    };
    for (const Case& c : cases) {
        const uint32_t before = link->ignoredPackets;
        receive(c.packet);
        EXPECT_EQ(link->ignoredPackets - before, c.counted ? 1u : 0u) << c.what;
    }
    // A description whose byte 2 is not below its length is refused.
    ASSERT_TRUE(link->addBuffer(res, 3, 2));
    const Packet broadcast = next();
    Packet description = peer.description(peer.add(0xA0001, "Bad"), broadcast[0]);
    description[2] = 26;
    const uint32_t before = link->ignoredPackets;
    receive(description);
    EXPECT_EQ(link->ignoredPackets, before + 1);
    EXPECT_EQ(link->devices.count(), 0u);
}

TEST_F(DeviceLink, ShortDescriptionKeepsItsReceivedName)
{
    const unsigned char res[3] = {0, '@', 0};
    ASSERT_TRUE(link->addBuffer(res, 3, 2));
    const Packet broadcast = next();
    // Byte 2 promises 8 bytes, the packet brings 25: the name comes from what arrived.
    Packet reply = {broadcast[0], '@', 8, 0x00, 0xFF, 0x00, 0xFF, 0x34, 0x12, 1, 0, 'T', 'O', 'R', 'N', ' ', 'Q',
                    'V', 0, 0, 0, 0, 0, 9, 9};
    ASSERT_EQ(reply.size(), 25u);
    receive(reply);
    // The id bytes 00 FF 00 FF are read low byte first.
    const Device* device = link->getDeviceById(0xFF00FF00);
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->name, "TORN QV");
    // The 9s at bytes 23 and 24 lie where the versions would be. A stated length of 8 ends well
    // before them, so both versions stay 0.
    EXPECT_EQ(device->verL, 0);
    EXPECT_EQ(device->verH, 0);
}

TEST_F(DeviceLink, DescriptionLengthDecidesVersionsAndFeatures)
{
    // Byte 2 of the reply, the size it is cut to, and the fields expected. Counting starts at byte
    // 3, so n = 22 ends at byte 24 and covers both versions, and 23 adds the features at byte 25.
    // With 21 only verL would fit, and both versions stay 0. With 23 but 24 bytes received, verL
    // at byte 23 is read and the rest counts as 0.
    struct Case
    {
        uint8_t n;
        size_t received;
        int verL, verH, features;
    };
    // Byte 2 says which fields exist; bytes it promises beyond the packet count as 0.
    const Case cases[] = {{21, 26, 0, 0, 0}, {22, 26, 3, 1, 0}, {23, 26, 3, 1, 5}, {23, 24, 3, 0, 0}};
    DevicePeer::Unit& unit = peer.add(0x00F00001, "Versions");
    unit.verL = 3;
    unit.verH = 1;
    unit.features = 5;
    for (const Case& c : cases) {
        link = std::make_unique<DeviceStruct>();
        const unsigned char res[3] = {0, '@', 0};
        ASSERT_TRUE(link->addBuffer(res, 3, 2));
        Packet reply = peer.description(unit, next()[0]);
        reply[2] = c.n;
        reply.resize(c.received);
        receive(reply);
        const Device* device = link->getDeviceById(0x00F00001);
        ASSERT_NE(device, nullptr) << int(c.n);
        EXPECT_EQ(device->verL, c.verL) << int(c.n) << " in " << c.received;
        EXPECT_EQ(device->verH, c.verH) << int(c.n) << " in " << c.received;
        EXPECT_EQ(device->features, c.features) << int(c.n) << " in " << c.received;
    }
}

TEST_F(DeviceLink, RandomRepliesInEverySlotStateKeepTheLinkInBounds)
{
    // The fixed seed lets a failing run be repeated.
    std::mt19937 random(20261214);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    peer.add(0x00E00001, "Rx").extensions = {0x00E00002};
    peer.add(0x00E00002, "Ext").parent = 0x00E00001;
    // 30 bytes for the longest reply, plus 8 spare ones that show a write past the end.
    unsigned char data[30 + 8];
    for (int i = 0; i < 100000; ++i) {
        // Keep every slot state in play: requests of all kinds, polling, taking replies out.
        switch (pick(8)) {
        case 0:
            write(0x00E00000u + pick(4), static_cast<unsigned char>(pick(3)), static_cast<unsigned char>(pick(8)));
            break;
        case 1: {
            // Up to 23 payload bytes behind a 7-byte header reach 30, the longest packet a reply
            // buffer here has to hold.
            unsigned char payload[23];
            for (unsigned char& byte : payload)
                byte = static_cast<unsigned char>(random());
            link->addGeneralBufferCommand(static_cast<unsigned char>(random()), payload,
                                          static_cast<unsigned char>(pick(24)), pick(2) ? 0x00E00001u : 0u,
                                          static_cast<unsigned char>(pick(4)), pick(2) ? 0u : 1u + pick(1000));
            break;
        }
        case 2:
            peer.step();
            break;
        default:
            break;
        }
        // Sizes run from 0 to 40, so empty and oversized packets both occur.
        Packet packet(static_cast<size_t>(pick(41)));
        for (uint8_t& byte : packet)
            byte = static_cast<uint8_t>(random());
        // Three quarters of the packets borrow the number of a random slot, and some also a known
        // command letter or the slot's id. Purely random bytes would seldom match a request, and
        // the code behind the match would hardly run.
        if (!packet.empty() && pick(4) != 0) {
            const DeviceRequest& slot = link->requests[pick(cDEVICE_REQUESTS)];
            packet[0] = slot.packet[0];
            if (packet.size() > 1 && pick(2))
                packet[1] = "@P:TWdefghj"[pick(11)];
            if (packet.size() > 7 && pick(2))
                std::copy(slot.packet + 3, slot.packet + 7, packet.begin() + 3);
        }
        link->receivePacket(packet.data(), static_cast<unsigned char>(packet.size()));

        std::fill(std::begin(data), std::end(data), 0xEE);
        unsigned char length = 0;
        unsigned char flags = 0;
        uint64_t code = 0;
        if (link->getResponse(static_cast<DeviceCommand>("@P:TWdefgh"[pick(10)]), pick(2) ? 0u : 0x00E00001u, data,
                              &length, &flags)) {
            // getResponse strips at least the 3 header bytes, so 30 leaves at most 27, and byte 27
            // must still hold the fill value.
            ASSERT_LE(length, 27);
            ASSERT_EQ(data[27], 0xEE);
        }
        while (link->getResponseWithCode(&code, data, &length))
            ASSERT_LE(length, 30);
        // By code a whole packet of up to 30 bytes may come back, which makes byte 30 the first
        // that must stay untouched.
        ASSERT_EQ(data[30], 0xEE);
        link->getOXNTelemetry(data, &length, &flags);
        for (const DeviceRequest& slot : link->requests)
            ASSERT_LE(slot.length, cDEVICE_PACKET_SIZE);
        ASSERT_LE(link->oxnBuffer.length, cDEVICE_PACKET_SIZE);
        ASSERT_LE(link->devices.count(), static_cast<unsigned>(cMAX_DEVICES));
        ASSERT_LT(link->requestIndex, cDEVICE_REQUESTS);
    }
}

} // namespace
