// Ordinary application code on the firmware step against stock Lua 5.3 running the same body. Rows
// ".../app" run one loop call of an application per firmware step: a tick of its own (the take-back
// of the last step's collection, the step's budget, the watchdog, the tick's end lending the state
// to its collection), with the collection over before the next tick, as while the firmware sleeps
// (that wait is not timed; the counter collectionCpu gives the collection thread's CPU time a
// step). Rows ".../stockC" run the body in a plain state of Debian's C build of Lua 5.3 (liblua5.3.so.0, loaded apart from the C++ build the firmware links, so that neither's
// symbols reach the other), with its own incremental collection; ".../stockCHook" the same with a
// count hook every 200 instructions, the least a watchdog of the steps takes; ".../stockCppHook"
// that with Debian's C++ build (liblua5.3-c++.so.0, the one the firmware links) and the C library's
// allocator, which tells the build's own part from the firmware's. Rows "BM_StepFixed" give the
// step's own cost with next to no application code: a step that changes nothing on the heap
// (/nothing) and one that makes a table (/oneTable), so that its state is lent to its collection
// and taken back. Each row also counts the CPU time a step takes on every thread, in µs:
// "collectionCpu", the collection thread's (the collections lent at the steps' ends and those a
// call waited for within its step; stock Lua collects inside the call, so 0 there), and "allCpu",
// that and the CPU time of the thread running the steps: the figure to set beside a stock row's
// (the time columns give only the stepping thread's CPU time, and its wall time, which includes
// a wait for a collection within the step but not the one after it). Compare the rows of
// one run (--benchmark_enable_random_interleaving --benchmark_repetitions=5 takes them in turns,
// as the machine's load changes). Under callgrind (bench/step-instructions.sh) the rows count
// instructions instead: VELA_STEP_COUNT=N runs each row for exactly N steps, and the costs of all
// threads over the steps after the first few are dumped at the row's end (see InstructionCount).
#include "base/Crc16.h"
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

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

namespace {

// What the rows call of the C build, looked up in its own library.
struct StockC {
    decltype(&::luaL_newstate) newstate = nullptr;
    decltype(&::luaL_openlibs) openlibs = nullptr;
    decltype(&::luaL_loadstring) loadstring = nullptr;
    decltype(&::lua_pcallk) pcallk = nullptr;
    decltype(&::luaL_ref) ref = nullptr;
    decltype(&::lua_rawgeti) rawgeti = nullptr;
    decltype(&::lua_sethook) sethook = nullptr;
    decltype(&::lua_tolstring) tolstring = nullptr;
    decltype(&::lua_close) close = nullptr;
    std::string error;

    explicit StockC(const char* name)
    {
        // Its own symbols first: the C++ build's, already in the process, must not stand in.
        void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (!library) {
            error = dlerror();
            return;
        }
        find(library, "luaL_newstate", newstate);
        find(library, "luaL_openlibs", openlibs);
        find(library, "luaL_loadstring", loadstring);
        find(library, "lua_pcallk", pcallk);
        find(library, "luaL_ref", ref);
        find(library, "lua_rawgeti", rawgeti);
        find(library, "lua_sethook", sethook);
        find(library, "lua_tolstring", tolstring);
        find(library, "lua_close", close);
    }

