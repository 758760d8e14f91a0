// The keyword recogniser on arbitrary sample blocks: each block is a length byte (lengths over
// 256 come from a set top bit) and that many 16-bit samples; words taken are compared.
#include "voicerec/VoiceRecognition.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static VoiceRecognition* recogniser = [] {
        QLoggingCategory::setFilterRules("vela.voicerec.debug=false");
        return new VoiceRecognition();
    }();
    static std::vector<short> block(512);
    recogniser->enabled = false;
    recogniser->analyse_frame(nullptr, 0);
    recogniser->enabled = true;
    TimeSeries previous;
    size_t at = 0;
    bool first = true;
    while (at < size) {
        const uint8_t head = data[at++];
        const int n = (head & 0x80) ? 256 + (head & 0x7F) * 2 : head;
        const size_t bytes = std::min(static_cast<size_t>(n) * 2, size - at);
        std::memcpy(block.data(), data + at, bytes);
        at += bytes;
        recogniser->analyse_frame(block.data(), static_cast<int>(bytes / 2));
        if (first) {
            recogniser->setPushToTalkActive(head & 0x40, (head & 0x20) != 0);
            first = false;
        }
        if (recogniser->isWordReady()) {
            TimeSeries word = recogniser->getNewWord();
            if (!word.isEmpty()) {
                recogniser->getWarpDistBetween(word, previous, VoiceRecognition::EuklideanDistance);
                recogniser->getWarpDistBetween(word, word, VoiceRecognition::EuklideanDistance);
                previous.destroy();
                previous = word;
            }
        }
    }
    previous.destroy();
    return 0;
}
