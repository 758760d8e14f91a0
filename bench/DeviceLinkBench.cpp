#include "bench/HeapCounter.h"
#include "devices/DeviceStruct.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The bus step with nothing new on the link: 16 active devices and 9 requests waiting for
// answers, so each step sends one of them, ages nothing and queues nothing.
void BM_DeviceLinkIdleStep(benchmark::State& state)
{
    auto link = std::make_unique<DeviceStruct>();
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned id = 0x00100000u + i;
        link->addDevice(id, 0, 0x10, 0, 0, 1, 0, "Bench", 0, 0, 0);
        link->getDeviceById(id)->state = 1;
    }
    const unsigned char payload[4] = {0x10, 0x00, 1, 0x55};
    for (unsigned i = 0; i < 9; ++i)
        link->addWriteBufferCommand(payload, 4, 0x00100000u + i, 255, 2, true);

    unsigned long sent = 0;
    unsigned step = 0;
    const unsigned long before = heapAllocationCount();
    for (auto _ : state) {
        link->updateDevices(20);
        unsigned char length = 0;
        const unsigned char* packet = link->getBufferNext(&length);
        benchmark::DoNotOptimize(packet);
        sent += length != 0;
        // Keep the link idle: no request runs out of tries and no device falls due for a check.
        if (++step == 100) {
            step = 0;
            for (DeviceRequest& slot : link->requests)
                slot.tries = 0;
            for (Device& device : link->devices)
                device.silence = 0;
        }
    }
    const unsigned long allocations = heapAllocationCount() - before;
    state.counters["allocations/step"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["sent/step"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DeviceLinkIdleStep);

} // namespace
