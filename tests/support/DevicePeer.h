#pragma once

#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <string>
#include <vector>

class DeviceStruct;

using DevicePacket = std::vector<uint8_t>;

// A scripted set of devices on the far side of the device link. Each step it runs the link's
// polling, takes the packet the queue hands out and answers it the way a device would:
// descriptions for RES and DET, echoes for WRI and RDD, telemetry for TEL when asked to.
class DevicePeer
{
public:
    struct Unit
    {
        uint32_t id = 0;
        uint32_t parent = 0;
        std::string name;
        uint16_t hw = 0x0100;
        uint8_t protocol = 1;
        uint8_t verL = 0;
        uint8_t verH = 1;
        uint8_t features = 0;
        // Ids of the extensions, extension index k at position k - 1.
        std::vector<uint32_t> extensions;
        bool silent = false;
        // Answers TEL polls with a frame that carries its id in bytes 5 to 8.
        bool telemetry = false;
        // Parameter bytes by address: WRI writes them, RDD reads them (0 when never written).
        std::map<uint16_t, uint8_t> memory;
        // Status byte of WRI and RDD answers.
        uint8_t status = 0;
        // RDD groups that start at these addresses are left out of the answers.
        std::vector<uint16_t> unanswered;
        // WRI answers carry the written groups with the bytes held afterwards (else the status only).
        bool echoWrites = false;
        // Addresses whose bytes writes leave as they are.
        std::vector<uint16_t> kept;
    };

    explicit DevicePeer(DeviceStruct& link) : link_(link) {}

    Unit& add(uint32_t id, const std::string& name);
    Unit& addExtension(uint32_t parent, uint32_t id, const std::string& name);
    Unit* unit(uint32_t id);
    void setSilent(uint32_t id, bool silent);

    // One bus step: updateDevices, getBufferNext and the answer back through receivePacket.
    // Returns the packet handed out, empty when the queue had none.
    DevicePacket step(short elapsedMs = 20);
    void run(int steps, short elapsedMs = 20);
    // The answer to a request, empty when nobody answers.
    DevicePacket answer(const DevicePacket& request);
    // A full description reply of a unit to the request with this sequence number.
    DevicePacket description(const Unit& unit, uint8_t sequence) const;

    // When false nobody answers RES broadcasts.
    bool answerBroadcast = true;
    // Nobody answers anything.
    bool allSilent = false;
    // Answers requests with other commands (file transfer, Lua); empty = silence.
    std::function<DevicePacket(const DevicePacket&)> onOther;

    // Every packet the queue handed out and every answer given, in order.
    std::vector<DevicePacket> sent;
    std::vector<DevicePacket> answers;

    // Packets handed out with this command (and, when given, this id in bytes 3 to 6).
    std::vector<DevicePacket> sentWith(uint8_t command) const;
    std::vector<DevicePacket> sentTo(uint8_t command, uint32_t id) const;

private:
    bool responds(const Unit* unit) const { return unit && !unit->silent && !allSilent; }
    // The unit a request of at least minSize bytes addresses by id, when it answers.
    Unit* addressedUnit(const DevicePacket& request, size_t minSize);

    DeviceStruct& link_;
    // A deque, so references that add() returned stay valid.
    std::deque<Unit> units_;
};

// The little-endian id at bytes 3 to 6 of a packet; 0 in a shorter one.
uint32_t packetId(const DevicePacket& packet);
