/*
 * Runs a snake over a field whose edges wrap around. The timer callback only adds up time and
 * reads the stick; the painter makes the move once enough time has been counted, then draws the
 * field or the final screen. Stick, keys and moveCell share one numbering of direction: 0 up, 1
 * right, 2 down, 3 left. Element 0 of the snake is the head, and a move shifts the other cells one
 * place towards the tail.
 */
#include "games/FormSnake.h"

#include "base/Random.h"
#include "games/GameOver.h"
#include "games/GameStick.h"
#include "graphics/DisplayAdapter.h"
#include "ui/Frame.h"

#include <cstring>

namespace {

constexpr int cFIELD_CELLS = FormSnake::cCOLUMNS * FormSnake::cROWS;
constexpr int cFRUIT_CELLS = FormSnake::cFRUIT_COLUMNS * FormSnake::cFRUIT_ROWS;
// Rejected draws in a row after which a fruit takes the first free cell instead, so a nearly
// full field cannot keep the draw going for long.
constexpr int cMAX_DRAWS = 20000;

} // namespace

FormSnake::FormSnake()
    : snake(cFIELD_CELLS), direction(0), fruits(cFRUIT_CELLS), batchSize(10), keyUsed(false), elapsed(0),
      gameOver(false)
{
    setDisableButtons(true);
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    init();
}

FormSnake::~FormSnake() = default;

Form* FormSnake::instance(void*)
{
    return new FormSnake();
}

// Lays the body out from a random cell, then turns round so that the head moves away from it.
// moveCell changes the last element before its copy is appended: from (10, 10) with direction 0
// the list becomes (10, 9), (10, 8), (10, 7), (10, 7), and the first step spreads it over four
// cells.
void FormSnake::init()
{
    snake.clear();
    fruits.clear();
    const int r1 = rnd();
    const int r2 = rnd();
    snake.append(SnakeCell{static_cast<int8_t>(r2 % cFRUIT_COLUMNS), static_cast<int8_t>(r1 % cFRUIT_ROWS)});
    direction = rnd() & 3;
    for (int i = 0; i < 3; ++i) {
        SnakeCell& last = snake[snake.count() - 1];
        const SnakeCell moved = moveCell(last);
        snake.append(moved);
    }
    direction = (direction + 2) % 4;
    batchSize = 10;
    generateFruit(batchSize);
    keyUsed = false;
}

// Changes the cell in place and returns the same reference, so a caller that needs the old
// position must copy it first, as step does with the head.
SnakeCell& FormSnake::moveCell(SnakeCell& cell)
{
    switch (direction) {
    case 0:
        cell.y = static_cast<int8_t>(cell.y == 0 ? cROWS - 1 : cell.y - 1);
        break;
    case 1:
        cell.x = static_cast<int8_t>(cell.x == cCOLUMNS - 1 ? 0 : cell.x + 1);
        break;
    case 2:
        cell.y = static_cast<int8_t>(cell.y == cROWS - 1 ? 0 : cell.y + 1);
        break;
    default:
        cell.x = static_cast<int8_t>(cell.x == 0 ? cCOLUMNS - 1 : cell.x - 1);
        break;
    }
    return cell;
}

// Here n is the total wanted, not the number to add. Snake cells outside the fruit area are
// ignored, and a cell listed twice lowers the free count only once.
void FormSnake::generateFruit(const int& n)
{
    bool taken[cFRUIT_ROWS][cFRUIT_COLUMNS];
    std::memset(taken, 0, sizeof taken);
    int free = cFRUIT_CELLS;
    auto mark = [&](const SnakeCell& c) {
        if (c.x >= 0 && c.x < cFRUIT_COLUMNS && c.y >= 0 && c.y < cFRUIT_ROWS && !taken[c.y][c.x]) {
            taken[c.y][c.x] = true;
            --free;
        }
    };
    for (const SnakeCell& c : snake)
        mark(c);
    for (const SnakeCell& c : fruits)
        mark(c);
    // With no free cell or no room left, fewer fruits are placed.
    while (static_cast<int>(fruits.count()) < n && free > 0) {
        SnakeCell cell{0, 0};
        bool found = false;
        for (int draw = 0; draw < cMAX_DRAWS && !found; ++draw) {
            const int row = rnd() % cFRUIT_ROWS;
            const int column = rnd() % cFRUIT_COLUMNS;
            if (!taken[row][column]) {
                cell = SnakeCell{static_cast<int8_t>(column), static_cast<int8_t>(row)};
                found = true;
            }
        }
        for (int i = 0; i < cFRUIT_CELLS && !found; ++i) {
            if (!taken[i / cFRUIT_COLUMNS][i % cFRUIT_COLUMNS]) {
                cell = SnakeCell{static_cast<int8_t>(i % cFRUIT_COLUMNS), static_cast<int8_t>(i / cFRUIT_COLUMNS)};
                found = true;
            }
        }
        if (fruits.append(cell) != 0)
            return;
        mark(cell);
    }
}

