#include "base/FileWork.h"
#include "devices/DeviceFTP.h"
#include "devices/DeviceStruct.h"
#include "model/Model.h"
#include "tests/fuzz/support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Feeds device replies to a file operation in every state.
// Input: records of an operation byte, a length byte and up to that many bytes.
//   op & 3 == 0: a new operation (list, download or delete by (op >> 2) % 3), name from the bytes
//   op & 3 == 1: the bytes arrive as a device packet; with op & 4 byte 0 becomes the sequence
//                number of request slot (op >> 4) % 10
//   op & 3 == 2: one step of the operation and one packet taken out for the bus
//   op & 3 == 3: progress read, and with op & 4 a cancel
namespace {

constexpr uint32_t cID = 0x12345678u;

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::freshDataFolder({"Export"});
    // The download's file work runs at once: nothing of one input reaches the next one's folder.
    FileWork::setInline(true);
    static Model model(24);
    DeviceStruct link;
    link.addDevice(cID, 0, 0x0100, 0, 0, 1, 0, "FILES", 0, 1, 0x04);
    link.getDeviceById(cID)->state = 1;
    DeviceFTP ftp(&model, &link);

    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t op = data[at];
        size_t n = data[at + 1];
        at += 2;
        if (n > size - at)
            n = size - at;
        unsigned char bytes[256];
        std::memcpy(bytes, data + at, n);
        at += n;
        switch (op & 3) {
        case 0: {
            char name[32] = {};
            std::memcpy(name, bytes, n < sizeof name - 1 ? n : sizeof name - 1);
            ftp.resetOperation();
            switch ((op >> 2) % 3) {
            case 0:
                ftp.listFiles(cID, name);
                break;
            case 1:
                ftp.receiveFile(name, "Export/r.bin", cID, static_cast<int>(n) * 97);
                break;
            default:
                ftp.deleteFile(name, cID);
                break;
            }
            break;
        }
        case 1:
            if (n > 0 && (op & 4))
                bytes[0] = link.requests[(op >> 4) % cDEVICE_REQUESTS].packet[0];
            link.receivePacket(bytes, static_cast<unsigned char>(n));
            break;
        case 2: {
            ftp.updateDeviceFTP(20);
            unsigned char length = 0;
            link.getBufferNext(&length);
            check(length <= cDEVICE_PACKET_SIZE);
            break;
        }
        default: {
            unsigned done = 0;
            unsigned total = 0;
            ftp.getOperationProgress(&done, &total);
            if (op & 4)
                ftp.cancelOperation();
            break;
        }
        }
    }
    ftp.resetOperation();
    check(modelEditing == 0);
    return 0;
}
