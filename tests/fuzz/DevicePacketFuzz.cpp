#include "devices/DeviceStruct.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Feeds device replies to the link in every slot state and takes them out again.
// Input: records of an operation byte, a length byte and up to that many bytes.
//   op & 3 == 0: receivePacket; with op & 4 byte 0 becomes the sequence number of slot (op >> 4) % 10
//   op & 3 == 1: getResponse for command byte 0 and the id in bytes 1 to 4 (or none)
//   op & 3 == 2: getResponseWithCode until it is drained, and getOXNTelemetry
//   op & 3 == 3: one polling step of length-byte milliseconds and one getBufferNext
//   op & 8: queue a fresh set of requests first
namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void queueRequests(DeviceStruct& link)
{
    const unsigned char res[3] = {link.packetIndex, '@', 0};
    link.addBuffer(res, 3, 2);
    const unsigned char det[8] = {link.packetIndex, 'P', 5, 0x01, 0x00, 0x02, 0x00, 1};
    link.addBuffer(det, 8, 3);
    const unsigned char write[4] = {0x10, 0x00, 1, 0x42};
    link.addWriteBufferCommand(write, 4, 0x00020001u, 15, 1, true);
    link.addWriteBufferCommand(write, 4, 0x00020002u, 15, 2, true);
    link.addReadBufferCommand(write, 3, 0x00020003u, 15);
    link.addGeneralBufferCommand('a', write, 2, 0, 35, 0x1234);
    const unsigned char ack[4] = {link.packetIndex, 'e', 1, 0};
    link.addBuffer(ack, 4, 1);
    link.addGeneralBufferCommand('Q', write, 4, 0x00020001u, 0, 77);
}

void checkLink(const DeviceStruct& link)
{
    for (const DeviceRequest& slot : link.requests)
        check(slot.length <= cDEVICE_PACKET_SIZE);
    check(link.oxnBuffer.length <= cDEVICE_PACKET_SIZE);
    check(link.devices.count() <= static_cast<unsigned>(cMAX_DEVICES));
    check(link.requestIndex < cDEVICE_REQUESTS);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DeviceStruct link;
    link.addDevice(0x00020001u, 0, 0x10, 0, 0, 1, 1, "Rx", 0, 0, 0);
    link.addDevice(0, 0, 0, 0x00020001u, 1, 0, 0, nullptr, 0, 0, 0);
    queueRequests(link);
    unsigned char length = 0;
    for (int i = 0; i < 4; ++i)
        link.getBufferNext(&length);

    unsigned char out[64];
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t op = data[at];
        size_t n = data[at + 1];
        at += 2;
        if (n > size - at)
            n = size - at;
        unsigned char packet[256];
        std::memcpy(packet, data + at, n);
        at += n;
        if (op & 8)
            queueRequests(link);
        std::memset(out, 0xEE, sizeof out);
        switch (op & 3) {
        case 0:
            if (n > 0 && (op & 4))
                packet[0] = link.requests[(op >> 4) % cDEVICE_REQUESTS].packet[0];
            link.receivePacket(packet, static_cast<unsigned char>(n));
            break;
        case 1: {
            const unsigned id = n >= 5 ? packet[1] | (packet[2] << 8) | (packet[3] << 16)
                                             | (static_cast<unsigned>(packet[4]) << 24)
                                       : 0;
            unsigned char flags = 0;
            if (n > 0 && link.getResponse(static_cast<DeviceCommand>(packet[0]), id, out, &length, &flags)) {
                check(length <= 27);
                check(out[27] == 0xEE);
            }
            break;
        }
        case 2: {
            uint64_t code = 0;
            int taken = 0;
            while (link.getResponseWithCode(&code, out, &length)) {
                check(length <= 30);
                check(++taken <= cDEVICE_REQUESTS);
            }
            check(out[30] == 0xEE);
            unsigned char spare = 0;
            if (link.getOXNTelemetry(out, &length, &spare))
                check(length <= 30);
            check(out[30] == 0xEE);
            break;
        }
        default: {
            link.updateDevices(static_cast<short>(n));
            const unsigned char* next = link.getBufferNext(&length);
            check((next == nullptr) == (length == 0));
            check(length <= cDEVICE_PACKET_SIZE);
            break;
        }
        }
        checkLink(link);
    }
    return 0;
}
