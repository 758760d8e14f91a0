/*
 * Tests the recogniser from finding words in a stream of frames to comparing them. The
 * segmentation tests feed made-up feature frames to mfccProcess, so energy and voicing are exact,
 * while a few run real samples through analyse_frame. A finished word waits in the ring until
 * getNewWord copies it into pool memory, which the caller must destroy. The matching tests compare
 * short artificial series by warp distance, and the last ones check the normalising and difference
 * steps alone. The running cepstral mean is shared by the whole process, so tests reset it around
 * their work.
 */
#include "base/MemoryPool.h"
#include "voicerec/VoiceRecognition.h"

#include <QLoggingCategory>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Energies on either side of what counts as loud in these tests.
constexpr float cQUIET = 5.0f;
constexpr float cLOUD = 20.0f;

// Drives the word logic frame by frame: each frame's energy and voicing are set directly.
class VoiceSegmentation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLoggingCategory::setFilterRules("vela.voicerec.debug=false");
        resetCMN();
        // A new recogniser each time; a test may call SetUp again to start over with empty state.
        r = std::make_unique<VoiceRecognition>();
        r->enabled = true;
        r->init();
        r->mfcc.init();
        // Comes after init so that words may start without the push-to-talk switch; the second
        // argument is the push-to-talk-only setting.
        r->setPushToTalkActive(false, false);
    }
    void TearDown() override
    {
        QLoggingCategory::setFilterRules(QString());
        resetCMN();
    }

    void frame(float energy, bool voiced, float cepstrum = 0.0f)
    {
        float f[cVOICE_FEATURES] = {};
        for (int c = 0; c < cVOICE_CEPSTRA; ++c)
            f[c] = cepstrum + 0.1f * c;
        // The energy follows the cepstra directly, at index 12.
        f[cVOICE_CEPSTRA] = energy;
        // 7 sets three bits at once, enough for the frame to count as voiced outside a word as
        // well, so no lead-in of voiced frames is needed.
        r->mfcc.vad.voicedBits = voiced ? 7 : 0;
        r->mfccProcess(f);
    }
    void frames(int n, float energy, bool voiced, float cepstrum = 0.0f)
    {
        // Raises the cepstrum by 0.01 per frame so that the stored frames can be told apart.
        for (int i = 0; i < n; ++i)
            frame(energy, voiced, cepstrum + 0.01f * i);
    }
    // Warm-up frames of silence, `loud` voiced frames, then silence until the word is decided.
    void word(int loud)
    {
        // A word can't start in the first ten frames, so silence is spent on them and `loud` is
        // the exact length of the word.
        frames(10, cQUIET, false);
        frames(loud, cLOUD, true, 1.0f);
        frames(31, cQUIET, false);
    }

    std::unique_ptr<VoiceRecognition> r;
};

TEST_F(VoiceSegmentation, NoWordStartsInTheFirstTenFrames)
{
    frames(10, cLOUD, true);
    EXPECT_EQ(r->inWord, 0);
    EXPECT_EQ(r->wordStart, -1);
    // The eleventh frame, at ring index 10, is the first that may start a word, even though the
    // ten before it were just as loud.
    frame(cLOUD, true);
    EXPECT_EQ(r->inWord, 1);
    EXPECT_EQ(r->wordStart, 10);
}

TEST_F(VoiceSegmentation, AWordNeedsTwentyLoudFrames)
{
    // 19 loud frames are one too few: the word ends, but nothing is offered and the start mark is
    // cleared.
    word(19);
    EXPECT_EQ(r->inWord, 0);
    EXPECT_FALSE(r->isWordReady());
    EXPECT_EQ(r->wordStart, -1);

    SetUp();
    word(20);
    EXPECT_EQ(r->inWord, 0);
    ASSERT_TRUE(r->isWordReady());
    EXPECT_EQ(r->getActiveWordLen(), 20);

    const size_t before = tlsf_used_size();
    TimeSeries taken = r->getNewWord();
    // The pool may round a request up, so the growth is compared with "at least"; the check after
    // destroy then expects the exact old figure.
    EXPECT_GE(tlsf_used_size() - before, static_cast<size_t>(cVOICE_WORD_BYTES));
    ASSERT_NE(taken.data, nullptr);
    EXPECT_EQ(taken.count, 20);
    EXPECT_EQ(taken.start, 0);
    EXPECT_EQ(taken.stride, cVOICE_WORD_VALUES);
    // The loudest frame's energy is 1; the cepstra lost their mean.
    EXPECT_FLOAT_EQ(taken.data[cVOICE_CEPSTRA], 1.0f);
    double sum = 0;
    for (int t = 0; t < taken.count; ++t)
        sum += taken.frameAt(t)[0];
    // The mean was reset in SetUp, so for this first word the running mean is the word's own and
    // the sum comes out as zero.
    EXPECT_NEAR(sum, 0.0, 1e-4);
    EXPECT_FALSE(r->isWordReady());
    // Taking a word starts the warm-up again, so ten more frames must pass before the next word
    // can begin.
    EXPECT_EQ(r->warmUpFrames, 0);
    taken.destroy();
    EXPECT_EQ(taken.data, nullptr);
    EXPECT_EQ(taken.count, 0);
    EXPECT_EQ(tlsf_used_size(), before);
}

