/*
 * Runs WAV files through an AudioTester and judges the result by the debug lines and warnings it
 * logs. The helpers build the input, either silence under a hand-made header or synthesised
 * speech, and distances() turns the logged text back into numbers. The recogniser is a global that
 * outlives a test, so the fixture resets it before and after each one. A DebugLog has to exist
 * before recogniseFile() is called, or the lines to check are lost.
 */
#include "tools/AudioTester.h"

#include "tests/support/SpeechWav.h"
#include "tests/support/TempDataDir.h"
#include "tests/tools/DebugLog.h"
#include "voicerec/VoiceRecognition.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The global recogniser as the program starts: off and not yet initialised.
void restartRecogniser()
{
    voiceRecognition.enabled = false;
    voiceRecognition.initialised = false;
    // A free function, so what it resets belongs to no single recogniser object and clearing the
    // two flags would leave it as it was.
    resetCMN();
}

// Little-endian bytes, lowest first: le(11025, 4) is 0x2B11 and gives 11 2B 00 00. The size must
// not exceed 4, as a 32-bit value cannot be shifted by 32 or more.
QByteArray le(uint32_t value, int size)
{
    QByteArray out;
    for (int i = 0; i < size; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// A canonical 44-byte WAV header followed by `dataBytes` of silence.
QByteArray wav(int dataBytes, uint32_t rate = 11025, int channels = 1, int bits = 16)
{
    // The RIFF size leaves out its own 8 leading bytes, hence 36 and not 44. With the default
    // arguments the byte rate is 11025 * 1 * 16 / 8 = 22050 and a sample block takes 2 bytes.
    QByteArray out = "RIFF" + le(36 + dataBytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(channels, 2) +
                     le(rate, 4) + le(rate * channels * bits / 8, 4) + le(channels * bits / 8, 2) + le(bits, 2) +
                     "data" + le(dataBytes, 4);
    return out + QByteArray(dataBytes, '\0');
}

struct Distance {
    int index;
    double distance;
};

// A line that starts with "Index" but does not fit the pattern fails the test and is left out of
// the result, so the remaining lines are still compared.
std::vector<Distance> distances(const DebugLog& log)
{
    // The double spaces are part of the logged text and have to match exactly.
    static const QRegularExpression line("^Index  (\\d+) ,Distance  (\\S+)$");
    std::vector<Distance> out;
    for (const QString& text : log.starting("Index")) {
        const QRegularExpressionMatch m = line.match(text);
        EXPECT_TRUE(m.hasMatch()) << text.toStdString();
        if (m.hasMatch())
            out.push_back({m.captured(1).toInt(), m.captured(2).toDouble()});
    }
    return out;
}

// Brackets each test with a recogniser reset and keeps the generated files in a temporary folder.
class AudioTesterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLoggingCategory::setFilterRules("vela.voicerec.debug=false");
        restartRecogniser();
    }
    void TearDown() override
    {
        restartRecogniser();
        QLoggingCategory::setFilterRules(QString());
    }

    // Opening for writing truncates, so a loop can reuse one name. The QFile is closed on return,
    // which puts the bytes on disk before the caller passes the path on.
    QString file(const std::string& name, const QByteArray& bytes)
    {
        const QString path = QString::fromStdString(dir.path() + "/" + name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }

    QString spoken(const std::string& name, const std::string& text)
    {
        const std::string path = dir.path() + "/" + name;
        EXPECT_TRUE(makeSpeechWav(path, text, 140)) << text;
        return QString::fromStdString(path);
    }

    TempDataDir dir;
};

} // namespace

TEST_F(AudioTesterTest, EveryBlockIsAnalysedAndTheLastShortOrEmptyOneToo)
{
    struct Case {
        int dataBytes;
        int frames;
    };
    // A block is 220 bytes, and one more frame follows the last full block: 660 bytes give 3 full
    // blocks and an empty one, 760 give 3 and one of 100 bytes. With 0 bytes or 1 byte that last
    // block is the only one.
    const Case cases[] = {{0, 1}, {220 * 3, 4}, {220 * 3 + 100, 4}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataBytes);
        AudioTester tester;
        DebugLog log;
        tester.recogniseFile(file("silence.wav", wav(c.dataBytes)));
        QStringList expected;
        for (int k = 0; k < c.frames; ++k)
            expected << QString("Frame  %1").arg(k);
        // The whole list is compared, so an unexpected "Index" line would fail here too.
        EXPECT_EQ(log.lines, expected);
        EXPECT_TRUE(log.warnings.isEmpty());
        EXPECT_EQ(tester.wordCount(), 0u);
    }
}

