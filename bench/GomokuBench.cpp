/*
 * Times the computer's Gomoku move on fixed positions at several search depths. load() turns a
 * text board into cell values, aiMove() searches and places a circle, and the saved board is
 * copied back so that every iteration starts from the same cells.
 */
#include "bench/HeapCounter.h"
#include "games/FormGomoku.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Three mid-game positions: 1 crosses, 2 circles, '.' empty; the user has just moved.
const char* const cBOARDS[3][15] = {
    {"...............", "...............", "...............", "...............", "...............",
     "......2........", ".....121.......", "......12.......", ".....2.1.......", "...............",
     "...............", "...............", "...............", "...............", "..............."},
    {"...............", "...............", "...............", "....1..........", ".....2.........",
     "....1212.......", "....2111.2.....", "....1.22.1.....", ".....2..1......", "...............",
     "...............", "...............", "...............", "...............", "..............."},
    {"...............", "...............", "......2........", "....1.1.2......", "....21122......",
     "...2.1121......", "...1.2112......", "....121.21.....", "....2..1.......", "......1.2......",
     "...............", "...............", "...............", "...............", "..............."},
};

// Cells are written after newGame(), so the position is what remains on the board. Each text row
// must have 15 characters; '.' becomes 0 and '2' becomes 2.
void load(FormGomoku& game, int board)
{
    game.newGame();
    for (int r = 0; r < 15; ++r)
        for (int c = 0; c < 15; ++c)
            game.board[r][c] = static_cast<uint8_t>(cBOARDS[board][r][c] == '.' ? 0 : cBOARDS[board][r][c] - '0');
}

// One computer move: the search at depth D and the circle it places, taken back afterwards.
void BM_GomokuAiMove(benchmark::State& state)
{
    FormGomoku game;
    const int board = static_cast<int>(state.range(1));
    load(game, board);
    // Set after load(), so that newGame() can't replace the chosen depth.
    game.depth = static_cast<int>(state.range(0));
    uint8_t start[15][15];
    std::memcpy(start, game.board, sizeof start);
    const unsigned long allocations = heapAllocationCount();
    for (auto _ : state) {
        game.aiMove();
        // Only the cells are restored; other game state carries over to the next iteration.
        std::memcpy(game.board, start, sizeof start);
    }
    const unsigned long made = heapAllocationCount() - allocations;
    // Read once after the loop, not averaged over the iterations.
    state.counters["nodes"] = static_cast<double>(game.nodes);
    state.counters["allocations"] = static_cast<double>(made);
}

} // namespace

// Five depths times three boards give 15 runs; D arrives as range(0) and board as range(1).
BENCHMARK(BM_GomokuAiMove)
    ->ArgsProduct({{4, 5, 6, 7, 8}, {0, 1, 2}})
    ->ArgNames({"D", "board"})
    ->Unit(benchmark::kMillisecond);