TEST_F(VoiceSegmentation, ReleasingPushToTalkEndsTheWordOnThatFrame)
{
    r->setPushToTalkActive(true, true);
    frames(10, cQUIET, false);
    frames(25, cLOUD, true);
    ASSERT_EQ(r->inWord, 1);
    r->setPushToTalkActive(false, true);
    // The frame is as loud as the ones before it, so only the released switch can have ended the
    // word.
    frame(cLOUD, true);
    EXPECT_EQ(r->inWord, 0);
    EXPECT_TRUE(r->isWordReady());
    // The release frame counts as silent.
    EXPECT_EQ(r->frameFlags[(r->writePos + cVOICE_RING - 1) % cVOICE_RING] & VoiceRecognition::FLAG_LOUD, 0);
}

TEST_F(VoiceSegmentation, PushToTalkOnlyStartsNothingWithoutTheSwitch)
{
    r->setPushToTalkActive(false, true);
    frames(10, cQUIET, false);
    // Far louder than a normal word and long enough for one, so the missing switch is the only
    // reason that nothing starts.
    frames(100, 40.0f, true);
    EXPECT_EQ(r->inWord, 0);
    EXPECT_EQ(r->wordStart, -1);
    r->setPushToTalkActive(true, true);
    frame(40.0f, true);
    EXPECT_EQ(r->inWord, 1);
}

TEST_F(VoiceSegmentation, ALongWordFreezesTheRingAndIsStillTaken)
{
    frames(10, cQUIET, false);
    frame(cLOUD, true);
    const int start = r->wordStart;
    ASSERT_EQ(start, 10);
    // With the starting frame this makes 170 loud frames, from index 10 to 179, after which the
    // write position stands still.
    frames(169, cLOUD, true);
    const int frozen = (start + 170) % cVOICE_RING;
    EXPECT_EQ(r->writePos, frozen);
    // These frames are heard but not stored; the different cepstrum belongs to speech past the
    // limit.
    frames(40, cLOUD, true, 5.0f);
    EXPECT_EQ(r->writePos, frozen);
    EXPECT_EQ(r->inWord, 1);
    frames(31, cQUIET, false);
    ASSERT_TRUE(r->isWordReady());
    TimeSeries taken = r->getNewWord();
    // The word handed out is cut to 160 frames although 210 loud ones went in.
    EXPECT_EQ(taken.count, 160);
    taken.destroy();
}

TEST_F(VoiceSegmentation, TheRingStaysWhileAWordWaits)
{
    word(30);
    ASSERT_TRUE(r->isWordReady());
    // Copies the whole ring, not just the word, so that a single overwritten frame or flag would
    // show.
    std::vector<float> stored(&r->frames[0][0], &r->frames[0][0] + cVOICE_RING * cVOICE_FEATURES);
    std::vector<uint8_t> flags(r->frameFlags, r->frameFlags + cVOICE_RING);
    const int writePos = r->writePos;
    frames(200, cLOUD, true, 9.0f);
    EXPECT_EQ(std::vector<float>(&r->frames[0][0], &r->frames[0][0] + cVOICE_RING * cVOICE_FEATURES), stored);
    EXPECT_EQ(std::vector<uint8_t>(r->frameFlags, r->frameFlags + cVOICE_RING), flags);
    EXPECT_EQ(r->writePos, writePos);
    EXPECT_TRUE(r->isWordReady());
}

