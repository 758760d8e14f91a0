/*
 * Checks the engine's move generation, the playing and taking back of moves, the detection of game
 * ends and the search. Squares are numbered 10 * row + column with row 1 at Black's back rank, so
 * a8 is 11, e2 is 75 and h1 is 88. A typical test sets a position, generates moves into the list
 * of a ply, copies one and hands it to apply_move. Generation also yields moves that leave the own
 * king attacked; apply_move refuses those with false, and just an accepted move may be followed by
 * undo_move.
 */
#include "games/ChessEngine.h"
#include "tests/games/ChessPosition.h"

#include <gtest/gtest.h>


#include <memory>
#include <string>
#include <vector>

namespace {

using Move = ChessEngine::Move;

// Counts the leaves of the legal move tree by playing each generated move, recursing and taking it
// back. Depth must be at least 1, because the recursion ends where depth equals 1. Each level
// generates at its own ply, so the caller's list survives and its loop can go on. From the start
// position depth 2 gives 20 * 20 = 400.
unsigned long perft(ChessEngine& engine, int depth, int ply = 0)
{
    const int count = engine.get_moves(engine.side, ply);
    unsigned long total = 0;
    for (int i = 0; i < count; ++i) {
        Move move = engine.plyMoves(ply)[i];
        // A refused move is already put back by apply_move; an undo here would take back the move
        // of the level above instead.
        if (!engine.apply_move(&move))
            continue;
        total += depth == 1 ? 1 : perft(engine, depth - 1, ply + 1);
        engine.undo_move();
    }
    return total;
}

const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Well-known positions with their move tree counts at depths 1 ... 4.
struct PerftCase
{
    const char* fen;
    // Index 0 holds depth 1, so a depth is looked up at depth - 1.
    unsigned long counts[4];
};

const PerftCase perftCases[] = {
    {START_FEN, {20, 400, 8902, 197281}},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", {48, 2039, 97862, 4085603}},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", {14, 191, 2812, 43238}},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", {6, 264, 9467, 422333}},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", {44, 1486, 62379, 2103487}},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", {46, 2079, 89890, 3894594}},
};

TEST(ChessEngineTest, MoveTreeCountsToDepthFour)
{
    auto engine = std::make_unique<ChessEngine>();
    for (const PerftCase& c : perftCases) {
        for (int depth = 1; depth <= 4; ++depth) {
            // The position is set anew for each depth, so a count can't depend on what an earlier
            // one left behind. The six trees have 10,746,536 leaves together at depth 4; one more
            // depth would multiply the running time.
            setPosition(*engine, c.fen);
            EXPECT_EQ(perft(*engine, depth), c.counts[depth - 1]) << c.fen << " depth " << depth;
        }
    }
}

// GoogleTest builds a new fixture object for each test, so every test here starts with a newly
// constructed engine.
class ChessEngineFixture : public ::testing::Test
{
protected:
    std::unique_ptr<ChessEngine> owner = std::make_unique<ChessEngine>();
    // Must stay declared after owner: members are initialised in declaration order, and this one
    // dereferences it.
    ChessEngine& engine = *owner;

    // Plays the generated move from one square to another, with the given special when several.
    bool play(int from, int to, int special = -1)
    {
        // With special -1 the first match is taken, which for a promotion is the knight. A false
        // result alone means that apply_move refused the move; a move that was not generated also
        // records a failure.
        const int count = engine.get_moves(engine.side, 0);
        for (int i = 0; i < count; ++i) {
            Move move = engine.plyMoves(0)[i];
            if (move.from == from && move.to == to && (special < 0 || move.special == special))
                return engine.apply_move(&move);
        }
        ADD_FAILURE() << "no move " << from << "-" << to;
        return false;
    }

    // Returns copies in generation order, which stay valid when ply 0 is generated again. Legality
    // is not tested here.
    std::vector<Move> movesOf(int from)
    {
        std::vector<Move> found;
        const int count = engine.get_moves(engine.side, 0);
        for (int i = 0; i < count; ++i) {
            if (engine.plyMoves(0)[i].from == from)
                found.push_back(engine.plyMoves(0)[i]);
        }
        return found;
    }

