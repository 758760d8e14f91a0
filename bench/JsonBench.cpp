/*
 * Times the program's Json parser and nlohmann::json on the same generated text of about 300 KB,
 * read from a temporary file and from memory. The first benchmark to ask for the shared input
 * builds the text, writes it out and keeps both for the rest of the run, so later benchmarks parse
 * identical bytes. Json is run both with its tree kept and with a callback that drops typed
 * records as they complete. Every benchmark parses the whole input once per iteration and reports
 * its throughput from the text's size.
 */
#include "base/Json.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <QtGlobal>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

// A model-like file of about 300 KB: the sections and records a model file holds, as typed
// objects with integer and short string members.
std::string modelText()
{
    std::string text = "{\"Global\":{\"Type\":\"Global\",\"Name\":\"Bench model\",\"Version\":506,\"Kind\":2},";
    int record = 0;
    const char* types[] = {"Function", "FlightMode", "Mix", "Servo", "Timer", "Switch", "Alarm", "Telemetry"};
    // The size is checked only between records, so the text ends slightly past 300 KB, always on a
    // whole record.
    while (text.size() < 300 * 1024) {
        const char* type = types[record % 8];
        // The running number keeps the keys distinct although the types repeat every eight
        // records: record 10 becomes "Mix-10".
        text += "\"" + std::string(type) + "-" + std::to_string(record) + "\":{\"Type\":\"" + type + "\",\"Id\":" +
                std::to_string(record) + ",\"Name\":\"Record " + std::to_string(record) + "\"";
        // The values stay within -10000 to 10000, which varies sign and digit count: record 1
        // gives -9963 for Value0 (37 - 10000).
        for (int i = 0; i < 12; ++i)
            text += ",\"Value" + std::to_string(i) + "\":" + std::to_string((record * 37 + i * 1013) % 20001 - 10000);
        text += ",\"Switch\":\"1,0,-1,0,0,0,0,0\",\"Curve\":[-4000,-2000,0,2000,4000],\"Rates\":[100,100,75]},";
        ++record;
    }
    // Each record ends with a comma, so this last member, written without one, is what makes the
    // object valid JSON.
    text += "\"End\":{\"Type\":\"End\"}}";
    return text;
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The file lives for the whole run and is removed at exit.
struct ModelFile
{
    ModelFile()
    {
        // The handler applies to the whole process, so Qt's messages are silenced for other
        // benchmarks in it too.
        qInstallMessageHandler(quiet);
        text = modelText();
        // mkstemp writes the final name over the X's, hence a writable array and not a pointer to
        // a literal.
        char name[] = "/tmp/vela-json-bench-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) {
            path = name;
            if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                path.clear();
            close(fd);
        }
    }
    ~ModelFile()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
    std::string text;
    std::string path;
};

// Call this before the timed loop: the first call generates the text and writes the file.
const ModelFile& modelFile()
{
    static ModelFile file;
    return file;
}

// The loaders' way: handle each typed record as it completes and drop it.
bool dropRecords(JsonValue* value, JsonError*, void* context)
{
    Vector<JsonKeyValue*>* object = value->getObject();
    if (!object)
        return true;
    long* sum = static_cast<long*>(context);
    // The root object has no "Type" of its own, so it falls through to the final return and is
    // kept.
    if (Json::findString("Type", object)) {
        // "Global" and "End" carry no "Id"; they are dropped without adding to the sum.
        if (int* id = Json::findInt("Id", object))
            *sum += *id;
        return false;
    }
    return true;
}

struct MemoryText
{
    const std::string* text;
    size_t position;
};

// The start call copies nothing and only reports whether there is an input. Later calls return the
// number of bytes copied, then -1 at the end: a 10-byte text read with size 4 gives 4, 4, 2, -1.
int memoryReader(unsigned char* buffer, int size, bool start, const void* context)
{
    MemoryText* input = const_cast<MemoryText*>(static_cast<const MemoryText*>(context));
    if (start)
        return input ? 0 : -1;
    if (input->position >= input->text->size())
        return -1;
    const size_t n = std::min(static_cast<size_t>(size), input->text->size() - input->position);
    input->text->copy(reinterpret_cast<char*>(buffer), n, input->position);
    input->position += n;
    return static_cast<int>(n);
}

void BM_JsonFileKeepTree(benchmark::State& state)
{
    const ModelFile& file = modelFile();
    for (auto _ : state) {
        // Made anew in each iteration, so building and freeing the tree are part of the time.
        Json json;
        if (json.Parse(ReadChunk, nullptr, file.path.c_str(), nullptr) != 0)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(json.root.content);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.text.size()));
}
BENCHMARK(BM_JsonFileKeepTree)->Unit(benchmark::kMicrosecond);

void BM_JsonFileDropRecords(benchmark::State& state)
{
    const ModelFile& file = modelFile();
    for (auto _ : state) {
        long sum = 0;
        Json json;
        if (json.Parse(ReadChunk, dropRecords, file.path.c_str(), &sum) != 0)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.text.size()));
}
BENCHMARK(BM_JsonFileDropRecords)->Unit(benchmark::kMicrosecond);

void BM_NlohmannFile(benchmark::State& state)
{
    const ModelFile& file = modelFile();
    for (auto _ : state) {
        std::ifstream in(file.path, std::ios::binary);
        // With exceptions turned off, a failed parse yields a discarded value, which the next
        // check catches.
        nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
        if (json.is_discarded())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(json.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.text.size()));
}
BENCHMARK(BM_NlohmannFile)->Unit(benchmark::kMicrosecond);

void BM_JsonMemoryKeepTree(benchmark::State& state)
{
    const ModelFile& file = modelFile();
    for (auto _ : state) {
        // The reader advances position, so each iteration needs a fresh cursor at 0.
        MemoryText input{&file.text, 0};
        Json json;
        if (json.Parse(memoryReader, nullptr, &input, nullptr) != 0)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(json.root.content);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.text.size()));
}
BENCHMARK(BM_JsonMemoryKeepTree)->Unit(benchmark::kMicrosecond);

void BM_NlohmannMemory(benchmark::State& state)
{
    const ModelFile& file = modelFile();
    for (auto _ : state) {
        nlohmann::json json = nlohmann::json::parse(file.text, nullptr, false);
        if (json.is_discarded())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(json.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.text.size()));
}
BENCHMARK(BM_NlohmannMemory)->Unit(benchmark::kMicrosecond);

} // namespace
