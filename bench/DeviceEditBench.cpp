#include "app/DeviceSimulate.h"
#include "bench/HeapCounter.h"
#include "devices/DeviceStruct.h"
#include "model/Model.h"
#include "screens/devices/FormDeviceEdit.h"
#include "settings/Config.h"
#include "ui/Frame.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned cID = 0x4321;
constexpr int cPARAMS = 100;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

enum Mode { STILL = 0, REFRESH = 1, LIVE = 2 };

// 100 one-byte parameters at every second address and one page with an int box for each; with
// REFRESH every box asks for its value again every 100 ms, with LIVE the first box is a fail-safe
// value sent live.
std::string description(int mode)
{
    std::string text = "[{\"Type\":\"Params\",\"HW\":[1800],\"Protocol\":1,\"Name\":\"Bench\",\"Data\":[";
    for (int i = 0; i < cPARAMS; ++i)
        text += std::string(i ? "," : "") + "{\"paramId\":" + std::to_string(i + 1) + ",\"addr\":" +
                std::to_string(2 * i) + ",\"size\":1,\"spec\":\"RW\"}";
    text += "]},{\"Type\":\"Page\",\"HW\":1800,\"Protocol\":1,\"pageId\":1,\"Name\":\"Bench\",\"Data\":[";
    for (int i = 0; i < cPARAMS; ++i) {
        text += std::string(i ? "," : "") + "{\"itemType\":\"int\",\"paramId\":" + std::to_string(i + 1) +
                ",\"min\":0,\"max\":100,\"text\":\"Item " + std::to_string(i) + "\"";
        if (mode == REFRESH)
            text += ",\"refresh\":100";
        if (mode == LIVE && i == 0)
            text += ",\"meaning\":\"fs-val\"";
        text += "}";
    }
    return text + "]}]\n";
}

// A data folder with the description, the simulator as the device link and the device detected
// by it; the previous working folder comes back at the end.
struct EditBench
{
    explicit EditBench(int mode)
    {
        static int argc = 1;
        static char name[] = "vela_bench";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        qInstallMessageHandler(quiet);
        // The link's packet log formats (and allocates) only while debug output is on.
        QLoggingCategory::setFilterRules("vela.devices.debug=false");
        setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
        if (!getcwd(previous, sizeof previous) || !folder.isValid() || chdir(folder.path().toLocal8Bit().constData()) != 0)
            std::abort();
        mkdir("Devices", 0777);
        const std::string text = description(mode);
        FILE* file = std::fopen("Devices/Bench.jsn", "wb");
        if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size())
            std::abort();
        std::fclose(file);

        config.lockCode = -1;
        Model::startEditing();
        deviceSettings.reset(true);
        deviceSettings.addDevice(cID, 0, 1800, 0, 0, 1, 0, "Bench", 0, 1, 0);
        config.model.finishEditing(false);
        sim.reset(new DeviceSimulate());
        for (int i = 0; i < 500 && deviceSettings.getDeviceState(cID) != 1; ++i)
            sim->run(20);
    }
    ~EditBench()
    {
        sim.reset();
        Model::startEditing();
        deviceSettings.reset(true);
        config.model.finishEditing(false);
        QLoggingCategory::setFilterRules(QString());
        if (chdir(previous) != 0)
            std::abort();
    }
    // One 20 ms step: the link, then the editor.
    bool step(FormDeviceEdit& form)
    {
        sim->run(20);
        return form.timerCallback();
    }

    QTemporaryDir home;
    QTemporaryDir folder;
    char previous[4096] = {};
    std::unique_ptr<DeviceSimulate> sim;
};

// The editor's 20 ms step on a shown page of 100 int boxes against the simulator: with a still
// page (a poll every second finds nothing to do), with every box re-read every 100 ms, so that
// replies are taken in and shown, or with the focused box's value sent live every 100 ms. The
// link's own step is outside the measured time.
void BM_DeviceEditStep(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    EditBench bench(mode);
    FormDeviceEdit form(&config.model, &deviceSettings, cID);
    int steps = 0;
    while (!form.rootFrame->isVisible() && steps < 1000) {
        bench.step(form);
        ++steps;
    }
    if (mode == LIVE) {
        for (int i = 0; i < 5; ++i)
            bench.step(form);
        form.buttonClicked(KEY_4, 0);
    }
    unsigned long allocations = 0;
    int64_t replies = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.sim->run(20);
        state.ResumeTiming();
        const unsigned long before = heapAllocationCount();
        replies += form.timerCallback() ? 1 : 0;
        allocations += heapAllocationCount() - before;
    }
    state.counters["steps to show"] = steps;
    state.counters["shown"] = form.rootFrame->isVisible() ? 1 : 0;
    state.counters["live"] = form.liveSending ? 1 : 0;
    state.counters["replies/step"] = benchmark::Counter(static_cast<double>(replies), benchmark::Counter::kAvgIterations);
    state.counters["allocations/step"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DeviceEditStep)->Arg(STILL)->Arg(REFRESH)->Arg(LIVE)->Unit(benchmark::kMicrosecond);

} // namespace
