#include "base/FileWork.h"
#include "bench/HeapCounter.h"
#include "devices/OXNTelemetry.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <string>

namespace {

constexpr int cPROTOCOLS = 50;
constexpr int cVALUES = 8;

// A description file of 50 protocols, each with 8 values and 8 status bits, about 95 KB laid out
// as a hand-written file would be: one line per value or status.
std::string largeDescription()
{
    std::string text = "[\n  {\"Type\": \"Lang\", \"Data\": [\"en\", \"de\"]}";
    for (int p = 1; p <= cPROTOCOLS; ++p) {
        const std::string protocol = std::to_string(p);
        text += ",\n  {\n    \"Type\": \"Telem\",\n    \"Protocol\": [" + protocol + ", " + std::to_string(p + 100) +
                "],\n    \"Lang\": \"en\",\n    \"Name\": \"Servo type " + protocol + "\",\n    \"Data\": [";
        for (int v = 0; v < cVALUES; ++v) {
            text += std::string(v ? "," : "") + "\n      {\"addr\": " + std::to_string(v * 2) +
                    ", \"size\": 2, \"decimals\": " + std::to_string(v % 3) + ", \"label\": \"Value " +
                    std::to_string(v) + " of type " + protocol + "\", \"unit\": \"mV\"}";
        }
        text += "\n    ]\n  },\n  {\n    \"Type\": \"Status\",\n    \"Protocol\": " + protocol +
                ",\n    \"Lang\": \"en\",\n    \"Data\": [";
        for (int b = 0; b < 8; ++b) {
            text += std::string(b ? "," : "") + "\n      {\"bit\": " + std::to_string(b) + ", \"label\": \"Status " +
                    std::to_string(b) + " of servo type " + protocol + " reported\", \"file\": \"status" +
                    std::to_string(b) + ".wav\", \"meaning\": " + std::to_string(b + 1) +
                    ", \"valueaddr\": " + std::to_string(b * 2) + "}";
        }
        text += "\n    ]\n  }";
    }
    return text + "\n]\n";
}

// Runs in a temporary data folder holding the description file.
class BenchDataDir
{
public:
    explicit BenchDataDir(const std::string& description) : old_(QDir::currentPath().toLocal8Bit())
    {
        QDir::setCurrent(dir_.path());
        QDir().mkpath("Devices");
        QFile file("Devices/TELEM.jsn");
        if (file.open(QIODevice::WriteOnly))
            file.write(description.data(), static_cast<qint64>(description.size()));
    }
    ~BenchDataDir() { QDir::setCurrent(QString::fromLocal8Bit(old_)); }

private:
    QTemporaryDir dir_;
    QByteArray old_;
};

// The step in normal operation: no packet, or a servo's packet without status bits.
void BM_OXNTelemetryIdleStep(benchmark::State& state)
{
    OXNTelemetry decoder;
    unsigned char packet[25] = {0x11, 0x22, 0x33, 0x44, 0x02, 0x01, 0x00, 0x98, 0x01};
    unsigned step = 0;
    const unsigned long before = heapAllocationCount();
    for (auto _ : state) {
        const bool withPacket = ++step % 5 == 0;
        benchmark::DoNotOptimize(decoder.updateBuffer(packet, withPacket ? sizeof packet : 0, 20));
    }
    const unsigned long allocations = heapAllocationCount() - before;
    state.counters["allocations/step"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OXNTelemetryIdleStep);

// A load of the whole description for the last protocol of the file, as a status scan does it.
void BM_OXNTelemetryLoad(benchmark::State& state)
{
    const std::string description = largeDescription();
    BenchDataDir dir(description);
    const QtMessageHandler oldHandler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    OXNTelemetry decoder;
    decoder.lastDeviceId = 0x01020304;
    decoder.lastPin = 1;
    decoder.lastProtocol = cPROTOCOLS;
    // The file's read and its parse, each load: the read runs at once instead of on the worker.
    FileWork::setInline(true);
    int result = 0;
    for (auto _ : state) {
        decoder.resetServoStatusFields();
        result |= decoder.loadOXNTelemetryProperties();
    }
    FileWork::setInline(false);
    qInstallMessageHandler(oldHandler);
    if (result != 0 || decoder.getParamCount() != cVALUES + 1 || decoder.getStatusCount() != 8)
        state.SkipWithError("the description did not load");
    state.counters["file KB"] = static_cast<double>(description.size()) / 1024.0;
}
BENCHMARK(BM_OXNTelemetryLoad)->Unit(benchmark::kMillisecond);

} // namespace
