// Received telemetry frames: the input is a sequence of frames, each preceded by its length
// byte, handed one after another to the active model's intake. Each frame sits in a block of
// exactly its length, so any read past it is caught.
#include "devices/DeviceStruct.h"
#include "model/Model.h"
#include "settings/Config.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Model& model = config.model;
    model.telemetry.clear();
    for (OXNParam& slot : model.oxnParams)
        slot.reset();
    // One servo-telemetry slot, so answers for it are decoded.
    model.oxnParams[0] = OXNParam(0x44332211, 2, 0);
    model.oxnParams[0].protocol = 1;
    model.oxnParams[0].size = 2;
    model.optionFlags = 0;
    model.receiverFlags = 0;
    deviceSettings.reset(true);
    config.logStatus = LOGGING_RX_ON;

    size_t at = 0;
    while (at < size) {
        const size_t length = data[at++];
        if (length == 0 || length > size - at)
            break;
        std::vector<unsigned char> frame(data + at, data + at + length);
        model.parseTelemetry(frame.data(), static_cast<unsigned char>(length));
        at += length;
    }
    return 0;
}
