/*
 * Times one timer tick plus one paint of the receiver output form while the servo values change
 * between steps, and reports the average number of heap allocations per iteration.
 */
#include "bench/BenchDisplay.h"
#include "bench/HeapCounter.h"
#include "graphics/ColorProfiles.h"
#include "model/Model.h"
#include "model/ModelServo.h"
#include "screens/system/FormReceiverOutput.h"
#include "settings/Config.h"

#include <benchmark/benchmark.h>

// The receiver outputs' 40 ms refresh and a repaint, 24 channels with moving values.
static void BM_ReceiverOutputRefreshAndRepaint(benchmark::State& state)
{
    SetColorProfile(0);
    Model::startEditing();
    config.model.outputFlags |= Model::OUTPUT_24_CHANNELS;
    config.model.finishEditing(false);
    FormReceiverOutput form;
    form.timerCallback();
    paintForm(form);
    short value = 0;
    // Taken after a first tick and paint, so what those allocate stays out of the average.
    const unsigned long before = heapAllocationCount();
    for (auto _ : state) {
        // The value climbs by 37 and restarts at -4000 once it has reached 4000, so it never
        // exceeds 3999 + 37 = 4036.
        value = static_cast<short>(value >= 4000 ? -4000 : value + 37);
        for (int i = 0; i < config.getChannels(); ++i)
            config.model.getServo(i)->lastValue = static_cast<short>(value + i);
        form.timerCallback();
        paintForm(form);
    }
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(heapAllocationCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReceiverOutputRefreshAndRepaint)->Unit(benchmark::kMicrosecond);
