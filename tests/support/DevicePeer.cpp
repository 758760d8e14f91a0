/*
 * Plays the devices on the far end of a link by turning each request packet into one reply or
 * none. A step lets the link poll, records the packet it hands out, has it answered from the
 * stored units and feeds the reply back before the next step. In requests and replies, byte 0 is
 * the sequence number, byte 1 the command and, in the replies built here, byte 2 the count of
 * bytes after it. Units must be added before requests can reach them, and writes change the memory
 * that later reads return.
 */
#include "tests/support/DevicePeer.h"

#include "devices/DeviceStruct.h"

#include <algorithm>

namespace {

void putId(DevicePacket& packet, uint32_t id)
{
    // Lowest byte first, matching packetId: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        packet.push_back(static_cast<uint8_t>(id >> (8 * i)));
}

} // namespace

uint32_t packetId(const DevicePacket& packet)
{
    if (packet.size() < 7)
        return 0;
    // The top byte is widened to unsigned first, since shifting a promoted int by 24 could reach
    // the sign bit.
    return packet[3] | (packet[4] << 8) | (packet[5] << 16) | (static_cast<uint32_t>(packet[6]) << 24);
}

DevicePeer::Unit& DevicePeer::add(uint32_t id, const std::string& name)
{
    Unit unit;
    unit.id = id;
    unit.name = name;
    units_.push_back(unit);
    return units_.back();
}

DevicePeer::Unit& DevicePeer::addExtension(uint32_t parent, uint32_t id, const std::string& name)
{
    // The parent must have been added already, as the lookup result is used unchecked. Its list
    // order gives the extension index that CMD_DET asks for.
    unit(parent)->extensions.push_back(id);
    Unit& extension = add(id, name);
    // A nonzero parent keeps the extension out of the answers to CMD_RES.
    extension.parent = parent;
    return extension;
}

DevicePeer::Unit* DevicePeer::unit(uint32_t id)
{
    for (Unit& candidate : units_) {
        if (candidate.id == id)
            return &candidate;
    }
    return nullptr;
}

void DevicePeer::setSilent(uint32_t id, bool silent)
{
    unit(id)->silent = silent;
}

DevicePeer::Unit* DevicePeer::addressedUnit(const DevicePacket& request, size_t minSize)
{
    if (request.size() < minSize)
        return nullptr;
    Unit* addressed = unit(packetId(request));
    return responds(addressed) ? addressed : nullptr;
}

DevicePacket DevicePeer::description(const Unit& unit, uint8_t sequence) const
{
    // The length 23 is 4 id bytes, 2 for hw, protocol, extension count, 12 name bytes and 3
    // closing bytes. A longer name is cut and a shorter one padded with zeros, so the length holds
    // for every unit.
    DevicePacket reply = {sequence, '@', 23};
    putId(reply, unit.id);
    reply.push_back(static_cast<uint8_t>(unit.hw));
    reply.push_back(static_cast<uint8_t>(unit.hw >> 8));
    reply.push_back(unit.protocol);
    reply.push_back(static_cast<uint8_t>(unit.extensions.size()));
    for (size_t i = 0; i < 12; ++i)
        reply.push_back(i < unit.name.size() ? static_cast<uint8_t>(unit.name[i]) : 0);
    reply.push_back(unit.verL);
    reply.push_back(unit.verH);
    reply.push_back(unit.features);
    return reply;
}

