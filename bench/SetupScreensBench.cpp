#include "bench/BenchDisplay.h"
#include "bench/HeapCounter.h"
#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "model/Model.h"
#include "screens/setup/FormServoAssignment.h"
#include "screens/setup/FormServoParams.h"
#include "settings/Config.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Balancebox.h"

#include <benchmark/benchmark.h>

namespace {

// An aeroplane with two ailerons, flaps, gear and user functions: a long option list.
void setupModel()
{
    Model& model = config.model;
    Model::startEditing();
    model.modelType = MODEL_AERO;
    model.wingType = 3;
    model.tailType = 3;
    model.gearServos = 2;
    if (!model.hasFunction(FUNC_THROTTLE))
        model.addFunction(ModelFunction(FUNC_THROTTLE));
    for (int i = 0; i < config.getChannels(); ++i)
        if (ModelServo* servo = model.getServo(i))
            servo->code = static_cast<short>(257 + i % 10);
    model.finishEditing(false);
}

} // namespace

// One repaint of the servo assignment: 24 rows of output number and pick box.
static void BM_ServoAssignmentRepaint(benchmark::State& state)
{
    SetColorProfile(0);
    setupModel();
    FormServoAssignment form(nullptr);
    paintForm(form);
    const unsigned long before = heapAllocationCount();
    for (auto _ : state)
        paintForm(form);
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(heapAllocationCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ServoAssignmentRepaint)->Unit(benchmark::kMicrosecond);

// One 100 ms tick (live value, focus check, balancer marker and read-out) and a repaint of the
// servo setup scrolled to its balancer, a point selected.
static void BM_ServoParamsTickAndRepaint(benchmark::State& state)
{
    SetColorProfile(0);
    setupModel();
    FormServoParams form(nullptr);
    Frame* frame = form.getComponent();
    frame->setFocus(true, FormServoParams::ROW_BALANCER);
    frame->disableAnimating();
    form.balancer->selected = 6;
    ModelServo* servo = config.model.getServo(0);
    short value = 0;
    form.timerCallback();
    paintForm(form);
    const unsigned long before = heapAllocationCount();
    for (auto _ : state) {
        value = static_cast<short>((value + 137) % 4000);
        servo->lastValue = value;
        servo->lastValueNoCurve = value;
        form.timerCallback();
        paintForm(form);
    }
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(heapAllocationCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ServoParamsTickAndRepaint)->Unit(benchmark::kMicrosecond);
