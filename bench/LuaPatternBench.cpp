#include "lua/LuaPattern.h"

#include <benchmark/benchmark.h>
#include "lua/LuaApi.h"

#include <string>

namespace {

const char* const kCalls[] = {
    "return s:find('needle')",
    "return s:find('(%w+)=(%w+)')",
    "return s:gsub('%s+', ' ')",
    "return s:match('.-(n%a+)')",
    "local n = 0 for w in s:gmatch('%a+') do n = n + 1 end return n",
    "return ('a'):rep(60):find(('a?'):rep(12) .. ('a'):rep(12) .. 'b')",
};

// One call on a 10 kB subject, with the stock library (ours false) or ours; the matcher's steps
// per call are reported as a counter.
void patternCall(benchmark::State& state, bool ours)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (ours)
        openBudgetedPatterns(L);
    std::string subject;
    while (subject.size() < 10000)
        subject += "alpha beta  gamma delta=epsilon ";
    subject += "needle";
    lua_pushlstring(L, subject.data(), subject.size());
    lua_setglobal(L, "s");
    luaL_loadstring(L, kCalls[state.range(0)]);
    const int chunk = lua_gettop(L);
    for (auto _ : state) {
        lua_pushvalue(L, chunk);
        lua_call(L, 0, 0);
    }
    state.SetLabel(kCalls[state.range(0)]);
    lua_close(L);
}

void BM_PatternStock(benchmark::State& state)
{
    patternCall(state, false);
}

void BM_PatternBudgeted(benchmark::State& state)
{
    patternCall(state, true);
}

// Steps of the matcher per nanosecond: the basis of the cost charged per step.
void BM_PatternSteps(benchmark::State& state)
{
    const std::string subject(3000, 'a');
    const std::string pattern = ".-.-b";
    uint64_t steps = 0;
    for (auto _ : state) {
        LuaPattern m(subject.data(), subject.size(), pattern.data(), pattern.size(), nullptr);
        const char* end = nullptr;
        benchmark::DoNotOptimize(m.matchAt(subject.data(), &end));
        steps += m.steps();
    }
    state.counters["steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_PatternStock)->DenseRange(0, 5);
BENCHMARK(BM_PatternBudgeted)->DenseRange(0, 5);
BENCHMARK(BM_PatternSteps);