    // Unlike play, this compares special exactly and plays nothing, so true does not mean that the
    // move is legal.
    bool generated(int from, int to, int special)
    {
        for (const Move& move : movesOf(from)) {
            if (move.to == to && move.special == special)
                return true;
        }
        return false;
    }
};

TEST_F(ChessEngineFixture, StartPositionGivesTwentyMovesInSquareOrder)
{
    ASSERT_EQ(engine.get_moves(ChessEngine::WHITE, 0), 20);
    const Move* list = engine.plyMoves(0);
    for (int i = 1; i < 20; ++i)
        EXPECT_LE(list[i - 1].from, list[i].from);
    // The 16 pawn moves fill entries 0 to 15, from a2 (71) to h2 (78); the knights on b1 (82) and
    // g1 (87) add two each.
    EXPECT_EQ(list[0].from, 71);
    EXPECT_EQ(list[15].from, 78);
    EXPECT_EQ(list[16].from, 82);
    EXPECT_EQ(list[19].from, 87);
    signed char check = 0;
    // The start position is symmetrical, so the rating must be 0 whichever side is to move.
    EXPECT_EQ(engine.rate_board(&check), 0);
    engine.side = ChessEngine::BLACK;
    EXPECT_EQ(engine.rate_board(&check), 0);
    EXPECT_EQ(check, 0);
}

TEST_F(ChessEngineFixture, PawnOnSeventhRankPromotesInOrder)
{
    setPosition(engine, "4k3/P7/8/8/8/8/8/4K3 w - - 0 1");
    const std::vector<Move> list = movesOf(21);
    ASSERT_EQ(list.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i].to, 11);
        // The specials run from 2 to 5 with the knight first, an order that play relies on when no
        // special is given.
        EXPECT_EQ(list[i].special, 2 + i);
    }
    Move knight = list[0];
    ASSERT_TRUE(engine.apply_move(&knight));
    EXPECT_EQ(engine.pieces[11], ChessEngine::KNIGHT);
    engine.undo_move();
    EXPECT_EQ(engine.pieces[21], ChessEngine::PAWN);
    EXPECT_EQ(engine.pieces[11], 0);
}

TEST_F(ChessEngineFixture, EnPassantSquareLivesOneMove)
{
    ASSERT_TRUE(play(75, 55));
    // The double step e2-e4 stores the square passed over, e3 (65). The next move, Nb8-c6, has to
    // clear it.
    EXPECT_EQ(engine.enPassant, 65);
    ASSERT_TRUE(play(12, 33));
    EXPECT_EQ(engine.enPassant, 0);

    setPosition(engine, "4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1");
    ASSERT_TRUE(play(75, 55));
    ASSERT_TRUE(generated(54, 65, ChessEngine::EN_PASSANT));
    ASSERT_TRUE(play(54, 65, ChessEngine::EN_PASSANT));
    // The captured pawn stands on e4 (55), not on the target square e3 (65), so playing and
    // undoing must each handle three squares. The undo also has to bring back the en passant
    // square itself.
    EXPECT_EQ(engine.pieces[55], 0);
    EXPECT_EQ(engine.colors[65], ChessEngine::BLACK);
    engine.undo_move();
    EXPECT_EQ(engine.pieces[55], ChessEngine::PAWN);
    EXPECT_EQ(engine.colors[55], ChessEngine::WHITE);
    EXPECT_EQ(engine.pieces[65], 0);
    EXPECT_EQ(engine.enPassant, 65);
}

// Every table of the game state as bytes. A move played and taken back leaves its history slot
// marked empty rather than as it was, so that comparison leaves the ring's contents out.
std::vector<unsigned char> snapshot(const ChessEngine& engine, bool withHistory = true)
{
    // Data is appended in a fixed order, so two snapshots can be compared with ==. Search data
    // such as line, plyStart and bestScore is not part of it.
    std::vector<unsigned char> bytes;
    auto add = [&bytes](const void* data, size_t size) {
        const auto* begin = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), begin, begin + size);
    };
    add(engine.pieces, sizeof(engine.pieces));
    add(engine.colors, sizeof(engine.colors));
    if (withHistory)
        add(engine.history, sizeof(engine.history));
    const unsigned char state[] = {static_cast<unsigned char>(engine.side), engine.result, engine.castleWhite,
                                   engine.castleBlack, engine.enPassant, engine.halfmoves, engine.kingWhite,
                                   engine.kingBlack, engine.historyIndex};
    add(state, sizeof(state));
    return bytes;
}

