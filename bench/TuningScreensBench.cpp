/*
 * Times a full redraw of the editor for one function whose dual rate and expo are first written
 * into the shared config model. That setup sits between startEditing and finishEditing, before the
 * form is built on it. One paint then runs outside the timed loop, and the heap counter is read
 * after it, so first-time work stays out of both results.
 */
#include "bench/BenchDisplay.h"
#include "bench/HeapCounter.h"
#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "model/Model.h"
#include "screens/tuning/FormDrExpoEdit.h"
#include "settings/Config.h"

#include <benchmark/benchmark.h>

// One repaint of the dual rate and expo editor: its rows and the response graph with the
// marker and texts; the aileron runs on a proportional switch with "Prop." on.
static void BM_DrExpoEditRepaint(benchmark::State& state)
{
    SetColorProfile(0);
    Model& model = config.model;
    Model::startEditing();
    // Added just when the model lacks it, so that the index lookup below has an entry to find.
    if (!model.hasFunction(FUNC_AILERON))
        model.addFunction(ModelFunction(FUNC_AILERON));
    const int index = model.getFunctionIndexById(FUNC_AILERON);
    FunctionSpec& spec = model.flightModes[0].specs[static_cast<unsigned>(index)];
    spec.dualRate[1] = {80, 70};
    spec.expo[1] = {30, -20};
    spec.flags |= FunctionSpec::FLAG_SMOOTH_DR;
    model.finishEditing(false);

    FormDrExpoEdit form(&model, index);
    Display& display = benchDisplay();
    auto paint = [&form, &display] {
        DisplayAdapter root(&display);
        root.clear();
        DisplayAdapter view(&root);
        view.setDimensions(0, static_cast<short>(Form::TITLE_HEIGHT), form.width, form.height);
        DisplayAdapter content(&view);
        form.printComponent(&content);
        form.printForm(&view);
    };
    paint();
    const unsigned long before = heapAllocationCount();
    for (auto _ : state)
        paint();
    // kAvgIterations divides by the iteration count, so this shows allocations per repaint.
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(heapAllocationCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DrExpoEditRepaint)->Unit(benchmark::kMillisecond);