DevicePacket DevicePeer::answer(const DevicePacket& request)
{
    if (allSilent || request.size() < 3)
        return {};
    const uint8_t sequence = request[0];
    switch (request[1]) {
    case CMD_RES:
        if (!answerBroadcast)
            return {};
        // One request gets one reply, so the first answering unit without a parent, in the order
        // added, speaks for all.
        for (const Unit& candidate : units_) {
            if (candidate.parent == 0 && responds(&candidate))
                return description(candidate, sequence);
        }
        return {};
    case CMD_DET: {
        const Unit* addressed = addressedUnit(request, 8);
        if (!addressed)
            return {};
        const uint8_t extIndex = request[7];
        if (extIndex == 0)
            return description(*addressed, sequence);
        // Index 0 means the unit itself and extensions count from 1: with two extensions, 2 picks
        // extensions[1] and 3 gets no answer.
        if (extIndex > addressed->extensions.size())
            return {};
        const Unit* extension = unit(addressed->extensions[extIndex - 1]);
        return responds(extension) ? description(*extension, sequence) : DevicePacket{};
    }
    case CMD_TEL:
        for (const Unit& candidate : units_) {
            if (candidate.telemetry && responds(&candidate)) {
                DevicePacket reply = {sequence, ':', 6, 0, 0};
                putId(reply, candidate.id);
                return reply;
            }
        }
        return {};
    case CMD_WRI: {
        Unit* addressed = addressedUnit(request, 8);
        if (!addressed)
            return {};
        DevicePacket reply(request.begin(), request.begin() + 7);
        reply.push_back(addressed->status);
        // Groups start at byte 8, each a low and high address byte, a size and that many data
        // bytes. The inner loop also stops at the end of the request, so a truncated group writes
        // only the bytes present.
        for (size_t i = 8; i + 3 <= request.size();) {
            const uint16_t address = static_cast<uint16_t>(request[i] | (request[i + 1] << 8));
            const uint8_t size = request[i + 2];
            if (addressed->echoWrites)
                reply.insert(reply.end(), request.begin() + static_cast<long>(i), request.begin() + static_cast<long>(i) + 3);
            i += 3;
            for (uint8_t k = 0; k < size && i < request.size(); ++k, ++i) {
                const uint16_t at = static_cast<uint16_t>(address + k);
                if (std::find(addressed->kept.begin(), addressed->kept.end(), at) == addressed->kept.end())
                    addressed->memory[at] = request[i];
                // Read back from memory rather than from the request, so a kept address echoes its
                // old byte.
                if (addressed->echoWrites)
                    reply.push_back(addressed->memory[at]);
            }
        }
        // Filled in last because echoed groups change the size.
        reply[2] = static_cast<uint8_t>(reply.size() - 3);
        return reply;
    }
    case CMD_RDD: {
        Unit* addressed = addressedUnit(request, 7);
        if (!addressed)
            return {};
        DevicePacket reply(request.begin(), request.begin() + 7);
        reply.push_back(addressed->status);
        for (size_t i = 7; i + 3 <= request.size(); i += 3) {
            const uint8_t size = request[i + 2];
            // A reply stays within 30 bytes: after the 8 leading bytes, a first group of size 19
            // just fits (8 + 3 + 19), while size 20 ends the answer and drops the later groups
            // too.
            if (reply.size() + 3 + size > 30)
                break;
            const uint16_t address = static_cast<uint16_t>(request[i] | (request[i + 1] << 8));
            if (std::find(addressed->unanswered.begin(), addressed->unanswered.end(), address) !=
                addressed->unanswered.end())
                continue;
            reply.insert(reply.end(), request.begin() + i, request.begin() + i + 3);
            for (uint8_t k = 0; k < size; ++k) {
                auto value = addressed->memory.find(static_cast<uint16_t>(address + k));
                reply.push_back(value == addressed->memory.end() ? 0 : value->second);
            }
        }
        reply[2] = static_cast<uint8_t>(reply.size() - 3);
        return reply;
    }
    default:
        return onOther ? onOther(request) : DevicePacket{};
    }
}

DevicePacket DevicePeer::step(short elapsedMs)
{
    link_.updateDevices(elapsedMs);
    unsigned char length = 0;
    const unsigned char* packet = link_.getBufferNext(&length);
    if (!packet)
        return {};
    // Copied out of the link's buffer, so the request can be recorded and returned after
    // receivePacket has run.
    DevicePacket request(packet, packet + length);
    sent.push_back(request);
    DevicePacket reply = answer(request);
    if (!reply.empty()) {
        answers.push_back(reply);
        link_.receivePacket(reply.data(), static_cast<unsigned char>(reply.size()));
    }
    return request;
}

void DevicePeer::run(int steps, short elapsedMs)
{
    for (int i = 0; i < steps; ++i)
        step(elapsedMs);
}

std::vector<DevicePacket> DevicePeer::sentWith(uint8_t command) const
{
    std::vector<DevicePacket> found;
    for (const DevicePacket& packet : sent) {
        if (packet.size() >= 2 && packet[1] == command)
            found.push_back(packet);
    }
    return found;
}

std::vector<DevicePacket> DevicePeer::sentTo(uint8_t command, uint32_t id) const
{
    std::vector<DevicePacket> found;
    for (const DevicePacket& packet : sentWith(command)) {
        // A packet too short to hold an id counts as id 0 here.
        if (packetId(packet) == id)
            found.push_back(packet);
    }
    return found;
}
