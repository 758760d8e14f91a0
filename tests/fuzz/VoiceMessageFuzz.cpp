// Message files: the first two bytes are the class and ID asked for, the rest is "msg.jsn".
#include "settings/AudioItem.h"
#include "tests/support/JsonMemoryIo.h"
#include "voice/Voice.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Voice voice;
    if (size < 2)
        return 0;
    MemoryInput input;
    input.text.assign(reinterpret_cast<const char*>(data + 2), size - 2);
    AudioItem item;
    voice.findVoiceMessage(memoryReader, &input, data[0], data[1], &item);
    return 0;
}
