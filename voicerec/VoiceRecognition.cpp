/*
 * Cuts spoken words out of a stream of sample blocks and measures how far two words differ.
 * analyse_frame() passes each block through the feature extractor to mfccProcess(), which stores
 * it in a ring and decides where a word starts and ends. Once a word is ready, recording stands
 * still until getNewWord() copies it out, prepares its features and hands the caller a pool block
 * to destroy. getWarpDistBetween() compares two such words. The running cepstral mean lives
 * outside the class and carries over from word to word.
 */
#include "voicerec/VoiceRecognition.h"

#include "base/MemoryPool.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>

VoiceRecognition voiceRecognition;

namespace {

constexpr int cPRE_ROLL = 10;
// After start-up or a collected word these frames are recorded before a word may begin, enough to
// fill the pre-roll with fresh ones.
constexpr int cWARM_UP_FRAMES = 10;
constexpr int cMIN_WORD_FRAMES = 15;
constexpr int cMIN_LOUD_FRAMES = 20;
constexpr float cLOUD_ENERGY = 13.0f;
constexpr int cBAND = 15;

float last_mfcc_ave[cVOICE_CEPSTRA];
bool initStage = false;

int ringIndex(int i)
{
    return ((i % cVOICE_RING) + cVOICE_RING) % cVOICE_RING;
}

// Truncated to an integer for the debug line; NaN and infinities show as 0.
int truncated(float v)
{
    return std::isfinite(v) && std::fabs(v) < 1e9f ? static_cast<int>(v) : 0;
}

void deltaOf(float* x, int n, int from, int to)
{
    for (int t = 0; t < n; ++t) {
        const float* next1 = x + std::min(t + 1, n - 1) * cVOICE_WORD_VALUES;
        const float* prev1 = x + std::max(t - 1, 0) * cVOICE_WORD_VALUES;
        const float* next2 = x + std::min(t + 2, n - 1) * cVOICE_WORD_VALUES;
        const float* prev2 = x + std::max(t - 2, 0) * cVOICE_WORD_VALUES;
        float* out = x + t * cVOICE_WORD_VALUES;
        // Slope over two frames each side, with the end frames repeated. The 10 is 2 * (1 + 4), so
        // values rising by 1 a frame give (2 + 2 * 4) / 10 = 1.
        for (int c = 0; c < cVOICE_FEATURES; ++c)
            out[to + c] = ((next1[from + c] - prev1[from + c]) + 2.0f * (next2[from + c] - prev2[from + c])) / 10.0f;
    }
}

} // namespace

void NormaliseLogE(float* x, int n)
{
    if (n <= 0)
        return;
    float max = x[cVOICE_CEPSTRA];
    for (int t = 1; t < n; ++t)
        max = std::max(max, x[t * cVOICE_WORD_VALUES + cVOICE_CEPSTRA]);
    // 11.512926 is ln(100000), the range kept below the loudest frame. With a maximum of 20, an
    // energy of 15 becomes -4, and 5 is raised to the floor and becomes about -10.51.
    const float floor = max - 11.512926f;
    for (int t = 0; t < n; ++t) {
        float& e = x[t * cVOICE_WORD_VALUES + cVOICE_CEPSTRA];
        e = 1.0f - (max - std::max(e, floor));
    }
}

void Delta(float* x, int n)
{
    deltaOf(x, n, 0, cVOICE_FEATURES);
}

void Accel(float* x, int n)
{
    deltaOf(x, n, cVOICE_FEATURES, 2 * cVOICE_FEATURES);
}

