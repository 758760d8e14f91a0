#pragma once

// Under callgrind (bench/step-instructions.sh): the instructions of a step row, counted on every
// thread of the program, and a fixed number of steps for each row.

#include <benchmark/benchmark.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(text) ((void)(text))
#endif

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

// Under callgrind: the instructions of a row's steps, on every thread of the program. The costs so
// far are zeroed once the first kWarmSteps steps are over (first calls, the pool's and the
// tables' first growth), and dumped at the row's end with a line naming the row and the steps
// counted. What the stepping thread does between the steps (the timing's pause, the wait for the
// last step's collection) is left out of the count; what the collection thread does meanwhile is
// the step's and stays in. Outside callgrind each call is a few instructions and changes nothing.
class InstructionCount
{
public:
    static constexpr int64_t kWarmSteps = 10;

    explicit InstructionCount(std::string row) : row_(std::move(row)) {}

    // At the start of each step; in an application row, once the last step's collection ended.
    void stepBegins(int64_t step) const
    {
        if (RUNNING_ON_VALGRIND && step == kWarmSteps)
            CALLGRIND_ZERO_STATS;
    }
    // Around the part of an application row's step that is not the step's own.
    void leaveOut() const
    {
        if (RUNNING_ON_VALGRIND)
            CALLGRIND_TOGGLE_COLLECT;
    }
    void takeIn() const { leaveOut(); }
    // After the last step's work, its collection included.
    void rowEnds(int64_t steps) const
    {
        if (!RUNNING_ON_VALGRIND)
            return;
        const std::string line = "row " + row_ + " steps " + std::to_string(steps > kWarmSteps ? steps - kWarmSteps : 0);
        CALLGRIND_DUMP_STATS_AT(line.c_str());
    }

private:
    std::string row_;
};

// VELA_STEP_COUNT=N: every step row runs exactly N steps, once (for counting instructions).
inline void fixedSteps(benchmark::internal::Benchmark* row)
{
    if (const char* count = std::getenv("VELA_STEP_COUNT"))
        if (const long steps = std::strtol(count, nullptr, 10); steps > InstructionCount::kWarmSteps)
            row->Iterations(steps);
}

