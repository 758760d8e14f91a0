/*
 * Checks the path from sound samples to cepstral features, and the voicing decision, against
 * values worked out independently. Blocks go in through addSamples, updateMFCC turns the current
 * frame into features, and processVAD keeps its own history of samples. Since updateMFCC changes
 * the frame in place, tests that need the raw frame copy it or compute from it first. The helpers
 * supply the mel scale, a test tone and cepstra without the band-pass stage.
 */
#include "voicerec/VoiceMFCC.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Filter rules apply to the whole process, so they are set for each test and replaced again
// afterwards.
class QuietVoiceLog : public ::testing::Test
{
protected:
    void SetUp() override { QLoggingCategory::setFilterRules("vela.voicerec.debug=false"); }
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }
};

using VoiceFeatures = QuietVoiceLog;

// Bins count from 1 and lie 11025 / 256, about 43 Hz, apart. Bin 1 is 0 Hz and gives 0 mel; bin
// 129 is 5512.5 Hz, half the sample rate, and gives about 2460 mel.
double melOf(int k)
{
    return 1127.0 * std::log(1.0 + (k - 1) * (11025.0 / (256.0 * 700.0)));
}

// Rises from -amplitude towards +amplitude once per period. The offset continues the time count,
// so at one frequency consecutive blocks join without a jump.
std::vector<short> sawtooth(int n, double hz, int amplitude, int offset = 0)
{
    std::vector<short> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double phase = std::fmod((i + offset) * hz / 11025.0, 1.0);
        out[static_cast<size_t>(i)] = static_cast<short>(amplitude * (2.0 * phase - 1.0));
    }
    return out;
}

// The cepstra of `frame` before the band-pass filters.
std::vector<float> unfilteredCepstra(const float* frame)
{
    // A separate object keeps the caller's filter memory and warm-up count untouched. The steps
    // below work in place and feed each other, so their order is part of the result.
    auto scratch = std::make_unique<VoiceMFCC>();
    scratch->init();
    std::memcpy(scratch->frame, frame, sizeof scratch->frame);
    ZMeanFrame(scratch->frame, cVOICE_FRAME);
    PreEmphasise(scratch->frame, cVOICE_FRAME, 0.97f);
    Hamming(scratch->frame, cVOICE_FRAME, scratch->hammingWindow);
    scratch->MakeFBank(scratch->frame, cVOICE_FRAME);
    std::vector<float> out(cVOICE_CEPSTRA);
    scratch->MakeMFCC(out.data());
    scratch->WeightCepstrum(out.data());
    return out;
}

TEST_F(VoiceFeatures, TablesHoldTheLifterAndTheFilterBank)
{
    auto m = std::make_unique<VoiceMFCC>();
    m->init();
    // The values follow 1 + 11 sin(pi n / 22) for n from 1 to 12. Element 10 is the peak of 12 at
    // n = 11, and its two neighbours are equal.
    const float lifter[12] = {2.5654633f, 4.099058f, 5.5695658f, 6.947049f, 8.203468f, 9.313246f,
                              10.253789f, 11.005952f, 11.554422f, 11.888036f, 12.0f,     11.888036f};
    for (int n = 0; n < 12; ++n)
        EXPECT_NEAR(m->lifter[n], lifter[n], 1e-5) << n;

    // Every bin against the filter bank worked out in double precision.
    const double top = melOf(129);
    for (int k = 2; k <= 128; ++k) {
        int chan = 1;
        // The range up to bin 129 is cut into 25 equal mel steps of about 98.4. Bin 3 lies at
        // 130.8 mel, so the loop stops at chan 2, lo is 1 and the weight is (196.8 - 130.8) / 98.4
        // = 0.671.
        while (chan <= 25 && melOf(k) > chan / 25.0 * top)
            ++chan;
        const int lo = chan - 1;
        const double upper = (lo + 1) / 25.0 * top;
        const double weight = lo > 0 ? (upper - melOf(k)) / (top / 25.0) : (top / 25.0 - melOf(k)) / (top / 25.0);
        ASSERT_EQ(m->loChan[k], lo) << k;
        EXPECT_NEAR(m->loWt[k], weight, 1e-5) << k;
    }
    struct Bin
    {
        int k, chan;
        float weight;
    };
    // Bin 1 is 0 Hz and is given no channel, marked by -1; for that reason the loop above starts
    // at 2.
    EXPECT_EQ(m->loChan[1], -1);
    // Fixed numbers for the first bins and the last one, so that an error shared by the loop above
    // and the tables would still show.
    for (const Bin& b : {Bin{2, 0, 0.3163f}, Bin{3, 1, 0.6712f}, Bin{128, 24, 0.0797f}}) {
        EXPECT_EQ(m->loChan[b.k], b.chan) << b.k;
        EXPECT_NEAR(m->loWt[b.k], b.weight, 5e-4) << b.k;
    }
}

