/*
 * Tests the keyword recogniser end to end on synthetic speech. The fixture speaks a text into a
 * WAV file, feeds its samples block by block and collects the words that the recogniser cuts out
 * of the stream. The test builds templates at three speeds for each voice, then expects words at
 * two other speeds to have the smallest warp distance to a template of the same keyword. Every
 * test gets its own recogniser, and resetCMN runs before and after it.
 */
#include "tests/support/SpeechWav.h"
#include "tests/support/TempDataDir.h"
#include "voicerec/VoiceRecognition.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int cBLOCK = 110;

// Words spoken by espeak-ng, cut out by the recogniser and compared by their warp distances.
class VoiceSpeech : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLoggingCategory::setFilterRules("vela.voicerec.debug=false");
        // A failure here skips the rest of the set-up and the test body, but TearDown still runs,
        // so it must not use recogniser, which is then null.
        ASSERT_TRUE(speechToolsPresent()) << "espeak-ng and sox are needed (make deps)";
        resetCMN();
        recogniser = std::make_unique<VoiceRecognition>();
        recogniser->enabled = true;
        const std::vector<short> silence(cBLOCK, 0);
        recogniser->analyse_frame(silence.data(), cBLOCK);
        // The first block made push-to-talk the only way in.
        recogniser->setPushToTalkActive(false, false);
    }
    void TearDown() override
    {
        // Words are released here and not in the tests, which go on comparing them through their
        // template lists until the end.
        for (TimeSeries& w : taken)
            w.destroy();
        QLoggingCategory::setFilterRules(QString());
        resetCMN();
    }

    // The words found in the spoken `text`, fed in blocks of 110 samples.
    std::vector<TimeSeries> hear(const std::string& text, int wordsPerMinute, const SpeechVoice& voice)
    {
        const std::string path = dir.path() + "/word.wav";
        EXPECT_TRUE(makeSpeechWav(path, text, wordsPerMinute, voice)) << text;
        const std::vector<short> samples = readWavSamples(path);
        EXPECT_GT(samples.size(), 11025u) << text;
        std::vector<TimeSeries> words;
        // The last block may be shorter: 250 samples are fed as 110, 110 and 30. Readiness is
        // polled after each block, so a word that is not ready by the last one is not returned.
        for (size_t at = 0; at < samples.size(); at += cBLOCK) {
            const int n = static_cast<int>(std::min<size_t>(cBLOCK, samples.size() - at));
            recogniser->analyse_frame(samples.data() + at, n);
            if (recogniser->isWordReady()) {
                TimeSeries w = recogniser->getNewWord();
                if (!w.isEmpty()) {
                    words.push_back(w);
                    taken.push_back(w);
                }
            }
        }
        return words;
    }

    TempDataDir dir;
    std::unique_ptr<VoiceRecognition> recogniser;
    std::vector<TimeSeries> taken;
};

struct Template
{
    size_t keyword;
    TimeSeries word;
};

TEST_F(VoiceSpeech, EachSpokenWordIsNearestToItsOwnKeyword)
{
    const std::vector<std::string> keywords = {"camera", "landing", "engine"};
    for (const SpeechVoice& voice : {SpeechVoice{"en-us+f2", 50}, SpeechVoice{"en-us", 80}}) {
        std::vector<Template> templates;
        for (size_t k = 0; k < keywords.size(); ++k) {
            for (int speed : {160, 175, 190}) {
                const std::vector<TimeSeries> words = hear(keywords[k], speed, voice);
                // Must stop the test on a mismatch, because words[0] is read next.
                ASSERT_EQ(words.size(), 1u) << keywords[k] << " at " << speed << " by " << voice.name;
                EXPECT_GE(words[0].count, 15);
                EXPECT_LE(words[0].count, 170);
                templates.push_back({k, words[0]});
            }
        }
        for (size_t k = 0; k < keywords.size(); ++k) {
            // One speed below and one above the template range of 160 to 190, so no word is
            // compared with a template of its own speed.
            for (int speed : {150, 205}) {
                const std::vector<TimeSeries> words = hear(keywords[k], speed, voice);
                ASSERT_EQ(words.size(), 1u) << keywords[k] << " at " << speed << " by " << voice.name;
                // The start index 3 belongs to no keyword, so the check fails if no distance beats
                // cVOICE_NO_MATCH.
                float best = cVOICE_NO_MATCH;
                size_t nearest = keywords.size();
                for (const Template& t : templates) {
                    const float d =
                        recogniser->getWarpDistBetween(words[0], t.word, VoiceRecognition::EuklideanDistance);
                    if (d < best) {
                        best = d;
                        nearest = t.keyword;
                    }
                }
                EXPECT_EQ(nearest, k) << keywords[k] << " at " << speed << " by " << voice.name << ", distance "
                                      << best;
            }
        }
    }
}

} // namespace
