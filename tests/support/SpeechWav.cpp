/*
 * Speech is made by running two tools in turn, espeak-ng into a raw file and sox from there to the
 * wanted format. readWavSamples() works on its own: it loads a WAV file whole and walks its chunks
 * until it meets the samples.
 */
#include "tests/support/SpeechWav.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstring>

bool runTool(const std::string& program, const std::vector<std::string>& args)
{
    QStringList list;
    for (const std::string& a : args)
        list << QString::fromStdString(a);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QString::fromStdString(program), list);
    // Allows 10 s to start and 60 s to finish; past that, QProcess's destructor kills a program
    // still running.
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool speechToolsPresent()
{
    return runTool("espeak-ng", {"--version"}) && runTool("sox", {"--version"});
}

bool makeSpeechWav(const std::string& path, const std::string& text, int wordsPerMinute, const SpeechVoice& voice)
{
    const std::string raw = path + ".raw.wav";
    // The "--" ends the options, so text that begins with a dash is spoken and not parsed.
    const bool spoken = runTool("espeak-ng", {"-v", voice.name, "-s", std::to_string(wordsPerMinute), "-p",
                                              std::to_string(voice.pitch), "-w", raw, "--", text});
    const bool converted = spoken && runTool("sox", {raw, "-r", "11025", "-b", "16", "-c", "1", "-e", "signed-integer",
                                                     path, "pad", "0.3", "0.6"});
    // Removed whether or not the tools succeeded.
    QFile::remove(QString::fromStdString(raw));
    return converted;
}

namespace {

uint32_t le32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // The top byte is widened before its shift, since 128 or more shifted by 24 doesn't fit an
    // int.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint16_t le16(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

} // namespace

std::vector<short> readWavSamples(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const char* p = bytes.constData();
    const qsizetype size = bytes.size();
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return {};
    bool pcm16Mono = false;
    // Chunks start after the 12-byte RIFF header, each with a 4-byte name and a 4-byte length.
    for (qsizetype at = 12; at + 8 <= size;) {
        const uint32_t length = le32(p + at + 4);
        const char* body = p + at + 8;
        const qsizetype available = size - at - 8;
        if (std::memcmp(p + at, "fmt ", 4) == 0 && length >= 16 && available >= 16) {
            const uint16_t format = le16(body);
            pcm16Mono = (format == 1 || format == 0xFFFE) && le16(body + 2) == 1 && le16(body + 14) == 16;
        } else if (std::memcmp(p + at, "data", 4) == 0) {
            // The format chunk has to come before the data, or the samples can't be interpreted.
            if (!pcm16Mono)
                return {};
            // A length beyond the end of the file is cut to the bytes present, and an odd last
            // byte is dropped.
            const qsizetype count = std::min<qsizetype>(length, available) / 2;
            std::vector<short> samples(static_cast<size_t>(count));
            for (qsizetype i = 0; i < count; ++i)
                samples[static_cast<size_t>(i)] = static_cast<short>(le16(body + 2 * i));
            return samples;
        }
        // Chunks are padded to an even size: a length of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + static_cast<qsizetype>(length) + (length & 1);
    }
    return {};
}
