/*
 * Measures two parts of the voice output: composing the files for a spoken telemetry value, and
 * finding a message by class and ID in a long message file. The first builds its vocabulary as
 * JSON text and loads it from memory. The second writes real files into a temporary folder and
 * makes that the current directory, because the paths it uses are relative. Both check that the
 * load worked before timing starts and report a benchmark error if it did not.
 */
#include "bench/HeapCounter.h"
#include "model/Telemetry.h"
#include "settings/AudioItem.h"
#include "settings/Config.h"
#include "settings/Filestr.h"
#include "settings/Locale.h"
#include "tests/support/JsonMemoryIo.h"
#include "voice/Voice.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

// The entry ends in a comma and newline, so something must follow it in the array; file and opt go
// in unescaped and must hold no quotes or backslashes.
std::string numberEntry(int from, int to, int minus, const std::string& file, const char* opt = "")
{
    return "{\"Type\": 1, \"From\": " + std::to_string(from) + ", \"To\": " + std::to_string(to) +
           ", \"Minus\": " + std::to_string(minus) + ", \"File\": \"" + file + "\", \"Gender\": \"111\", \"Opt\": \"" +
           opt + "\"},\n";
}

// 100 number entries (0 … 59 one by one, then tens, hundreds and thousands), 30 unit entries,
// 20 labels and 20 translations.
std::string benchVocabulary()
{
    // Opens the array with the single Type 0 entry; the text is valid JSON once the last append
    // below has closed it.
    std::string text = "[{\"Type\": 0, \"Groups\": \"M654321D21\", \"Minus-Mark\": \"minus.wav\", "
                       "\"Decimal-Mark\": \"point.wav\", \"H\": \"hundred.wav\", \"T\": \"thousand.wav\", "
                       "\"U\": \"and.wav\"},\n";
    for (int n = 0; n < 60; ++n)
        text += numberEntry(n, n, n == 0 ? 1 : n, std::to_string(n) + ".wav");
    // Spans of ten: n = 60 gives From 60, To 69, Minus 60, so 67 less 60 leaves 7, which has its
    // own entry above.
    for (int n = 60; n < 100; n += 10)
        text += numberEntry(n, n + 9, n, std::to_string(n) + ".wav", "U");
    for (int h = 1; h < 10; ++h)
        text += numberEntry(h * 100, h * 100 + 99, h * 100, std::to_string(h) + "h.wav", "H");
    const int steps[] = {1000, 10000, 100000};
    for (int step : steps) {
        // The spans join without gaps: k = 3 with step 10000 covers 30000 to 39999, and the last
        // one ends at 999999.
        for (int k = 1; k < 10; ++k)
            text += numberEntry(k * step, k * step + step - 1, k * step, std::to_string(k * step) + ".wav", "T");
    }
    for (int u = 0; u < 28; ++u)
        text += "{\"Type\": 3, \"Unit\": \"u" + std::to_string(u) + "\", \"From\": 0, \"To\": 1000000, \"File\": \"u" +
                std::to_string(u) + ".wav\", \"Gender\": \"1\"},\n";
    text += "{\"Type\": 3, \"Unit\": \"m\", \"From\": 0, \"To\": 1000000, \"File\": \"metre.wav\", \"Gender\": \"1\"},\n";
    text += "{\"Type\": 3, \"Unit\": \"V\", \"From\": 0, \"To\": 1000000, \"File\": \"volt.wav\", \"Gender\": \"10\"},\n";
    for (int l = 0; l < 20; ++l) {
        text += "{\"Type\": 2, \"Label\": \"Label" + std::to_string(l) + "\", \"File\": \"l" + std::to_string(l) + ".wav\"},\n";
        text += "{\"Type\": 4, \"Label\": \"Label" + std::to_string(l) + "\", \"Trans\": \"T" + std::to_string(l) + "\"},\n";
    }
    // Has to stay the last append: it carries no trailing comma and closes the array. The
    // benchmark below uses this label together with the unit V.
    text += "{\"Type\": 2, \"Label\": \"Voltage\", \"File\": \"voltage.wav\"}]\n";
    return text;
}

