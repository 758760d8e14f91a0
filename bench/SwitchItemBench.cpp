/*
 * Times SwitchItem::getValue for different kinds of source and counts the C-heap allocations made
 * meanwhile. The program's malloc, calloc, realloc and free are replaced by versions that count
 * the requests and forward to glibc. Each benchmark builds its item with controlItem or sourceItem
 * and hands it to runItem, which sets up the shared model on first use and reports the difference
 * of the counter around the timed loop.
 */
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "tests/support/FakeHostInputs.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>

// Every C-heap allocation of the program passes here, so a benchmark can show that the
// code it times allocates nothing.
extern "C" {
// glibc's own entry points. The replacements below must forward to these, as calling malloc from
// inside malloc would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
// Constant-initialized, so it already works for allocations made before dynamic initializers run.
// Any thread may allocate, hence the atomic; relaxed order is enough because nothing but the
// number matters.
std::atomic<unsigned long> heapAllocations{0};
}

extern "C" void* malloc(size_t size)
{
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, size_t size)
{
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}

extern "C" void free(void* block)
{
    __libc_free(block);
}

namespace {

// The active model with a few functions, timers and flight modes, and the controls read once.
struct BenchModel {
    FakeHostInputs host;

    BenchModel()
    {
        Model fresh(24);
        const short codes[] = {FUNC_AILERON, FUNC_ELEVATOR, FUNC_RUDDER,    FUNC_THROTTLE,
                               FUNC_FLAP,    FUNC_GEAR,     FUNC_USER1, FUNC_USER1 + 1};
        for (short code : codes)
            fresh.addFunction(ModelFunction(code));
        // SwitchItemTimer asks for id 10, the timer appended last.
        for (short id = 1; id <= 10; ++id) {
            Timer timer;
            timer.id = id;
            fresh.timers.append(timer);
        }
        Model::startEditing();
        config.model = fresh;
        config.model.finishEditing(false);
        host.set(0, 1234);
        host.set(24, 4000);
        // Comes after both host.set calls, so that the reading can pick up 1234 and 4000.
        config.control.getValues(false);
    }
};

BenchModel& benchModel()
{
    static BenchModel instance;
    return instance;
}

void runItem(benchmark::State& state, SwitchItem item)
{
    // Has to run before the counter is read, or the first benchmark would be charged for building
    // the model.
    benchModel();
    short sink = 0;
    const unsigned long before = heapAllocations.load();
    for (auto _ : state) {
        sink = static_cast<short>(sink + item.getValue());
        benchmark::DoNotOptimize(sink);
    }
    // Read before the counter entry is created, since inserting into that map may allocate.
    const unsigned long allocations = heapAllocations.load() - before;
    state.counters["allocations"] = static_cast<double>(allocations);
    state.SetItemsProcessed(state.iterations());
}

SwitchItem controlItem(short id, bool proportional, bool special, short threshold)
{
    SwitchItem item(true, false);
    item.loadSwitch(id, -1, false, proportional, true, false, threshold, special);
    return item;
}

SwitchItem sourceItem(signed char source, short id, bool proportional)
{
    SwitchItem item(true, false);
    item.loadSwitch(id, source, false, proportional, true, false, 0, true);
    return item;
}

void SwitchItemProportionalControl(benchmark::State& state)
{
    runItem(state, controlItem(1, true, false, 0));
}

void SwitchItemSpecialControl(benchmark::State& state)
{
    runItem(state, controlItem(1, false, true, 1000));
}

void SwitchItemPlainSwitch(benchmark::State& state)
{
    // Control ids are one above the host slots: id 25 belongs to slot 24, which BenchModel set to
    // 4000.
    runItem(state, controlItem(25, false, false, 4000));
}

void SwitchItemLogicalSwitch(benchmark::State& state)
{
    runItem(state, sourceItem(5, 0, false));
}

void SwitchItemFunctionOutput(benchmark::State& state)
{
    runItem(state, sourceItem(77, FUNC_USER1, true));
}

void SwitchItemTimer(benchmark::State& state)
{
    runItem(state, sourceItem(76, 10, false));
}

void SwitchItemFlightMode(benchmark::State& state)
{
    runItem(state, sourceItem(79, 1, false));
}

void SwitchItemTrainerSubstitution(benchmark::State& state)
{
    // Needed ahead of runItem's own call: constructing the model replaces config.model and would
    // wipe the trainer channel set below.
    benchModel();
    config.model.trainerChannels[3].switchItem = controlItem(1, true, false, 0);
    config.model.trainerChannels[3].channel = 4;
    TeacherActive = true;
    runItem(state, controlItem(1, true, false, 0));
    // The flag and the channel are global state, so they are put back for benchmarks that run
    // later.
    TeacherActive = false;
    config.model.trainerChannels[3].channel = 0;
}

} // namespace

BENCHMARK(SwitchItemProportionalControl);
BENCHMARK(SwitchItemSpecialControl);
BENCHMARK(SwitchItemPlainSwitch);
BENCHMARK(SwitchItemLogicalSwitch);
BENCHMARK(SwitchItemFunctionOutput);
BENCHMARK(SwitchItemTimer);
BENCHMARK(SwitchItemFlightMode);
BENCHMARK(SwitchItemTrainerSubstitution);
