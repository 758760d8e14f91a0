/*
 * Times one computer move for six positions at levels 1 to 5, thirty cases in all. Each pass
 * clears the engine's line, sets up the position and zeroes the counters while the clock is
 * stopped, so that the move alone is timed. The nodes and move peak reported are those of the last
 * pass, while the allocations add up over all passes.
 */
#include "bench/HeapCounter.h"
#include "games/ChessEngine.h"
#include "tests/games/ChessPosition.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

// The start position and five well-known move-generation test positions.
const char* const positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
};

// One computer move from a fresh stored line: time, positions visited, the move buffer's peak,
// and allocations (none expected).
void BM_ComputerMove(benchmark::State& state)
{
    const auto engine = std::make_unique<ChessEngine>();
    const char* fen = positions[state.range(0)];
    const unsigned char level = static_cast<unsigned char>(state.range(1));
    unsigned long nodes = 0;
    int peak = 0;
    unsigned long allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The engine is shared by the passes: a line left by the one before could make them unlike
        // each other.
        std::memset(engine->line, 0, sizeof(engine->line));
        setPosition(*engine, fen);
        engine->level = level;
        engine->nodes = 0;
        engine->movePeak = 0;
        // Read after the setup, so that allocations made by setPosition() are not counted.
        const unsigned long before = heapAllocationCount();
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine->computer_move());
        state.PauseTiming();
        allocations += heapAllocationCount() - before;
        nodes = engine->nodes;
        peak = engine->movePeak;
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["movePeak"] = peak;
    state.counters["allocations"] = static_cast<double>(allocations);
}

void positionsAndLevels(benchmark::internal::Benchmark* bench)
{
    for (int level = 1; level <= 5; ++level) {
        // The position is used as an index into the array without a check, so this bound must
        // follow its length.
        for (int position = 0; position < 6; ++position)
            bench->Args({position, level});
    }
}

BENCHMARK(BM_ComputerMove)->Apply(positionsAndLevels)->Unit(benchmark::kMillisecond);

} // namespace
