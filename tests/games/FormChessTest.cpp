/*
 * Plays the chess screen through the running firmware: keys and stick values go in, and the tests
 * read the board, the screen state, the status text and the painted pixels. The screen is itself a
 * ChessEngine, so setPosition and apply_move work on it directly. Changes to it are made inside
 * runOnFirmware, and harness.step lets the screen react. Board squares are given here as column
 * and rank from 0, so (4, 1) is e2, the engine's square 75. The computer answers in a later step
 * than the one showing "Busy", so tests step on before checking its move.
 */
#include "games/FormChess.h"
#include "graphics/ColorProfiles.h"
#include "settings/Config.h"
#include "tests/games/ChessPosition.h"
#include "tests/games/GameHarness.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Intbox.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <string>

namespace {

class Chess : public GameHarness
{
protected:
    void SetUp() override
    {
        // The base has to come first: it saves the stick mode that is changed next and starts the
        // harness.
        GameHarness::SetUp();
        harness.runOnFirmware([] { config.setMode(SENDER_MODE1); });
        game = new FormChess();
        harness.open(game);
    }
    // Focuses a row of the game menu, showing the menu first, and presses ENTER on it.
    void menuRow(int row)
    {
        // Escape toggles the menu, so it is pressed only when the menu is hidden.
        if (!game->menuShown())
            tap(KEY_ESC);
        harness.runOnFirmware([&] { game->getComponent()->setFocus(true, row); });
        tap(KEY_ENTER);
    }
    // ENTER on the board square at column c, rank r (0 ... 7).
    void enterOn(int c, int r)
    {
        // Writing the cursor directly avoids steering it there with the stick. The menu must be
        // hidden, or ENTER goes to its focused row.
        harness.runOnFirmware([&] {
            game->cursorColumn = c;
            game->cursorRank = r;
        });
        tap(KEY_ENTER);
    }
    // The stick of mode 0: slot 3 horizontal, slot 2 vertical.
    void stick(short horizontal, short vertical)
    {
        harness.inputs().set(3, horizontal);
        harness.inputs().set(2, vertical);
    }
    // The texts are padded with spaces, so comparisons have to include them.
    std::string status() const { return game->status.c_str(); }
    void position(const char* fen)
    {
        // Replaces the engine's position but not screenState, so a game has to be started first
        // for the board to accept moves.
        harness.runOnFirmware([&] { setPosition(*game, fen); });
    }

