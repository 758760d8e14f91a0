/*
 * Puts a FormTetris into a chosen position and mostly runs it one paint at a time. A paint is one
 * step of play: it can clear a full row, apply gravity when its counter is due and carry out the
 * pending action. Block positions go in steps of 6 with y growing upwards, so x 42, y 12 is
 * well[7][2]. Landing copies the piece's type into the well and brings in the next piece straight
 * away.
 */
#include "base/Clock.h"
#include "games/FormTetris.h"
#include "tests/games/GameFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/HeapPeak.h"

#include <cstring>

namespace {

class Tetris : public GameFixture
{
protected:
    // Replaces the falling piece by `type` built at block columns b - 6, b, b + 6 and top row y.
    static void place(FormTetris& game, int type, int b, int top)
    {
        // CalcPiece builds the type found in next, so the wanted type is lent to it for the call.
        // The drawn next type is put back, since landing brings it into play.
        const uint8_t keptNext = game.next.type;
        game.next.type = static_cast<uint8_t>(type);
        game.CalcPiece(b - 6, b, b + 6, top, false);
        game.next.type = keptNext;
    }
    void paintWith(FormTetris& game, uint8_t action)
    {
        game.action = action;
        paint(game);
    }
    static int lowestY(const FormTetris& game)
    {
        int y = 255;
        for (const auto& b : game.piece.blocks)
            y = std::min<int>(y, b.y);
        return y;
    }
    static void fillRow(FormTetris& game, int row)
    {
        for (int c = 1; c < FormTetris::cCOLUMNS; ++c)
            game.well[c][row] = 5;
    }
    FakeClock clock;
};

} // namespace

TEST_F(Tetris, GravityPeriodFollowsTheLevel)
{
    for (int level = 1; level <= 4; ++level) {
        FormTetris game;
        game.level = static_cast<uint8_t>(level);
        // From 150 even the twelve falls of level 4 end above the floor, so no landing disturbs
        // the count.
        place(game, 2, 42, 150);
        int falls = 0;
        int lastY = lowestY(game);
        // Twelve paints divide evenly by the four periods of 4, 3, 2 and 1 paints, giving 3, 4, 6
        // and 12 falls.
        for (int p = 1; p <= 12; ++p) {
            paintWith(game, FormTetris::ACTION_NONE);
            if (lowestY(game) != lastY) {
                ++falls;
                EXPECT_EQ(p % (5 - level), 0) << "level " << level << " paint " << p;
                EXPECT_EQ(lastY - lowestY(game), 6);
            }
            lastY = lowestY(game);
        }
        EXPECT_EQ(falls, 12 / (5 - level)) << "level " << level;
    }
}

TEST_F(Tetris, LandingAt1000ScoresTenMoreAndRaisesTheLevel)
{
    FormTetris game;
    game.score = 1000;
    game.bestScore = 1000;
    place(game, 2, 42, 12);  // O on rows 2 and 1: lands where it is
    game.Move(FormTetris::MOVE_DOWN);
    EXPECT_EQ(game.score, 1010u);
    EXPECT_EQ(game.bestScore, 1010u);
    EXPECT_EQ(game.level, 2);
    EXPECT_EQ(game.well[7][1], 2);
    EXPECT_EQ(game.piece.blocks[0].y, 180) << "the next piece spawns at once";
    // Gravity now every third paint.
    place(game, 2, 42, 150);
    // Clearing the counter makes the next three paints one full period: 5 - 2 = 3.
    game.gravity = 0;
    const int y = lowestY(game);
    paintWith(game, FormTetris::ACTION_NONE);
    paintWith(game, FormTetris::ACTION_NONE);
    EXPECT_EQ(lowestY(game), y);
    paintWith(game, FormTetris::ACTION_NONE);
    EXPECT_EQ(lowestY(game), y - 6);
}

TEST_F(Tetris, OneRotationPerPushOfTheStick)
{
    FormTetris game;
    place(game, 5, 42, 150);
    game.gravity = 0;
    paintWith(game, FormTetris::ACTION_ROTATE);
    EXPECT_EQ(game.piece.rotation, 2);
    paintWith(game, FormTetris::ACTION_ROTATE);
    paintWith(game, FormTetris::ACTION_ROTATE);
    EXPECT_EQ(game.piece.rotation, 2) << "a held stick turns once";
    // A paint without the action ends the push, so the next one may turn again.
    paintWith(game, FormTetris::ACTION_NONE);
    paintWith(game, FormTetris::ACTION_ROTATE);
    EXPECT_EQ(game.piece.rotation, 3);
}

