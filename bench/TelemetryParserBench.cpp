/*
 * Times TelemetryParser on log files in the temporary folder: the scan for sensors and the passes
 * that collect the points of a series. Some logs are generated with ordinary contents, others
 * repeat the same lines or consist mostly of zeros. Each file belongs to a function-local static,
 * so it is written on first use, outside the timed loop, and unlinked when the program exits. The
 * benchmarks own the lists, points and buffers that the parser receives.
 */
#include "bench/HeapCounter.h"
#include "devices/TelemetryParser.h"
#include "tests/support/TelemetryLogGenerator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// A generated log in a private file, with one extra sensor whose only sample is at the start.
struct LogFile
{
    std::string path;
    size_t bytes = 0;
    unsigned int lastTime = 0;

    explicit LogFile(size_t size)
    {
        std::string log = generateTelemetryLog(size);
        // Finds the first line stamped 200 so that the extra line, stamped 100, goes in right
        // before it and the times stay in order. data + 1 steps over the newline.
        const size_t data = log.find("\n000000200;");
        log.insert(data + 1, "000000100;0009900000;1;1;0;42\n");
        // Searching from size() - 2 skips the newline that ends the log and finds the one before
        // the last line; the nine digits after it are that line's time.
        lastTime = static_cast<unsigned int>(std::stoul(log.substr(log.rfind('\n', log.size() - 2) + 1, 9)));
        const char* folder = std::getenv("TMPDIR");
        path = std::string(folder && *folder ? folder : "/tmp") + "/vela-bench-XXXXXX.log";
        // mkstemps overwrites the X characters in place, so it needs the string's own storage; 4
        // is the length of ".log", which it must leave alone.
        const int fd = mkstemps(&path[0], 4);
        if (fd >= 0) {
            bytes = static_cast<size_t>(write(fd, log.data(), log.size()));
            close(fd);
        }
    }
    ~LogFile() { unlink(path.c_str()); }
};

const LogFile& bigLog()
{
    // 50 MB, written once and shared by the full pass and the zoom reload.
    static const LogFile log(50u << 20);
    return log;
}

const LogFile& smallLog()
{
    static const LogFile log(1u << 20);
    return log;
}

void headerAndFullPass(benchmark::State& state, const LogFile& log)
{
    TelemetryParser parser;
    Vector<Telemetry> sensors(100);
    Vector<AlarmCoord> events(20);
    Coord points[128];
    unsigned long allocations = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        sensors.clear();
        // Taken anew in each pass, so the reported number is that of the last pass and not a sum.
        const unsigned long before = heapAllocationCount();
        parser.getSensors(log.path.c_str(), &sensors);
        Telemetry item(99, 1);
        Buffer128 buffer = {};
        // Passed by address, so it is set back to the size of points before each call.
        int count = 128;
        // Asks for the sensor of the inserted line, whose single sample is at time 100, over a
        // window that reaches the end of the log.
        parser.getCoordinates(log.path.c_str(), points, &count, 0, log.lastTime, &item, &buffer, events);
        allocations = heapAllocationCount() - before;
        bytes += parser.getBytesRead();
        benchmark::DoNotOptimize(count);
    }
    // The series pass stops at its read limit on the big log.
    state.SetBytesProcessed(bytes);
    state.counters["allocations_per_pass"] = static_cast<double>(allocations);
}

void BM_TelemetryLogHeaderAndFullSeries50MB(benchmark::State& state)
{
    headerAndFullPass(state, bigLog());
}
BENCHMARK(BM_TelemetryLogHeaderAndFullSeries50MB)->Unit(benchmark::kMillisecond);

void BM_TelemetryLogHeaderAndFullSeries1MB(benchmark::State& state)
{
    headerAndFullPass(state, smallLog());
}
BENCHMARK(BM_TelemetryLogHeaderAndFullSeries1MB)->Unit(benchmark::kMillisecond);

// A zoom-key reload: three series passes over a 600 s window in the middle of the 50 MB log.
void BM_TelemetryLogZoomReload(benchmark::State& state)
{
    const LogFile& log = bigLog();
    TelemetryParser parser;
    Vector<Telemetry> sensors(100);
    parser.getSensors(log.path.c_str(), &sensors);
    Vector<AlarmCoord> events(20);
    Coord points[3][128];
    // Centres a window of 600,000 ms on the middle of the log: a last time of 2,000,000 gives
    // 700,000 to 1,300,000. The log must last at least 600,000 ms, or the unsigned subtraction
    // wraps.
    const unsigned int from = log.lastTime / 2 - 300000;
    for (auto _ : state) {
        for (int series = 0; series < 3; ++series) {
            Telemetry item(generatedDeviceId(series + 1), static_cast<unsigned char>(series + 2));
            Buffer128 buffer = {};
            int count = 128;
            parser.getCoordinates(log.path.c_str(), points[series], &count, from, from + 600000, &item, &buffer,
                                  events);
            benchmark::DoNotOptimize(count);
        }
    }
}
BENCHMARK(BM_TelemetryLogZoomReload)->Unit(benchmark::kMillisecond);

// Logs made to stall the analyzer: each pass ends at its read limit, whatever the file's size.
struct HostileLog
{
    std::string path;

    // `line` repeated for about `bytes`, then the file extended with zeros to `sparseSize`.
    HostileLog(const std::string& line, size_t bytes, off_t sparseSize = 0)
    {
        const char* folder = std::getenv("TMPDIR");
        path = std::string(folder && *folder ? folder : "/tmp") + "/vela-bench-XXXXXX.log";
        const int fd = mkstemps(&path[0], 4);
        if (fd < 0)
            return;
        std::string chunk = line;
        // Joins whole lines into a chunk of about 1 MB, or of about `bytes` if that is less, to
        // keep the number of writes low.
        while (chunk.size() < std::min<size_t>(bytes, 1u << 20))
            chunk += line;
        // The test for zero lets one chunk through even when `bytes` is 0, as for the sparse log.
        // The file may end up to one chunk longer than asked.
        for (size_t written = 0; written < bytes || written == 0; written += chunk.size()) {
            if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
                break;
        }
        // Extending with ftruncate writes no data; the added range reads as zeros.
        if (sparseSize > 0 && ftruncate(fd, sparseSize) != 0)
            path.clear();
        close(fd);
    }
    ~HostileLog() { unlink(path.c_str()); }
};

void BM_TelemetryLogHeaderOfA3GBSparseFile(benchmark::State& state)
{
    // The shift is done in off_t because 3 << 30 does not fit a 32-bit int.
    static const HostileLog log("# Sparse\n", 0, off_t(3) << 30);
    TelemetryParser parser;
    Vector<Telemetry> sensors(100);
    for (auto _ : state) {
        sensors.clear();
        benchmark::DoNotOptimize(parser.getSensors(log.path.c_str(), &sensors));
    }
}
BENCHMARK(BM_TelemetryLogHeaderOfA3GBSparseFile)->Unit(benchmark::kMillisecond);

void BM_TelemetryLogHeaderOfEndlessDescriptions(benchmark::State& state)
{
    // Each line carries time zero and a text, so the scan never reaches a sample that would end
    // the descriptions.
    static const HostileLog log("000000000;0000100000;1;Altitude;m\n", size_t(300) << 20);
    TelemetryParser parser;
    Vector<Telemetry> sensors(100);
    for (auto _ : state) {
        sensors.clear();
        benchmark::DoNotOptimize(parser.getSensors(log.path.c_str(), &sensors));
    }
}
BENCHMARK(BM_TelemetryLogHeaderOfEndlessDescriptions)->Unit(benchmark::kMillisecond);

// A graph reload (three series passes) on a log whose window never ends.
void BM_TelemetryLogReloadOfAWindowThatNeverEnds(benchmark::State& state)
{
    // The times only swing between 100 and 200, so no line lies past the window's end at 60,000.
    static const HostileLog log("000000100;0000100000;1;1;0;5\n000000200;0000200000;1;1;0;7\n", size_t(200) << 20);
    TelemetryParser parser;
    Vector<AlarmCoord> events(20);
    Coord points[128];
    for (auto _ : state) {
        for (int series = 0; series < 3; ++series) {
            Telemetry item(1, 1);
            Buffer128 buffer = {};
            int count = 128;
            benchmark::DoNotOptimize(
                parser.getCoordinates(log.path.c_str(), points, &count, 0, 60000, &item, &buffer, events));
        }
    }
}
BENCHMARK(BM_TelemetryLogReloadOfAWindowThatNeverEnds)->Unit(benchmark::kMillisecond);

} // namespace
