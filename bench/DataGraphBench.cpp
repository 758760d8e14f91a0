#include "bench/BenchDisplay.h"
#include "bench/HeapCounter.h"
#include "base/FileWork.h"
#include "screens/devices/FormDataGraph.h"

#include <benchmark/benchmark.h>

#include <cmath>

// One paint of the log graph: three series of 128 points with 20 transmitter events and the cursor
// in the middle. After the first paint nothing is allocated.
static void BM_DataGraphPrintForm(benchmark::State& state)
{
    benchDisplay();
    // The graph's first read runs here, not on the worker, while the parser below lives.
    FileWork::setInline(true);
    String path("./no-such.log");
    TelemetryParser parser;
    Telemetry items[3] = {Telemetry(1, 1), Telemetry(1, 2), Telemetry(2, 1)};
    std::snprintf(items[0].label, sizeof items[0].label, "Altitude");
    std::snprintf(items[0].unit, sizeof items[0].unit, "m");
    FormDataGraph graph(&path, &parser, &items[0], &items[1], &items[2]);
    FileWork::setInline(false);
    for (int s = 0; s < 3; ++s) {
        for (int i = 0; i < FormDataGraph::cPOINTS; ++i) {
            const int value = static_cast<int>(100 * std::sin(0.1 * i * (s + 1))) - 20 * s;
            graph.points[s][i] = Coord{static_cast<float>(value), static_cast<unsigned int>(i * 470)};
            items[s].setValue(1, value, 0);
        }
        graph.counts[s] = FormDataGraph::cPOINTS;
    }
    for (int e = 0; e < FormDataGraph::cMAX_EVENTS; ++e) {
        AlarmCoord event;
        event.time = static_cast<unsigned int>(e * 3000);
        event.text.assign("Motor on");
        graph.events.append(event);
    }
    graph.cursor = 64;
    paintForm(graph);
    const unsigned long before = heapAllocationCount();
    for (auto _ : state)
        paintForm(graph);
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(heapAllocationCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DataGraphPrintForm)->Unit(benchmark::kMillisecond);