TEST_F(VoiceSegmentation, AnalysisOffForgetsTheWordAndStartsAfresh)
{
    frames(10, cQUIET, false);
    frames(5, cLOUD, true);
    ASSERT_EQ(r->inWord, 1);
    r->enabled = false;
    // With analysis off the call needs no samples; it only drops the word in progress and marks
    // the state as not initialised.
    r->analyse_frame(nullptr, 0);
    EXPECT_EQ(r->inWord, 0);
    EXPECT_FALSE(r->initialised);
    r->enabled = true;
    const std::vector<short> zeros(110, 0);
    r->analyse_frame(zeros.data(), 110);
    EXPECT_TRUE(r->initialised);
    EXPECT_EQ(r->writePos, 1);
    // One silent block has passed since the restart, leaving 0.99 of the starting level 10, which
    // is 9.9.
    EXPECT_FLOAT_EQ(r->noiseLevel, 0.99f * 10.0f);
    // The first block sets push-to-talk-only again.
    EXPECT_TRUE(r->pushToTalkOnly);
}

// Series of `n` frames whose value 0 is given; all other values 0.
class Series
{
public:
    // The series points into the vector and does not own it, so it must not be destroyed, and a
    // copied Series would still point at the first object's values.
    explicit Series(const std::vector<float>& first)
        : values(first.size() * cVOICE_WORD_VALUES, 0.0f),
          series(values.data(), static_cast<int16_t>(first.size()), 0, cVOICE_WORD_VALUES)
    {
        for (size_t t = 0; t < first.size(); ++t)
            values[t * cVOICE_WORD_VALUES] = first[t];
    }
    // Has to stay declared before the series: members are built in this order, and the series
    // takes the vector's data pointer.
    std::vector<float> values;
    TimeSeries series;
};

// A sine with a slow slope added. `step` scales just the slope, so two ramps can share their wave
// and still drift apart.
std::vector<float> ramp(int n, float step = 1.0f)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = std::sin(0.3f * i) * 5.0f + step * 0.01f * i;
    return v;
}

TEST_F(VoiceSegmentation, AVoicedBurstBetweenSilencesBecomesOneWord)
{
    auto full = std::make_unique<VoiceRecognition>();
    full->enabled = true;
    const int blocks = 40 + 50 + 60;
    std::vector<short> samples(static_cast<size_t>(110 * blocks), 0);
    // Blocks 40 to 89 carry a 120 Hz sawtooth; 40 silent blocks come before it and 60 after it,
    // enough to end the word.
    for (int i = 110 * 40; i < 110 * 90; ++i)
        samples[static_cast<size_t>(i)] = static_cast<short>(8000.0 * (2.0 * std::fmod(i * 120.0 / 11025.0, 1.0) - 1.0));
    std::vector<TimeSeries> words;
    for (int b = 0; b < blocks; ++b) {
        full->analyse_frame(samples.data() + 110 * b, 110);
        // The first block initialises the recogniser and turns push-to-talk-only on, so switching
        // it off any earlier would be undone.
        if (b == 0)
            full->setPushToTalkActive(false, false);
        if (full->isWordReady())
            words.push_back(full->getNewWord());
    }
    ASSERT_EQ(words.size(), 1u);
    // The edges may move by a few frames, since analysis frames overlap the blocks and voicing is
    // noticed with a delay.
    EXPECT_GE(words[0].count, 45);
    EXPECT_LE(words[0].count, 55);
    words[0].destroy();
}

// Kept outside the test because Qt's message handler is a plain function pointer and can't carry
// captured state.
QStringList debugLines;

void collectDebugLine(QtMsgType, const QMessageLogContext&, const QString& text)
{
    debugLines << text;
}

TEST_F(VoiceSegmentation, EachBlockWritesItsDebugLines)
{
    QLoggingCategory::setFilterRules("vela.voicerec.debug=true");
    debugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectDebugLine);
    auto fresh = std::make_unique<VoiceRecognition>();
    fresh->enabled = true;
    const std::vector<short> zeros(110, 0);
    fresh->analyse_frame(zeros.data(), 110);
    // Put back before the first check, so that a failing one can't leave the collecting handler
    // installed.
    qInstallMessageHandler(previous);
    ASSERT_EQ(debugLines.size(), 2);
    EXPECT_EQ(debugLines[0], "Clarity: nan, harmonicity: nan");
    EXPECT_EQ(debugLines[1], "VAD: 0; Energy     0, MFCC:    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,"
                             "    0,    0");
}