TEST_F(AudioTesterTest, AFileOfAnotherFormatIsNotFed)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* found;
    };
    // Each entry spoils one aspect of the header and names the text its warning must contain. The
    // last one overwrites the "data" id at offset 36 and leaves the rest of the header intact.
    const Case cases[] = {
        {"44,100 Hz stereo", wav(880, 44100, 2), "2 channel(s), 16 bits, 44100 Hz"},
        {"8 bits", wav(880, 11025, 1, 8), "1 channel(s), 8 bits, 11025 Hz"},
        {"not RIFF", "RIFX" + wav(880).mid(4), "no RIFF/WAVE header"},
        {"short", wav(0).left(20), "20 header bytes"},
        {"a chunk before the samples", wav(880).left(36) + "LIST" + wav(880).mid(40), "samples do not start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioTester tester;
        DebugLog log;
        tester.recogniseFile(file("other.wav", c.bytes));
        EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();
        // Stops the test on a mismatch, because the next check indexes the first warning.
        ASSERT_EQ(log.warnings.size(), 1);
        EXPECT_TRUE(log.warnings[0].contains(c.found)) << log.warnings[0].toStdString();
        EXPECT_FALSE(voiceRecognition.initialised) << "nothing reached the recogniser";
    }

    AudioTester tester;
    DebugLog log;
    tester.recogniseFile(QString::fromStdString(dir.path() + "/missing.wav"));
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_EQ(log.warnings.size(), 1);
    EXPECT_FALSE(voiceRecognition.initialised);
}

TEST_F(AudioTesterTest, TheFirstFileAfterStartFindsItsWordAndLaterOnesCompareWithIt)
{
    ASSERT_TRUE(speechToolsPresent()) << "espeak-ng and sox are needed (make deps)";
    const QString camera = spoken("camera.wav", "camera");
    // One tester serves both runs, since the second run must still find the word stored by the
    // first. The log is made anew for each run, so its list holds that run's lines alone.
    AudioTester tester;
    {
        DebugLog log;
        tester.recogniseFile(camera);
        const std::vector<Distance> found = distances(log);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].index, 0);
        EXPECT_EQ(found[0].distance, 0.0);
    }
    {
        DebugLog log;
        tester.recogniseFile(camera);
        const std::vector<Distance> found = distances(log);
        // The list now has an entry per stored word. The new word comes last at exactly 0.0, while
        // the earlier hearing of the same recording only has to lie below 120.0.
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0].index, 0);
        EXPECT_LT(found[0].distance, 120.0);
        EXPECT_EQ(found[1].index, 1);
        EXPECT_EQ(found[1].distance, 0.0);
    }
    EXPECT_EQ(tester.wordCount(), 2u);
}

TEST_F(AudioTesterTest, TwoSpokenWordsInOneFileYieldOneWord)
{
    ASSERT_TRUE(speechToolsPresent()) << "espeak-ng and sox are needed (make deps)";
    // Two words a second apart.
    std::vector<short> both = readWavSamples(spoken("first.wav", "camera").toStdString());
    // 11025 zero samples are one second at the 11025 Hz of the files.
    both.resize(both.size() + 11025, 0);
    const std::vector<short> second = readWavSamples(spoken("second.wav", "landing").toStdString());
    both.insert(both.end(), second.begin(), second.end());
    // Only the header is kept, with sizes computed for 2 bytes per sample; the real samples then
    // take the place of the silence.
    QByteArray bytes = wav(static_cast<int>(both.size() * 2)).left(44);
    for (short sample : both)
        bytes += le(static_cast<uint16_t>(sample), 2);
    const QString path = file("two.wav", bytes);
    {
        // Taken as soon as each is ready, the file gives two words.
        auto reference = std::make_unique<VoiceRecognition>();
        reference->enabled = true;
        int taken = 0;
        // Steps of 110 samples equal the 220-byte blocks, and the last step takes whatever
        // remains.
        for (size_t at = 0; at < both.size(); at += 110) {
            reference->analyse_frame(both.data() + at, static_cast<int>(std::min<size_t>(110, both.size() - at)));
            reference->setPushToTalkActive(true, false);
            if (reference->isWordReady()) {
                TimeSeries word = reference->getNewWord();
                // A ready word may still be empty and is then not counted, but it is destroyed all
                // the same.
                taken += word.isEmpty() ? 0 : 1;
                word.destroy();
            }
        }
        // The control for the checks below: the recording does hold two separable words, so a
        // single one from the tester comes from how the tester takes them.
        ASSERT_EQ(taken, 2);
        // Clears what the reference run left behind, so that the tester starts as after SetUp().
        resetCMN();
    }
    AudioTester tester;
    DebugLog log;
    tester.recogniseFile(path);
    EXPECT_EQ(distances(log).size(), 1u);
    EXPECT_EQ(tester.wordCount(), 1u);
}
