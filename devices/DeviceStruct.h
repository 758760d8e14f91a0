#pragma once

#include "base/ComplaintLimiter.h"
#include "base/Vector.h"

#include <cstdint>

constexpr int cMAX_DEVICES = 16;
constexpr int cDEVICE_REQUESTS = 10;
constexpr int cDEVICE_PACKET_SIZE = 30;

// Command bytes of the device protocol.
enum DeviceCommand : uint8_t {
    CMD_TEL = ':',
    CMD_RES = '@',
    CMD_DET = 'P',
    CMD_KB = 'Q',
    CMD_KBB = 'R',
    CMD_HSH = 'S',
    CMD_WRI = 'T',
    CMD_UNL = 'U',
    CMD_LCK = 'V',
    CMD_RDD = 'W',
    CMD_RST = 'X',
    CMD_LST = 'a',
    CMD_RDF = 'b',
    CMD_WRF = 'c',
    CMD_DAT = 'd',
    CMD_ACK = 'e',
    CMD_ERR = 'f',
    CMD_DEL = 'g',
    CMD_PRG = 'h',
    CMD_SERVO_TELEMETRY = 'j',
};

// One entry of the device table.
struct Device
{
    uint32_t id = 0;
    char name[13] = {};
    uint8_t cntExt = 0;
    uint16_t hw = 0;
    uint8_t protocol = 0;
    uint32_t reserved = 0;
    uint8_t order = 0;
    uint32_t parent = 0;
    uint8_t extIndex = 0;
    int16_t silence = 0;
    int16_t silenceLimit = 4000;
    uint8_t verL = 0;
    uint8_t verH = 0;
    uint8_t features = 0;
    int32_t state = 0;
};

// One slot of the request queue.
struct DeviceRequest
{
    enum State : int32_t { FREE = 0, PENDING = 1, REPLIED = 2, TIMED_OUT = 3 };

    uint8_t packet[cDEVICE_PACKET_SIZE] = {};
    uint8_t length = 0;
    uint8_t tries = 0;
    uint8_t maxTries = 15;
    int32_t state = FREE;
    uint64_t code = 0;

    bool isFree() const { return state == FREE || length == 0; }
};

// The master's side of the device protocol: the table of known devices and the request queue.
class DeviceStruct
{
public:
    DeviceStruct();
    DeviceStruct(const DeviceStruct&) = delete;
    DeviceStruct& operator=(const DeviceStruct&) = delete;

    void reset(bool clearDevices);
    void resetWithCode();
    uint8_t getPacketIndexNext();
    bool isDeviceInBuffer(unsigned id) const;
    bool addBuffer(const unsigned char* packet, unsigned char length, unsigned char maxTries);
    bool addGeneralBufferCommand(unsigned char command, const unsigned char* payload, unsigned char payloadLength,
                                 unsigned id, unsigned char maxTries, uint64_t code);
    bool addReadBufferCommand(const unsigned char* payload, unsigned char payloadLength, unsigned id,
                              unsigned char maxTries);
    bool addWriteBufferCommand(const unsigned char* payload, unsigned char payloadLength, unsigned id,
                               unsigned char maxTries, unsigned char writeFlags, bool force);
    // The packet to send now (it stays in its slot until the slot changes), or null with length 0.
    unsigned char* getBufferNext(unsigned char* length);
    bool receivePacket(const unsigned char* packet, unsigned char length);
    void updateDevices(short elapsedMs);
    // data receives at most 27 bytes.
    bool getResponse(DeviceCommand command, unsigned id, unsigned char* data, unsigned char* length,
                     unsigned char* flags);
    // data receives at most 30 bytes.
    bool getResponseWithCode(uint64_t* code, unsigned char* data, unsigned char* length);
    bool getOXNTelemetry(unsigned char* data, unsigned char* length, unsigned char* spare);
    Device* getDeviceById(unsigned id);
    int getDeviceState(unsigned id);
    int addDevice(unsigned id, unsigned reserved, unsigned short hw, unsigned parent, unsigned char extIndex,
                  unsigned char protocol, unsigned char cntExt, const char* name, unsigned char verL,
                  unsigned char verH, unsigned char features);

    Vector<Device> devices;
    DeviceRequest requests[cDEVICE_REQUESTS];
    uint8_t requestIndex;
    uint8_t packetIndex;
    int32_t addResult;
    uint8_t checkIndex;
    int16_t checkTimer;
    uint8_t detectionEnabled;
    uint8_t codedReplyReady;
    DeviceRequest oxnBuffer;
    // Alternates the TEL poll between calls of updateDevices.
    uint8_t packetCounter = 0;
    // Packets receivePacket dropped: bad length, no request to match, a slot no longer waiting,
    // a refused description.
    uint32_t ignoredPackets = 0;

private:
    // The first free slot after requestIndex, never requestIndex itself; -1 when none.
    int findFreeSlot() const;
    void freeSlot(DeviceRequest& slot);
    // Hands the slot to the bus or retires it; true when its packet goes out now.
    bool serviceSlot(DeviceRequest& slot);
    void markLost(const DeviceRequest& slot);
    // Queues a request of the polling step; it takes a sequence number only when accepted.
    bool queuePoll(unsigned char command, unsigned id, unsigned char extIndex, bool withId, unsigned char maxTries);
    void checkRound();
    bool hasRealActiveDevice() const;
    void storeReply(DeviceRequest& slot, const unsigned char* packet, unsigned char length);
    void takeDescription(const DeviceRequest& request, const unsigned char* packet, unsigned char length);

    // A device that never answers is lost again at every request it misses.
    ComplaintLimiter lostComplaints;
};

extern DeviceStruct deviceSettings;
