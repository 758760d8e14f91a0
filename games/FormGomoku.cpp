/*
 * Plays five in a row between the user and the computer. ENTER places a stone under the cursor,
 * checks for five and hands over the turn through state; a later timer callback runs the
 * alpha-beta search and places the reply. The search and its move list share one rating, which
 * judges a cell as if a player's stone already lay there. Trial stones go into the same board that
 * is drawn and are taken back before the search returns. No stone can be placed until newGame has
 * run.
 */
#include "games/FormGomoku.h"

#include "games/GameMenu.h"
#include "games/GameStick.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "ui/FormComponent.h"
#include "ui/Frame.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Link.h"

#include <algorithm>
#include <cstring>

namespace {

const char* const YOUR_MOVE = "Your turn      ";
const char* const WIN_USER = "You win!     ";
const char* const WIN_PC = "Computer wins!     ";
const char* const BUSY = "Busy";

constexpr int cPITCH = 13;
// The style value that makes the bitmap operation fill its area in the current colour.
constexpr unsigned cSOLID_STYLE = 32;
constexpr int cSTATUS_SECONDS = 2;

// Fills the inside of a cell and spares its grid lines: column 7 starts at 13 * 7 + 5 = 96 and
// ends at 107, between the lines at 95 and 108.
void highlight(DisplayAdapter* view, int column, int row)
{
    view->setColor(255, 0, 0, 128);
    view->bitmap(nullptr, cPITCH * column + 5, cPITCH * row + 5, 12, 12, static_cast<Font_Enum>(cSOLID_STYLE));
}

} // namespace

void drawCross(DisplayAdapter* view, int column, int row, bool highlighted)
{
    Form::setColor(view, CR_HIGHLIGHT);
    view->bitmap(Images::RejectSmall, cPITCH * column + 3, cPITCH * row + 4, FONT_NORMAL);
    if (highlighted)
        highlight(view, column, row);
}

void drawCircle(DisplayAdapter* view, int column, int row, bool highlighted)
{
    Form::setColor(view, CR_EDIT);
    view->circle(cPITCH * column + 11, cPITCH * row + 11, 3);
    view->circle(cPITCH * column + 11, cPITCH * row + 11, 4);
    if (highlighted)
        highlight(view, column, row);
}

FormGomoku::FormGomoku()
    : board{}, cursorX(7), cursorY(7), state(STATE_NO_GAME), depth(5), userStone(1), winner(0), winDirection(0),
      winStart{0, 0}, best{0, 0}, blink(0), moved(false), ticked(false), nodes(0)
{
    setDisableButtons(true);
    Frame* menu = beginGameMenu(120, 140);
    menu->addComponent(new LinkSmall("New Game", -1, FONT_NORMAL));
    endGameMenu(this, menu, 200, 5, 0, valueChangedCallback, this);
}

FormGomoku::~FormGomoku() = default;

Form* FormGomoku::instance(void*)
{
    return new FormGomoku();
}

bool FormGomoku::menuShown() const
{
    return gameMenuShown(rootFrame);
}

void FormGomoku::showMenu(bool shown)
{
    showGameMenu(rootFrame, shown);
}

// The level survives, since depth is not touched. Clearing winner matters because playersMove
// refuses stones while it is set, and the new state drops a computer reply that is still pending.
void FormGomoku::newGame()
{
    std::memset(board, 0, sizeof board);
    winner = 0;
    cursorX = 7;
    cursorY = 7;
    userStone = 1;
    state = STATE_USER;
    status = YOUR_MOVE;
}

bool FormGomoku::playersMove(int column, int row)
{
    if (winner != 0 || GAME_valueAt(column, row) != 0)
        return false;
    board[row][column] = userStone;
    return true;
}

// Off the board the result is -1, which matches neither a player nor an empty cell, so callers can
// walk past the edge and stop there.
int FormGomoku::GAME_valueAt(int column, int row) const
{
    if (column < 0 || column >= cSIZE || row < 0 || row >= cSIZE)
        return -1;
    return board[row][column];
}

