#include "bench/HeapCounter.h"
#include "devices/DeviceStruct.h"
#include "model/Model.h"
#include "screens/devices/FormDevices.h"
#include "settings/Config.h"

#include <benchmark/benchmark.h>

// One 20 ms step of the device explorer over a full table of 16 devices (four parents with three
// extensions each) that does not change: the state pictures are swapped, nothing is rebuilt.
static void BM_DeviceExplorerTimer(benchmark::State& state)
{
    config.lockCode = -1;
    Model::startEditing();
    deviceSettings.reset(true);
    for (unsigned parent = 1; parent <= 4; ++parent) {
        const unsigned id = 0x1000 * parent;
        deviceSettings.addDevice(id, 0, 0x0200, 0, 0, 1, 3, "Parent", 1, 1, 4);
        for (unsigned char ext = 1; ext <= 3; ++ext)
            deviceSettings.addDevice(id + ext, 0, 0x0300, id, ext, 1, 0, "Extension", 1, 1, 0);
    }
    for (Device& device : deviceSettings.devices)
        device.state = device.extIndex == 2 ? 0 : 1;
    config.model.finishEditing(false);

    FormDevices form;
    form.timerCallback();
    const unsigned long before = heapAllocationCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(form.timerCallback());
    state.counters["rows"] = static_cast<double>(form.rowMap.count());
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(heapAllocationCount() - before), benchmark::Counter::kAvgIterations);
    Model::startEditing();
    deviceSettings.reset(true);
    config.model.finishEditing(false);
}
BENCHMARK(BM_DeviceExplorerTimer)->Unit(benchmark::kMicrosecond);