TEST_F(VoiceFeatures, FftMatchesADirectTransform)
{
    // The fixed seed gives the same input on every run with one library.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    // Sizes 8, 256 and 512: a tiny case, the frame length and one size above it.
    for (int m : {3, 8, 9}) {
        const int n = 1 << m;
        std::vector<float> re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            re[static_cast<size_t>(i)] = value(random);
            im[static_cast<size_t>(i)] = value(random);
        }
        // FFT writes its result over the input, so the direct sum needs these copies.
        const std::vector<float> inRe = re, inIm = im;
        FFT(re.data(), im.data(), m);
        double scale = 0;
        for (int k = 0; k < n; ++k) {
            double sr = 0, si = 0;
            for (int t = 0; t < n; ++t) {
                const double angle = -2.0 * M_PI * k * t / n;
                sr += inRe[static_cast<size_t>(t)] * std::cos(angle) - inIm[static_cast<size_t>(t)] * std::sin(angle);
                si += inRe[static_cast<size_t>(t)] * std::sin(angle) + inIm[static_cast<size_t>(t)] * std::cos(angle);
            }
            scale = std::max(scale, std::hypot(sr, si));
            // The tolerance grows with the length and the input range: 0.16 for 8 points, 10.24
            // for 512.
            EXPECT_NEAR(re[static_cast<size_t>(k)], sr, 2e-5 * n * 1000) << "m " << m << " k " << k;
            EXPECT_NEAR(im[static_cast<size_t>(k)], si, 2e-5 * n * 1000) << "m " << m << " k " << k;
        }
        // Shows that the spectrum is well above the tolerance, so that results near zero could not
        // pass unnoticed.
        EXPECT_GT(scale, 1000.0);
    }
}

TEST_F(VoiceFeatures, SilenceGivesZeroEnergyZeroCepstraAndNoVoice)
{
    auto m = std::make_unique<VoiceMFCC>();
    m->init();
    const std::vector<short> zeros(110, 0);
    for (int block = 0; block < 8; ++block) {
        m->addSamples(zeros.data(), 110);
        m->vad.processVAD(zeros.data(), 110, true);
        m->updateMFCC(true);
        EXPECT_EQ(m->features[12], 0.0f);
        // The channels count from 1, so element 0 is not looked at.
        for (int c = 1; c <= cVOICE_CHANNELS; ++c)
            EXPECT_EQ(m->fbank[c], 0.0f);
        for (int c = 0; c < 12; ++c)
            EXPECT_EQ(m->features[c], 0.0f);
        // Clarity has no defined value without a signal. NaN compares unequal even to itself,
        // hence the isnan check, and it must not count as voiced.
        EXPECT_TRUE(std::isnan(m->vad.clarity));
        EXPECT_EQ(m->vad.voicedBits, 0);
        EXPECT_FALSE(m->vad.isActive());
    }
}

TEST_F(VoiceFeatures, RastaPassesTheFirstFiveFramesAndFiltersTheSixth)
{
    auto m = std::make_unique<VoiceMFCC>();
    m->init();
    std::vector<std::vector<float>> raw;
    for (int block = 0; block < 7; ++block) {
        // Pitch and loudness change with each block so that the frames have different cepstra;
        // equal frames would hide a wrong delay in the filter.
        const std::vector<short> samples = sawtooth(110, 130.0 + 17.0 * block, 3000 + 500 * block, 110 * block);
        m->addSamples(samples.data(), 110);
        // Has to come before updateMFCC, which alters the frame in place.
        raw.push_back(unfilteredCepstra(m->frame));
        m->updateMFCC(false);
        if (block < 5) {
            for (int c = 0; c < 12; ++c)
                EXPECT_FLOAT_EQ(m->features[c], raw.back()[static_cast<size_t>(c)]) << block << "/" << c;
            EXPECT_EQ(m->rastaWarmUp, block + 1);
        }
    }
    // Seven frames have passed but the count stays at 5, where the warm-up ends.
    EXPECT_EQ(m->rastaWarmUp, 5);
    // Frame 6 is the first filtered one: y6 = .2 x6 + .1 x5 - .1 x3 - .2 x2 + .94 y5 (y5 = x5).
    for (int c = 0; c < 12; ++c) {
        // Takes frame numbers from 1, as in the formula, so x(6) is raw[5].
        auto x = [&](int frame) { return raw[static_cast<size_t>(frame - 1)][static_cast<size_t>(c)]; };
        const float y6 = 0.2f * x(6) + 0.1f * x(5) - 0.1f * x(3) - 0.2f * x(2) + 0.94f * x(5);
        const float y7 = 0.2f * x(7) + 0.1f * x(6) - 0.1f * x(4) - 0.2f * x(3) + 0.94f * y6;
        // The features now hold frame 7. Frame 6 is checked through it, as y6 enters y7 with the
        // factor 0.94.
        EXPECT_NEAR(m->features[c], y7, 1e-3f * (1.0f + std::fabs(y7))) << c;
    }
}