// Bit i belongs to step i, and opposite steps are i and 7 - i. A line through the cell therefore
// takes two bits: left and right are steps 3 and 4, 0x08 | 0x10 = 0x18.
void FormGomoku::GAME_AnalyseNeighboors(int column, int row, unsigned char* mask, int player) const
{
    static constexpr int8_t cSTEPS[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    unsigned char bits = 0;
    for (int i = 0; i < 8; ++i) {
        if (GAME_valueAt(column + cSTEPS[i][0], row + cSTEPS[i][1]) == player)
            bits = static_cast<unsigned char>(bits | (1u << i));
    }
    *mask = bits;
}

// Rates the cell as if player had a stone there, without looking at what it holds. Only lines with
// an adjacent stone of that player are walked, so a cell without one rates 0. Example: one stone
// to the right, in the middle of an otherwise empty row, gives 2 stones and room 3 + 4 = 7, which
// adds 2.
int FormGomoku::GAME_linesExtension(int column, int row, int player) const
{
    struct Line
    {
        int8_t dx;
        int8_t dy;
        uint8_t bits;
    };
    static constexpr Line cLINES[4] = {{1, 1, 0x81}, {0, 1, 0x42}, {1, 0, 0x18}, {1, -1, 0x24}};
    unsigned char mask = 0;
    GAME_AnalyseNeighboors(column, row, &mask, player);
    int listed[4];
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        if (mask & cLINES[i].bits)
            listed[count++] = i;
    }
    int score = 0;
    // A walk along one direction: stones until the first gap, room from the gap on.
    auto walk = [&](int dx, int dy, int* stones) {
        int room = 0;
        bool gap = false;
        for (int k = 1; k <= 4; ++k) {
            const int v = GAME_valueAt(column + k * dx, row + k * dy);
            if (!gap && v == player) {
                ++*stones;
            } else if (v == 0) {
                gap = true;
                ++room;
            } else if (gap && v == player) {
                // Own stones beyond a gap count as usable room, not as part of the connected run.
                ++room;
            } else {
                break;
            }
        }
        return room;
    };
    for (int i = count - 1; i >= 0; --i) {
        const Line& line = cLINES[listed[i]];
        int stones = 1;
        const int forward = walk(line.dx, line.dy, &stones);
        if (stones == 5)
            return cFIVE;
        const int backward = walk(-line.dx, -line.dy, &stones);
        if (stones == 5)
            return cFIVE;
        // The run needs at least four usable cells around it to score: three stones with room 1 +
        // 2 add nothing.
        if (forward + backward > 3) {
            if (stones == 2)
                score += 2;
            else if (stones == 3)
                score += 5;
            else if (stones == 4)
                score += 20;
        }
    }
    return score;
}

// Takes the computer's prospects minus the user's over the empty cells, so a positive sum favours
// the computer, the side that raises alpha in alphabeta2.
int FormGomoku::computeScore() const
{
    int sum = 0;
    for (int r = 0; r < cSIZE; ++r) {
        for (int c = 0; c < cSIZE; ++c) {
            if (board[r][c] == 0)
                sum += GAME_linesExtension(c, r, 2) - GAME_linesExtension(c, r, 1);
        }
    }
    return sum;
}

// Fills list, which needs room for cCANDIDATES cells, in falling order of value and returns how
// many are valid. Both players' ratings are added, so blocking cells compete with attacking ones.
// Cells rated 0 are left out, hence an empty board yields 0.
int FormGomoku::getBestMoves(_coord* list) const
{
    int values[cCANDIDATES] = {0, 0, 0, 0, 0};
    int kept = 0;
    for (int r = 0; r < cSIZE; ++r) {
        for (int c = 0; c < cSIZE; ++c) {
            if (board[r][c] != 0)
                continue;
            const int value = GAME_linesExtension(c, r, 1) + GAME_linesExtension(c, r, 2);
            const int slot = kept < cCANDIDATES ? kept : cCANDIDATES - 1;
            if (value <= values[slot])
                continue;
            // Insertion from the end: with 7, 5, 2 kept, a new 5 shifts the 2 and lands third.
            // Once five are kept, the last one drops out.
            int i = slot;
            // Past strictly smaller values only: the earlier cell stays ahead of an equal one.
            for (; i > 0 && values[i - 1] < value; --i) {
                values[i] = values[i - 1];
                list[i] = list[i - 1];
            }
            values[i] = value;
            list[i] = _coord{static_cast<int8_t>(c), static_cast<int8_t>(r)};
            if (kept < cCANDIDATES)
                ++kept;
        }
    }
    return kept;
}