void CMN(float* x, int n)
{
    if (n <= 0)
        return;
    float mean[cVOICE_CEPSTRA];
    for (int c = 0; c < cVOICE_CEPSTRA; ++c) {
        float sum = 0;
        for (int t = 0; t < n; ++t)
            sum += x[t * cVOICE_WORD_VALUES + c];
        mean[c] = sum / static_cast<float>(n);
        // A NaN drops the running mean and leaves the word as it was, since nothing is subtracted
        // until all means are known.
        if (std::isnan(mean[c])) {
            initStage = false;
            return;
        }
    }
    // The first word uses its own mean, later ones go halfway towards theirs: 4 stored and 2
    // measured give 3.
    for (int c = 0; c < cVOICE_CEPSTRA; ++c)
        last_mfcc_ave[c] = initStage ? 0.5f * last_mfcc_ave[c] + 0.5f * mean[c] : mean[c];
    initStage = true;
    for (int t = 0; t < n; ++t) {
        for (int c = 0; c < cVOICE_CEPSTRA; ++c)
            x[t * cVOICE_WORD_VALUES + c] -= last_mfcc_ave[c];
    }
}

void resetCMN()
{
    std::memset(last_mfcc_ave, 0, sizeof last_mfcc_ave);
    initStage = false;
}

VoiceRecognition::VoiceRecognition() : frames(), frameFlags(), mfcc(), warpRows(), warpFrame() {}

void VoiceRecognition::init()
{
    hangBit = 1u << 30;
    activeBits = 0;
    wordReady = 0;
    wordStart = -1;
    writePos = 0;
    inWord = 0;
    noiseLevel = 10.0f;
    pushToTalk = false;
    lastPushToTalk = false;
    pushToTalkOnly = true;
    warmUpFrames = 0;
    sensitivity = 0.1f;
    std::memset(frameFlags, 0, sizeof frameFlags);
}

void VoiceRecognition::analyse_frame(const short* samples, int n)
{
    if (!enabled) {
        inWord = 0;
        initialised = false;
        return;
    }
    if (!initialised) {
        init();
        mfcc.init();
        initialised = true;
    }
    if (n < 0 || !samples)
        n = 0;
    if (n > cVOICE_FRAME) {
        samples += n - cVOICE_FRAME;
        n = cVOICE_FRAME;
    }
    mfcc.addSamples(samples, n);
    mfcc.vad.processVAD(samples, n, inWord == 1);
    mfcc.updateMFCC(inWord == 1);
    mfccProcess(mfcc.features);

    if (lcVoiceRec().isDebugEnabled()) {
        QString line =
            QStringLiteral("VAD: %14; Energy %1, MFCC: %2, %3, %4, %5, %6, %7, %8, %9, %10, %11, %12, %13")
                .arg(truncated(mfcc.features[cVOICE_CEPSTRA]), 5);
        for (int c = 0; c < cVOICE_CEPSTRA; ++c)
            line = line.arg(truncated(mfcc.features[c]), 4);
        // arg() fills the lowest marker left, so the energy takes %1, the cepstra %2 to %13, and
        // the VAD flag comes last although it is printed first.
        line = line.arg(mfcc.vad.isActive() ? 1 : 0);
        qCDebug(lcVoiceRec).noquote() << line;
    }
}

void VoiceRecognition::setPushToTalkActive(bool pressed, bool only)
{
    pushToTalk = pressed;
    pushToTalkOnly = only;
}

bool VoiceRecognition::isWordReady() const
{
    return inWord == 0 && wordReady > 0;
}

