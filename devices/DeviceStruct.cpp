/*
 * Queues packets for devices in a fixed set of request slots, pairs the answers with them and
 * keeps the device list current by polling. The add functions fill a slot as PENDING,
 * getBufferNext hands its bytes out for sending, and receivePacket finds it again by the index in
 * byte 0. An answer is either used at once or left in the slot as REPLIED until getResponse or
 * getResponseWithCode collects it. updateDevices has to run regularly, since it drops uncollected
 * answers and queues the polls.
 */
#include "devices/DeviceStruct.h"

#include "base/DebugLog.h"
#include "devices/QvLog.h"
#include "settings/Config.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <cstring>

// Objects with an init priority are constructed before those without one, so other static objects
// may use this one during their own construction.
DeviceStruct deviceSettings __attribute__((init_priority(200)));

namespace {

// Both limits lead to packets of at most 30 bytes: 7 header bytes plus 23 here, 8 plus 22 for
// writes.
constexpr int cMAX_GENERAL_PAYLOAD = 23;
constexpr int cMAX_WRITE_PAYLOAD = 22;

// Ids travel low byte first: 78 56 34 12 in hex reads as 0x12345678. Each byte is widened before
// its shift, because shifting a promoted int by 24 could reach the sign bit.
uint32_t readId(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8)
           | (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

void writeId(unsigned char* bytes, uint32_t id)
{
    bytes[0] = static_cast<unsigned char>(id);
    bytes[1] = static_cast<unsigned char>(id >> 8);
    bytes[2] = static_cast<unsigned char>(id >> 16);
    bytes[3] = static_cast<unsigned char>(id >> 24);
}

void setName(Device& device, const char* name)
{
    std::strncpy(device.name, name, sizeof device.name - 1);
    // strncpy adds no terminator when the name fills the space, so the last byte is set by hand.
    device.name[sizeof device.name - 1] = '\0';
}

// The fields a description gives, written when the device described itself (hw not 0).
void describe(Device& device, unsigned short hw, unsigned char protocol, unsigned char cntExt, const char* name,
              unsigned char verL, unsigned char verH, unsigned char features)
{
    device.hw = hw;
    device.protocol = protocol;
    device.cntExt = cntExt;
    device.verH = verH;
    device.verL = verL;
    device.features = features;
    // State 1 marks a device that has answered; clearing silence restarts the wait before its next
    // poll.
    device.state = 1;
    device.silence = 0;
    if (name)
        setName(device, name);
}

} // namespace

DeviceStruct::DeviceStruct()
    : devices(cMAX_DEVICES), requestIndex(0), packetIndex(0), addResult(0), checkIndex(0), checkTimer(0),
      detectionEnabled(1), codedReplyReady(0)
{
    reset(false);
}

// Drops waiting requests and uncollected answers alike. packetIndex runs on, so new requests do
// not at once reuse the indexes of those just dropped.
void DeviceStruct::reset(bool clearDevices)
{
    if (clearDevices)
        devices.clear();
    for (DeviceRequest& slot : requests) {
        slot.state = DeviceRequest::FREE;
        slot.length = 0;
        slot.tries = 0;
        slot.maxTries = 15;
        slot.code = 0;
    }
    requestIndex = 0;
    addResult = 0;
    checkIndex = 0;
    checkTimer = 0;
    codedReplyReady = 0;
    detectionEnabled = 1;
}

// Clears only requests that carry a code; the others keep waiting or keep their answers.
void DeviceStruct::resetWithCode()
{
    for (DeviceRequest& slot : requests) {
        if (slot.code != 0) {
            slot.state = DeviceRequest::FREE;
            slot.length = 0;
            slot.tries = 0;
            slot.maxTries = 15;
            slot.code = 0;
        }
    }
    codedReplyReady = 0;
}

// The index goes out as a single byte, so the numbers repeat after 256 packets.
uint8_t DeviceStruct::getPacketIndexNext()
{
    return packetIndex++;
}

// Counts only PENDING slots, so an uncollected answer does not block a new request. The id fills
// bytes 3 to 6, hence the minimum length of 7.
bool DeviceStruct::isDeviceInBuffer(unsigned id) const
{
    for (const DeviceRequest& slot : requests) {
        if (slot.state == DeviceRequest::PENDING && slot.length >= 7 && readId(slot.packet + 3) == id)
            return true;
    }
    return false;
}

// Searches from the slot after requestIndex and wraps round. The slot at requestIndex itself is
// left out, so -1 can come back while that one is free.
int DeviceStruct::findFreeSlot() const
{
    for (int k = 1; k < cDEVICE_REQUESTS; ++k) {
        const int i = (requestIndex + k) % cDEVICE_REQUESTS;
        if (requests[i].isFree())
            return i;
    }
    return -1;
}

// Takes a finished packet, so the caller must have put the index in byte 0 already. Returns false
// on bad input or when no slot is found.
bool DeviceStruct::addBuffer(const unsigned char* packet, unsigned char length, unsigned char maxTries)
{
    if (!packet || length < 2 || length > cDEVICE_PACKET_SIZE)
        return false;
    // updateDevices asks for this poll on each call while no real device is active; without the
    // limit of one, the polls would fill the slots.
    if (packet[1] == CMD_RES) {
        for (const DeviceRequest& slot : requests) {
            if (slot.state == DeviceRequest::PENDING && slot.length >= 2 && slot.packet[1] == CMD_RES)
                return false;
        }
    }
    const int i = findFreeSlot();
    if (i < 0)
        return false;
    DeviceRequest& slot = requests[i];
    std::memcpy(slot.packet, packet, length);
    slot.length = length;
    slot.tries = 0;
    slot.maxTries = maxTries;
    slot.state = DeviceRequest::PENDING;
    slot.code = 0;
    return true;
}

// Builds index, command, length, an optional 4-byte id and the payload. An id of 0 leaves the id
// out and skips the test for a request already waiting. A code other than 0 reserves the answer
// for getResponseWithCode.
bool DeviceStruct::addGeneralBufferCommand(unsigned char command, const unsigned char* payload,
                                           unsigned char payloadLength, unsigned id, unsigned char maxTries,
                                           uint64_t code)
{
    if (payloadLength > cMAX_GENERAL_PAYLOAD || (payloadLength > 0 && !payload))
        return false;
    if (id != 0 && isDeviceInBuffer(id))
        return false;
    const int i = findFreeSlot();
    if (i < 0)
        return false;
    DeviceRequest& slot = requests[i];
    int n = 0;
    // The index is drawn only once a slot is found, so a refused request uses up no number.
    slot.packet[n++] = getPacketIndexNext();
    slot.packet[n++] = command;
    n++;
    if (id != 0) {
        writeId(slot.packet + n, id);
        n += 4;
    }
    if (payloadLength > 0)
        std::memcpy(slot.packet + n, payload, payloadLength);
    n += payloadLength;
    // Byte 2 counts what follows the 3-byte header: an id and 4 payload bytes make n 11 and this
    // byte 8.
    slot.packet[2] = static_cast<unsigned char>(n - 3);
    slot.length = static_cast<uint8_t>(n);
    slot.tries = 0;
    slot.maxTries = maxTries;
    slot.state = DeviceRequest::PENDING;
    slot.code = code;
    printbuffer("Read packet:  ", slot.packet, slot.length);
    return true;
}

bool DeviceStruct::addReadBufferCommand(const unsigned char* payload, unsigned char payloadLength, unsigned id,
                                        unsigned char maxTries)
{
    return addGeneralBufferCommand(CMD_RDD, payload, payloadLength, id, maxTries, 0);
}

bool DeviceStruct::addWriteBufferCommand(const unsigned char* payload, unsigned char payloadLength, unsigned id,
                                         unsigned char maxTries, unsigned char writeFlags, bool force)
{
    if (payloadLength > cMAX_WRITE_PAYLOAD || (payloadLength > 0 && !payload))
        return false;
    // force lets several writes to one device wait at the same time.
    if (!force && isDeviceInBuffer(id))
        return false;
    const int i = findFreeSlot();
    if (i < 0)
        return false;
    DeviceRequest& slot = requests[i];
    slot.packet[0] = getPacketIndexNext();
    slot.packet[1] = CMD_WRI;
    // The 5 covers the id and the flag byte: 4 payload bytes give 9 here and 12 bytes in all.
    slot.packet[2] = static_cast<unsigned char>(payloadLength + 5);
    writeId(slot.packet + 3, id);
    slot.packet[7] = writeFlags;
    if (payloadLength > 0)
        std::memcpy(slot.packet + 8, payload, payloadLength);
    slot.length = static_cast<uint8_t>(payloadLength + 8);
    slot.tries = 0;
    slot.maxTries = maxTries;
    slot.state = DeviceRequest::PENDING;
    slot.code = 0;
    printbuffer("Write p: ", slot.packet, slot.length);
    return true;
}

void DeviceStruct::freeSlot(DeviceRequest& slot)
{
    slot.state = DeviceRequest::FREE;
    slot.length = 0;
    slot.tries = 0;
    slot.maxTries = 0;
    slot.code = 0;
}

// The answer overwrites the request in its slot, so whatever is needed from the request must be
// read before. tries restarts at 0 because updateDevices now uses it as an age. The caller must
// have checked length against the slot size.
void DeviceStruct::storeReply(DeviceRequest& slot, const unsigned char* packet, unsigned char length)
{
    std::memcpy(slot.packet, packet, length);
    slot.length = length;
    slot.state = DeviceRequest::REPLIED;
    slot.tries = 0;
    slot.maxTries = 255;
}

// Returns true only for servo telemetry stored in oxnBuffer; answers to requests give false even
// when accepted, and are fetched through the getResponse functions.
bool DeviceStruct::receivePacket(const unsigned char* packet, unsigned char length)
{
    if (!packet || length < 2 || length > cDEVICE_PACKET_SIZE) {
        ++ignoredPackets;
        return false;
    }
    // This telemetry belongs to no request, so it is caught before the search, where its index 0
    // could match a slot by chance. A new packet replaces one not yet fetched.
    if (length > 2 && packet[0] == 0 && packet[1] == CMD_SERVO_TELEMETRY) {
        const unsigned char n = packet[2];
        if (n > cDEVICE_PACKET_SIZE || length < 3 + n) {
            ++ignoredPackets;
            return false;
        }
        std::memcpy(oxnBuffer.packet, packet + 3, n);
        oxnBuffer.length = n;
        oxnBuffer.state = DeviceRequest::REPLIED;
        return true;
    }
    DeviceRequest* slot = nullptr;
    for (DeviceRequest& candidate : requests) {
        if (candidate.state != DeviceRequest::FREE && candidate.length != 0 && candidate.packet[0] == packet[0]) {
            slot = &candidate;
            break;
        }
    }
    if (!slot) {
        ++ignoredPackets;
        return false;
    }
    // A coded request keeps the whole packet unread, whatever its command. A late answer also
    // turns a slot that already timed out into a REPLIED one, if nobody has collected it.
    if (slot->code != 0) {
        storeReply(*slot, packet, length);
        codedReplyReady = 1;
        return false;
    }
    // A slot already answered still carries the same index, so a repeated answer ends here and
    // does not overwrite the first.
    if (slot->state != DeviceRequest::PENDING || length <= 2) {
        ++ignoredPackets;
        return false;
    }

    switch (packet[1]) {
    case CMD_DAT:
    case CMD_ACK:
    case CMD_ERR:
    case CMD_DEL:
    case CMD_PRG:
        storeReply(*slot, packet, length);
        break;
    case CMD_TEL: {
        if (length <= 5) {
            freeSlot(*slot);
            break;
        }
        if (length > 8) {
            const uint32_t source = readId(packet + 5);
            for (Device& device : devices) {
                if (device.state == 1 && device.id == source)
                    device.silence = 0;
            }
        }
        unsigned char frame[cDEVICE_PACKET_SIZE + 1];
        // The announced length is cut to the bytes received, so the copy stays inside packet and
        // frame.
        int n = packet[2];
        if (n > length - 3)
            n = length - 3;
        frame[0] = 2;
        std::memcpy(frame + 1, packet + 3, static_cast<size_t>(n));
        freeSlot(*slot);
        config.model.parseTelemetry(frame, static_cast<unsigned char>(n + 1));
        break;
    }
    case CMD_RES: {
        // takeDescription needs the id and extension index of the request after the slot is freed,
        // hence the copy.
        const DeviceRequest request = *slot;
        freeSlot(*slot);
        takeDescription(request, packet, length);
        break;
    }
    case CMD_WRI:
    case CMD_RDD:
        // The length byte may differ between request and answer, so it is made equal first; the
        // comparison then covers index, command and id. A mismatch gives the request up.
        slot->packet[2] = packet[2];
        if (length <= 6 || slot->length < 7 || std::memcmp(slot->packet, packet, 7) != 0) {
            freeSlot(*slot);
            break;
        }
        {
            const uint32_t source = readId(packet + 3);
            for (Device& device : devices) {
                if (device.id == source)
                    device.silence = 0;
            }
        }
        // Byte 7 still holds the flags of the request here. When their low two bits equal 1, as in
        // 1 or 5, the write ends without an answer to collect; otherwise the answer is stored.
        if (slot->packet[1] == CMD_WRI && slot->length >= 8 && (slot->packet[7] & 3) == 1)
            freeSlot(*slot);
        else
            storeReply(*slot, packet, length);
        break;
    default:
        freeSlot(*slot);
        break;
    }
    return false;
}

void DeviceStruct::takeDescription(const DeviceRequest& request, const unsigned char* packet, unsigned char length)
{
    // Byte 10 is the last one read without a further length test, so shorter packets are refused.
    if (length <= 11 || packet[2] >= length) {
        ++ignoredPackets;
        return;
    }
    const uint32_t id = readId(packet + 3);
    const unsigned short hw = static_cast<unsigned short>(packet[7] | (packet[8] << 8));
    const unsigned char protocol = packet[9];
    const unsigned char cntExt = packet[10];
    // Fields promised beyond the received bytes count as empty.
    char name[13] = {};
    // Takes up to 12 characters and stops at a zero; the 13th byte of name stays as terminator.
    for (int i = 0; i < 12 && 11 + i < length && packet[11 + i] != 0; ++i)
        name[i] = static_cast<char>(packet[11 + i]);
    auto byteAt = [&](int i) { return i < length ? packet[i] : static_cast<unsigned char>(0); };
    unsigned char verL = 0;
    unsigned char verH = 0;
    unsigned char features = 0;
    // Byte 2 counts from byte 3 on, so 22 reaches byte 24, the second version byte, and 23 reaches
    // the features in byte 25.
    if (packet[2] >= 22) {
        verL = byteAt(23);
        verH = byteAt(24);
    }
    if (packet[2] > 22)
        features = byteAt(25);
    uint32_t parent = 0;
    unsigned char extIndex = 0;
    // If a request for id A with extension index 2 is answered by id B, then B is recorded as
    // extension 2 of A. A direct poll has index 0 and sets no parent.
    if (request.length >= 8 && readId(request.packet + 3) != id && request.packet[7] != 0) {
        parent = readId(request.packet + 3);
        extIndex = request.packet[7];
    }
    int result = addDevice(id, 0, hw, parent, extIndex, protocol, cntExt, name, verL, verH, features);
    // Each announced extension gets an entry with id 0, which checkRound later polls through its
    // parent. Entries already present are left alone, and the first failure stops the loop.
    for (int k = 1; result == 0 && k <= cntExt; ++k)
        result = addDevice(0, 0, 0, id, static_cast<unsigned char>(k), 0, 0, nullptr, 0, 0, 0);
    // Only failures are stored, so a later success does not wipe out an earlier error; reset does.
    if (result != 0)
        addResult = result;
}

// Each packet can be fetched once. data needs room for a full packet, since the length is reported
// only afterwards.
bool DeviceStruct::getOXNTelemetry(unsigned char* data, unsigned char* length, unsigned char* spare)
{
    if (oxnBuffer.state != DeviceRequest::REPLIED)
        return false;
    if (data)
        std::memcpy(data, oxnBuffer.packet, oxnBuffer.length);
    if (length)
        *length = oxnBuffer.length;
    if (spare)
        *spare = 0;
    oxnBuffer.state = DeviceRequest::FREE;
    return true;
}

Device* DeviceStruct::getDeviceById(unsigned id)
{
    // Placeholders for unidentified extensions share id 0, so a search for it would return an
    // arbitrary one.
    if (id == 0)
        return nullptr;
    for (Device& device : devices) {
        if (device.id == id)
            return &device;
    }
    return nullptr;
}

int DeviceStruct::getDeviceState(unsigned id)
{
    for (const Device& device : devices) {
        if (device.id == id)
            return device.state;
    }
    return 0;
}

// Updates the entry with the same id, else the one at the same parent and extension index, else
// appends a new one. Returns 0 on success or when nothing had to change, 1 when appending fails
// and 6 for a placeholder without a position. A hw of 0 means no description, so described fields
// of existing entries stay.
int DeviceStruct::addDevice(unsigned id, unsigned reserved, unsigned short hw, unsigned parent,
                            unsigned char extIndex, unsigned char protocol, unsigned char cntExt, const char* name,
                            unsigned char verL, unsigned char verH, unsigned char features)
{
    for (Device& device : devices) {
        if (device.id == 0)
            continue;
        if (id != 0 && device.id == id) {
            device.reserved = reserved;
            // Replaced only when both parts are given, so an answer to a direct poll does not
            // erase a known position.
            if (parent != 0 && extIndex != 0) {
                device.parent = parent;
                device.extIndex = extIndex;
            }
            if (hw != 0)
                describe(device, hw, protocol, cntExt, name, verL, verH, features);
            return 0;
        }
        if (id == 0 && device.parent == parent && device.extIndex == extIndex)
            return 0;
    }
    if (parent != 0 && extIndex != 0) {
        for (Device& device : devices) {
            if (device.parent != parent || device.extIndex != extIndex)
                continue;
            // The placeholder becomes the real device and keeps its place in the list.
            if (device.id == 0) {
                device.reserved = reserved;
                device.id = id;
                if (hw != 0)
                    describe(device, hw, protocol, cntExt, name, verL, verH, features);
                return 0;
            }
            if (id == 0)
                return 0;
            device.reserved = reserved;
            device.parent = parent;
            device.extIndex = extIndex;
            // Another id already holds this position; the newcomer takes the entry over only with
            // a description, otherwise the old id stays.
            if (hw != 0) {
                device.id = id;
                describe(device, hw, protocol, cntExt, name, verL, verH, features);
            }
            return 0;
        }
    }
    // An extension placeholder needs to know where it sits.
    if (id == 0 && (parent == 0 || extIndex == 0))
        return 6;
    Device device;
    device.id = id;
    device.reserved = reserved;
    device.hw = hw;
    device.parent = parent;
    device.extIndex = extIndex;
    device.protocol = protocol;
    device.cntExt = cntExt;
    if (name)
        setName(device, name);
    device.verL = verL;
    device.verH = verH;
    device.features = features;
    // With a silence limit of 4000, the new entry is due for a poll in the first round it takes
    // part in.
    device.silence = 4000;
    // An entry with an id starts at 2 even if it was described; the next description moves it to 1
    // through describe.
    device.state = id != 0 ? 2 : 0;
    uint8_t order = 0;
    for (const Device& existing : devices) {
        if (existing.order > order)
            order = existing.order;
    }
    // One above the highest order in use: 1, 2 and 5 lead to 6, and gaps are not filled.
    device.order = static_cast<uint8_t>(order + 1);
    qCDebug(lcDevices).noquote() << QString::asprintf("Device added: %x, Num Ext: %u, HW: %u,FW:%u.%u, Features:%u, Parent:[%u,%u]",
                                            id, cntExt, hw, verH, verL, features, parent, extIndex);
    return devices.append(device) == 0 ? 0 : 1;
}

// Tells whether to send the slot now. With maxTries 3 it goes out on three visits and is given up
// on the fourth; with 0 it goes out once and is released on that same visit.
bool DeviceStruct::serviceSlot(DeviceRequest& slot)
{
    if (slot.tries < slot.maxTries) {
        ++slot.tries;
        return true;
    }
    // Tries spent: a request without tries still goes out this once.
    const bool send = slot.maxTries == 0;
    // The slot stays occupied so that getResponseWithCode can report the timeout under its code;
    // tries then counts its age.
    if (slot.code != 0) {
        slot.state = DeviceRequest::TIMED_OUT;
        slot.tries = 0;
        slot.maxTries = 255;
        codedReplyReady = 1;
    } else {
        // The length stays so that a packet sent this once remains valid for the caller.
        slot.state = DeviceRequest::FREE;
        // A request with maxTries 0 had no chance to be repeated, so its silence is not held
        // against the device.
        if (slot.maxTries != 0)
            markLost(slot);
    }
    return send;
}

void DeviceStruct::markLost(const DeviceRequest& slot)
{
    // Only requests that carry a device id say anything about a device; short packets such as
    // file-transfer acknowledgements hold stale bytes where an id would be.
    if (slot.length < 7)
        return;
    const unsigned char command = slot.packet[1];
    if (command == CMD_RES || command == CMD_TEL)
        return;
    // With an extension index, the id in the packet is that of the parent, and silence says
    // nothing about the parent.
    if (command == CMD_DET && (slot.length < 8 || slot.packet[7] != 0))
        return;
    if (command == CMD_WRI && (slot.length < 8 || (slot.packet[7] & 3) == 0))
        return;
    const uint32_t id = readId(slot.packet + 3);
    if (id == 0)
        return;
    for (Device& device : devices) {
        if (device.id != id)
            continue;
        // The first loss takes a device from 1 to 2. On a further loss a device without parent
        // stays at 2, while an extension drops to 0 and is again looked for through its parent.
        if (device.state == 1)
            device.state = 2;
        else
            device.state = device.parent == 0 ? 2 : 0;
        device.silenceLimit = 4000;
        uint32_t times = 0;
        if (lostComplaints.allow(&times)) {
            if (times > 1)
                qCDebug(lcDevices, "Device disconnected: %x (%u times)", id, times);
            else
                qCDebug(lcDevices, "Device disconnected: %x", id);
        }
        return;
    }
}

// Returns a pointer into the slot itself, so the bytes must be sent before that slot is filled
// again. With nothing to send it returns null and a length of 0.
unsigned char* DeviceStruct::getBufferNext(unsigned char* length)
{
    unsigned char* chosen = nullptr;
    unsigned char chosenLength = 0;
    auto isWaiting = [](const DeviceRequest& slot) {
        return slot.state == DeviceRequest::PENDING && slot.length != 0;
    };
    auto service = [&](DeviceRequest& slot) {
        if (serviceSlot(slot)) {
            chosen = slot.packet;
            chosenLength = slot.length;
        }
    };
    const uint8_t start = requestIndex % cDEVICE_REQUESTS;
    requestIndex = start;
    if (isWaiting(requests[start]))
        service(requests[start]);
    for (int k = 1; k < cDEVICE_REQUESTS; ++k) {
        const int i = (start + k) % cDEVICE_REQUESTS;
        if (!isWaiting(requests[i]))
            continue;
        // Moving on before the break makes the next call start at the following waiting slot: with
        // 0, 1 and 2 waiting, three calls send them in turn. A slot given up without sending does
        // not end the search.
        requestIndex = static_cast<uint8_t>(i);
        if (chosen)
            break;
        service(requests[i]);
    }
    if (chosen)
        qv_log_append(chosen, chosenLength);
    if (length)
        *length = chosenLength;
    return chosen;
}

// Uses the current index and steps it only after the packet is accepted. The 5 in byte 2 counts
// the 4 id bytes and the extension index.
bool DeviceStruct::queuePoll(unsigned char command, unsigned id, unsigned char extIndex, bool withId,
                             unsigned char maxTries)
{
    unsigned char packet[8] = {packetIndex, command, 0};
    unsigned char length = 3;
    if (withId) {
        packet[2] = 5;
        writeId(packet + 3, id);
        packet[7] = extIndex;
        length = 8;
    }
    if (!addBuffer(packet, length, maxTries))
        return false;
    getPacketIndexNext();
    return true;
}

// While this is false, updateDevices keeps sending discovery polls; ids below 0x10000 and the
// three listed ones do not stop them.
bool DeviceStruct::hasRealActiveDevice() const
{
    for (const Device& device : devices) {
        if (device.state == 1 && device.id >= 0x10000u && device.id != 0xFF00FF00u && device.id != 0x11111111u
            && device.id != 0x99009900u)
            return true;
    }
    return false;
}

// Adds 500 to the silence of each device but queues at most one poll per round. From 0 with a
// limit of 4000, a device is due in the eighth round.
void DeviceStruct::checkRound()
{
    const unsigned count = devices.count();
    if (count == 0)
        return;
    bool queued = false;
    // Starts at the device polled last; its silence was cleared, so the turn passes to the next
    // one due.
    const unsigned first = checkIndex % count;
    for (unsigned k = 0; k < count; ++k) {
        const unsigned index = (first + k) % count;
        Device& device = devices[index];
        device.silence = static_cast<int16_t>(std::min<int>(device.silence + 500, device.silenceLimit));
        if (queued || device.silence < device.silenceLimit)
            continue;
        // The id may still be unknown in state 0, so the poll names the parent and the position.
        if (device.state == 0) {
            if (!isDeviceInBuffer(device.parent))
                queued = queuePoll(CMD_DET, device.parent, device.extIndex, true, device.parent == 0 ? 15 : 3);
        } else if (device.state == 1 || device.state == 2) {
            // A lost extension gets fewer tries, so it falls back sooner to being searched for by
            // position.
            const unsigned char tries = device.state == 2 && device.parent != 0 ? 3 : 15;
            if (!isDeviceInBuffer(device.id))
                queued = queuePoll(CMD_DET, device.id, 0, true, tries);
        }
        // A device whose poll was refused keeps its silence at the limit and is due again next
        // round.
        if (queued) {
            device.silence = 0;
            device.silenceLimit = 4000;
            checkIndex = static_cast<uint8_t>(index);
        }
    }
}

void DeviceStruct::updateDevices(short elapsedMs)
{
    for (DeviceRequest& slot : requests) {
        if (slot.state != DeviceRequest::REPLIED && slot.state != DeviceRequest::TIMED_OUT)
            continue;
        // An answer or timeout nobody collects is dropped on the 251st call, which keeps forgotten
        // ones from blocking slots.
        if (++slot.tries > 250)
            freeSlot(slot);
    }
    if (!detectionEnabled)
        return;
    const bool realDevice = hasRealActiveDevice();

    // Negative times count as 0, and the cap keeps the sum within 16 bits. At most one round runs
    // per call and the rest carries over: 1200 leaves 700 for the next call.
    checkTimer = static_cast<int16_t>(std::min<int>(checkTimer + std::max<int>(elapsedMs, 0), 30000));
    if (checkTimer >= 500) {
        checkTimer = static_cast<int16_t>(checkTimer - 500);
        checkRound();
    }

    if (!realDevice)
        queuePoll(CMD_RES, 0, 0, false, 2);

    int pending = 0;
    for (const DeviceRequest& slot : requests)
        pending += slot.state == DeviceRequest::PENDING ? 1 : 0;
    // With more than four requests waiting, the telemetry poll is left out and packetCounter keeps
    // its value.
    if (pending > 4)
        return;
    if (packetCounter == 0)
        queuePoll(CMD_TEL, 0, 0, false, 1);
    // Flips between 0 and 1, so every second call that gets this far queues a telemetry poll.
    packetCounter ^= 1;
}

// Copies the first matching answer and frees its slot, so each can be read once. Null output
// pointers are skipped, and data must have room for the whole payload.
bool DeviceStruct::getResponse(DeviceCommand command, unsigned id, unsigned char* data, unsigned char* length,
                               unsigned char* flags)
{
    const bool parameters = command == CMD_WRI || command == CMD_RDD;
    // Parameter replies always carry an id; other replies only when one is asked for.
    const int header = parameters || id != 0 ? 7 : 3;
    for (DeviceRequest& slot : requests) {
        if (slot.state != DeviceRequest::REPLIED || slot.length < 2 || slot.packet[1] != command)
            continue;
        if ((parameters || id != 0) && (slot.length < 7 || readId(slot.packet + 3) != id))
            continue;
        if (parameters) {
            // A parameter answer without its flag byte is thrown away and the search goes on.
            if (slot.length <= 7) {
                freeSlot(slot);
                continue;
            }
            if (flags)
                *flags = slot.packet[7];
            // The header is 7 bytes plus the flag byte, so a 12-byte answer yields 4 bytes of
            // data.
            const int n = slot.length - 8;
            if (data)
                std::memcpy(data, slot.packet + 8, static_cast<size_t>(n));
            if (length)
                *length = static_cast<unsigned char>(n);
        } else {
            const int n = std::max(slot.length - header, 0);
            if (flags)
                *flags = 0;
            if (data && n > 0)
                std::memcpy(data, slot.packet + header, static_cast<size_t>(n));
            if (length)
                *length = static_cast<unsigned char>(n);
        }
        qv_log_append(slot.packet, slot.length);
        freeSlot(slot);
        return true;
    }
    return false;
}

// Unlike getResponse, this returns the whole packet, header included. A true result with length 0
// reports a timeout and leaves data as it was.
bool DeviceStruct::getResponseWithCode(uint64_t* code, unsigned char* data, unsigned char* length)
{
    if (!codedReplyReady)
        return false;
    for (DeviceRequest& slot : requests) {
        if (slot.code == 0)
            continue;
        if (slot.state == DeviceRequest::REPLIED) {
            if (data)
                std::memcpy(data, slot.packet, slot.length);
            if (length)
                *length = slot.length;
        } else if (slot.state == DeviceRequest::TIMED_OUT) {
            if (length)
                *length = 0;
            slot.length = 0;
        } else {
            continue;
        }
        if (code)
            *code = slot.code;
        slot.state = DeviceRequest::FREE;
        slot.code = 0;
        return true;
    }
    // Cleared only after a scan finds nothing, so when several coded answers are ready, repeated
    // calls collect them one by one.
    codedReplyReady = 0;
    return false;
}