TEST_F(ChessEngineFixture, CastlingRefusedOutOfThroughOrIntoCheck)
{
    const struct {
        const char* fen;
        bool legal;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", true},
        {"4r1k1/8/8/8/8/8/8/4K2R w K - 0 1", false}, // the king stands attacked
        {"5rk1/8/8/8/8/8/8/4K2R w K - 0 1", false},  // it passes an attacked square
        {"4k1r1/8/8/8/8/8/8/4K2R w K - 0 1", false}, // it ends in check
    };
    for (const auto& c : cases) {
        setPosition(engine, c.fen);
        // Castling is generated in all four cases; the attacked squares count only when apply_move
        // is called.
        ASSERT_TRUE(generated(85, 87, ChessEngine::CASTLE_KING)) << c.fen;
        // A refused castling must leave the history untouched as well. A legal one is played and
        // taken back, which alters its slot, so the history is left out.
        const std::vector<unsigned char> before = snapshot(engine, !c.legal);
        EXPECT_EQ(play(85, 87, ChessEngine::CASTLE_KING), c.legal) << c.fen;
        if (c.legal) {
            EXPECT_EQ(engine.pieces[86], ChessEngine::ROOK);
            EXPECT_EQ(engine.pieces[87], ChessEngine::KING);
            EXPECT_EQ(engine.kingWhite, 87);
            EXPECT_EQ(engine.castleWhite, 0);
            engine.undo_move();
        }
        EXPECT_EQ(snapshot(engine, !c.legal), before) << c.fen;
    }
}

TEST_F(ChessEngineFixture, RefusedMoveLeavesEveryTableAsItWas)
{
    // A pinned knight, with the history ring wrapped by shuffling the other pieces.
    setPosition(engine, "4r1k1/8/8/8/8/8/4N3/4K1N1 w - - 0 1");
    // Nine cycles of four moves make 36 plies, each cycle ending on the same position.
    for (int cycle = 0; cycle < 9; ++cycle) {
        ASSERT_TRUE(play(87, 66));
        ASSERT_TRUE(play(17, 18));
        ASSERT_TRUE(play(66, 87));
        ASSERT_TRUE(play(18, 17));
    }
    ASSERT_EQ(engine.result, ChessEngine::RESULT_DRAW);
    const std::vector<unsigned char> before = snapshot(engine);
    // The knight goes from e2 (75) to c3 (63), which opens the e file between the rook on e8 and
    // the king on e1.
    Move pinned{0, 0, 75, 63};
    EXPECT_FALSE(engine.apply_move(&pinned));
    EXPECT_EQ(snapshot(engine), before);

    ChessEngine fresh;
    const std::vector<unsigned char> start = snapshot(fresh);
    // With no move played, undo_move must do nothing at all.
    fresh.undo_move();
    EXPECT_EQ(snapshot(fresh), start);
}

