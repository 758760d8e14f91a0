/*
 * Drives a FormGomoku by writing stones straight into its board, calling a rating, search, win
 * test or input method, and reading the changed fields back. The fixture starts a new game before
 * each test, and stones add up until newGame is called again. Player 1 is the user with crosses
 * and player 2 the computer. Stones and expected cells are given column first, while board is
 * indexed row first, so (3, 7) is board[7][3].
 */
#include "games/FormGomoku.h"
#include "tests/games/GameFixture.h"
#include "tests/support/HeapPeak.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

using Cells = std::initializer_list<std::pair<int, int>>;

class Gomoku : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        game.newGame();
    }
    void TearDown() override
    {
        // Form hands out the status message without an object, so it outlives the game of one
        // test; clearing it keeps the text from reaching the next test.
        Form::setStatusMessage(static_cast<const char*>(nullptr), 0);
        GameFixture::TearDown();
    }
    void put(int player, Cells cells)
    {
        for (const auto& c : cells)
            game.board[c.second][c.first] = static_cast<uint8_t>(player);
    }
    FormGomoku game;
};

} // namespace

TEST_F(Gomoku, OneStoneRatesItsNeighboursAndGivesFiveCandidatesInReadingOrder)
{
    put(1, {{7, 7}});
    for (int r = 0; r < 15; ++r) {
        for (int c = 0; c < 15; ++c) {
            if (c == 7 && r == 7)
                continue;
            // Each of the eight cells around the stone forms one line of two with it, worth 2.
            // Player 2 has no stones, so its rating is 0 everywhere.
            const bool neighbour = std::abs(c - 7) <= 1 && std::abs(r - 7) <= 1;
            EXPECT_EQ(game.GAME_linesExtension(c, r, 1), neighbour ? 2 : 0) << c << "," << r;
            EXPECT_EQ(game.GAME_linesExtension(c, r, 2), 0);
        }
    }
    _coord list[5];
    ASSERT_EQ(game.getBestMoves(list), 5);
    // Eight cells tie at 2 but the list holds five. Reading row by row gives the three of row 6,
    // then the two beside the stone, and the three of row 8 find the list full.
    const int expected[5][2] = {{6, 6}, {7, 6}, {8, 6}, {6, 7}, {8, 7}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list[i].x, expected[i][0]);
        EXPECT_EQ(list[i].y, expected[i][1]);
    }
}

TEST_F(Gomoku, PatternScores)
{
    put(1, {{3, 7}, {4, 7}, {5, 7}, {6, 7}});
    EXPECT_EQ(game.GAME_linesExtension(7, 7, 1), 1000) << "four ahead";
    EXPECT_EQ(game.GAME_linesExtension(2, 7, 1), 1000) << "four behind";
    EXPECT_EQ(game.GAME_linesExtension(7, 7, 2), 0);

    // An overline reached only walking backwards neither wins nor scores.
    put(1, {{8, 7}});
    put(2, {{9, 7}});
    // Column 7 would join 3 to 6 with 8 into a run of six, and the circle on 9 leaves just two
    // cells from column 7 onwards, so no five is found forwards.
    EXPECT_EQ(game.GAME_linesExtension(7, 7, 1), 0);
    // Five ahead of the new stone is found forwards: whatever lies behind.
    game.newGame();
    put(1, {{8, 7}, {9, 7}, {10, 7}, {11, 7}, {5, 7}, {6, 7}});
    EXPECT_EQ(game.GAME_linesExtension(7, 7, 1), 1000);

    // Two, three and four in a line with room: 2, 5, 20; without room nothing.
    game.newGame();
    put(1, {{6, 3}});
    EXPECT_EQ(game.GAME_linesExtension(7, 3, 1), 2);
    put(1, {{5, 3}});
    EXPECT_EQ(game.GAME_linesExtension(7, 3, 1), 5);
    put(1, {{4, 3}});
    put(2, {{3, 3}});
    EXPECT_EQ(game.GAME_linesExtension(7, 3, 1), 20);
    put(2, {{9, 3}});
    // Circles on 3 and 9 enclose columns 4 to 8. The run takes 4 to 7, which leaves one free cell.
    EXPECT_EQ(game.GAME_linesExtension(7, 3, 1), 0) << "room 1 is too little";
    // -1 marks a position off the board, distinct from the cell contents 0, 1 and 2; columns and
    // rows run from 0 to 14.
    EXPECT_EQ(game.GAME_valueAt(15, 3), -1);
    EXPECT_EQ(game.GAME_valueAt(3, -1), -1);
}

