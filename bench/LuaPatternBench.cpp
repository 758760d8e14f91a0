#include "lua/state/LuaLibs.h"
#include "lua/libs/LuaPattern.h"

#include <benchmark/benchmark.h>
#include "lua/state/LuaApi.h"

#include <algorithm>
#include <malloc.h>
#include <time.h>

#include <string>

namespace {

// Subjects shared by the workloads, built once per state before any timing.
const char* const kSubjects =
    "local function build(piece, size) local t, n = {}, 0 while n < size do t[#t + 1] = piece n = n + #piece end "
    "return table.concat(t) end\n"
    "digits = build('order 4711 sent 12 items, 3 left; ', 100000)\n"
    "text1k = '   ' .. build('the quick brown fox jumps ', 1000) .. '   '\n"
    "words = build('alpha beta gamma delta epsilon zeta eta theta ', 100000)\n"
    "pairs = build('speed=12 alt=340 mode=auto volt=11 ', 100000)\n"
    "nested = build('f(a(b)c) g(x) (((y))) z ', 100000)\n"
    "megabyte = build('x1 y22 z333 abc q plain words in a log ', 1000000)\n"
    "gpslog = build('gps12345 gps lat=48.1 lon=11.5 alt=520 ', 1000000)\n"
    "telemetry = build('t 12:00:01 volt 11.8 rssi 87 alt 340 temp 35 speed 12 cur 4 lat 48.1 lon 11.5 ', 1000000)\n"
    "lines = build('a line of text\\nanother line\\n\\n', 100000)\n"
    "needle = build('haystack ', 1000000) .. 'needle'\n"
    "list = build('abcdefghij', 200)\n"
    "bigset = '[' .. ('%c'):rep(5000) .. ']'\n"
    "runs = ('a'):rep(100000)\n"
    "runneedle = ('a'):rep(100) .. 'b'\n"
    "ninesets = ('[a]'):rep(8) .. '[' .. ('%d'):rep(2000) .. 'x]*$'\n"
    "ninesubject = ('a'):rep(8) .. ('x'):rep(2000) .. 'y'\n"
    // Telemetry-like text whose first word comes every so many bytes: the searches for a word
    // that begins with it change their way with the gap.
    "fill = ('rssi 87 alt 340 temp 35 speed 12 cur 4 lat 48.1 lon 11.5 t 12:00:01 '):rep(20)\n"
    "function tele(gap) return build('volt 11.8 ' .. fill:sub(1, gap - 10), 1000000) end\n"
    "tele120 = tele(120) tele400 = tele(400) tele1000 = tele(1000)\n";

struct Workload {
    const char* name;
    const char* chunk;
};

const Workload kWorkloads[] = {
    {"gmatch %d+ 100kB", "local n = 0 for d in digits:gmatch('%d+') do n = n + 1 end"},
    {"trim 1kB x10k", "for i = 1, 10000 do text1k:match('^%s*(.-)%s*$') end"},
    {"gsub %w+ function", "words:gsub('%w+', function(w) return w end)"},
    {"gmatch (%w+)=(%w+)", "for k, v in pairs:gmatch('(%w+)=(%w+)') do end"},
    {"gsub %b()", "nested:gsub('%b()', '')"},
    {"gmatch %f[%w]%w+", "for w in words:gmatch('%f[%w]%w+') do end"},
    {"find [xyz]%d+q 1MB", "megabyte:find('[xyz]%d+q')"},
    {"find gps%d%d%d%d%d%d", "gpslog:find('gps%d%d%d%d%d%d')"},
    {"gsub %s+", "words:gsub('%s+', ' ')"},
    {"gmatch [^\\n]+", "for l in lines:gmatch('[^\\n]+') do end"},
    {"match short x100k", "for i = 1, 100000 do ('volt=-11.5'):match('(%w+)=(%-?[%d.]+)') end"},
    {"plain find 1MB", "needle:find('needle', 1, true)"},
    {"find no specials 1MB", "needle:find('needle')"},
    {"gsub %0 replacement", "words:gsub('%w+', '%0%0%0%0')"},
    {"gsub literal", "words:gsub('a', 'A')"},
    {"find long set", "for i = 1, 20 do list:find(bigset) end"},
    {"find repetitive 100kB", "runs:find(runneedle)"},
    {"backtracking", "('a'):rep(300):find('.-.-b')"},
    {"sets past the cache", "ninesubject:find(ninesets)"},
    {"find absent no specials 1MB", "megabyte:find('in a lug')"},
    {"find absent, its first word frequent 1MB", "telemetry:find('volt 12345 x')"},
    {"find volt 1234 telemetry 1MB", "telemetry:find('volt 1234')"},
    {"find volt 1234, volt every 120 B 1MB", "tele120:find('volt 1234')"},
    {"find volt 1234, volt every 400 B 1MB", "tele400:find('volt 1234')"},
    {"find volt 1234, volt every 1000 B 1MB", "tele1000:find('volt 1234')"},
    {"find 1 char in 20 B x100k", "local s = 'abcdefghijklmnopqrst' for i = 1, 100000 do s:find('k') end"},
    // A function or a table for replacement: the call keeps its place in a userdata.
    {"gsub %w+ table", "words:gsub('%w+', {alpha = 'A', theta = 'T'})"},
    {"gsub function short x10k", "for i = 1, 10000 do ('a=1'):gsub('%d', function(d) return d end) end"},
    // table.sort, whose place is kept in a userdata too.
    {"sort 100k numbers", "local t = {} for i = 1, 100000 do t[i] = (i * 7919) % 100003 end table.sort(t)"},
    {"sort 20k comparator", "local t = {} for i = 1, 20000 do t[i] = (i * 7919) % 20011 end\n"
                            "table.sort(t, function(a, b) return a > b end)"},
    {"sort 100 x1000", "for r = 1, 1000 do local t = {} for i = 1, 100 do t[i] = (i * 37) % 101 end table.sort(t) end"},
};

lua_State* newState(bool ours)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (ours)
        openBudgetedLibraries(L);
    if (luaL_dostring(L, kSubjects) != LUA_OK)
        std::abort();
    return L;
}

double cpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double timed(lua_State* L, int chunk)
{
    lua_pushvalue(L, chunk);
    const double start = cpuSeconds();
    if (lua_pcall(L, 0, 0, 0) != LUA_OK)
        std::abort();
    return cpuSeconds() - start;
}

// The stock library and ours (the budgeted libraries: patterns, table.sort) in one process, one run each in turn (the order swapped every
// round), the best CPU time of each kept. For ours also the nanoseconds it charged to the budget,
// so that the time spent per charged nanosecond shows how close the charge follows the work.
void BM_PatternSideBySide(benchmark::State& state)
{
    // Results of a few hundred kB are blocks of their own that the C library maps afresh at each
    // run and gives back when the collection frees them: each run then pays the kernel's page
    // faults, the same number on both sides, whose cost on a loaded machine swamps the work
    // compared. Kept in the process, the memory is reused and each side's time is its own work.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    const Workload& w = kWorkloads[state.range(0)];
    lua_State* stock = newState(false);
    lua_State* ours = newState(true);
    luaL_loadstring(stock, w.chunk);
    luaL_loadstring(ours, w.chunk);
    double bestStock = 1e9;
    double bestOurs = 1e9;
    uint64_t charged = 0;
    // Workloads of well under a millisecond run several times a round, so that their best times
    // come from as many runs as a longer one's take milliseconds: a loaded machine's pauses
    // otherwise decide the ratio of the shortest rows.
    const int runs = static_cast<int>(std::min(50.0, std::max(1.0, 1e-3 / std::max(timed(stock, 1), 1e-6))));
    int round = 0;
    for (auto _ : state) {
        const bool oursFirst = (round++ & 1) != 0;
        for (int run = 0; run < runs; ++run) {
            if (oursFirst) {
                const uint64_t before = LuaPattern::nanosecondsCharged();
                const double t = timed(ours, 1);
                charged = LuaPattern::nanosecondsCharged() - before;
                bestOurs = std::min(bestOurs, t);
            }
            bestStock = std::min(bestStock, timed(stock, 1));
            if (!oursFirst) {
                const uint64_t before = LuaPattern::nanosecondsCharged();
                const double t = timed(ours, 1);
                charged = LuaPattern::nanosecondsCharged() - before;
                bestOurs = std::min(bestOurs, t);
            }
        }
    }
    state.counters["stock_ms"] = bestStock * 1e3;
    state.counters["ours_ms"] = bestOurs * 1e3;
    state.counters["ours/stock"] = bestOurs / bestStock;
    state.counters["spent/charged"] = charged ? bestOurs * 1e9 / static_cast<double>(charged) : 0.0;
    state.SetLabel(w.name);
    lua_close(stock);
    lua_close(ours);
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    mallopt(M_TRIM_THRESHOLD, 128 << 10);
}

} // namespace

BENCHMARK(BM_PatternSideBySide)
    ->DenseRange(0, static_cast<int>(sizeof kWorkloads / sizeof kWorkloads[0]) - 1)
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);
