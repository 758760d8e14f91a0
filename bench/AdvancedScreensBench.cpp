#include "bench/BenchDisplay.h"
#include "bench/HeapCounter.h"
#include "graphics/ColorProfiles.h"
#include "model/Model.h"
#include "screens/tuning/FormSequencer.h"
#include "settings/Config.h"
#include "ui/widgets/Intbox.h"

#include <benchmark/benchmark.h>

// One repaint of the sequencer screen with the cursor at 999.9 s: title, soft keys, the rows, both slots, the
// scrolled time axis and two graphs of sixteen points each.
static void BM_SequencerRepaintScrolled(benchmark::State& state)
{
    SetColorProfile(0);
    Model& model = config.model;
    Model::startEditing();
    for (int q = 0; q < 2; ++q) {
        Sequencer& s = model.sequencers[q];
        s.pointCount = 0;
        for (int i = 0; i < cMAX_SEQUENCE_POINTS; ++i)
            s.insertPoint(static_cast<unsigned short>(i * 666), static_cast<signed char>(i * 15 - 120));
        s.label.assign("Gear doors");
    }
    model.finishEditing(false);

    FormSequencer form;
    form.timeBox->setValue(9999, true);
    paintForm(form);
    const unsigned long before = heapAllocationCount();
    for (auto _ : state)
        paintForm(form);
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(heapAllocationCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SequencerRepaintScrolled)->Unit(benchmark::kMillisecond);