TEST_F(Gomoku, CandidatesMovePastSmallerValuesOnlyAndEarlierCellsStayAhead)
{
    // A lone cross rates its neighbours 2; a pair of crosses rates its row ends 5 and the cells
    // beside it 4, which push the early twos out.
    put(1, {{2, 2}, {10, 10}, {11, 10}});
    _coord list[5];
    ASSERT_EQ(game.getBestMoves(list), 5);
    // Columns 9 and 12 extend the pair to three, worth 5. A cell directly above or below a cross
    // touches the other one diagonally as well, 2 + 2 = 4. (11, 11) also rates 4 but is read last,
    // and an equal value pushes nothing out.
    const int expected[5][2] = {{9, 10}, {12, 10}, {10, 9}, {11, 9}, {10, 11}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list[i].x, expected[i][0]) << i;
        EXPECT_EQ(list[i].y, expected[i][1]) << i;
    }
}

TEST_F(Gomoku, TheComputerCompletesItsFiveBeforeBlocking)
{
    put(1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    put(2, {{0, 14}, {1, 14}, {2, 14}, {3, 14}});
    for (int d = 4; d <= 8; d += 4) {
        game.depth = d;
        game.aiMove();
        EXPECT_EQ(game.board[14][4], 2) << "depth " << d;
        EXPECT_EQ(game.board[0][4], 0);
        game.board[14][4] = 0;
    }
}

TEST_F(Gomoku, TheComputerBlocksASingleFiveThreat)
{
    // With this end closed, column 7 is the one cell that completes five crosses, so a single
    // stone can stop it.
    put(2, {{2, 7}});
    put(1, {{3, 7}, {4, 7}, {5, 7}, {6, 7}});
    game.aiMove();
    EXPECT_EQ(game.board[7][7], 2);
    EXPECT_FALSE(game.checkForWinner(1));
}

TEST_F(Gomoku, SixCrossesWinAndAllSixAreMarked)
{
    put(1, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}});
    put(2, {{8, 5}});
    ASSERT_TRUE(game.checkForWinner(1));
    EXPECT_EQ(game.winDirection, 0);
    EXPECT_EQ(game.winStart.x, 2);
    EXPECT_EQ(game.winStart.y, 5);
    game.endGame();
    // endGame negates the winning stones, and -1 stored in a uint8_t reads 255. The circle next to
    // them keeps its value.
    for (int c = 2; c <= 7; ++c)
        EXPECT_EQ(game.board[5][c], 255);
    EXPECT_EQ(game.board[5][8], 2);
    EXPECT_EQ(game.state, FormGomoku::STATE_OVER);
    EXPECT_STREQ(game.status.c_str(), "You win!     ");
    EXPECT_STREQ(Form::getStatusMessage(), "You win!     ");
    EXPECT_FALSE(game.playersMove(0, 0)) << "no move after a win";
}

TEST_F(Gomoku, TheWinTestFindsEveryDirectionAtItsFirstCell)
{
    struct Case
    {
        int player;
        int c, r, dx, dy;
        uint8_t direction;
    };
    // The expected start is the topmost cell of the line, or the leftmost for a row. Direction 0
    // runs along a row, 1 down a column, 2 down right and 3 down left. Five of the six lines touch
    // the board's edge: the last one runs from (14, 10) down left to (10, 14).
    const Case cases[] = {
        {2, 10, 14, 1, 0, 0}, {1, 14, 3, 0, 1, 1}, {2, 0, 10, 1, 1, 2},
        {1, 6, 2, 1, 1, 2},   {2, 4, 0, -1, 1, 3}, {1, 14, 10, -1, 1, 3},
    };
    for (const Case& k : cases) {
        game.newGame();
        for (int i = 0; i < 5; ++i)
            game.board[k.r + i * k.dy][k.c + i * k.dx] = static_cast<uint8_t>(k.player);
        EXPECT_FALSE(game.checkForWinner(3 - k.player));
        ASSERT_TRUE(game.checkForWinner(k.player)) << k.c << "," << k.r;
        EXPECT_EQ(game.winner, k.player);
        EXPECT_EQ(game.winDirection, k.direction);
        EXPECT_EQ(game.winStart.x, k.c);
        EXPECT_EQ(game.winStart.y, k.r);
        game.endGame();
        EXPECT_EQ(game.board[k.r + 4 * k.dy][k.c + 4 * k.dx], static_cast<uint8_t>(-k.player));
        EXPECT_STREQ(game.status.c_str(), k.player == 1 ? "You win!     " : "Computer wins!     ");
    }
}

