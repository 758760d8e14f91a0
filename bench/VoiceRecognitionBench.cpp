/*
 * Measures the speech recogniser in three ways: the cost of one audio block, the cost of comparing
 * two words, and the recognition rates on synthesised speech. The first two use seeded random
 * input and count heap allocations inside the timed loop. The third speaks keywords through
 * external tools, feeds the audio block by block, keeps the longest word as a template, and then
 * compares further spoken words with those templates. Words taken from the recogniser are owned by
 * the taker and have to be destroyed by hand.
 */
#include "bench/HeapCounter.h"
#include "tests/support/SpeechWav.h"
#include "voicerec/VoiceRecognition.h"

#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// About 10 ms of sound at the 11025 Hz used throughout.
constexpr int cBLOCK = 110;

void quietLog()
{
    QLoggingCategory::setFilterRules("vela.voicerec.debug=false");
}

// A 130 Hz sawtooth of amplitude 4000 with noise on top, one period being about 85 samples. The
// fixed seed gives the same samples at each call, so runs can be compared.
std::vector<short> voicedNoise(int n)
{
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 300.0f);
    std::vector<short> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double phase = std::fmod(i * 130.0 / 11025.0, 1.0);
        out[static_cast<size_t>(i)] = static_cast<short>(4000.0 * (2.0 * phase - 1.0) + noise(random));
    }
    return out;
}

} // namespace

// One 110-sample block through features, voice detection and word logic (goal: under 100 us,
// nothing allocated; the debug line is switched off, as it allocates when written).
static void BM_VoiceAnalyseFrame(benchmark::State& state)
{
    quietLog();
    auto r = std::make_unique<VoiceRecognition>();
    r->enabled = true;
    const std::vector<short> samples = voicedNoise(cBLOCK * 400);
    // One block is analysed before push-to-talk is set, in the same order as in Corpus, and
    // outside the timing.
    r->analyse_frame(samples.data(), cBLOCK);
    r->setPushToTalkActive(false, false);
    size_t at = 0;
    const unsigned long before = heapAllocationCount();
    for (auto _ : state) {
        r->analyse_frame(samples.data() + at, cBLOCK);
        // Keeps a whole block inside the buffer: with 44000 samples the modulus is 43890, so the
        // highest start is 43780 and that read ends at 43889.
        at = (at + cBLOCK) % (samples.size() - cBLOCK);
        if (r->wordReady)
            r->wordReady = 0; // keep the word logic running without taking words
    }
    state.counters["allocations"] = static_cast<double>(heapAllocationCount() - before);
}
BENCHMARK(BM_VoiceAnalyseFrame)->Unit(benchmark::kMicrosecond);

// Warp distance of two 170-frame words (goal: under 1 ms, nothing allocated).
static void BM_VoiceWarpDistance(benchmark::State& state)
{
    auto r = std::make_unique<VoiceRecognition>();
    std::mt19937 random(5);
    std::normal_distribution<float> value(0.0f, 3.0f);
    std::vector<float> a(170 * cVOICE_WORD_VALUES), b(170 * cVOICE_WORD_VALUES);
    for (float& v : a)
        v = value(random);
    for (float& v : b)
        v = value(random);
    // The values stay owned by a and b, so destroy is not called on these two, unlike on words
    // from getNewWord.
    const TimeSeries sa(a.data(), 170, 0, cVOICE_WORD_VALUES);
    const TimeSeries sb(b.data(), 170, 0, cVOICE_WORD_VALUES);
    const unsigned long before = heapAllocationCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(r->getWarpDistBetween(sa, sb, VoiceRecognition::EuklideanDistance));
    state.counters["allocations"] = static_cast<double>(heapAllocationCount() - before);
}
BENCHMARK(BM_VoiceWarpDistance)->Unit(benchmark::kMicrosecond);

