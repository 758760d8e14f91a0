// Vocabulary files: the input is loaded as "numbers.jsn"; when it loads, a few values are
// composed and a label translated, so the sorted tables are used as well.
#include "base/Vector.h"
#include "model/Telemetry.h"
#include "settings/Filestr.h"
#include "tests/support/JsonMemoryIo.h"
#include "voice/Voice.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Voice voice;
    static Vector<Filestr> files(64);

    MemoryInput input;
    input.text.assign(reinterpret_cast<const char*>(data), size);
    if (voice.loadVocabulary(memoryReader, &input) != 0)
        return 0;

    const struct {
        const char* label;
        const char* unit;
        unsigned char decimals;
        int value;
    } values[] = {
        {"Altitude", "m", 1, 12345}, {"Voltage", "V", 2, -705}, {"", "", 0, INT_MIN},
        {"Temp", "\xB0" "C", 0, INT_MAX}, {"Long label 14c", "W", 10, 1234567890}, {"T", "s", 3, 1045},
    };
    for (const auto& v : values) {
        Telemetry item;
        std::strncpy(item.label, v.label, sizeof item.label - 1);
        std::strncpy(item.unit, v.unit, sizeof item.unit - 1);
        item.decimals = v.decimals;
        item.value = v.value;
        voice.processVoiceOutput(&item, files);
    }
    char label[15] = "Altitude";
    voice.translateLabel(label);
    for (int i = 0; voice.getLabel(i) != nullptr; ++i)
        voice.findLabel(voice.getLabel(i));
    return 0;
}