    template <typename F>
    void find(void* library, const char* name, F& function)
    {
        function = reinterpret_cast<F>(dlsym(library, name));
        if (!function && error.empty())
            error = std::string("no ") + name;
    }
};

const StockC& stockC()
{
    static const StockC* const instance = new StockC("liblua5.3.so.0");
    return *instance;
}

const StockC& stockCpp()
{
    static const StockC* const instance = new StockC("liblua5.3-c++.so.0");
    return *instance;
}

// One row: code run once before (locals the loop uses), and the loop's body.
struct Row {
    const char* before;
    const char* body;
};

const Row kTables{"", "local a = {} for i = 1, 2000 do a[i] = i end\n"
                      "local k = {} for i = 1, 300 do k['key' .. i] = i end"};
const Row kFormat{"", "for i = 1, 500 do local s = string.format('%d: %5.2f %s', i, i / 7, 'text') end"};
const Row kConcat{"", "local t = {} for i = 1, 500 do t[i] = tostring(i) end\n"
                      "local s = table.concat(t, ',')\n"
                      "local u = '' for i = 1, 200 do u = u .. 'x' end"};
const Row kClosures{"", "local s = 0 for i = 1, 1000 do local f = function(x) return x + i end s = s + f(i) end"};
const Row kLibrary{"local floor, max, sub, text = math.floor, math.max, string.sub, 'abcdefghijklmnop'\n",
                   "local s = 0 for i = 1, 1000 do s = s + floor(i / 3) + max(i, 500) + #sub(text, 2, 9) end"};
// Two instructions a turn (the addition and the loop's own): 14,000.
const Row kPlainLoop{"", "local s = 0 for i = 1, 7000 do s = s + i end"};
const Row kCalls{"local function f(x) return x end\n",
                 "local s = 0 for i = 1, 1000 do s = s + f(i) + math.abs(i) end"};

// 8 MB of garbage made where the code cannot yield: the firmware waits there for one collection
// on the collection thread (or more), stock Lua collects inside.
const char* const kGarbage = "local big = ('y'):rep(524288)\n"
                             "local function garbage() local n = 0\n"
                             "  for i = 1, 16 do local t = big .. i n = n + #t - 524288 end return n end\n";
const Row kHandlerGarbage{kGarbage, "local ok, m = xpcall(error, function(m) return m .. garbage() end, 'e')"};
const Row kConcatGarbage{kGarbage, "local t = setmetatable({}, {__index = function(_, i) return tostring(garbage()) end})\n"
                                   "local s = table.concat(t, ',', 1, 2)"};
const Row kInsertGarbage{kGarbage, "local store = {}\n"
                                   "local t = setmetatable({}, {__newindex = function(_, i, v) garbage() store[i] = v end})\n"
                                   "table.insert(t, 'a') table.insert(t, 'b')"};
const Row kFormatGarbage{kGarbage, "local o = setmetatable({}, {__tostring = function() return tostring(garbage()) end})\n"
                                   "local s = string.format('%s %s', o, o)"};

uint64_t threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

// The CPU time counters every row gives (see above), averaged over its steps.
void countCpu(benchmark::State& state, uint64_t steppingNs, uint64_t collectionNs)
{
    state.counters["collectionCpu"] = benchmark::Counter(static_cast<double>(collectionNs) / 1e3,
                                                         benchmark::Counter::kAvgIterations);
    state.counters["allCpu"] = benchmark::Counter(static_cast<double>(steppingNs + collectionNs) / 1e3,
                                                  benchmark::Counter::kAvgIterations);
}

void runApp(benchmark::State& state, const Row& row, const std::string& name)
{
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QDir().mkpath("Apps");
    const std::string source = std::string(row.before) + "return { loop = function()\n" + row.body + "\nend }\n";
    QFile file("Apps/step.lua");
    file.open(QIODevice::WriteOnly);
    file.write(source.data(), static_cast<qint64>(source.size()));
    file.close();
    Vector<LuaAppCfg> list;
    LuaAppCfg app;
    app.appId = getCrc16Init("step.lua", 8, 0);
    list.append(app);
    Lua::loadApps(&list, false);
    Lua::runStep(Lua::APP_INIT, 0);
    LuaGate::waitForState();
    unsigned long lent = 0;
    LuaCollector::awaitEndForTest();
    const uint64_t collectedBefore = LuaCollector::collectionsCpuNs();
    uint64_t stepping = 0;
    // The CPU clock is read while the timing is paused: a read costs about a microsecond and a half
    // on some machines, which the stock rows, reading it once a run, do not pay a step.
    uint64_t start = 0;
    InstructionCount count(name);
    int64_t steps = 0;
    for (auto _ : state) {
        count.leaveOut();
        state.PauseTiming();
        if (start != 0)
            stepping += threadCpuNs() - start;
        LuaCollector::awaitEndForTest();
        count.stepBegins(steps++);
        start = threadCpuNs();
        state.ResumeTiming();
        count.takeIn();
        lent += LuaGate::available() ? 0 : 1;
        {
            LuaGate::Tick tick;
            benchmark::DoNotOptimize(Lua::runStep(Lua::APP_LOOP, 0));
        }
    }
    if (start != 0)
        stepping += threadCpuNs() - start;
    // The last step's collection is the row's too.
    count.leaveOut();
    LuaCollector::awaitEndForTest();
    count.rowEnds(steps);
    count.takeIn();
    countCpu(state, stepping, LuaCollector::collectionsCpuNs() - collectedBefore);
    // Steps that found the state still lent and ran nothing: 0 for a figure that means its name.
    state.counters["lentSteps"] = static_cast<double>(lent);
    const Lua::AppData* record = Lua::getAppById(app.appId);
    if (!record || record->status != 0)
        state.SkipWithError("the application stopped");
    Lua::close();
    QDir::setCurrent(old);
}

// The watchdog's least: a count of its runs, and a limit it never reaches here.
unsigned long stockHookRuns = 0;

void stockHook(lua_State*, lua_Debug*)
{
    if (++stockHookRuns == ~0ul)
        stockHookRuns = 0;
}

void runStock(benchmark::State& state, const Row& row, const StockC& lua, bool hook, const std::string& name)
{
    if (!lua.error.empty()) {
        state.SkipWithError(lua.error.c_str());
        return;
    }
    lua_State* L = lua.newstate();
    lua.openlibs(L);
    const std::string source = std::string(row.before) + "return function()\n" + row.body + "\nend\n";
    if (lua.loadstring(L, source.c_str()) != LUA_OK || lua.pcallk(L, 0, 1, 0, 0, nullptr) != LUA_OK) {
        state.SkipWithError(lua.tolstring(L, -1, nullptr));
        lua.close(L);
        return;
    }
    const int loop = lua.ref(L, LUA_REGISTRYINDEX);
    if (hook)
        lua.sethook(L, stockHook, LUA_MASKCOUNT, 200);
    InstructionCount count(name);
    int64_t steps = 0;
    const uint64_t start = threadCpuNs();
    for (auto _ : state) {
        count.stepBegins(steps++);
        lua.rawgeti(L, LUA_REGISTRYINDEX, loop);
        if (lua.pcallk(L, 0, 0, 0, 0, nullptr) != LUA_OK) {
            state.SkipWithError(lua.tolstring(L, -1, nullptr));
            break;
        }
    }
    count.rowEnds(steps);
    countCpu(state, threadCpuNs() - start, 0);
    lua.close(L);
}

enum Column { kApp, kStockC, kStockCHook, kStockCppHook };

const char* const kColumnNames[] = {"app", "stockC", "stockCHook", "stockCppHook"};

void stepRow(benchmark::State& state, const Row& row, const char* rowName, int column)
{
    const std::string name = std::string(rowName) + "/" + kColumnNames[column];
    if (column == kApp)
        runApp(state, row, name);
    else
        runStock(state, row, column == kStockCppHook ? stockCpp() : stockC(), column != kStockC, name);
}

#define STEP_ROW(name, row)                                                                                            \
    void name(benchmark::State& state, int column) { stepRow(state, row, #name, column); }                             \
    BENCHMARK_CAPTURE(name, app, kApp)->Unit(benchmark::kMicrosecond)->Apply(fixedSteps);                              \
    BENCHMARK_CAPTURE(name, stockC, kStockC)->Unit(benchmark::kMicrosecond)->Apply(fixedSteps);                        \
    BENCHMARK_CAPTURE(name, stockCHook, kStockCHook)->Unit(benchmark::kMicrosecond)->Apply(fixedSteps);                \
    BENCHMARK_CAPTURE(name, stockCppHook, kStockCppHook)->Unit(benchmark::kMicrosecond)->Apply(fixedSteps)

// 2,000 array entries and 300 keyed ones.
STEP_ROW(BM_StepTables, kTables);
// string.format 500 times.
STEP_ROW(BM_StepFormat, kFormat);
// 500 tostring, a table.concat of them, 200 concatenations.
STEP_ROW(BM_StepConcat, kConcat);
// 1,000 closures made and called.
STEP_ROW(BM_StepClosures, kClosures);
// math.floor, math.max and string.sub, 1,000 times each.
STEP_ROW(BM_StepLibraryCalls, kLibrary);
// A plain loop of 14,000 instructions.
STEP_ROW(BM_StepPlainLoop, kPlainLoop);
// 1,000 Lua calls and 1,000 library calls.
STEP_ROW(BM_StepCalls, kCalls);

// 8 MB of garbage in an xpcall message handler. The step waits for the collections on their own
// thread: compare "allCpu" (and the wall time) with stock's, not the CPU time column alone.
STEP_ROW(BM_StepHandlerGarbage, kHandlerGarbage);
// 16 MB of garbage in two __index calls of table.concat; compared as the row above.
STEP_ROW(BM_StepConcatGarbage, kConcatGarbage);
// 16 MB of garbage in two __newindex calls of table.insert; compared as the row above.
STEP_ROW(BM_StepInsertGarbage, kInsertGarbage);
// 16 MB of garbage in the __tostring calls of two "%s" items of string.format; compared as above.
STEP_ROW(BM_StepFormatGarbage, kFormatGarbage);

// The step's own cost.
const Row kNothing{"", "local t = 1"};
const Row kOneTable{"", "local t = {}"};
void BM_StepFixed(benchmark::State& state, const Row& row)
{
    runApp(state, row, &row == &kNothing ? "BM_StepFixed/nothing" : "BM_StepFixed/oneTable");
}
BENCHMARK_CAPTURE(BM_StepFixed, nothing, kNothing)->Unit(benchmark::kMicrosecond)->Apply(fixedSteps);
BENCHMARK_CAPTURE(BM_StepFixed, oneTable, kOneTable)->Unit(benchmark::kMicrosecond)->Apply(fixedSteps);

} // namespace
