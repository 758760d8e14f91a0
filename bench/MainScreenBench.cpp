#include "bench/BenchDisplay.h"
#include "bench/HeapCounter.h"
#include "base/HostClock.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "ui/FormManager.h"
#include "ui/main/FormHeader.h"
#include "ui/main/FormMainPage.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// The form manager with the header and a main page of six tiles (a timer and five built-in
// items) on its stack, built once: opening a screen while turning off returns after one step
// and leaves the screen open.
FormManager& mainScreen()
{
    static FormManager* manager = [] {
        FormManager* m = FormManager::instance(&benchDisplay());
        Model& model = config.model;
        Model::startEditing();
        model.flightModes[0].displayedItems.clear();
        Timer timer;
        timer.label.assign("Flight");
        model.addTimer(timer);
        model.addDisplayedItem(0, DISPLAYED_TIMER, model.getTimer(0)->id);
        for (short id : {1, 2, 4, 9, 10})
            model.addDisplayedItem(0, DISPLAYED_BUILT_IN, id);
        model.name.assign("Extra 300");
        model.state = 4;
        model.finishEditing(false);
        m->setHeader(new FormHeader());
        Config::setTurnOff();
        m->addForm(new FormMainPage(), false);
        ConfigFlags.fetch_and(static_cast<uint16_t>(~1u));
        return m;
    }();
    return *manager;
}

void BM_MainPageRedraw(benchmark::State& state)
{
    FormManager& manager = mainScreen();
    manager.redraw();
    const unsigned long before = heapAllocationCount();
    for (auto _ : state)
        manager.redraw();
    state.counters["allocations/redraw"] =
        benchmark::Counter(static_cast<double>(heapAllocationCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MainPageRedraw)->Unit(benchmark::kMillisecond);

// Only the three step checks, as every step runs them.
void BM_StepChecks(benchmark::State& state)
{
    FormManager& manager = mainScreen();
    Model* model = &config.model;
    const unsigned long before = heapAllocationCount();
    for (auto _ : state) {
        manager.checkReceiverBind(model, 20);
        manager.checkScreenshot();
        manager.checkDeviceCommand(model);
    }
    state.counters["allocations/step"] =
        benchmark::Counter(static_cast<double>(heapAllocationCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StepChecks);

// A whole step of the main page with its checks, timers and repaint every other step.
void BM_MainPageTick(benchmark::State& state)
{
    FormManager& manager = mainScreen();
    manager.tick();
    const unsigned long before = heapAllocationCount();
    for (auto _ : state)
        manager.tick();
    state.counters["allocations/step"] =
        benchmark::Counter(static_cast<double>(heapAllocationCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MainPageTick)->Unit(benchmark::kMicrosecond);

// A clock the benchmark moves by one step's 20 ms before each step.
class StepClock : public HostClock
{
public:
    void advance() { now += 20; }
    uint32_t milliseconds() override { return now; }
    int64_t epochSeconds() override { return 1700000000 + now / 1000; }
    void sleep(uint32_t ms) override { now += ms; }

private:
    uint32_t now = 0;
};

// Everything one 20 ms step does on an idle main page (stopped timer, nothing moving), with the
// header, on the step's own clock: the regular repaint is skipped while nothing shown changes.
void BM_IdleMainPageStep(benchmark::State& state)
{
    FormManager& manager = mainScreen();
    StepClock clock;
    setHostClock(&clock);
    for (int i = 0; i < 200; ++i) {
        clock.advance();
        manager.tick();
    }
    const unsigned paints = manager.getRedrawCount();
    const unsigned long before = heapAllocationCount();
    for (auto _ : state) {
        clock.advance();
        manager.tick();
    }
    state.counters["allocations/step"] =
        benchmark::Counter(static_cast<double>(heapAllocationCount() - before), benchmark::Counter::kAvgIterations);
    state.counters["paints/step"] = benchmark::Counter(static_cast<double>(manager.getRedrawCount() - paints),
                                                       benchmark::Counter::kAvgIterations);
    setHostClock(nullptr);
}
BENCHMARK(BM_IdleMainPageStep)->Unit(benchmark::kMicrosecond);

// The same idle step as the program runs it: after 20 ms asleep nothing of it is in the caches any
// more, so what counts is how much code and data the step touches. Between two timed steps the
// caches are filled with other data. Argument: the main page's shortcuts for checks with nothing
// to do off (0) or on (1).
void BM_IdleMainPageStepCold(benchmark::State& state)
{
    static std::vector<unsigned char> other(64u << 20);
    FormManager& manager = mainScreen();
    StepClock clock;
    setHostClock(&clock);
    FormMainPage::setStepShortcuts(state.range(0) != 0);
    for (int i = 0; i < 200; ++i) {
        clock.advance();
        manager.tick();
    }
    const unsigned paints = manager.getRedrawCount();
    unsigned char sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < other.size(); i += 64)
            other[i] = static_cast<unsigned char>(other[i] + 1 + sum);
        sum = other[state.iterations() % other.size()];
        clock.advance();
        state.ResumeTiming();
        manager.tick();
    }
    benchmark::DoNotOptimize(sum);
    state.counters["paints/step"] = benchmark::Counter(static_cast<double>(manager.getRedrawCount() - paints),
                                                       benchmark::Counter::kAvgIterations);
    FormMainPage::setStepShortcuts(true);
    setHostClock(nullptr);
}
BENCHMARK(BM_IdleMainPageStepCold)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace
