#pragma once

#include "voicerec/TimeSeries.h"
#include "voicerec/VoiceMFCC.h"

#include <cstdint>

constexpr int cVOICE_RING = 180;
constexpr int cVOICE_WORD_VALUES = 39;
// Pool bytes of one taken word: the whole ring's frames.
constexpr int cVOICE_WORD_BYTES = cVOICE_RING * cVOICE_WORD_VALUES * static_cast<int>(sizeof(float));
// Returned for words that cannot be compared.
constexpr float cVOICE_NO_MATCH = 10000.0f;

// Frame steps of a taken word (n frames of 39 values).
void NormaliseLogE(float* frames, int n);
void Delta(float* frames, int n);
void Accel(float* frames, int n);
// Cepstral mean removal with a running mean shared by every word of the process.
void CMN(float* frames, int n);
// Forgets the running mean (tests).
void resetCMN();

// The keyword recogniser: cuts words out of 11,025 Hz sample blocks and compares them by
// dynamic time warping.
class VoiceRecognition
{
public:
    enum : uint8_t { FLAG_ACTIVE = 1, FLAG_LOUD = 2, FLAG_VOICED = 4 };

    VoiceRecognition();

    // One block of 0 ... 256 samples (a longer one counts by its last 256).
    void analyse_frame(const short* samples, int n);
    void setPushToTalkActive(bool pressed, bool pushToTalkOnly);
    bool isWordReady() const;
    // The waiting word, or an empty series; the caller owns its frames.
    TimeSeries getNewWord();
    // Banded warp distance; 10000 when the lengths differ by more than a factor of two.
    float getWarpDistBetween(const TimeSeries& a, const TimeSeries& b,
                             float (*dist)(const float*, const float*, unsigned char));
    static float EuklideanDistance(const float* a, const float* b, unsigned char n);

    void init();
    void mfccProcess(float* features);
    int getActiveWordLen() const;

    float frames[cVOICE_RING][cVOICE_FEATURES];
    uint8_t frameFlags[cVOICE_RING];
    int32_t wordReady = 0;
    int32_t wordStart = -1;
    int32_t writePos = 0;
    int32_t inWord = 0;
    float energy = 0;
    uint32_t hangBit = 0;
    uint32_t activeBits = 0;
    bool enabled = false;
    bool initialised = false;
    float noiseLevel = 0;
    bool pushToTalk = false;
    bool pushToTalkOnly = true;
    bool lastPushToTalk = false;
    uint8_t warmUpFrames = 0;
    float sensitivity = 0;
    VoiceMFCC mfcc;
    float warpRows[2][cVOICE_RING];
    float warpFrame[cVOICE_WORD_VALUES];
};

extern VoiceRecognition voiceRecognition;
