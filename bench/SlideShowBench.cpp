#include "bench/BenchDisplay.h"
#include "bench/HeapCounter.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Display.h"
#include "tests/graphics/PictureWriters.h"
#include "viewers/FormImageData.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include <stdlib.h>

namespace {

// One 20 ms step of the slide show while a 320 x 240 PNG fades in: the timer and a full-screen paint.
void BM_SlideShowFadeTick(benchmark::State& state)
{
    char name[] = "/tmp/vela-slides-XXXXXX";
    const std::string folder = mkdtemp(name) ? name : "/tmp";
    const std::string path = folder + "/slide.png";
    std::ofstream(path, std::ios::binary) << pictures::png(320, 240);

    FormImageData viewer(path.c_str());
    if (viewer.result != 0) {
        state.SkipWithError("decoding failed");
        return;
    }
    Display& display = benchDisplay();
    const unsigned long before = heapAllocationCount();
    for (auto _ : state) {
        // Keeps the picture fading and the slide show from moving on.
        if (viewer.opacity >= 250)
            viewer.opacity = 0;
        viewer.slideMs = 0;
        viewer.timerCallback();
        DisplayAdapter root(&display);
        DisplayAdapter view(&root);
        viewer.printForm(&view);
    }
    state.counters["allocations/tick"] =
        benchmark::Counter(static_cast<double>(heapAllocationCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SlideShowFadeTick)->Unit(benchmark::kMillisecond);

} // namespace
