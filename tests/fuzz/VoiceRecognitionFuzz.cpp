// The keyword recogniser on arbitrary input. The first byte sets push-to-talk (bit 6 pressed,
// bit 5 push-to-talk only). Then a byte below 0x80 starts a sample block of twice its value in
// 16-bit samples, run through the whole analysis; a byte from 0x80 is one feature frame (bit 6
// voiced, bits 0-5 the log energy) whose cepstra the next byte shapes, fed to the word cutter
// directly. Sample blocks cost a transform and an autocorrelation each, so only the first few of
// an input are analysed; feature frames are cheap, so a few hundred bytes hold several words.
// The first word taken is compared with itself and the second with the first (time warping
// costs a word's length times the band); later ones are only cut. With these bounds one input costs well under a millisecond.
#include "voicerec/VoiceRecognition.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kSampleBlocks = 3;
constexpr int kFrames = 400;
constexpr int kComparedWords = 2;

void compareWord(VoiceRecognition* recogniser, TimeSeries* previous, int* compared)
{
    if (!recogniser->isWordReady())
        return;
    TimeSeries word = recogniser->getNewWord();
    if (word.isEmpty())
        return;
    if (++*compared > kComparedWords) {
        word.destroy();
        return;
    }
    if (previous->isEmpty())
        recogniser->getWarpDistBetween(word, word, VoiceRecognition::EuklideanDistance);
    else
        recogniser->getWarpDistBetween(word, *previous, VoiceRecognition::EuklideanDistance);
    previous->destroy();
    *previous = word;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static VoiceRecognition* recogniser = [] {
        QLoggingCategory::setFilterRules("vela.voicerec.debug=false");
        return new VoiceRecognition();
    }();
    static std::vector<short> block(256);
    if (size == 0)
        return 0;
    recogniser->enabled = false;
    recogniser->analyse_frame(nullptr, 0);
    recogniser->enabled = true;
    recogniser->analyse_frame(nullptr, 0);
    recogniser->setPushToTalkActive(data[0] & 0x40, (data[0] & 0x20) != 0);

    TimeSeries previous;
    size_t at = 1;
    int blocks = 0;
    int frames = 0;
    int compared = 0;
    while (at < size && frames < kFrames) {
        const uint8_t head = data[at++];
        ++frames;
        if (head < 0x80) {
            const size_t bytes = std::min(static_cast<size_t>(head) * 4, size - at);
            if (blocks++ < kSampleBlocks) {
                std::memcpy(block.data(), data + at, bytes);
                recogniser->analyse_frame(block.data(), static_cast<int>(bytes / 2));
            }
            at += bytes;
        } else {
            const uint8_t shape = at < size ? data[at++] : 0;
            float features[cVOICE_FEATURES];
            for (int c = 0; c < cVOICE_CEPSTRA; ++c)
                features[c] = static_cast<float>(static_cast<int8_t>(shape * (2 * c + 3))) / 8.0f;
            features[cVOICE_CEPSTRA] = static_cast<float>(head & 0x3F);
            recogniser->mfcc.vad.voicedBits = (head & 0x40) ? 7 : 0;
            recogniser->mfccProcess(features);
        }
        compareWord(recogniser, &previous, &compared);
    }
    previous.destroy();
    return 0;
}