TEST_F(Gomoku, AFullBoardMakesTheComputerPass)
{
    // Runs of at most two in every direction.
    for (int r = 0; r < 15; ++r)
        for (int c = 0; c < 15; ++c)
            game.board[r][c] = static_cast<uint8_t>((c + 2 * r) % 4 < 2 ? 1 : 2);
    uint8_t before[15][15];
    std::memcpy(before, game.board, sizeof before);
    game.state = FormGomoku::STATE_COMPUTER;
    game.ticked = true;
    game.timerCallback();
    EXPECT_EQ(std::memcmp(before, game.board, sizeof before), 0);
    EXPECT_EQ(game.state, FormGomoku::STATE_USER);
    EXPECT_STREQ(game.status.c_str(), "Your turn      ");
    EXPECT_TRUE(game.buttonClicked(KEY_MENU, 1));
    EXPECT_TRUE(game.buttonClicked(KEY_ENTER, 1)) << "the menu is hidden: enter plays";
    EXPECT_EQ(game.state, FormGomoku::STATE_USER) << "no empty cell to play";
}

TEST_F(Gomoku, EnterPlaysOnlyOnAnEmptyCellInTheUsersTurn)
{
    game.showMenu(false);
    game.buttonClicked(KEY_ENTER, 1);
    EXPECT_EQ(game.board[7][7], 1);
    EXPECT_EQ(game.state, FormGomoku::STATE_COMPUTER);
    EXPECT_STREQ(game.status.c_str(), "Busy");
    EXPECT_FALSE(game.ticked);
    game.buttonClicked(KEY_UP, 1);
    game.buttonClicked(KEY_ENTER, 1);
    EXPECT_EQ(game.board[7][8], 0) << "not the user's turn";
    game.buttonClicked(KEY_DOWN, 1);
    // Handing the turn back leaves the occupied cell as the one reason to refuse the move.
    game.state = FormGomoku::STATE_USER;
    game.buttonClicked(KEY_ENTER, 1);
    EXPECT_EQ(game.state, FormGomoku::STATE_USER) << "occupied cell";
}

TEST_F(Gomoku, TheCursorWalksInReadingOrderWithTheKeys)
{
    // KEY_UP steps forward and KEY_DOWN back: from (14, 3) the next cell is (0, 4). Both stop at
    // the first and last cell of the board instead of wrapping round.
    game.cursorX = 14;
    game.cursorY = 3;
    game.buttonClicked(KEY_UP, 1);
    EXPECT_EQ(game.cursorX, 0);
    EXPECT_EQ(game.cursorY, 4);
    EXPECT_EQ(game.blink, 9);
    game.buttonClicked(KEY_DOWN, 1);
    EXPECT_EQ(game.cursorX, 14);
    EXPECT_EQ(game.cursorY, 3);
    game.cursorX = 14;
    game.cursorY = 14;
    game.buttonClicked(KEY_UP, 1);
    EXPECT_EQ(game.cursorX, 14);
    game.cursorX = 0;
    game.cursorY = 0;
    game.buttonClicked(KEY_DOWN, 1);
    EXPECT_EQ(game.cursorX, 0);
    EXPECT_EQ(game.cursorY, 0);
}

TEST_F(Gomoku, AHeldStickMovesTheCursorAtOnceThenEveryFiveTicks)
{
    game.blink = 7;
    stick(4000, 0);
    std::vector<int> columns;
    for (int i = 0; i < 12; ++i) {
        game.timerCallback();
        columns.push_back(game.cursorX);
    }
    const std::vector<int> expected = {8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 10, 10};
    EXPECT_EQ(columns, expected);
    // Let go: the moved flag stays until the tick with the counter at 4.
    stick(0, 0);
    for (int i = 0; i < 5; ++i)
        game.timerCallback();
    EXPECT_FALSE(game.moved);
    // Unlike KEY_DOWN, pushing the stick down changes the row: 7 to 8.
    stick(0, -4000);
    game.timerCallback();
    EXPECT_EQ(game.cursorY, 8) << "a fresh push moves at once";
}

TEST_F(Gomoku, SearchDoesNotAllocate)
{
    put(1, {{7, 7}, {8, 8}, {6, 8}});
    put(2, {{7, 8}, {8, 7}});
    game.depth = 6;
    HeapPeak heap;
    game.aiMove();
    EXPECT_EQ(heap.peak(), 0u);
}