void VoiceRecognition::mfccProcess(float* f)
{
    const float e = f[cVOICE_CEPSTRA];
    energy = e;
    if (!std::isfinite(e))
        return;
    // Adapts half as fast inside a word, so speech raises the noise estimate less.
    if (inWord == 1)
        noiseLevel = 0.995f * noiseLevel + (1.0f - 0.995f) * e;
    else
        noiseLevel = 0.99f * noiseLevel + (1.0f - 0.99f) * e;
    const float thr = std::min(std::max(noiseLevel, 10.0f), 55.0f);
    if (wordReady > 0)
        return;

    const float frameThreshold = thr + (pushToTalk ? 4.0f : 6.0f) * sensitivity;
    const bool voiced = mfcc.vad.isActive();
    // activeBits covers the last 31 frames, one bit each, with hangBit circling from bit 30 to 0.
    // A word ends when all bits are 0: after 31 inactive frames in a row, or when push-to-talk is
    // released.
    if (e > frameThreshold && voiced)
        activeBits |= hangBit;
    else
        activeBits &= ~hangBit;
    if (hangBit > 1u && activeBits != 0)
        hangBit >>= 1;
    else
        hangBit = 1u << 30;

    // Releasing the button ends the word on this frame; energy 0 keeps the frame from counting as
    // active or loud.
    if (lastPushToTalk && !pushToTalk) {
        activeBits = 0;
        energy = 0;
    }
    lastPushToTalk = pushToTalk;

    std::memcpy(frames[writePos], f, sizeof(float) * cVOICE_FEATURES);
    frameFlags[writePos] = static_cast<uint8_t>((energy > frameThreshold ? FLAG_ACTIVE : 0) |
                                                (energy > cLOUD_ENERGY ? FLAG_LOUD : 0) |
                                                (voiced ? FLAG_VOICED : 0));

    if (warmUpFrames < cWARM_UP_FRAMES) {
        ++warmUpFrames;
    } else {
        bool ended = false;
        if (inWord == 1 && activeBits == 0) {
            if (getActiveWordLen() >= cMIN_LOUD_FRAMES) {
                wordReady = 1;
            } else {
                wordReady = 0;
                wordStart = -1;
            }
            inWord = 0;
            ended = wordReady > 0;
        }
        // A word that has just become ready is not replaced by one starting on the same frame.
        if (inWord == 0 && !ended) {
            // At sensitivity 0.1 a word needs an energy above 13, or above 12 while the button is
            // held.
            const float startEnergy = 10.0f + 2.0f * (pushToTalk ? 10.0f : 15.0f) * sensitivity;
            if (e > startEnergy && voiced && (pushToTalk || !pushToTalkOnly)) {
                inWord = 1;
                wordReady = 0;
                wordStart = writePos;
            }
        }
    }

    // With wordStart 20 the position stops at 10, the first pre-roll slot, so the start of the
    // word is not overwritten.
    if (wordStart >= 0 && (writePos + cPRE_ROLL) % cVOICE_RING == wordStart)
        return; // ring full: the next frame takes the same slot
    writePos = (writePos + 1) % cVOICE_RING;
}

int VoiceRecognition::getActiveWordLen() const
{
    if (wordStart < 0)
        return 0;
    const int from = ringIndex(wordStart - cPRE_ROLL);
    // With the ring frozen the walk goes all the way round.
    int length = ringIndex(writePos - from);
    if (length == 0)
        length = cVOICE_RING;
    int loud = 0;
    for (int k = 0; k < length; ++k) {
        if (frameFlags[(from + k) % cVOICE_RING] & FLAG_LOUD)
            ++loud;
    }
    return loud;
}

TimeSeries VoiceRecognition::getNewWord()
{
    if (inWord != 0 || wordReady <= 0 || wordStart < 0)
        return TimeSeries();
    auto* buffer = static_cast<float*>(tlsf_malloc(cVOICE_WORD_BYTES));
    if (!buffer) {
        wordReady = 0;
        wordStart = -1;
        warmUpFrames = 0;
        return TimeSeries();
    }
    const int from = ringIndex(wordStart - cPRE_ROLL);
    // Leaves out the ten newest slots. Quiet frames in between are skipped, so the word closes up,
    // and the 20 loud frames counted before can fall below 15 here.
    const int to = ringIndex(writePos - cPRE_ROLL);
    int n = 0;
    for (int i = from; i != to && n < cVOICE_RING; i = (i + 1) % cVOICE_RING) {
        if (!(frameFlags[i] & FLAG_LOUD))
            continue;
        std::memcpy(buffer + n * cVOICE_WORD_VALUES, frames[i], sizeof(float) * cVOICE_FEATURES);
        ++n;
    }
    wordReady = 0;
    wordStart = -1;
    warmUpFrames = 0;
    if (n < cMIN_WORD_FRAMES) {
        tlsf_free(buffer);
        return TimeSeries();
    }
    // Delta() reads the normalised energy and Accel() reads what Delta() wrote, so the order
    // matters. CMN() shifts the cepstra by constants, which leaves the slopes valid.
    NormaliseLogE(buffer, n);
    Delta(buffer, n);
    Accel(buffer, n);
    CMN(buffer, n);
    return TimeSeries(buffer, static_cast<int16_t>(n), 0, cVOICE_WORD_VALUES);
}