TEST_F(ChessEngineFixture, RookMovesAndCapturesClearTheirCastlingBit)
{
    setPosition(engine, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    ASSERT_TRUE(play(88, 78));
    // Bit 1 stands for the queen's side and bit 2 for the king's side. Moving the rook from h1
    // turns White's 3 into 1.
    EXPECT_EQ(engine.castleWhite, 1);
    EXPECT_EQ(engine.castleBlack, 3);
    engine.undo_move();
    // Ra1xa8 costs both sides the queen's side right at once: the rook leaves its corner and
    // captures the one in the other, so each 3 becomes 2.
    ASSERT_TRUE(play(81, 11));
    EXPECT_EQ(engine.castleWhite, 2);
    EXPECT_EQ(engine.castleBlack, 2);
    engine.undo_move();
    EXPECT_EQ(engine.castleWhite, 3);
    EXPECT_EQ(engine.castleBlack, 3);
    EXPECT_EQ(engine.pieces[11], ChessEngine::ROOK);
    EXPECT_EQ(engine.colors[11], ChessEngine::BLACK);
}

TEST_F(ChessEngineFixture, ThreeKnightCyclesDrawAndTheDrawSurvivesTheMateTest)
{
    // Ng1-f3, Nb... is not used here: the Black knight is the one on g8 (17), going to f6 (36) and
    // back. Plies 4, 8 and 12 restore the start position, and the draw is expected at 12 but not
    // yet at 8.
    const int cycle[4][2] = {{87, 66}, {17, 36}, {66, 87}, {36, 17}};
    for (int ply = 1; ply <= 12; ++ply) {
        ASSERT_TRUE(play(cycle[(ply - 1) % 4][0], cycle[(ply - 1) % 4][1]));
        if (ply == 8)
            EXPECT_EQ(engine.result, ChessEngine::RESULT_PLAYING);
    }
    EXPECT_EQ(engine.result, ChessEngine::RESULT_DRAW);
    // No side is mated, yet the mate test must not overwrite a draw already found.
    engine.check_checkmate();
    EXPECT_EQ(engine.result, ChessEngine::RESULT_DRAW);
    signed char check = 0;
    EXPECT_EQ(engine.rate_board(&check), 0);
}

TEST_F(ChessEngineFixture, MateAndStalemateAreFound)
{
    setPosition(engine, "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1");
    engine.check_checkmate();
    EXPECT_EQ(engine.result, ChessEngine::RESULT_CHECKMATE);
    engine.result = 0;
    engine.level = 5;
    engine.deepestPly = 7;
    // The expected mate scores fit 7000 less the distance: -6998 for the mated side with 2 passed
    // here, and 6999 below for a mate one ply ahead.
    EXPECT_EQ(engine.search(-30000, 30000, 2, 0), -6998);

    setPosition(engine, "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    engine.check_checkmate();
    EXPECT_EQ(engine.result, ChessEngine::RESULT_STALEMATE);

    setPosition(engine, "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
    // The chosen move is not played, so the same position serves all three levels.
    for (unsigned char level = 1; level <= 3; ++level) {
        engine.level = level;
        const Move best = engine.computer_move();
        EXPECT_EQ(best.from, 81);
        EXPECT_EQ(best.to, 11);
        EXPECT_EQ(engine.bestScore, 6999);
    }
}

TEST_F(ChessEngineFixture, SearchLeavesThePositionAndKeepsItsLine)
{
    setPosition(engine, perftCases[1].fen);
    // The search plays and takes back moves, which marks history slots empty, so the history is
    // left out of the comparison.
    const std::vector<unsigned char> before = snapshot(engine, false);
    engine.level = 2;
    const Move best = engine.computer_move();
    EXPECT_EQ(snapshot(engine, false), before);
    EXPECT_NE(best.special, ChessEngine::NO_MOVE);
    EXPECT_EQ(engine.line[0].from, best.from);
    EXPECT_EQ(engine.line[0].to, best.to);
    Move played = best;
    EXPECT_TRUE(engine.apply_move(&played));

    // Starting a new game must not erase the line found by the last search.
    engine.chess_init();
    EXPECT_EQ(engine.line[0].from, best.from);
    EXPECT_EQ(engine.line[0].to, best.to);
}

TEST_F(ChessEngineFixture, GenerationStopsAtTheEndOfTheBuffer)
{
    // With room for five entries, the 20 opening moves are cut to 5, and the start of the next ply
    // lands exactly on the buffer's end.
    engine.plyStart[10] = ChessEngine::MOVE_BUFFER_SIZE - 5;
    EXPECT_EQ(engine.get_moves(ChessEngine::WHITE, 10), 5);
    EXPECT_EQ(engine.plyStart[11], ChessEngine::MOVE_BUFFER_SIZE);
}

} // namespace
