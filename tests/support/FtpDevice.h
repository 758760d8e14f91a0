#pragma once

#include "devices/DeviceLink.h"
#include "devices/DeviceStruct.h"
#include "tests/support/DevicePeer.h"

#include <dirent.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The file side of a scripted device, for DevicePeer::onOther. LST and RDF start its script from
// the top; each ACK gets the script's next reply. PRG is answered busy `prgBusy` times (always
// when negative) before the finish, DEL with `delStatus`.
struct FtpDevice
{
    // One scripted reply: the command byte, then its payload (for DAT the block number first).
    using Reply = std::vector<uint8_t>;

    uint32_t id = 0;
    std::vector<Reply> script;
    size_t next = 0;
    int prgBusy = 0;
    uint8_t delStatus = 0;
    bool silent = false;
    int prgAsked = 0;

    static Reply entry(uint8_t block, int32_t size, const std::string& name)
    {
        Reply r = {CMD_DAT, block};
        for (int i = 0; i < 4; ++i)
            r.push_back(static_cast<uint8_t>(static_cast<uint32_t>(size) >> (8 * i)));
        r.insert(r.end(), name.begin(), name.end());
        r.push_back(0);
        return r;
    }
    static Reply data(uint8_t block, const std::string& bytes)
    {
        Reply r = {CMD_DAT, block};
        r.insert(r.end(), bytes.begin(), bytes.end());
        return r;
    }
    static Reply end(uint8_t block) { return {CMD_DAT, block}; }

    // A listing of (name, size) entries followed by the end marker.
    void listing(const std::vector<std::pair<std::string, int32_t>>& entries)
    {
        script.clear();
        uint8_t block = 1;
        for (const auto& e : entries)
            script.push_back(entry(block++, e.second, e.first));
        script.push_back(end(block));
    }
    // A file sent in blocks of `blockSize` bytes followed by the end marker.
    void file(const std::string& content, size_t blockSize = 20)
    {
        script.clear();
        uint8_t block = 1;
        for (size_t at = 0; at < content.size(); at += blockSize)
            script.push_back(data(block++, content.substr(at, blockSize)));
        script.push_back(end(block));
    }

    DevicePacket operator()(const DevicePacket& request)
    {
        if (silent || request.size() < 3)
            return {};
        const uint8_t command = request[1];
        if (command == CMD_LST || command == CMD_RDF) {
            if (packetId(request) != id)
                return {};
            next = 0;
            return scripted(request[0]);
        }
        if (command == CMD_ACK)
            return scripted(request[0]);
        if ((command == CMD_PRG || command == CMD_DEL) && packetId(request) == id) {
            uint8_t status = delStatus;
            if (command == CMD_PRG) {
                ++prgAsked;
                status = prgBusy != 0 ? 1 : 0;
                if (prgBusy > 0)
                    --prgBusy;
            }
            DevicePacket reply(request.begin(), request.begin() + 7);
            reply[2] = 5;
            reply.push_back(status);
            return reply;
        }
        return {};
    }

private:
    DevicePacket scripted(uint8_t sequence)
    {
        if (next >= script.size())
            return {};
        const Reply& r = script[next++];
        DevicePacket reply = {sequence, r[0], static_cast<uint8_t>(r.size() - 1)};
        reply.insert(reply.end(), r.begin() + 1, r.end());
        return reply;
    }
};

// Drives a DevicePeer as the firmware's device link, one bus step per firmware step.
class PeerDeviceLink : public DeviceLink
{
public:
    explicit PeerDeviceLink(DevicePeer& peer) : peer_(peer) {}
    void run(short dt) override { peer_.step(dt); }

private:
    DevicePeer& peer_;
};

// The names in a folder, hidden ones included, without "." and "..".
inline std::vector<std::string> folderEntries(const char* folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder)) {
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        }
        closedir(d);
    }
    return names;
}