namespace {

const char* const kKeywords[] = {"camera", "landing", "engine", "flaps", "gear",
                                 "timer",  "lights",  "smoke",  "reset", "motor"};
const char* const kOthers[] = {"window", "apple",  "yellow", "river",  "number", "garden", "pencil",
                               "morning", "silver", "doctor", "monkey", "table",  "orange", "dinner",
                               "music",  "winter", "bottle", "rabbit", "pillow", "candle"};
// A distance below this counts as accepted, for keywords and other words alike, so raising it can
// lift both rates together.
constexpr float cACCEPT = 120.0f;

// One voice's recogniser, scratch folder and templates. The templates own their data and are
// released in the destructor; the files in the folder have fixed names and are overwritten by the
// next call, so calls must not overlap.
struct Corpus
{
    explicit Corpus(const SpeechVoice& v) : voice(v), recogniser(std::make_unique<VoiceRecognition>())
    {
        recogniser->enabled = true;
        const std::vector<short> silence(cBLOCK, 0);
        recogniser->analyse_frame(silence.data(), cBLOCK);
        recogniser->setPushToTalkActive(false, false);
    }
    ~Corpus()
    {
        for (auto& t : templates)
            t.second.destroy();
    }

    // The longest word heard in a spoken (optionally noisy) text; empty when none.
    TimeSeries hear(const std::string& text, int speed, int pitch, bool noisy)
    {
        // An empty series also comes back when the speech or the noise mix could not be made, so
        // callers cannot tell that from silence. A series with data belongs to the caller.
        const std::string speech = dir.path().toStdString() + "/speech.wav";
        SpeechVoice v = voice;
        v.pitch = pitch;
        if (!makeSpeechWav(speech, text, speed, v))
            return TimeSeries();
        std::string fed = speech;
        if (noisy) {
            fed = dir.path().toStdString() + "/mixed.wav";
            if (!addPinkNoise(speech, fed))
                return TimeSeries();
        }
        const std::vector<short> samples = readWavSamples(fed);
        TimeSeries best;
        for (size_t at = 0; at < samples.size(); at += cBLOCK) {
            // The last block may be shorter: 250 samples are fed as 110, 110 and 30.
            const int n = static_cast<int>(std::min<size_t>(cBLOCK, samples.size() - at));
            recogniser->analyse_frame(samples.data() + at, n);
            if (!recogniser->isWordReady())
                continue;
            TimeSeries w = recogniser->getNewWord();
            // Exactly one of the two words survives; on equal length the earlier one is kept.
            if (w.count > best.count) {
                best.destroy();
                best = w;
            } else {
                w.destroy();
            }
        }
        return best;
    }

    // Pink noise about 25 dB below the speech's loud part, mixed in with sox.
    bool addPinkNoise(const std::string& speech, const std::string& out)
    {
        const std::vector<short> samples = readWavSamples(speech);
        double sum = 0;
        size_t loud = 0;
        for (short s : samples) {
            // Quiet samples are left out, so pauses do not pull down the speech level against
            // which the noise is set.
            if (std::abs(s) > 500) {
                sum += static_cast<double>(s) * s;
                ++loud;
            }
        }
        if (loud == 0)
            return false;
        const double speechRms = std::sqrt(sum / loud);
        const std::string noise = dir.path().toStdString() + "/noise.wav";
        const double seconds = samples.size() / 11025.0;
        if (!runTool("sox", {"-n", "-r", "11025", "-b", "16", "-c", "1", noise, "synth", std::to_string(seconds),
                             "pinknoise", "vol", "0.25"}))
            return false;
        const std::vector<short> raw = readWavSamples(noise);
        double noiseSum = 0;
        for (short s : raw)
            noiseSum += static_cast<double>(s) * s;
        // The lower bound of 1 avoids dividing by zero for an empty file; the level is then 0 and
        // the mix is refused below.
        const double noiseRms = std::sqrt(noiseSum / std::max<size_t>(raw.size(), 1));
        if (noiseRms <= 0)
            return false;
        // 25 dB is a factor of about 17.8 in amplitude: speech at 4000 needs noise at about 225,
        // so raw noise at 1000 gets a gain of 0.225.
        const double gain = speechRms / std::pow(10.0, 25.0 / 20.0) / noiseRms;
        // The explicit volume of 1 keeps the speech at its level, where sox would by default scale
        // down the inputs it mixes.
        return runTool("sox", {"-m", "-v", "1", speech, "-v", std::to_string(gain), noise, out});
    }

