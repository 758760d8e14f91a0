/*
 * Builds a FormSnake, usually replaces its snake, heading and fruits with a known layout, and
 * plays it through timer callbacks and paints. The callback reads the stick and counts time; the
 * paint moves the snake once the count is high enough, so a step needs five callbacks and then a
 * paint. Keys turn the snake at once but are limited to one per callback. Entry 0 of the snake is
 * its head, and headings 0 to 3 are up, right, down and left.
 */
#include "base/Random.h"
#include "games/FormSnake.h"
#include "tests/games/GameFixture.h"
#include "tests/support/HeapPeak.h"

#include <set>
#include <utility>
#include <vector>

namespace {

class Snake : public GameFixture
{
protected:
    // A snake laid out cell by cell (head first), heading `dir`, with one fruit far away.
    static void layout(FormSnake& game, std::vector<SnakeCell> cells, int dir, SnakeCell fruit = {15, 15})
    {
        game.snake.clear();
        for (const SnakeCell& c : cells)
            game.snake.append(c);
        game.direction = dir;
        game.fruits.clear();
        game.fruits.append(fruit);
    }
    // Five timer periods and the paint that moves the snake.
    void period(FormSnake& game)
    {
        for (int i = 0; i < 5; ++i)
            game.timerCallback();
        paint(game);
    }
    static std::set<std::pair<int, int>> cells(const FormSnake& game)
    {
        // A set folds entries on the same cell into one, so its size counts distinct cells, not
        // entries.
        std::set<std::pair<int, int>> out;
        for (const SnakeCell& c : game.snake)
            out.insert({c.x, c.y});
        return out;
    }
};

} // namespace

TEST_F(Snake, StartsWithFourEntriesOnThreeCellsHeadingAwayFromItsBody)
{
    for (unsigned seed = 1; seed < 40; ++seed) {
        // The constructor draws the start at random, so the seed has to be set first.
        seedrnd(seed);
        FormSnake game;
        ASSERT_EQ(game.snake.count(), 4u);
        EXPECT_EQ(cells(game).size(), 3u);
        EXPECT_TRUE(game.snake[2] == game.snake[3]);
        EXPECT_EQ(game.fruits.count(), 10u);
        EXPECT_EQ(game.batchSize, 10);
        // The next head is the drawn cell, not the body.
        SnakeCell next = game.snake[0];
        game.moveCell(next);
        EXPECT_FALSE(next == game.snake[1]);
        EXPECT_LT(game.snake[0].x, 31);
    }
}

TEST_F(Snake, FirstStepCoversFourCellsAndWrapsAtTheEdges)
{
    FormSnake game;
    // The doubled tail entry lets the snake unfold: the step drops one of the two (7, 5) entries,
    // and the cells go from three to four while the count stays 4.
    layout(game, {{5, 5}, {6, 5}, {7, 5}, {7, 5}}, 3);
    period(game);
    EXPECT_EQ(cells(game).size(), 4u);
    EXPECT_TRUE((game.snake[0] == SnakeCell{4, 5}));

    struct Case
    {
        SnakeCell head;
        int dir;
        SnakeCell expected;
    };
    // The field has columns 0 to 30 and rows 0 to 19, so heading 1 from column 30 comes out at
    // column 0.
    const Case cases[] = {
        {{30, 7}, 1, {0, 7}}, {{0, 7}, 3, {30, 7}}, {{4, 0}, 0, {4, 19}}, {{4, 19}, 2, {4, 0}},
    };
    for (const Case& c : cases) {
        FormSnake wrap;
        layout(wrap, {c.head, c.head, c.head, c.head}, c.dir);
        wrap.snake[1] = SnakeCell{20, 10};
        wrap.snake[2] = SnakeCell{20, 11};
        wrap.snake[3] = SnakeCell{20, 12};
        period(wrap);
        EXPECT_FALSE(wrap.gameOver);
        EXPECT_EQ(wrap.snake[0].x, c.expected.x);
        EXPECT_EQ(wrap.snake[0].y, c.expected.y);
    }
}

