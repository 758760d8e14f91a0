#include "base/Crc16.h"
#include "base/Vector.h"
#include "bench/HeapCounter.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "lua/state/LuaBudget.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaGate.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

// Loads `count` copies of an application into a fresh runtime in a temporary data folder.
class Apps
{
public:
    Apps(int count, const char* source) : old_(QDir::currentPath())
    {
        QDir::setCurrent(dir_.path());
        QDir().mkpath("Apps");
        for (int i = 0; i < count; ++i) {
            const std::string name = "app" + std::to_string(i) + ".lua";
            QFile file(QString::fromStdString("Apps/" + name));
            file.open(QIODevice::WriteOnly);
            file.write(source);
            file.close();
            LuaAppCfg app;
            app.appId = getCrc16Init(name.c_str(), static_cast<unsigned>(name.size()), 0);
            list_.append(app);
        }
        Lua::loadApps(&list_, false);
        Lua::runStep(Lua::APP_INIT, 0);
    }
    ~Apps()
    {
        Lua::close();
        QDir::setCurrent(old_);
    }

private:
    QTemporaryDir dir_;
    QString old_;
    Vector<LuaAppCfg> list_;
};

// Each step runs its applications: the state lent to a step's collection is taken back as that
// collection ends, within the step. "lentSteps" counts steps that found it lent all the same (and
// ran nothing): 0 for a figure that means what it names.
void run(benchmark::State& state, int count, const char* source)
{
    LuaCollector::setPatientForTest(true);
    {
        Apps apps(count, source);
        const unsigned long before = heapAllocationCount();
        unsigned long lent = 0;
        for (auto _ : state) {
            lent += LuaGate::available() ? 0 : 1;
            benchmark::DoNotOptimize(Lua::runStep(Lua::APP_LOOP, 0));
        }
        state.counters["allocations"] = static_cast<double>(heapAllocationCount() - before);
        state.counters["memUsed"] = Lua::getMemUsed();
        state.counters["lentSteps"] = static_cast<double>(lent);
    }
    LuaCollector::setPatientForTest(false);
}

// The firmware step with ten idle applications, the full collection included.
void BM_LuaStepTenIdleApps(benchmark::State& state)
{
    run(state, 10, "local n = 0\nreturn { loop = function() n = n + 1 end }");
}
BENCHMARK(BM_LuaStepTenIdleApps);

// One application making about 100 KB of garbage per step.
void BM_LuaStepGarbage(benchmark::State& state)
{
    run(state, 1, "return { loop = function() local t = {} for i = 1, 100 do t[i] = string.rep('x', 1000) .. i end end }");
}
BENCHMARK(BM_LuaStepGarbage);

// The watchdog's cost: a loop of about 15,000 instructions with the hook armed.
void BM_LuaHookOverhead(benchmark::State& state)
{
    run(state, 1, "return { loop = function() local s = 0 for i = 1, 7000 do s = s + i end end }");
}
BENCHMARK(BM_LuaHookOverhead);

// The time bound's cost: the clock is read at every call; 1,000 Lua and 1,000 library calls.
void BM_LuaCallOverhead(benchmark::State& state)
{
    run(state, 1, "local function f(x) return x end\n"
                  "return { loop = function() local s = 0 for i = 1, 1000 do s = s + f(i) + math.abs(i) end end }");
}
BENCHMARK(BM_LuaCallOverhead);

// As run, but each step finds the state back from the last step's collection (the wait is not
// timed), so that the step's calls run: the figure is the loop's own work.
void runHeld(benchmark::State& state, const char* source, int count = 1)
{
    Apps apps(count, source);
    for (auto _ : state) {
        state.PauseTiming();
        LuaGate::waitForState();
        state.ResumeTiming();
        benchmark::DoNotOptimize(Lua::runStep(Lua::APP_LOOP, 0));
    }
}

// The watchdog's hook on plain code, and on calls and returns (1,000 Lua and 1,000 library calls),
// with the step's calls run.
void BM_LuaHookOverheadHeld(benchmark::State& state)
{
    runHeld(state, "return { loop = function() local s = 0 for i = 1, 7000 do s = s + i end end }");
}
BENCHMARK(BM_LuaHookOverheadHeld);

// Ten idle applications' loop calls with the step's calls run: what the manager does around each
// call (the look at the shared places after it included).
void BM_LuaStepTenIdleAppsHeld(benchmark::State& state)
{
    runHeld(state, "local n = 0\nreturn { loop = function() n = n + 1 end }", 10);
}
BENCHMARK(BM_LuaStepTenIdleAppsHeld);

// Ten applications counting in a global: each call changes the globals' table, which the look after
// it walks key by key.
void BM_LuaStepTenGlobalCountersHeld(benchmark::State& state)
{
    runHeld(state, "return { loop = function() count = (count or 0) + 1 end }", 10);
}
BENCHMARK(BM_LuaStepTenGlobalCountersHeld);

// Ten applications calling string.format 100 times a loop, the first one's wrapper standing in
// its place: the other nine run its code 900 times a step, and the shared places are looked at
// each time that code takes over and gives back.
void BM_LuaStepCallsThroughANeighboursWrapperHeld(benchmark::State& state)
{
    runHeld(state,
            "return { init = function() if not wrapped then wrapped = true local format = string.format\n"
            "    string.format = function(...) return format(...) end end end,\n"
            "  loop = function() for i = 1, 100 do string.format('%d', i) end end }",
            10);
}
BENCHMARK(BM_LuaStepCallsThroughANeighboursWrapperHeld);

void BM_LuaCallOverheadHeld(benchmark::State& state)
{
    runHeld(state, "local function f(x) return x end\n"
                   "return { loop = function() local s = 0 for i = 1, 1000 do s = s + f(i) + math.abs(i) end end }");
}
BENCHMARK(BM_LuaCallOverheadHeld);

// A call's ordinary work (a 320x240 picture loaded, a 20,000-letter file read and its letters
// replaced, a 10,000-letter text through JSON and back), with the step's calls run: the figure per
// call beside the most CPU time one call may take (boundMs); stoppedApps counts the applications
// the watchdog stopped meanwhile (0 where the work fits).
void BM_LuaOrdinaryWorkHeld(benchmark::State& state)
{
    Apps apps(1, "return { loop = function()\n"
                 "  local p = lcd.loadImage('Apps/small.png')\n"
                 "  local t = io.readall('Apps/text.txt') t = t:gsub('w', 'v')\n"
                 "  local j = json.decode(json.encode({a = ('q'):rep(10000)}))\n"
                 "end }");
    QImage picture(320, 240, QImage::Format_RGB888);
    picture.fill(Qt::darkGreen);
    picture.save("Apps/small.png");
    QFile text("Apps/text.txt");
    text.open(QIODevice::WriteOnly);
    text.write(std::string(20000, 'w').c_str());
    text.close();
    for (auto _ : state) {
        state.PauseTiming();
        LuaGate::waitForState();
        state.ResumeTiming();
        benchmark::DoNotOptimize(Lua::runStep(Lua::APP_LOOP, 0));
    }
    const Lua::AppData* app = Lua::getAppById(getCrc16Init("app0.lua", 8, 0));
    state.counters["boundMs"] = static_cast<double>(LuaBudget::kTimeBoundNs) / 1e6;
    state.counters["stoppedApps"] = app == nullptr || app->status != 0 ? 1 : 0;
}
BENCHMARK(BM_LuaOrdinaryWorkHeld)->Unit(benchmark::kMillisecond);

} // namespace