using VoiceMatching = VoiceSegmentation;

TEST_F(VoiceMatching, EuclideanDistanceSkipsTheEnergyAndDoublesTheDynamics)
{
    float a[cVOICE_WORD_VALUES] = {};
    float b[cVOICE_WORD_VALUES] = {};
    b[0] = 1.0f;
    b[12] = 50.0f;
    b[13] = 1.0f;
    // Index 0 adds 1, index 12 is the energy and is skipped, and index 13 counts double, adding 2
    // x 2 = 4. The root of 5 remains.
    EXPECT_FLOAT_EQ(VoiceRecognition::EuklideanDistance(a, b, cVOICE_WORD_VALUES), std::sqrt(5.0f));
    EXPECT_EQ(VoiceRecognition::EuklideanDistance(nullptr, b, cVOICE_WORD_VALUES), 0.0f);
    EXPECT_EQ(VoiceRecognition::EuklideanDistance(a, b, 0), 0.0f);
}

TEST_F(VoiceMatching, WarpDistanceCases)
{
    auto dist = VoiceRecognition::EuklideanDistance;
    Series word(ramp(60));
    EXPECT_EQ(r->getWarpDistBetween(word.series, word.series, dist), 0.0f);

    TimeSeries empty;
    // 10000 is the answer for pairs that can't be compared, whichever side is empty.
    EXPECT_EQ(r->getWarpDistBetween(word.series, empty, dist), 10000.0f);
    EXPECT_EQ(r->getWarpDistBetween(empty, word.series, dist), 10000.0f);
    EXPECT_EQ(r->getWarpDistBetween(empty, empty, dist), 10000.0f);

    // Last indices 9 and 18 are within a factor of two, 9 and 19 are not.
    Series ten(ramp(10)), nineteen(ramp(19)), twenty(ramp(20));
    EXPECT_LT(r->getWarpDistBetween(ten.series, nineteen.series, dist), 10000.0f);
    EXPECT_EQ(r->getWarpDistBetween(ten.series, twenty.series, dist), 10000.0f);
    EXPECT_EQ(r->getWarpDistBetween(twenty.series, ten.series, dist), 10000.0f);

    Series one({1.0f});
    // The result is divided by the sum of both last indices, which is 0 for two single frames.
    EXPECT_FALSE(std::isfinite(r->getWarpDistBetween(one.series, one.series, dist)));

    // Worked by hand: diagonal steps cost 1.8 times the frame distance, ties take the diagonal.
    Series three({0.0f, 1.0f, 2.0f}), two({0.0f, 2.0f});
    // The cheapest path pairs 0 with 0, 1 with 0 and 2 with 2. Its cost is 0 + 1 + 0, and 10 x 1 /
    // (2 + 1) gives 10/3.
    EXPECT_FLOAT_EQ(r->getWarpDistBetween(three.series, two.series, dist), 10.0f / 3.0f);
    EXPECT_FLOAT_EQ(r->getWarpDistBetween(two.series, three.series, dist), 10.0f / 3.0f);
}

TEST_F(VoiceMatching, FramesBeyondTheBandTakeNoPart)
{
    auto dist = VoiceRecognition::EuklideanDistance;
    Series shortWord(ramp(40));
    std::vector<float> longer = ramp(70, 3.0f);
    Series longWord(longer);
    const float d = r->getWarpDistBetween(longWord.series, shortWord.series, dist);
    // Makes sure that the pair is really compared: 69 is within twice 39, so the length rule does
    // not reject it.
    ASSERT_LT(d, 10000.0f);
    // The longer word's last index 69 > 39 + 15: frames after index 54 are never looked at.
    for (size_t t = 55; t < longer.size(); ++t)
        longer[t] = 1000.0f;
    Series changed(longer);
    EXPECT_EQ(r->getWarpDistBetween(changed.series, shortWord.series, dist), d);
    // Index 54 is the last one inside the band, so a change there must show. Series copies the
    // values, so the earlier objects are not affected.
    longer[54] = 1000.0f;
    Series inside(longer);
    EXPECT_NE(r->getWarpDistBetween(inside.series, shortWord.series, dist), d);
}

TEST_F(VoiceMatching, ASmallerDifferenceIsANearerWord)
{
    auto dist = VoiceRecognition::EuklideanDistance;
    std::vector<float> base = ramp(80);
    std::vector<float> near = base, far = base;
    for (size_t t = 0; t < base.size(); ++t) {
        near[t] += 0.2f;
        far[t] += 1.5f;
    }
    Series a(base), b(near), c(far);
    const float dNear = r->getWarpDistBetween(a.series, b.series, dist);
    // At most the diagonal path: 0.2 for the first frame and 1.8 x 0.2 for each step after it.
    EXPECT_GT(dNear, 0.0f);
    // 0.2 + 79 x 0.36 = 28.64, times 10 and divided by 79 + 79 = 158, is about 1.81. The small
    // addition allows for rounding.
    EXPECT_LE(dNear, 10.0f * (0.2f + 79 * 1.8f * 0.2f) / 158 + 1e-4f);
    EXPECT_LT(dNear, r->getWarpDistBetween(a.series, c.series, dist));
}

TEST(VoiceCepstralMean, TheRunningMeanIsShared)
{
    resetCMN();
    std::vector<float> first(2 * cVOICE_WORD_VALUES, 0.0f), second(2 * cVOICE_WORD_VALUES, 0.0f);
    first[0] = 2.0f;
    first[cVOICE_WORD_VALUES] = 4.0f; // mean 3
    second[0] = 9.0f;
    second[cVOICE_WORD_VALUES] = 11.0f; // mean 10, running mean (3 + 10) / 2
    CMN(first.data(), 2);
    EXPECT_FLOAT_EQ(first[0], -1.0f);
    CMN(second.data(), 2);
    // The second call subtracts 6.5 instead of its own mean of 10, as the first call's mean still
    // counts: 9 - 6.5 = 2.5.
    EXPECT_FLOAT_EQ(second[0], 9.0f - 6.5f);
    std::vector<float> broken(cVOICE_WORD_VALUES, 0.0f);
    // One NaN coefficient is enough for the whole call to leave its data alone, the other
    // coefficients included.
    broken[3] = NAN;
    CMN(broken.data(), 1);
    EXPECT_TRUE(std::isnan(broken[3]));
    EXPECT_EQ(broken[0], 0.0f); // nothing subtracted
    // There is no fixture here, so the test clears the shared mean itself for whatever runs next.
    resetCMN();
}

TEST(VoiceFrameSteps, EnergyNormalisationAndDifferences)
{
    const int n = 5;
    std::vector<float> x(n * cVOICE_WORD_VALUES, 0.0f);
    const float energies[n] = {10.0f, 30.0f, 5.0f, 29.0f, 20.0f};
    for (int t = 0; t < n; ++t) {
        x[static_cast<size_t>(t * cVOICE_WORD_VALUES + cVOICE_CEPSTRA)] = energies[t];
        x[static_cast<size_t>(t * cVOICE_WORD_VALUES)] = static_cast<float>(t * t);
    }
    NormaliseLogE(x.data(), n);
    // The largest energy, 30, becomes 1 and the others keep their distance to it, so 29 becomes 0.
    EXPECT_FLOAT_EQ(x[cVOICE_WORD_VALUES + 12], 1.0f);
    EXPECT_FLOAT_EQ(x[3 * cVOICE_WORD_VALUES + 12], 0.0f);
    // 50 dB is 11.51 in natural logarithm units, so the floor is 30 - 11.51 = 18.49 and the energy
    // 5 is raised to it first.
    EXPECT_NEAR(x[2 * cVOICE_WORD_VALUES + 12], 1.0f - 11.512926f, 1e-5); // floored at 50 dB
    Delta(x.data(), n);
    // t = 2: ((9 - 1) + 2 (16 - 0)) / 10; t = 0: ((1 - 0) + 2 (4 - 0)) / 10 with clamped ends.
    EXPECT_FLOAT_EQ(x[2 * cVOICE_WORD_VALUES + 13], 4.0f);
    EXPECT_FLOAT_EQ(x[13], 0.9f);
    Accel(x.data(), n);
    // Reads the first difference of frame t, with t held inside the series just as at the ends in
    // Delta.
    const auto d = [&](int t) { return x[static_cast<size_t>(std::min(std::max(t, 0), n - 1) * cVOICE_WORD_VALUES + 13)]; };
    // The second differences start at index 26 and apply the same formula to the first ones, so
    // Delta must have run before Accel.
    EXPECT_FLOAT_EQ(x[2 * cVOICE_WORD_VALUES + 26], ((d(3) - d(1)) + 2 * (d(4) - d(0))) / 10.0f);
}

} // namespace