TEST_F(Snake, MovesOnlyOnceMoreThan99MillisecondsAreCounted)
{
    FormSnake game;
    layout(game, {{5, 5}, {6, 5}, {7, 5}, {8, 5}}, 3);
    for (int i = 0; i < 4; ++i) {
        game.timerCallback();
        paint(game);
    }
    EXPECT_EQ(game.snake[0].x, 5);
    game.timerCallback();
    paint(game);
    EXPECT_EQ(game.snake[0].x, 4);
    EXPECT_EQ(game.elapsed, 0);
}

TEST_F(Snake, RunningIntoTheLeavingTailEndsTheGameWithBestScoreFour)
{
    FormSnake game;
    // Heading down from (5, 5) into (5, 6), the cell the tail is leaving.
    layout(game, {{5, 5}, {6, 5}, {6, 6}, {5, 6}}, 2);
    period(game);
    EXPECT_TRUE(game.gameOver);
    EXPECT_EQ(game.snake.count(), 4u);
    const SnakeCell head = game.snake[0];
    period(game);
    EXPECT_TRUE(game.snake[0] == head) << "a finished game no longer moves";
}

TEST_F(Snake, TheStickTurnsButNeverStraightBack)
{
    FormSnake game;
    layout(game, {{10, 5}, {9, 5}, {8, 5}, {7, 5}}, 1);
    stick(-4000, 0);
    game.timerCallback();
    EXPECT_EQ(game.direction, 1) << "left against right is refused";
    stick(2000, 2000);
    game.timerCallback();
    EXPECT_EQ(game.direction, 1) << "an equal diagonal gives no direction";
    // Up, then within the same 100 ms left: the snake turns back into itself.
    stick(0, 4000);
    // A turn is compared with the current heading, not with the last step taken, so 1 to 0 and
    // then 0 to 3 both pass.
    game.timerCallback();
    EXPECT_EQ(game.direction, 0);
    stick(-4000, 0);
    game.timerCallback();
    EXPECT_EQ(game.direction, 3);
    stick(0, 0);
    // Seven callbacks will have run by the first paint, yet the snake takes one step: from (10, 5)
    // left to (9, 5), its own second cell.
    for (int i = 0; i < 3; ++i)
        game.timerCallback();
    paint(game);
    EXPECT_TRUE(game.gameOver);
}

TEST_F(Snake, TakesOneKeyPerTimerPeriodEscapeIncluded)
{
    FormSnake game;
    layout(game, {{10, 5}, {9, 5}, {8, 5}, {7, 5}}, 1);
    EXPECT_FALSE(game.buttonClicked(KEY_UP, 1));
    // KEY_UP turns clockwise, from 1 to 2, and KEY_DOWN turns the other way.
    EXPECT_EQ(game.direction, 2);
    EXPECT_FALSE(game.buttonClicked(KEY_UP, 2));
    EXPECT_FALSE(game.buttonClicked(KEY_ESC, 1)) << "escape waits for the next period";
    EXPECT_EQ(game.direction, 2);
    game.timerCallback();
    EXPECT_FALSE(game.buttonClicked(KEY_DOWN, 1));
    EXPECT_EQ(game.direction, 1);
    game.timerCallback();
    EXPECT_FALSE(game.buttonClicked(KEY_ENTER, 1));
    EXPECT_FALSE(game.buttonClicked(KEY_DOWN, 1)) << "any key uses the period";
    EXPECT_EQ(game.direction, 1);
    // Two key turns in two periods reverse the snake into itself.
    game.timerCallback();
    game.buttonClicked(KEY_UP, 1);
    game.timerCallback();
    game.buttonClicked(KEY_UP, 1);
    EXPECT_EQ(game.direction, 3);
    for (int i = 0; i < 3; ++i)
        game.timerCallback();
    paint(game);
    EXPECT_TRUE(game.gameOver);
}