TEST_F(Tetris, TheStickChoosesTheAction)
{
    FormTetris game;
    const struct
    {
        short h, v;
        uint8_t action;
    } cases[] = {{4000, 0, FormTetris::ACTION_RIGHT},  {-4000, 0, FormTetris::ACTION_LEFT},
                 {0, 4000, FormTetris::ACTION_ROTATE}, {0, -4000, FormTetris::ACTION_DROP},
                 {0, 0, FormTetris::ACTION_NONE},      {3000, -3000, FormTetris::ACTION_NONE}};
    // The axis with the larger deflection decides, and equal deflections choose nothing. The
    // callback just records the action; a later paint plays it.
    for (const auto& c : cases) {
        stick(c.h, c.v);
        EXPECT_TRUE(game.timerCallback());
        EXPECT_EQ(game.action, c.action);
    }
}

TEST_F(Tetris, AHeldDropFallsThreeRowsPerPaintAndLandsOnFirstContact)
{
    FormTetris game;
    place(game, 2, 42, 150);
    paintWith(game, FormTetris::ACTION_DROP);
    EXPECT_EQ(lowestY(game), 144 - 18);
    EXPECT_EQ(game.action, FormTetris::ACTION_NONE);
    place(game, 2, 42, 24);  // rows 4 and 3
    const uint8_t nextType = game.next.type;
    // The first row of the drop takes the O to rows 3 and 2, the second to 2 and 1, where it
    // lands. The third is already spent on the next piece, from 180 to 174.
    paintWith(game, FormTetris::ACTION_DROP);
    EXPECT_EQ(game.well[7][1], 2);
    EXPECT_EQ(game.well[7][2], 2);
    EXPECT_EQ(game.well[7][3], 0);
    EXPECT_EQ(game.piece.type, nextType);
    EXPECT_EQ(game.piece.blocks[0].y, 174) << "the third row of the drop moves the new piece";
}

TEST_F(Tetris, ASidewaysMoveOntoALedgeLandsAtOnce)
{
    FormTetris game;
    place(game, 2, 42, 60);  // columns 7, 8; rows 10, 9
    // The move right puts the O on columns 8 and 9, and its lower block in column 9 then rests on
    // this one in row 8.
    game.well[9][8] = 3;
    game.gravity = 0;
    paintWith(game, FormTetris::ACTION_RIGHT);
    EXPECT_EQ(game.well[8][9], 2);
    EXPECT_EQ(game.well[9][9], 2);
    EXPECT_EQ(game.well[9][10], 2);
    EXPECT_EQ(game.score, 10u);
}

TEST_F(Tetris, AGravityStepIsFollowedBySidewaysMoveInTheSamePaint)
{
    FormTetris game;
    place(game, 2, 42, 150);
    // At level 1 gravity acts on every fourth paint, so a counter of 3 makes this one due.
    game.gravity = 3;
    paintWith(game, FormTetris::ACTION_LEFT);
    EXPECT_EQ(lowestY(game), 138);
    EXPECT_EQ(game.piece.blocks[0].x, 36);
}

TEST_F(Tetris, AdjacentFullRowsClearInConsecutivePaints)
{
    FormTetris game;
    place(game, 2, 42, 150);
    game.level = 2;
    fillRow(game, 1);
    fillRow(game, 2);
    // A marker above the full rows: it sinks from row 3 to 2 and then to 1. One paint clears one
    // row even though both are full from the start.
    game.well[4][3] = 1;
    paintWith(game, FormTetris::ACTION_NONE);
    EXPECT_EQ(game.lines, 1);
    EXPECT_EQ(game.score, 200u);
    EXPECT_TRUE(game.ValidLin(1));
    EXPECT_EQ(game.well[4][2], 1) << "the rows above moved down";
    paintWith(game, FormTetris::ACTION_NONE);
    EXPECT_EQ(game.lines, 2);
    EXPECT_EQ(game.score, 400u);
    EXPECT_EQ(game.well[4][1], 1);
    EXPECT_EQ(game.well[4][2], 0);
}

