#include "app/SerialFrameParser.h"
#include "devices/DeviceStruct.h"

#include <cstddef>
#include <cstdint>

// Feeds raw serial bytes to the bus frame parser in reads of varying size, as a port would
// deliver them, and hands every packet it takes to a device link.
// Input: the first byte sets the read size (1 ... 64), the rest is the byte stream.
namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static DeviceStruct link;
    link.reset(true);
    const unsigned char det[8] = {link.packetIndex, 'P', 5, 0x01, 0x00, 0x02, 0x00, 0};
    link.addBuffer(det, sizeof det, 3);
    unsigned char length = 0;
    link.getBufferNext(&length);

    SerialFrameParser parser;
    const size_t chunk = data[0] % 64 + 1;
    uint32_t delivered = 0;
    auto sink = [&](const unsigned char* packet, unsigned char n) {
        check(n <= 250);
        ++delivered;
        link.receivePacket(packet, n);
    };
    for (size_t at = 1; at < size; at += chunk) {
        const size_t n = size - at < chunk ? size - at : chunk;
        parser.feed(data + at, static_cast<int>(n), sink);
    }
    const SerialFrameParser::Counters& counters = parser.counters;
    check(counters.delivered == delivered);
    // Every byte is accounted for at most once as a stray byte.
    check(counters.strayBytes <= size);
    check(link.devices.count() <= static_cast<unsigned>(cMAX_DEVICES));
    return 0;
}