float VoiceRecognition::EuklideanDistance(const float* a, const float* b, unsigned char n)
{
    if (!a || !b || n == 0)
        return 0;
    float sum = 0;
    for (int i = 0; i < n; ++i) {
        // The log energy itself is left out, but its slopes count. Slope differences weigh double:
        // 3 in a cepstrum and 2 in a slope give sqrt(9 + 16) = 5.
        if (i == cVOICE_CEPSTRA)
            continue;
        const float d = i < cVOICE_CEPSTRA ? a[i] - b[i] : 2.0f * (a[i] - b[i]);
        sum += d * d;
    }
    return std::sqrt(sum);
}

float VoiceRecognition::getWarpDistBetween(const TimeSeries& a, const TimeSeries& b,
                                           float (*dist)(const float*, const float*, unsigned char))
{
    const int mA = a.count - a.start - 1;
    const int mB = b.count - b.start - 1;
    // Last frame indices 60 and 29 are refused, being beyond 2 to 1. A series without frames has a
    // negative index and also leaves here.
    if (mA > 2 * mB || mB > 2 * mA)
        return cVOICE_NO_MATCH;
    const bool aLonger = mA >= mB;
    const TimeSeries& L = aLonger ? a : b;
    const TimeSeries& S = aLonger ? b : a;
    const int mL = aLonger ? mA : mB;
    const int mS = aLonger ? mB : mA;
    // Frames too short, missing or a shorter word longer than a work row cannot be compared.
    if (!dist || !L.data || !S.data || L.stride < cVOICE_WORD_VALUES || S.stride < cVOICE_WORD_VALUES ||
        mS >= cVOICE_RING)
        return cVOICE_NO_MATCH;
    // The path may stray 15 frames from the diagonal, so the longer word is cut at mS + 15: with
    // 60 and 40, rows is 55 and the last five frames are ignored.
    const int rows = mL <= mS + 14 ? mL : mS + cBAND;

    auto d = [&](int i, int j) {
        std::memcpy(warpFrame, L.frameAt(L.start + i), sizeof warpFrame);
        return dist(warpFrame, S.frameAt(S.start + j), cVOICE_WORD_VALUES);
    };

    float* prev = warpRows[0];
    float* cur = warpRows[1];
    prev[0] = d(0, 0);
    for (int j = 1; j <= mS; ++j)
        prev[j] = prev[j - 1] + d(0, j);
    for (int i = 1; i <= rows; ++i) {
        cur[0] = prev[0] + d(i, 0);
        const int lo = i <= cBAND ? 1 : i - cBAND;
        const int hi = mS <= i + 14 ? mS : i + cBAND;
        for (int j = lo; j <= hi; ++j) {
            float m;
            if (j == hi)
                m = cur[j - 1];
            else if (j == lo && lo > 1)
                m = prev[j];
            else
                m = std::min(prev[j], cur[j - 1]);
            const float cell = d(i, j);
            // A diagonal step advances both words and costs 1.8 times the cell, a little less than
            // two straight steps. The choice compares the totals before the cell is added.
            cur[j] = prev[j - 1] > m ? m + cell : prev[j - 1] + 1.8f * cell;
        }
        std::swap(prev, cur);
    }
    // After the swap prev is the last row. Dividing by rows + mS makes short and long words
    // comparable: a total of 300 over 40 + 35 gives 40.
    return 10.0f * prev[mS] / static_cast<float>(rows + mS);
}