TEST_F(VoiceFeatures, AnEmptyBlockRepeatsTheFrame)
{
    auto m = std::make_unique<VoiceMFCC>();
    m->init();
    const std::vector<short> samples = sawtooth(300, 120.0, 6000);
    m->addSamples(samples.data(), 150);
    m->addSamples(samples.data() + 150, 150);
    std::vector<float> before(m->frame, m->frame + cVOICE_FRAME);
    const std::vector<float> cepstra = unfilteredCepstra(m->frame);
    // 300 samples went in and the frame holds the last 256, so starting at 44 gives the voicing
    // check the same window.
    m->vad.processVAD(samples.data() + 44, 256, false);
    const float clarity = m->vad.clarity;
    const float harmonicity = m->vad.harmonicity;

    m->updateMFCC(false); // works on the frame in place
    // No samples arrive, yet the frame must be rebuilt from the stored ones, because the line
    // above has overwritten it.
    m->addSamples(samples.data(), 0);
    EXPECT_EQ(std::vector<float>(m->frame, m->frame + cVOICE_FRAME), before);
    EXPECT_EQ(unfilteredCepstra(m->frame), cepstra);
    m->vad.processVAD(samples.data(), 0, false);
    EXPECT_FLOAT_EQ(m->vad.clarity, clarity);
    EXPECT_FLOAT_EQ(m->vad.harmonicity, harmonicity);
}

TEST_F(VoiceFeatures, ABlockOverTheFrameCountsByItsLast256Samples)
{
    auto m = std::make_unique<VoiceMFCC>();
    m->init();
    const std::vector<short> samples = sawtooth(400, 150.0, 5000);
    m->addSamples(samples.data(), 400);
    m->vad.processVAD(samples.data(), 400, false);
    for (int i = 0; i < cVOICE_FRAME; ++i) {
        // 400 - 256 = 144 is the first sample that still fits.
        ASSERT_EQ(m->frame[i], samples[static_cast<size_t>(144 + i)]) << i;
        ASSERT_EQ(m->vad.history[i], samples[static_cast<size_t>(144 + i)]) << i;
    }
}

TEST_F(VoiceFeatures, ASawtoothAt120HzIsVoicedAfterThreeBlocksOutsideAWordAndOneInside)
{
    auto m = std::make_unique<VoiceMFCC>();
    m->init();
    const std::vector<short> tone = sawtooth(110 * 12, 120.0, 8000);
    auto block = [&](int i, bool inWord) { m->vad.processVAD(tone.data() + 110 * i, 110, inWord); };
    for (int i = 0; i < 3; ++i)
        block(i, false); // the history is full of the tone now
    EXPECT_GT(m->vad.clarity, 0.65f);
    EXPECT_GT(m->vad.harmonicity, 1.4f);

    // The blocks that filled the history have left marks of their own, so the count towards three
    // has to start from nothing here.
    m->vad.voicedBits = 0;
    block(3, false);
    EXPECT_FALSE(m->vad.isActive());
    block(4, false);
    EXPECT_FALSE(m->vad.isActive());
    block(5, false);
    EXPECT_TRUE(m->vad.isActive());

    m->vad.voicedBits = 0;
    block(6, true);
    EXPECT_TRUE(m->vad.isActive());

    // Silence clears it within three blocks.
    const std::vector<short> zeros(110, 0);
    // Three blocks are 330 samples, more than the 256 of the history, so nothing of the tone is
    // left.
    for (int i = 0; i < 3; ++i)
        m->vad.processVAD(zeros.data(), 110, true);
    EXPECT_FALSE(m->vad.isActive());
}

} // namespace