// Searches d moves ahead and returns a value that is larger the better it is for the computer. The
// side to move follows from the distance to the root: with depth 5, the computer moves at d = 5, 3
// and 1, the user at 4 and 2. Each trial stone is removed right after its recursive call, so the
// board is unchanged on return.
int16_t FormGomoku::alphabeta2(int d, int16_t alpha, int16_t beta)
{
    ++nodes;
    if (d == 0) {
        // The window is 16 bits wide: leaf sums are kept inside it.
        return static_cast<int16_t>(std::clamp(computeScore(), -32767, 32767));
    }
    _coord list[cCANDIDATES];
    const int n = getBestMoves(list);
    const bool computer = (depth - d) % 2 == 0;
    if (computer) {
        if (n == 0 || beta <= alpha)
            return alpha;
        for (int i = 0; i < n; ++i) {
            const _coord cell = list[i];
            // A completed five gives the top value without a deeper search. At the root the cell
            // must be recorded before returning, since aiMove takes its move from best.
            if (GAME_linesExtension(cell.x, cell.y, 2) >= cFIVE) {
                if (d == depth)
                    best = cell;
                return 32767;
            }
            board[cell.y][cell.x] = 2;
            const int16_t v = alphabeta2(d - 1, alpha, beta);
            board[cell.y][cell.x] = 0;
            if (v > alpha) {
                alpha = v;
                if (d == depth)
                    best = cell;
            }
            if (alpha >= beta)
                break;
        }
        return alpha;
    }
    if (beta <= alpha || n == 0)
        return beta;
    for (int i = 0; i < n; ++i) {
        const _coord cell = list[i];
        if (GAME_linesExtension(cell.x, cell.y, 1) >= cFIVE)
            return -32767;
        board[cell.y][cell.x] = 1;
        const int16_t v = alphabeta2(d - 1, alpha, beta);
        board[cell.y][cell.x] = 0;
        if (v < beta)
            beta = v;
        if (alpha >= beta)
            break;
    }
    return beta;
}

void FormGomoku::aiMove()
{
    nodes = 0;
    // The starting alpha lies one below -32767, the value of a line the user wins, so even a
    // losing move raises alpha and gets stored in best.
    alphabeta2(depth, -32768, 32767);
    // Without a candidate the best move is the previous one: the computer passes.
    if (GAME_valueAt(best.x, best.y) == 0)
        board[best.y][best.x] = 2;
}

// Walks until it leaves the board and restarts the count at a cell that is not the player's. The
// fifth stone in a row ends the walk, and four steps back lead to the first: a run reaching column
// 9 started at 5.
bool FormGomoku::scanLine(int column, int row, int dx, int dy, int player, uint8_t direction)
{
    int run = 0;
    for (; GAME_valueAt(column, row) >= 0; column += dx, row += dy) {
        run = GAME_valueAt(column, row) == player ? run + 1 : 0;
        if (run == 5) {
            winner = static_cast<uint8_t>(player);
            winDirection = direction;
            winStart = _coord{static_cast<int8_t>(column - 4 * dx), static_cast<int8_t>(row - 4 * dy)};
            return true;
        }
    }
    return false;
}

// Scans rows, columns and both diagonals under the numbers 0 to 3, which endGame uses as an index.
// Diagonals with fewer than five cells are skipped: the one starting at row 10 of column 0 ends at
// row 14 and has exactly five.
bool FormGomoku::checkForWinner(int player)
{
    for (int r = 0; r < cSIZE; ++r) {
        if (scanLine(0, r, 1, 0, player, 0))
            return true;
    }
    for (int c = 0; c < cSIZE; ++c) {
        if (scanLine(c, 0, 0, 1, player, 1))
            return true;
    }
    for (int r = 10; r >= 0; --r) {
        if (scanLine(0, r, 1, 1, player, 2))
            return true;
    }
    for (int c = 1; c <= 10; ++c) {
        if (scanLine(c, 0, 1, 1, player, 2))
            return true;
    }
    for (int c = 4; c < cSIZE; ++c) {
        if (scanLine(c, 0, -1, 1, player, 3))
            return true;
    }
    for (int r = 1; r <= 10; ++r) {
        if (scanLine(cSIZE - 1, r, -1, 1, player, 3))
            return true;
    }
    return false;
}