void BM_ComposeSpokenValue(benchmark::State& state)
{
    Voice voice;
    MemoryInput input;
    input.text = benchVocabulary();
    if (voice.loadVocabulary(memoryReader, &input) != 0) {
        state.SkipWithError("vocabulary not loaded");
        return;
    }
    // Made before the heap count is taken and reused by each call, so its construction is not
    // counted.
    Vector<Filestr> files(32);
    Telemetry item;
    std::strcpy(item.label, "Voltage");
    std::strcpy(item.unit, "V");
    item.decimals = 2;
    int step = 0;
    const unsigned long before = heapAllocationCount();
    for (auto _ : state) {
        // Sweeps the value from -987654 up to 1005349 (1999 * 997 above the start) in steps of
        // 997, then starts again. This covers both signs and many lengths of number; 10000
        // iterations make five sweeps.
        item.value = -987654 + (step++ % 2000) * 997;
        voice.processVoiceOutput(&item, files);
        benchmark::DoNotOptimize(files.count());
    }
    // A total for the whole run, not an average per iteration.
    state.counters["allocations"] = static_cast<double>(heapAllocationCount() - before);
    state.counters["numbers"] = voice.numbers.count();
    state.counters["units"] = voice.units.count();
    // The file count of the last value composed, not a sum.
    state.counters["files"] = files.count();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeSpokenValue)->Iterations(10000);

// A message file of 1,000 entries whose exact entry is the last, read from the data folder.
void BM_VoiceMessageLastOfThousand(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    // The Voice folder below is a relative path, so the switch must come before the folder and its
    // files are made.
    QDir::setCurrent(dir.path());
    const QString folder = QString("Voice/") + Locale::pathCode(config.getLanguage());
    QDir().mkpath(folder);
    QFile vocabulary(folder + "/numbers.jsn");
    vocabulary.open(QIODevice::WriteOnly);
    vocabulary.write("[{\"Type\": 0, \"Groups\": \"1\"}]");
    vocabulary.close();
    std::string text = "[\n";
    for (int i = 1; i < 1000; ++i)
        text += "{\"Class\": " + std::to_string(i % 7) + ", \"ID\": " + std::to_string(i) +
                ", \"Type\": 1, \"Freq\": 1000, \"Cnt\": 2, \"Length\": 80},\n";
    // ID 2000 lies outside the 1 to 999 used above, while class 3 also occurs there (3, 10, 17 and
    // so on), so class alone does not single out this entry. Its Type differs as well, which lets
    // the loop tell it from the others.
    text += "{\"Class\": 3, \"ID\": 2000, \"Type\": 2, \"File\": \"last.wav\"}\n]\n";
    QFile messages(folder + "/msg.jsn");
    messages.open(QIODevice::WriteOnly);
    messages.write(text.data(), static_cast<qint64>(text.size()));
    messages.close();

    // Every open is logged; the log is not what is measured.
    const QtMessageHandler oldHandler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    Voice voice;
    if (voice.setLocale(config.getLanguage()) != 0) {
        state.SkipWithError("vocabulary not loaded");
    } else {
        AudioItem item;
        for (auto _ : state) {
            if (voice.processVoiceMessage(3, 2000, &item) != 0 || item.type != cAUDIO_TYPE_FILE)
                state.SkipWithError("message not found");
        }
        state.counters["bytes"] = static_cast<double>(text.size());
    }
    // Reached on the error path too, since that branch does not return early; the handler is
    // process-wide and would otherwise stay silent for later benchmarks.
    qInstallMessageHandler(oldHandler);
    // Must come before the function ends, when dir is destroyed and removes the folder.
    QDir::setCurrent(old);
}
BENCHMARK(BM_VoiceMessageLastOfThousand)->Unit(benchmark::kMicrosecond);

} // namespace