TEST_F(Tetris, ABlockInRow27CostsALifeAndTheThirdEndsTheGame)
{
    FormTetris game;
    game.score = 2500;
    game.bestScore = 4200;
    for (int life = 2; life >= 0; --life) {
        place(game, 1, 42, 120);
        game.well[3][27] = 4;
        game.well[9][5] = 4;
        paintWith(game, FormTetris::ACTION_NONE);
        EXPECT_EQ(game.lives, life);
        EXPECT_EQ(game.well[3][27], 0);
        EXPECT_EQ(game.well[9][5], 0) << "the whole well is emptied";
        EXPECT_EQ(game.score, 2500u);
    }
    const auto piece = game.piece;
    paintWith(game, FormTetris::ACTION_DROP);
    EXPECT_EQ(std::memcmp(&piece, &game.piece, sizeof piece), 0) << "nothing moves once over";
    EXPECT_EQ(game.bestScore, 4200u);
}

TEST_F(Tetris, PauseStopsPlayButNotTheScreen)
{
    FormTetris game;
    place(game, 2, 42, 150);
    EXPECT_FALSE(game.buttonClicked(KEY_MENU, 1));
    EXPECT_TRUE(game.paused);
    const int y = lowestY(game);
    for (int i = 0; i < 10; ++i)
        paintWith(game, FormTetris::ACTION_DROP);
    EXPECT_EQ(lowestY(game), y);
    game.buttonClicked(KEY_MENU, 1);
    paintWith(game, FormTetris::ACTION_DROP);
    EXPECT_EQ(lowestY(game), y - 18);
}

TEST_F(Tetris, RotationRules)
{
    FormTetris game;
    place(game, 2, 42, 150);
    const auto o = game.piece;
    game.RoundPiece();
    EXPECT_EQ(std::memcmp(&o, &game.piece, sizeof o), 0) << "O never turns";

    place(game, 1, 102, 150);  // vertical I at the right wall
    const auto wall = game.piece;
    game.RoundPiece();
    EXPECT_EQ(std::memcmp(&wall, &game.piece, sizeof wall), 0) << "no room to turn horizontal";

    place(game, 1, 42, 150);
    game.RoundPiece();
    EXPECT_EQ(game.piece.rotation, 2);
    EXPECT_EQ(game.piece.blocks[0].x, 36);
    EXPECT_EQ(game.piece.blocks[3].x, 54);
    EXPECT_EQ(game.piece.blocks[3].y, 144);
    game.RoundPiece();
    EXPECT_EQ(game.piece.rotation, 1);
    EXPECT_EQ(game.piece.blocks[3].y, 156) << "back upright, one row higher than spawned";

    // A blocked target cell rejects the whole turn.
    place(game, 5, 42, 150);
    // well[8][24] is the block position x 48, y 144, one of those the turned piece needs.
    game.well[8][24] = 1;
    const auto t = game.piece;
    game.RoundPiece();
    EXPECT_EQ(std::memcmp(&t, &game.piece, sizeof t), 0);

    EXPECT_FALSE(game.ValidMov(FormTetris::MOVE_RIGHT, 102, 60)) << "x 108 is outside the well";
    EXPECT_TRUE(game.ValidMov(FormTetris::MOVE_LEFT, 102, 60));
    // One row down from y 6 is 0, which is below row 1, the lowest usable row.
    EXPECT_FALSE(game.ValidMov(FormTetris::MOVE_DOWN, 42, 6));
}

TEST_F(Tetris, TheChooserAddsTheClockToThePreviousType)
{
    FormTetris game;
    for (int second = 0; second < 14; ++second) {
        for (int previous = 0; previous <= 7; ++previous) {
            clock.setEpoch(946684800 + 60 * 1000 + second);
            RTC_t now{};
            rtc_gettime(&now);
            game.previousType = static_cast<uint8_t>(previous);
            game.Sort();
            // Types run from 1 to 7, so a remainder of 0 becomes 7: previous 3 with time parts
            // adding up to 11 gives 14 % 7 = 0, hence 7. The parts are read back from the clock
            // instead of being written out, so the hour it reports does not matter.
            int expected = (previous + now.hour + now.min + now.sec) % 7;
            if (expected == 0)
                expected = 7;
            EXPECT_EQ(game.next.type, expected);
            EXPECT_EQ(game.previousType, expected);
            EXPECT_EQ(game.next.rotation, 1);
        }
    }
}

TEST_F(Tetris, PlayDoesNotAllocate)
{
    FormTetris game;
    HeapPeak heap;
    for (int i = 0; i < 500 && game.lives > 0; ++i) {
        game.action = static_cast<uint8_t>(i % 5);
        // playStep is called without a paint, so drawing stays out of the count.
        game.playStep();
    }
    EXPECT_EQ(heap.peak(), 0u);
}