void FormGomoku::endGame()
{
    static constexpr int8_t cSTEPS[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
    const int dx = cSTEPS[winDirection & 3][0];
    const int dy = cSTEPS[winDirection & 3][1];
    // Follows the line beyond its fifth stone if it goes on. Negated in eight bits, 1 becomes 255
    // and 2 becomes 254, which draw_board paints as highlighted stones.
    for (int c = winStart.x, r = winStart.y; GAME_valueAt(c, r) == winner && winner != 0; c += dx, r += dy)
        board[r][c] = static_cast<uint8_t>(-winner);
    status = winner == 1 ? WIN_USER : WIN_PC;
    setStatusMessage(&status, cSTATUS_SECONDS);
    state = STATE_OVER;
}

void FormGomoku::valueChangedCallback(void* context, FormComponent* sender)
{
    auto* game = static_cast<FormGomoku*>(context);
    game->depth = static_cast<Intbox*>(sender)->selectedValue() + 3;
}

bool FormGomoku::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_MENU:
    case KEY_ESC:
        showMenu(!menuShown());
        FormComponent::preventDefault();
        return true;
    case KEY_UP:
    case KEY_DOWN: {
        // The rotary keys walk the cells row after row: from index 14, the end of row 0, KEY_UP
        // leads to 15, column 0 of row 1. The walk stops at both ends.
        const int i = cSIZE * cursorY + cursorX;
        const int to = key == KEY_UP ? (i <= cSIZE * cSIZE - 2 ? i + 1 : i) : (i > 0 ? i - 1 : i);
        if (to != i) {
            cursorX = to % cSIZE;
            cursorY = to / cSIZE;
            blink = 9;
        }
        return true;
    }
    case KEY_ENTER:
        if (menuShown()) {
            switch (rootFrame->getFocusIndex()) {
            case ROW_NEW_GAME:
                newGame();
                showMenu(false);
                break;
            case ROW_LEVEL:
                showMenu(false);
                break;
            case ROW_QUIT:
                removeForm();
                break;
            default:
                break;
            }
            return true;
        }
        if (state == STATE_USER && playersMove(cursorX, cursorY)) {
            if (checkForWinner(1)) {
                endGame();
            } else {
                status = BUSY;
                state = STATE_COMPUTER;
                // The next timer callback only sets this flag and the one after it searches, which
                // leaves a chance to paint the busy text before the long call.
                ticked = false;
            }
        }
        return true;
    default:
        return false;
    }
}

bool FormGomoku::timerCallback()
{
    if (state == STATE_COMPUTER && ticked) {
        status.clear();
        aiMove();
        if (checkForWinner(2)) {
            endGame();
        } else {
            state = STATE_USER;
            status = YOUR_MOVE;
        }
    }
    const GameStick::Direction pushed = GameStick::current();
    ticked = true;
    const int c = blink;
    // A push from rest acts at once, a held stick only when blink is 4. A step sets blink to 0, so
    // a held stick moves on every fifth callback: four count up to 4 and the fifth steps.
    if (c != 4 && (moved || pushed == GameStick::STICK_CENTRED)) {
        blink = static_cast<uint8_t>((c + 1) % 10);
        return true;
    }
    bool step = false;
    switch (pushed) {
    case GameStick::STICK_UP:
        step = cursorY > 0;
        cursorY -= step ? 1 : 0;
        break;
    case GameStick::STICK_DOWN:
        step = cursorY < cSIZE - 1;
        cursorY += step ? 1 : 0;
        break;
    case GameStick::STICK_LEFT:
        step = cursorX > 0;
        cursorX -= step ? 1 : 0;
        break;
    case GameStick::STICK_RIGHT:
        step = cursorX < cSIZE - 1;
        cursorX += step ? 1 : 0;
        break;
    default:
        break;
    }
    if (step) {
        blink = 0;
        moved = true;
    } else {
        blink = static_cast<uint8_t>((c + 1) % 10);
        moved = false;
    }
    return true;
}

void FormGomoku::draw_board(DisplayAdapter* view)
{
    view->setColor(0xFF000000u);
    // Fourteen inner lines separate the 15 cells, the last at 17 + 13 * 13 = 186.
    for (int y = 17; y <= 186; y += cPITCH) {
        view->line(4, y, 198, y);
        view->line(y, 4, y, 198);
    }
    view->rectangle(4, 4, 196, 196);
    if (state != STATE_NO_GAME && blink <= 5) {
        view->setColor(255, 0, 0, 128);
        view->filledRectangle(5 + cPITCH * cursorX, 5 + cPITCH * cursorY, 12, 12);
    }
    for (int i = 0; i < cSIZE; ++i) {
        for (int j = 0; j < cSIZE; ++j) {
            switch (board[i][j]) {
            case 1:
                drawCross(view, j, i, false);
                break;
            case 2:
                drawCircle(view, j, i, false);
                break;
            case 255:
                drawCross(view, j, i, true);
                break;
            case 254:
                drawCircle(view, j, i, true);
                break;
            default:
                break;
            }
        }
    }
}

void FormGomoku::printForm(DisplayAdapter* view)
{
    draw_board(view);
    setColor(view, CR_TEXT);
    view->string(205, 10, status, FONT_NORMAL);
}
