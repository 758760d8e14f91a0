// The look at the shared places after each call, side by side with stock Lua 5.3: ten applications
// counting in a global (or each adding one a call) beside many globals nobody changes. Rows
// ".../app/N" run the ten loops as one firmware step, with the step's calls run (the state back
// from the last step's collection, that wait not timed); rows ".../stock/N" call the same ten loop
// functions in a plain state of the same Lua library holding the same globals. What the look costs
// should grow with what changed, not with N. Compare the rows of one run
// (--benchmark_enable_random_interleaving --benchmark_repetitions=5 takes them in turns). Under
// callgrind (bench/step-instructions.sh, rows "Shared...") they count instructions instead, as the
// step rows of LuaStepStockBench.cpp do.
#include "base/Vector.h"
#include "bench/InstructionCount.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaGate.h"

#include "lua/state/LuaApi.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

constexpr int kApps = 10;

// The globals nobody changes, made by the stock chunk.
std::string filler(long globals)
{
    return "if not filled then filled = true for i = 1, " + std::to_string(globals) +
           " do _G['still' .. i] = i end end\n";
}

// The globals nobody changes made by the first application, a part at each of its first loop
// calls (all at once, its main chunk can run past a step's bound on a loaded machine), before
// its loop runs as the others'.
constexpr long kFilledACall = 1000;

std::string fillingApp(long globals, const char* loop)
{
    const std::string most = std::to_string(globals);
    return "local app = (function() " + std::string(loop) + " end)()\n"
           "local done, inner = 0, app.loop\n"
           "app.loop = function() if done < " + most + " then\n"
           "  local upto = math.min(done + " + std::to_string(kFilledACall) + ", " + most + ")\n"
           "  for i = done + 1, upto do _G['still' .. i] = i end\n"
           "  done = upto return end\n"
           "  inner() end\n"
           "return app";
}

// Each application counts in a global of its own.
const char* const kCounter = "local name = 'count' .. tostring({}):sub(-6)\n"
                             "return { loop = function() _G[name] = (_G[name] or 0) + 1 end }";
// Each application adds a global a call (and takes out the one it added before).
const char* const kAdder = "local n, last = 0, nil\n"
                           "local prefix = 'added' .. tostring({}):sub(-6) .. '_'\n"
                           "return { loop = function() n = n + 1 if last then _G[last] = nil end\n"
                           "  last = prefix .. n _G[last] = n end }";

void runApps(benchmark::State& state, const char* loop, const std::string& name)
{
    const QString old = QDir::currentPath();
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QDir().mkpath("Apps");
    Vector<LuaAppCfg> list;
    for (int i = 0; i < kApps; ++i) {
        const std::string name = "app" + std::to_string(i) + ".lua";
        QFile file(QString::fromStdString("Apps/" + name));
        file.open(QIODevice::WriteOnly);
        const std::string source = i == 0 ? fillingApp(state.range(0), loop) : std::string(loop);
        file.write(source.data(), static_cast<qint64>(source.size()));
        file.close();
        LuaAppCfg cfg;
        cfg.appId = Lua::getIdFromString(name.c_str());
        list.append(cfg);
    }
    LuaCollector::setPatientForTest(true);
    Lua::loadApps(&list, false);
    Lua::runStep(Lua::APP_INIT, 0);
    for (long filled = 0; filled < state.range(0); filled += kFilledACall) {
        LuaGate::waitForState();
        Lua::runStep(Lua::APP_LOOP, 0);
    }
    InstructionCount count(name);
    int64_t steps = 0;
    for (auto _ : state) {
        count.leaveOut();
        state.PauseTiming();
        LuaGate::waitForState();
        count.stepBegins(steps++);
        state.ResumeTiming();
        count.takeIn();
        benchmark::DoNotOptimize(Lua::runStep(Lua::APP_LOOP, 0));
    }
    // The last step's collection is the row's too.
    count.leaveOut();
    LuaGate::waitForState();
    count.rowEnds(steps);
    count.takeIn();
    for (const LuaAppCfg& cfg : list) {
        const Lua::AppData* record = Lua::getAppById(cfg.appId);
        if (!record || record->status != 0) {
            state.SkipWithError("an application stopped");
            break;
        }
    }
    Lua::close();
    LuaCollector::setPatientForTest(false);
    QDir::setCurrent(old);
}

void runStock(benchmark::State& state, const char* loop, const std::string& name)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    int loops[kApps];
    bool ok = luaL_dostring(L, filler(state.range(0)).c_str()) == LUA_OK;
    for (int i = 0; ok && i < kApps; ++i) {
        ok = luaL_dostring(L, loop) == LUA_OK && lua_getfield(L, -1, "loop") == LUA_TFUNCTION;
        if (ok)
            loops[i] = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_settop(L, 0);
    }
    if (!ok)
        state.SkipWithError("the stock chunk failed");
    InstructionCount count(name);
    int64_t steps = 0;
    for (auto _ : state) {
        if (!ok)
            break;
        count.stepBegins(steps++);
        for (int i = 0; i < kApps; ++i) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, loops[i]);
            lua_call(L, 0, 0);
        }
    }
    count.rowEnds(steps);
    lua_close(L);
}

// Ten applications counting in a global beside 0, 10,000 and 30,000 unchanging globals.
void BM_SharedTenCountersBesideGlobals(benchmark::State& state, bool stock)
{
    const std::string name = std::string("BM_SharedTenCountersBesideGlobals/") + (stock ? "stock/" : "app/") +
                             std::to_string(state.range(0));
    stock ? runStock(state, kCounter, name) : runApps(state, kCounter, name);
}
BENCHMARK_CAPTURE(BM_SharedTenCountersBesideGlobals, app, false)->Arg(0)->Arg(10000)->Arg(30000)->Apply(fixedSteps);
BENCHMARK_CAPTURE(BM_SharedTenCountersBesideGlobals, stock, true)->Arg(0)->Arg(10000)->Arg(30000)->Apply(fixedSteps);

// Ten applications each adding a global a call beside 10,000 unchanging globals.
void BM_SharedTenAddersBesideGlobals(benchmark::State& state, bool stock)
{
    const std::string name = std::string("BM_SharedTenAddersBesideGlobals/") + (stock ? "stock/" : "app/") +
                             std::to_string(state.range(0));
    stock ? runStock(state, kAdder, name) : runApps(state, kAdder, name);
}
BENCHMARK_CAPTURE(BM_SharedTenAddersBesideGlobals, app, false)->Arg(10000)->Apply(fixedSteps);
BENCHMARK_CAPTURE(BM_SharedTenAddersBesideGlobals, stock, true)->Arg(10000)->Apply(fixedSteps);

} // namespace
