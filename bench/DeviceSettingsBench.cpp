/*
 * Times the loading of a generated device description and the visibility pass over one of its
 * pages. The first call of benchDevice() writes the description into a temporary folder and makes
 * that the working folder, so it has to come before loadAllSettings(). The device it returns
 * carries the hardware and protocol numbers used in the generated text.
 */
#include "bench/HeapCounter.h"
#include "devices/DeviceSettings.h"
#include "devices/DeviceStruct.h"

#include <benchmark/benchmark.h>

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const int cPARAMS = 2000;
const int cPAGES = 100;
const int cITEMS = 50;

// 2,000 parameters, 20 hiding rules and 100 pages of 50 items, every second item with a show-if.
std::string description()
{
    std::string text = "[{\"Type\":\"Lang\",\"Data\":[\"en\",\"de\"],\"Version\":[[1,1,2]]},\n"
                       "{\"Type\":\"Params\",\"HW\":[300],\"Protocol\":1,\"Name\":\"Bench\",\"Data\":[\n";
    // Addresses step by 2 because each parameter is 2 bytes long: parameter 1 is at 0, parameter 2
    // at 2, parameter 2000 at 3998, with no overlap.
    for (int i = 0; i < cPARAMS; ++i)
        text += std::string(i ? ",\n" : "") + "{\"paramId\":" + std::to_string(i + 1) + ",\"addr\":" +
                std::to_string(2 * i) + ",\"size\":2,\"spec\":\"RW\"}";
    text += "]},\n{\"Type\":\"Hidden\",\"HW\":300,\"Protocol\":1,\"Data\":[\n";
    // Rule 0 names parameter 1, group 1 and parameter 100. Groups 1 to 20 also occur among the
    // page items, whose groups run from 0 to 24.
    for (int i = 0; i < 20; ++i)
        text += std::string(i ? ",\n" : "") + "{\"paramId\":" + std::to_string(i + 1) + ",\"valuesNot\":[1,2]," +
                "\"paramGroup\":[" + std::to_string(i + 1) + "],\"params\":[" + std::to_string(100 + i) + "]}";
    text += "]},\n{\"Type\":\"Lists\",\"HW\":300,\"Protocol\":1,\"Data\":[{\"id\":1,\"keys\":[\"Off\",\"On\"]}]}";
    for (int page = 1; page <= cPAGES; ++page) {
        text += ",\n{\"Type\":\"Page\",\"HW\":300,\"Protocol\":1,\"pageId\":" + std::to_string(page) +
                ",\"Name\":\"Page " + std::to_string(page) + "\",\"Data\":[\n";
        for (int i = 0; i < cITEMS; ++i) {
            // Ids wrap to stay within 1 to 2000: page 1 starts at 51, page 40 at 1, and page 41
            // uses the same parameters as page 1.
            const int param = (page * cITEMS + i) % cPARAMS + 1;
            text += std::string(i ? ",\n" : "") + "{\"itemType\":\"" + (i % 3 ? "int" : "list") +
                    "\",\"paramId\":" + std::to_string(param) + ",\"listId\":1,\"min\":0,\"max\":100" +
                    ",\"paramGroup\":" + std::to_string(i % 25) + ",\"text\":\"Item " + std::to_string(i) + "\"";
            // The second id is the next parameter, with 2000 wrapping to 1, so the condition
            // refers only to parameters that exist.
            if (i % 2)
                text += ",\"show-if\":\"in(p(" + std::to_string(param) + "), 1, 2) || p(" +
                        std::to_string(param % cPARAMS + 1) + ") > 3\"";
            text += "}";
        }
        text += "]}";
    }
    return text + "]\n";
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The data folder of the run, with the description written once.
struct BenchFolder
{
    BenchFolder()
    {
        qInstallMessageHandler(quiet);
        // mkdtemp() writes the final name over the X characters, so this must be a writable array,
        // and the name is copied to folder only afterwards.
        char name[] = "/tmp/vela-devdesc-bench-XXXXXX";
        if (!mkdtemp(name) || chdir(name) != 0)
            std::abort();
        folder = name;
        mkdir("Devices", 0777);
        const std::string text = description();
        FILE* file = std::fopen("Devices/Bench.jsn", "wb");
        if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size())
            std::abort();
        std::fclose(file);
    }
    // rmdir() removes only empty folders, hence the order from file to outermost folder. The paths
    // are absolute, so the current working folder doesn't matter.
    ~BenchFolder()
    {
        std::remove((folder + "/Devices/Bench.jsn").c_str());
        rmdir((folder + "/Devices").c_str());
        rmdir(folder.c_str());
    }
    std::string folder;
};

// The static folder is built once, on the first call, and removed at normal program exit; later
// calls only fill in a new Device.
Device benchDevice()
{
    static BenchFolder folder;
    Device device;
    std::strcpy(device.name, "Bench");
    device.hw = 300;
    device.protocol = 1;
    device.verH = 1;
    device.verL = 2;
    return device;
}

void BM_DeviceFullLoad(benchmark::State& state)
{
    Device device = benchDevice();
    DeviceSettings settings;
    for (auto _ : state) {
        if (settings.loadAllSettings(&device, 1, nullptr, true) != 0)
            state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_DeviceFullLoad)->Unit(benchmark::kMillisecond);

void BM_DevicePageLoad(benchmark::State& state)
{
    Device device = benchDevice();
    DeviceSettings settings;
    settings.loadAllSettings(&device, 1, nullptr, true);
    int page = 1;
    for (auto _ : state) {
        // Moves on before loading: the first timed load is page 2, and page 100 is followed by 1,
        // so consecutive loads never ask for the same page.
        page = page % cPAGES + 1;
        if (settings.loadAllSettings(&device, static_cast<unsigned char>(page), nullptr, false) != 0)
            state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_DevicePageLoad)->Unit(benchmark::kMillisecond);

// One pass of the editor over a page: visibility of every item.
void BM_DevicePageVisibility(benchmark::State& state)
{
    Device device = benchDevice();
    DeviceSettings settings;
    settings.loadAllSettings(&device, 50, nullptr, true);
    // Values cycle through 0 to 4, so the show-if tests for 1, 2 and above 3 meet both matching
    // and failing values.
    for (int i = 0; DeviceParam* param = settings.getDeviceParam(i); ++i) {
        param->storeValue(i % 5);
        param->flags |= DeviceParam::FLAG_VALID;
    }
    const unsigned long before = heapAllocationCount();
    int shown = 0;
    for (auto _ : state) {
        for (int i = 0; GuiParam* item = settings.getGuiParam(i); ++i)
            shown += settings.isGuiItemVisible(item) ? 1 : 0;
        settings.refreshGuiParams(20);
    }
    benchmark::DoNotOptimize(shown);
    // This is the total over all iterations, not a figure per pass; loading and filling the values
    // came before the count began.
    state.counters["allocations"] = static_cast<double>(heapAllocationCount() - before);
    state.counters["items"] = static_cast<double>(settings.items.count());
}
BENCHMARK(BM_DevicePageVisibility)->Unit(benchmark::kMicrosecond);

} // namespace