// The result 0 means either a match at index 0 or no match, so the caller has to compare the fruit
// again and check for an empty table.
int FormSnake::fruitIndex(const SnakeCell& cell)
{
    for (unsigned int i = 0; i < fruits.count(); ++i) {
        if (fruits[i] == cell)
            return static_cast<int>(i);
    }
    return 0;
}

void FormSnake::changeSnakeDirection()
{
    const GameStick::Direction pushed = GameStick::current();
    if (pushed == GameStick::STICK_CENTRED)
        return;
    // Straight back into the body is refused.
    if ((static_cast<int>(pushed) + 2) % 4 == direction)
        return;
    direction = pushed;
}

bool FormSnake::timerCallback()
{
    elapsed = static_cast<uint16_t>(elapsed + 20);
    keyUsed = false;
    changeSnakeDirection();
    return true;
}

bool FormSnake::buttonClicked(ButtonCode key, int)
{
    // One key is accepted per timer tick, Escape included; timerCallback clears the flag.
    if (keyUsed)
        return false;
    switch (key) {
    case KEY_UP:
        direction = (direction + 1) % 4;
        keyUsed = true;
        return false;
    case KEY_DOWN:
        direction = (direction + 3) % 4;
        keyUsed = true;
        return false;
    case KEY_ESC:
        removeForm();
        return true;
    default:
        keyUsed = true;
        return false;
    }
}

void FormSnake::step()
{
    if (gameOver || snake.count() == 0)
        return;
    SnakeCell head = snake[0];
    moveCell(head);
    // The tail is tested before it moves on, so entering its present cell also ends the game.
    for (const SnakeCell& c : snake) {
        if (c == head) {
            gameOver = true;
            return;
        }
    }
    const unsigned int count = snake.count();
    int fruit = fruitIndex(head);
    if (fruits.count() > 0 && fruits[static_cast<unsigned>(fruit)] == head) {
        // Grows by one: the tail stays. A full table keeps its length.
        if (snake.append(snake[count - 1]) == 0) {
            for (unsigned int k = count; k > 0; --k)
                snake[k] = snake[k - 1];
        } else {
            for (unsigned int k = count - 1; k > 0; --k)
                snake[k] = snake[k - 1];
        }
        snake[0] = head;
        fruits.remove(fruit);
        // Batches shrink from 10 down to 1 and then stay at 1. The new head is already stored, so
        // no fruit lands on it.
        if (fruits.count() == 0) {
            if (batchSize >= 2)
                --batchSize;
            generateFruit(batchSize);
        }
        return;
    }
    // Copying from the tail forwards reads each cell before it is overwritten.
    for (unsigned int k = count - 1; k > 0; --k)
        snake[k] = snake[k - 1];
    snake[0] = head;
}

void FormSnake::printForm(DisplayAdapter* view)
{
    // Five ticks of 20 reach 100. The count restarts at 0, so a late paint still makes just one
    // move.
    if (elapsed > 99) {
        elapsed = 0;
        step();
    }
    if (gameOver)
        drawGameOver(view, snake.count());
    else
        draw(view);
}

void FormSnake::draw(DisplayAdapter* view)
{
    for (const SnakeCell& c : snake)
        view->filledRectangle(cCELL * c.x, cCELL * c.y, 9, 9);
    for (const SnakeCell& c : fruits)
        view->circle(cCELL * c.x + 4, cCELL * c.y + 4, 4);
}

