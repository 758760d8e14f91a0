// Servo telemetry: the input holds a description file ("./Devices/TELEM.jsn") up to the first
// zero byte, then packet records of an operation byte, a length byte and up to that many bytes.
//   op & 3: the decoder's state for this packet (3 learns the servo of the packet);
//   op >> 2: the step's milliseconds.
// Each packet sits in a block of exactly its length, so any read past it is caught.
#include "base/FileWork.h"
#include "devices/OXNTelemetry.h"
#include "model/Model.h"
#include "tests/fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t cMAX_PACKET = 30;

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void checkLists(OXNTelemetry& decoder)
{
    for (unsigned i = 0; i + 1 < decoder.getParamCount(); ++i) {
        const OXNParam& a = *decoder.getParam(i);
        const OXNParam& b = *decoder.getParam(i + 1);
        check(a.deviceId < b.deviceId || (a.deviceId == b.deviceId && a.pin <= b.pin));
    }
    for (unsigned i = 0; i < decoder.getParamCount(); ++i) {
        const OXNParam& p = *decoder.getParam(i);
        check(std::memchr(p.label, 0, sizeof p.label) && std::memchr(p.unit, 0, sizeof p.unit));
    }
    for (unsigned i = 0; i < decoder.getStatusCount(); ++i)
        check(decoder.getStatus(i)->bit <= 7);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::freshDataFolder({"Devices"});
    // The description file is read at once, as the input just wrote it.
    FileWork::setInline(true);
    const void* zero = std::memchr(data, 0, size);
    const size_t fileSize = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : size;
    fuzz::writeFile("Devices/TELEM.jsn", data, fileSize);

    OXNTelemetry decoder;
    size_t at = zero ? fileSize + 1 : size;
    while (at + 2 <= size) {
        const uint8_t op = data[at];
        size_t length = data[at + 1];
        at += 2;
        if (length > size - at)
            length = size - at;
        if (length > cMAX_PACKET)
            length = cMAX_PACKET;
        std::vector<unsigned char> packet(data + at, data + at + length);
        at += length;

        const unsigned state = op & 3;
        if (state == 3 && length >= 5) {
            const uint32_t id = packet[0] | packet[1] << 8 | packet[2] << 16 | static_cast<uint32_t>(packet[3]) << 24;
            if (decoder.getDiscoveryState() != OXN_LEARN || decoder.targetDeviceId != id)
                decoder.discoverDevice(id, packet[4]);
        } else if (state < 3 && decoder.getDiscoveryState() != state) {
            decoder.setDiscoveryState(static_cast<OXNDiscovery>(state));
        }
        const int result = decoder.updateBuffer(packet.empty() ? nullptr : packet.data(),
                                                static_cast<unsigned char>(length),
                                                static_cast<unsigned short>(op >> 2));
        check(result == 0 || result == OXNTelemetry::LOAD_FAILED);
        check(modelEditing == 0);
        checkLists(decoder);
    }
    return 0;
}