TEST_F(Snake, EatingGrowsAndBatchesShrinkToOne)
{
    seedrnd(7);
    FormSnake game;
    layout(game, {{10, 5}, {9, 5}, {8, 5}, {7, 5}}, 1, {11, 5});
    game.batchSize = 10;
    period(game);
    EXPECT_EQ(game.snake.count(), 5u);
    EXPECT_TRUE((game.snake[0] == SnakeCell{11, 5}));
    EXPECT_TRUE((game.snake[4] == SnakeCell{7, 5})) << "the tail stays";
    EXPECT_EQ(game.batchSize, 9);
    EXPECT_EQ(game.fruits.count(), 9u);

    // Each pair is the batch size before and after the last fruit is eaten. It drops by one but
    // stops at 1, so the field is not left without fruit.
    const int expected[][2] = {{2, 1}, {1, 1}};
    for (const auto& e : expected) {
        game.fruits.clear();
        // The cell straight ahead is worked out from the current head, so the next step eats
        // wherever the snake happens to be.
        SnakeCell next = game.snake[0];
        game.moveCell(next);
        game.fruits.append(next);
        game.batchSize = e[0];
        period(game);
        EXPECT_EQ(game.batchSize, e[1]);
        EXPECT_EQ(game.fruits.count(), static_cast<unsigned>(e[1]));
    }
}

TEST_F(Snake, FruitsNeverGoIntoTheLastColumnOrRow)
{
    for (unsigned seed = 0; seed < 60; ++seed) {
        seedrnd(seed * 7919u);
        FormSnake game;
        game.fruits.clear();
        game.generateFruit(200);
        ASSERT_EQ(game.fruits.count(), 200u);
        std::set<std::pair<int, int>> seen;
        for (const SnakeCell& f : game.fruits) {
            // Fruits are drawn from columns 0 to 29 and rows 0 to 18, 570 cells, although the
            // snake can also enter column 30 and row 19.
            EXPECT_LT(f.x, 30);
            EXPECT_LT(f.y, 19);
            EXPECT_TRUE(seen.insert({f.x, f.y}).second) << "two fruits on one cell";
            for (const SnakeCell& s : game.snake)
                EXPECT_FALSE(s == f);
        }
    }
}

TEST_F(Snake, AFullFieldPlacesWhatFitsAndReturns)
{
    for (int freeCells : {1, 0}) {
        FormSnake game;
        game.snake.clear();
        game.fruits.clear();
        for (int y = 0; y < 19; ++y) {
            for (int x = 0; x < 30; ++x) {
                if (freeCells == 1 && x == 17 && y == 11)
                    continue;
                // The snake covers all 570 cells where a fruit may lie, except (17, 11) in the
                // first round. generateFruit must then return with fewer than ten instead of
                // looking for a free cell forever.
                game.snake.append(SnakeCell{static_cast<int8_t>(x), static_cast<int8_t>(y)});
            }
        }
        game.generateFruit(10);
        ASSERT_EQ(game.fruits.count(), static_cast<unsigned>(freeCells));
        if (freeCells == 1) {
            EXPECT_TRUE((game.fruits[0] == SnakeCell{17, 11}));
        }
    }
}

TEST_F(Snake, PlayDoesNotAllocate)
{
    seedrnd(3);
    FormSnake game;
    HeapPeak heap;
    for (int i = 0; i < 400 && !game.gameOver; ++i) {
        game.timerCallback();
        game.buttonClicked(i % 37 == 0 ? KEY_UP : KEY_NONE, 1);
        if (game.elapsed > 99) {
            // The test calls step itself in place of a paint, which keeps drawing out of the
            // measurement, so it has to reset the count as well.
            game.elapsed = 0;
            game.step();
        }
    }
    EXPECT_EQ(heap.peak(), 0u);
}
