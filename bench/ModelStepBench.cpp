#include "bench/HeapCounter.h"
#include "base/HostInputs.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Control.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Every control at its centre, installed only while the benchmark runs.
class CentredHost final : public HostInputs
{
public:
    int getValue(int) override { return 0; }
};

// A running model with a few functions on the sticks, at rest.
void restingModel()
{
    Model& model = config.model;
    Model::startEditing();
    Model fresh(24);
    model = fresh;
    for (short code : {FUNC_AILERON, FUNC_ELEVATOR, FUNC_RUDDER, FUNC_THROTTLE})
        model.addFunction(ModelFunction(code));
    model.state = 4;
    model.finishEditing(false);
}

// Reads a buffer larger than the caches, as the 20 ms asleep between two steps leaves them.
void evictCaches()
{
    static std::vector<char> buffer(32u << 20, 1);
    long sum = 0;
    for (size_t i = 0; i < buffer.size(); i += 64)
        sum += buffer[i];
    benchmark::DoNotOptimize(sum);
}

// The model's part of one step (controls read, then the computation) on a model at rest:
// argument 0 with skipping off, 1 on; argument 1 set flushes the caches before each step.
void BM_ModelStepAtRest(benchmark::State& state)
{
    CentredHost host;
    HostInputs* previous = window.get();
    window.set(&host);
    restingModel();
    const bool skipping = state.range(0) != 0;
    const bool cold = state.range(1) != 0;
    Model::setRestSkipping(skipping);
    Model& model = config.model;
    Vector<short> outputs;
    auto step = [&model, &outputs] {
        Model::startEditing();
        model.updateValues();
        model.updateOutputs(outputs, 20);
        model.finishEditing(false);
    };
    for (int i = 0; i < 100; ++i)
        step();
    const uint32_t skippedBefore = Model::restSkippedSteps();
    const unsigned long before = heapAllocationCount();
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            evictCaches();
            state.ResumeTiming();
        }
        step();
    }
    state.counters["skipped/step"] = benchmark::Counter(
        static_cast<double>(Model::restSkippedSteps() - skippedBefore), benchmark::Counter::kAvgIterations);
    state.counters["allocations/step"] =
        benchmark::Counter(static_cast<double>(heapAllocationCount() - before), benchmark::Counter::kAvgIterations);
    Model::setRestSkipping(true);
    window.set(previous);
}
BENCHMARK(BM_ModelStepAtRest)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMicrosecond);

} // namespace