    FormChess* game = nullptr;
};

TEST_F(Chess, OpensOnTheInitialPositionWithTheMenuAndNoCursor)
{
    ASSERT_EQ(harness.manager()->getActiveForm(), game);
    EXPECT_FALSE(game->buttonsShown());
    EXPECT_TRUE(game->menuShown());
    EXPECT_EQ(game->getComponent()->getFocusIndex(), FormChess::ROW_NEW_WHITE);
    EXPECT_EQ(game->screenState, FormChess::STATE_NO_GAME);
    EXPECT_EQ(status(), "");
    EXPECT_EQ(game->get_piece(4, 0), ChessEngine::KING);
    // Black pieces are reported as negative codes, White ones as positive.
    EXPECT_EQ(game->get_piece(3, 7), -ChessEngine::QUEEN);
    EXPECT_EQ(game->getTimeout(), 20);

    tap(KEY_ESC);
    EXPECT_FALSE(game->menuShown());
    // ENTER on a White pawn selects nothing, because no game has been started.
    enterOn(4, 1);
    EXPECT_EQ(game->screenState, FormChess::STATE_NO_GAME);
    EXPECT_EQ(game->selectedColumn, -1);
}

TEST_F(Chess, NewGamesPlaceTheCursorAndTheComputerOpensAsWhite)
{
    menuRow(FormChess::ROW_NEW_WHITE);
    EXPECT_FALSE(game->menuShown());
    EXPECT_EQ(game->screenState, FormChess::STATE_PIECE);
    EXPECT_EQ(game->cursorColumn, 3);
    EXPECT_EQ(game->cursorRank, 1);
    EXPECT_EQ(status(), "");

    // The keys are pressed step by step instead of through menuRow: a tap runs two steps, and
    // "Busy" has to be seen after the first.
    harness.press(KEY_ESC);
    harness.step();
    harness.release();
    harness.runOnFirmware([&] { game->getComponent()->setFocus(true, FormChess::ROW_NEW_BLACK); });
    harness.press(KEY_ENTER);
    harness.step();
    EXPECT_EQ(status(), "Busy");
    EXPECT_EQ(game->screenState, FormChess::STATE_COMPUTER);
    // The player's side sets the starting rank of the cursor: 6 for Black, 1 for White.
    EXPECT_EQ(game->cursorRank, 6);
    harness.release();
    harness.step(2);
    EXPECT_EQ(game->screenState, FormChess::STATE_PIECE);
    EXPECT_EQ(game->side, ChessEngine::BLACK);
    EXPECT_EQ(status(), "Your turn      ");
}

TEST_F(Chess, SelectingAndCancelling)
{
    menuRow(FormChess::ROW_NEW_WHITE);
    // Each refused ENTER must leave state and selection as they were. Only a second ENTER on the
    // selected square cancels.
    enterOn(3, 6);
    EXPECT_EQ(game->screenState, FormChess::STATE_PIECE) << "a Black piece is not White's to move";
    enterOn(3, 1);
    EXPECT_EQ(game->screenState, FormChess::STATE_TARGET);
    EXPECT_EQ(status(), "Select target");
    EXPECT_EQ(game->selectedColumn, 3);
    enterOn(4, 1);
    EXPECT_EQ(game->screenState, FormChess::STATE_TARGET) << "an own piece is no target";
    EXPECT_EQ(game->selectedColumn, 3);
    enterOn(3, 4);
    EXPECT_EQ(game->screenState, FormChess::STATE_TARGET) << "not a move of the pawn";
    enterOn(3, 1);
    EXPECT_EQ(game->screenState, FormChess::STATE_PIECE);
    EXPECT_EQ(game->selectedColumn, -1);
    EXPECT_EQ(status(), "Your turn      ");

    enterOn(3, 1);
    // After d2-d4 the tap and two more steps give the computer time to answer, so the turn is
    // White's again.
    enterOn(3, 3);
    EXPECT_EQ(game->get_piece(3, 3), ChessEngine::PAWN);
    harness.step(2);
    EXPECT_EQ(game->side, ChessEngine::WHITE) << "the computer has answered";
    EXPECT_EQ(game->screenState, FormChess::STATE_PIECE);
}

TEST_F(Chess, PromotionPieceIsChosenWithTheStick)
{
    menuRow(FormChess::ROW_NEW_WHITE);
    // The pawn on a7 can step to a8, and the black king on h8 is too far away to take the new
    // piece at once.
    position("7k/P7/8/8/8/8/8/K7 w - - 0 1");
    enterOn(0, 6);
    enterOn(0, 7);
    ASSERT_EQ(game->screenState, FormChess::STATE_PROMOTION);
    EXPECT_EQ(status(), "Select target");
    int ticks = 0;
    // The status changes a few ticks after the state does. The limit of 10 ends the loop even if
    // the text never changes, and the check below then fails.
    while (status() == "Select target" && ticks < 10) {
        harness.step();
        ++ticks;
    }
    EXPECT_LE(ticks, 8);
    EXPECT_EQ(status(), "Promote: Queen ");

    const char* names[] = {"Promote: Rook  ", "Promote: Bishop", "Promote: Knight"};
    // The stick stays pushed to the left throughout, so the choice moves on by itself from queen
    // to rook, bishop and knight.
    stick(-4000, 0);
    for (const char* name : names) {
        ticks = 0;
        const std::string before = status();
        while (status() == before && ticks < 10) {
            harness.step();
            ++ticks;
        }
        EXPECT_EQ(status(), name);
    }
    // The stick is centred before ENTER, so the choice can't move on past the knight.
    stick(0, 0);
    harness.step();
    tap(KEY_ENTER);
    EXPECT_EQ(game->get_piece(0, 7), ChessEngine::KNIGHT);
    EXPECT_EQ(game->get_piece(0, 6), 0);
}

TEST_F(Chess, UndoTakesBackTwoMovesOneAfterAMateNoneAtTheStart)
{
    menuRow(FormChess::ROW_NEW_WHITE);
    // With no move played, undo has nothing to take back and the player keeps the turn.
    menuRow(FormChess::ROW_UNDO);
    EXPECT_EQ(game->get_piece(4, 1), ChessEngine::PAWN);
    EXPECT_EQ(game->side, ChessEngine::WHITE);
    EXPECT_EQ(game->screenState, FormChess::STATE_PIECE);

    enterOn(4, 1);
    enterOn(4, 3);
    harness.step(2);
    ASSERT_EQ(game->side, ChessEngine::WHITE);
    menuRow(FormChess::ROW_UNDO);
    EXPECT_FALSE(game->menuShown());
    EXPECT_EQ(game->get_piece(4, 1), ChessEngine::PAWN);
    EXPECT_EQ(game->get_piece(4, 3), 0);
    // Black's first move can only be made by a pawn or a knight, so checking these shows that any
    // answer was taken back.
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(game->get_piece(c, 6), -ChessEngine::PAWN);
    EXPECT_EQ(game->get_piece(1, 7), -ChessEngine::KNIGHT);
    EXPECT_EQ(game->get_piece(6, 7), -ChessEngine::KNIGHT);
    EXPECT_EQ(game->side, ChessEngine::WHITE);
    EXPECT_EQ(status(), "Your turn      ");

    position("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
    enterOn(0, 0);
    // Ra1-a8 is mate, so no computer move follows and undo must take back that single move for
    // White to be on turn again.
    enterOn(0, 7);
    EXPECT_EQ(game->screenState, FormChess::STATE_OVER);
    EXPECT_EQ(status(), "White wins!     ");
    EXPECT_STREQ(Form::getStatusMessage(), "White wins!     ");
    menuRow(FormChess::ROW_UNDO);
    EXPECT_EQ(game->get_piece(0, 0), ChessEngine::ROOK);
    EXPECT_EQ(game->get_piece(0, 7), 0);
    EXPECT_EQ(game->get_piece(6, 7), -ChessEngine::KING);
    EXPECT_EQ(game->side, ChessEngine::WHITE);
    EXPECT_EQ(game->screenState, FormChess::STATE_PIECE);
}

TEST_F(Chess, BlackMatedAnnouncesTheWinnerAndAKnightDanceIsADraw)
{
    menuRow(FormChess::ROW_NEW_WHITE);
    // A pawn move, then three knight cycles with Black starting: White's last return draws.
    harness.runOnFirmware([&] {
        // The position after e2-e4 comes back after plies 5, 9 and 13. These twelve plies stop one
        // short, with White to move, so the last return, f3 to g1, is made through the screen.
        const int plies[][2] = {{75, 55}, {17, 36}, {87, 66}, {36, 17}, {66, 87}, {17, 36}, {87, 66},
                                {36, 17}, {66, 87}, {17, 36}, {87, 66}, {36, 17}};
        for (const auto& ply : plies) {
            ChessEngine::Move move{0, 0, static_cast<unsigned char>(ply[0]), static_cast<unsigned char>(ply[1])};
            // A failed ASSERT leaves just this lambda, not the test.
            ASSERT_TRUE(game->apply_move(&move));
        }
    });
    ASSERT_EQ(game->result, ChessEngine::RESULT_PLAYING);
    enterOn(5, 2);
    enterOn(6, 0);
    EXPECT_EQ(game->result, ChessEngine::RESULT_DRAW);
    EXPECT_EQ(game->screenState, FormChess::STATE_OVER);
    EXPECT_EQ(status(), "Draw!");
    EXPECT_STREQ(Form::getStatusMessage(), "Draw!");
    harness.step(3);
    EXPECT_EQ(game->get_piece(6, 0), ChessEngine::KNIGHT) << "no computer move after the end";
}

TEST_F(Chess, TheLevelBoxSetsTheSearchLevel)
{
    EXPECT_EQ(game->level, 2);
    auto* row = static_cast<Row*>(game->getComponent()->getComponent(FormChess::ROW_LEVEL));
    auto* box = static_cast<Intbox*>(row->getComponent(1));
    // The first ENTER opens the box for editing, so the rotary keys then change the value instead
    // of the focus; the second one closes it.
    harness.runOnFirmware([&] { game->getComponent()->setFocus(true, FormChess::ROW_LEVEL); });
    tap(KEY_ENTER);
    for (int i = 0; i < 3; ++i)
        tap(KEY_UP);
    EXPECT_EQ(box->selectedValue(), 5);
    EXPECT_EQ(game->level, 5);
    tap(KEY_ENTER);
    menuRow(FormChess::ROW_NEW_BLACK);
    harness.step(2);
    EXPECT_EQ(game->side, ChessEngine::BLACK);
    // Level 5 must reach the search itself, which then works with a deepest ply of 7.
    EXPECT_EQ(game->deepestPly, 7);
}

TEST_F(Chess, CursorShowsAfterAMoveAndBlinks)
{
    // Samples one pixel and calls it red when red exceeds both green and blue by more than 60. For
    // d2, column 3 and rank 1, the pixel is x = 9 + 69 + 11 = 89, y = 170 - 23 + 11 = 158.
    auto redAt = [&](int c, int r) {
        const QImage frame = harness.frame();
        // The middle of the square (the harness shows the game's view from the top of the display).
        const QColor pixel = frame.pixelColor(9 + 23 * c + 11, 170 - 23 * r + 11);
        return pixel.red() - pixel.green() > 60 && pixel.red() - pixel.blue() > 60;
    };
    harness.step();
    EXPECT_FALSE(redAt(3, 1));
    menuRow(FormChess::ROW_NEW_WHITE);
    stick(0, 4000);
    harness.step();
    // Centred again after a single step, so the cursor moves by one rank only. The move also sets
    // blink back to 0, which makes the cursor visible.
    stick(0, 0);
    EXPECT_EQ(game->cursorRank, 2);
    EXPECT_EQ(game->blink, 0);
    harness.step();
    EXPECT_TRUE(redAt(3, 2));
    harness.step(10);
    EXPECT_FALSE(redAt(3, 2)) << "hidden from the eighth tick on";
    tap(KEY_UP);
    EXPECT_EQ(game->cursorColumn, 4);
    EXPECT_EQ(game->cursorRank, 2);
    EXPECT_TRUE(redAt(4, 2)) << "a rotary step shows the cursor at once";
}


// The cursor must be seen wherever it stands: on empty light and dark squares and on pieces of
// both colours, in every colour profile. Pixels of the square are compared with and without it.
TEST_F(Chess, TheCursorStandsOutOnEverySquareInEveryColourProfile)
{
    menuRow(FormChess::ROW_NEW_WHITE);
    struct Square {
        const char* what;
        int column;
        int rank;
    };
    const Square squares[] = {{"empty light d3", 3, 2},     {"empty dark e3", 4, 2},
                              {"White pawn, light d2", 3, 1}, {"White pawn, dark e2", 4, 1},
                              {"Black pawn, light d7", 3, 6}, {"Black pawn, dark e7", 4, 6}};
    // Sets blink to 0 for a visible cursor or to 12 for a hidden one, then runs a step so that the
    // frame shows it.
    auto frameWith = [&](int column, int rank, int blink) {
        harness.runOnFirmware([&] {
            game->cursorColumn = static_cast<int8_t>(column);
            game->cursorRank = static_cast<int8_t>(rank);
            game->blink = static_cast<uint8_t>(blink);
        });
        harness.step();
        return harness.frame();
    };
    // The profile is global, so it is put back at the end for the tests that follow. The check in
    // the loop is an EXPECT, which lets the test go on to that line after a failure.
    const unsigned char saved = CurrentColorProfile;
    for (unsigned char profile = 0; profile < 13; ++profile) {
        harness.runOnFirmware([profile] { SetColorProfile(profile); });
        for (const Square& square : squares) {
            const QImage shown = frameWith(square.column, square.rank, 0);
            const QImage hidden = frameWith(square.column, square.rank, 12);
            // With VELA_SCREENSHOT_DIR set, the default profile's frames are kept for a person to look at.
            if (const char* folder = std::getenv("VELA_SCREENSHOT_DIR"); folder && profile == 1)
                shown.save(QString("%1/chess-cursor-%2%3.png").arg(folder).arg(QChar('a' + square.column)).arg(square.rank + 1));
            // The square's top left corner; d3 gives x0 = 78 and y0 = 124.
            const int x0 = 9 + 23 * square.column;
            const int y0 = 170 - 23 * square.rank;
            int standOut = 0;
            for (int y = y0; y < y0 + 22; ++y) {
                for (int x = x0; x < x0 + 22; ++x) {
                    const QColor a = shown.pixelColor(x, y);
                    const QColor b = hidden.pixelColor(x, y);
                    const int distance = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
                        + std::abs(a.blue() - b.blue());
                    // The distance adds up the three channel differences, so it can reach 765.
                    standOut += distance >= 160 ? 1 : 0;
                }
            }
            // A square has 22 * 22 = 484 pixels, so about one in seven must change clearly.
            EXPECT_GE(standOut, 70) << square.what << ", colour profile " << int(profile);
        }
    }
    harness.runOnFirmware([saved] { SetColorProfile(saved); });
}

} // namespace