    // Nearest template: its keyword index and distance.
    std::pair<int, float> nearest(const TimeSeries& word)
    {
        // Index -1 equals no keyword, so the result cannot count as a hit when there are no
        // templates or none comes closer than cVOICE_NO_MATCH. On a tie the earlier template
        // stays.
        std::pair<int, float> best{-1, cVOICE_NO_MATCH};
        for (auto& t : templates) {
            const float d = recogniser->getWarpDistBetween(word, t.second, VoiceRecognition::EuklideanDistance);
            if (d < best.second)
                best = {t.first, d};
        }
        return best;
    }

    SpeechVoice voice;
    QTemporaryDir dir;
    std::unique_ptr<VoiceRecognition> recogniser;
    std::vector<std::pair<int, TimeSeries>> templates;
};

} // namespace

// Recognition rates on an espeak-ng corpus: 10 keywords with 3 templates each (fed first, as the
// cepstral mean is shared), keywords at four speeds and two pitches, clean and with pink noise,
// and 20 other words. Goals: clean >= 85 % recognised and <= 5 % of other words accepted; noisy
// >= 60 % and <= 5 %.
static void BM_VoiceRecognitionRates(benchmark::State& state)
{
    quietLog();
    const SpeechVoice voice = state.range(0) == 0 ? SpeechVoice{"en-us+f2", 50} : SpeechVoice{"en-us", 80};
    for (auto _ : state) {
        if (!speechToolsPresent()) {
            state.SkipWithError("espeak-ng and sox are needed");
            return;
        }
        // Starts each corpus from a fresh mean, so that the second voice does not inherit the one
        // left by the first.
        resetCMN();
        Corpus corpus(voice);
        for (int k = 0; k < 10; ++k) {
            for (int speed : {160, 175, 190}) {
                TimeSeries w = corpus.hear(kKeywords[k], speed, voice.pitch, false);
                // A stored word passes to the corpus and is not destroyed here. Keywords that were
                // not heard leave fewer than 30 templates, which the templates counter shows.
                if (!w.isEmpty())
                    corpus.templates.push_back({k, w});
            }
        }
        for (bool noisy : {false, true}) {
            int hits = 0, tries = 0, accepted = 0;
            for (int k = 0; k < 10; ++k) {
                // These speeds and the shifted pitches differ from those of the templates, so no
                // test repeats a template's utterance. 10 keywords, 4 speeds and 2 pitches make 80
                // tries, each worth 1.25 points.
                for (int speed : {150, 170, 185, 200}) {
                    for (int pitch : {voice.pitch - 6, voice.pitch + 6}) {
                        TimeSeries w = corpus.hear(kKeywords[k], speed, pitch, noisy);
                        const auto best = corpus.nearest(w);
                        // A hit needs the right keyword and an accepted distance; an unheard word
                        // still counts as a try.
                        hits += best.first == k && best.second < cACCEPT ? 1 : 0;
                        ++tries;
                        w.destroy();
                    }
                }
            }
            for (const char* other : kOthers) {
                TimeSeries w = corpus.hear(other, 175, voice.pitch, noisy);
                accepted += corpus.nearest(w).second < cACCEPT ? 1 : 0;
                w.destroy();
            }
            const char* prefix = noisy ? "noisy_" : "clean_";
            state.counters[std::string(prefix) + "recognised_pct"] = 100.0 * hits / tries;
            // The 20 is the length of kOthers and has to change with it; one accepted word is 5 %.
            state.counters[std::string(prefix) + "others_accepted_pct"] = 100.0 * accepted / 20;
        }
        state.counters["templates"] = static_cast<double>(corpus.templates.size());
    }
}
// A single iteration already runs the whole corpus; the argument picks the voice.
BENCHMARK(BM_VoiceRecognitionRates)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
