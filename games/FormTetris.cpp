/*
 * Runs a falling-blocks game in which each unpaused paint is one game step, so the pace follows
 * the paint rate. The timer turns the stick position into `action`; printForm then lets playStep
 * move the piece, clear full rows and check for a lost life before anything is drawn. Positions
 * are pixels with y counting up, six to a cell, and become well indices by dividing by `pitch`.
 * The falling piece stays out of `well` until fixPiece writes it there and brings in `next`.
 */
#include "games/FormTetris.h"

#include "base/Clock.h"
#include "games/GameOver.h"
#include "games/GameStick.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "ui/FormComponent.h"
#include "ui/Frame.h"

#include <cstdio>
#include <cstring>

namespace {

// Spawn columns and top row of the falling piece, and of the preview.
constexpr int cSPAWN[4] = {36, 42, 48, 180};
constexpr int cPREVIEW[4] = {180, 186, 192, 180};
// Block rows on screen: the largest plus the smallest y.
constexpr int cSCREEN_Y = 186;
// The style value that makes the bitmap operation fill its area in the current colour.
constexpr unsigned cSOLID_STYLE = 24;

// Rotation about block 1: the cell offsets of blocks 0, 2 and 3 (+1 row is up), per type and
// state, with the state that follows. Types without a row for a state do not turn.
struct Turn
{
    uint8_t type;
    uint8_t from;
    int8_t offsets[3][2];
    uint8_t to;
};

// Traced for type 1: it spawns upright with block 1 at (42, 174), and its first entry puts blocks
// 0, 2 and 3 at (36, 174), (48, 174) and (54, 174), a flat bar in state 2.
constexpr Turn cTURNS[] = {
    {1, 1, {{-1, 0}, {1, 0}, {2, 0}}, 2},   {1, 2, {{0, 1}, {0, -1}, {0, 2}}, 1},
    {3, 1, {{0, 1}, {-1, 0}, {-1, -1}}, 2}, {3, 2, {{-1, 0}, {0, -1}, {1, -1}}, 1},
    {4, 1, {{0, 1}, {1, 0}, {1, -1}}, 2},   {4, 2, {{1, 0}, {0, -1}, {-1, -1}}, 1},
    {5, 1, {{0, 1}, {1, 0}, {0, -1}}, 2},   {5, 2, {{-1, 0}, {1, 0}, {0, -1}}, 3},
    {5, 3, {{0, 1}, {-1, 0}, {0, -1}}, 4},  {5, 4, {{0, 1}, {-1, 0}, {1, 0}}, 1},
    {6, 1, {{1, 0}, {-1, 0}, {-1, -1}}, 2}, {6, 2, {{0, -1}, {0, 1}, {-1, 1}}, 3},
    {6, 3, {{-1, 0}, {1, 0}, {1, 1}}, 4},   {6, 4, {{0, 1}, {0, -1}, {1, -1}}, 1},
    {7, 1, {{1, 0}, {-1, 0}, {-1, 1}}, 2},  {7, 2, {{0, -1}, {0, 1}, {1, 1}}, 3},
    {7, 3, {{-1, 0}, {1, 0}, {1, -1}}, 4},  {7, 4, {{0, 1}, {0, -1}, {-1, -1}}, 1},
};

void decimal(DisplayAdapter* view, int x, int y, uint32_t value, Font_Enum font)
{
    char text[12];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
    view->string(x, y, text, font);
}

} // namespace

FormTetris::FormTetris()
    : pitch(6), blockSize(5), minX(6), maxX(102), minY(6), maxY(180), piece{}, next{}, scratch{}, well{}, score(0),
      bestScore(0), level(1), lines(0), lives(3), gravity(0), paused(false), previousType(0),
      action(ACTION_NONE), previousAction(ACTION_NONE)
{
    setDisableButtons(true);
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    // previousType must already be 0 here: the first Sort adds it to the clock, and VariableInit
    // does not set it.
    VariableInit();
}

FormTetris::~FormTetris() = default;

Form* FormTetris::instance(void*)
{
    return new FormTetris();
}

void FormTetris::VariableInit()
{
    pitch = 6;
    blockSize = 5;
    minX = 6;
    maxX = 102;
    minY = 6;
    maxY = 180;
    level = 1;
    lines = 0;
    paused = false;
    lives = 3;
    gravity = 0;
    EmptyBoard();
    Sort();
    CalcPiece(cSPAWN[0], cSPAWN[1], cSPAWN[2], cSPAWN[3], false);
    Sort();
    CalcPiece(cPREVIEW[0], cPREVIEW[1], cPREVIEW[2], cPREVIEW[3], true);
    score = 0;
    bestScore = 0;
}

// Lays out the type held in `next` whichever piece is the target, so a spawn must come before the
// Sort that replaces it. With the spawn values, type 5 gets (42, 180) above (42, 174), (36, 174)
// and (48, 174). The order of the blocks counts, because RoundPiece turns about block 1.
void FormTetris::CalcPiece(int a, int b, int c, int d, bool toNext)
{
    def_Piece& target = toNext ? next : piece;
    auto at = [](int x, int y) { return def_Piece::Block{static_cast<uint8_t>(x), static_cast<uint8_t>(y)}; };
    const int p = pitch;
    def_Piece::Block* k = target.blocks;
    switch (next.type) {
    case 1:
        k[0] = at(b, d), k[1] = at(b, d - p), k[2] = at(b, d - 2 * p), k[3] = at(b, d - 3 * p);
        break;
    case 2:
        k[0] = at(b, d), k[1] = at(c, d), k[2] = at(b, d - p), k[3] = at(c, d - p);
        break;
    case 3:
        k[0] = at(a, d), k[1] = at(b, d), k[2] = at(b, d - p), k[3] = at(c, d - p);
        break;
    case 4:
        k[0] = at(c, d), k[1] = at(b, d), k[2] = at(b, d - p), k[3] = at(a, d - p);
        break;
    case 5:
        k[0] = at(b, d), k[1] = at(b, d - p), k[2] = at(a, d - p), k[3] = at(c, d - p);
        break;
    case 6:
        k[0] = at(b, d), k[1] = at(b, d - p), k[2] = at(b, d - 2 * p), k[3] = at(c, d - 2 * p);
        break;
    default:
        k[0] = at(b, d), k[1] = at(b, d - p), k[2] = at(b, d - 2 * p), k[3] = at(a, d - 2 * p);
        break;
    }
    target.type = next.type;
    target.color = next.color;
    target.rotation = 1;
}

// Derives the next type from the time of day and the previous type: after type 3, at 10:20:31, the
// sum 64 leaves 1, so type 1 follows. A remainder of 0 becomes 7, since 0 means an empty cell in
// the well.
void FormTetris::Sort()
{
    RTC_t now{};
    rtc_gettime(&now);
    int t = (previousType + now.hour + now.min + now.sec) % 7;
    if (t == 0)
        t = 7;
    previousType = static_cast<uint8_t>(t);
    next.type = static_cast<uint8_t>(t);
    next.color = SetColor(next.type);
    next.rotation = 1;
}

// Tests one block's target cell. The int parameters let a step left from x 6 arrive as 0 and fail
// the range test. MOVE_ROTATE shifts nothing, as RoundPiece passes positions already turned.
bool FormTetris::ValidMov(int type, int x, int y)
{
    switch (type) {
    case MOVE_DOWN:
        y -= pitch;
        break;
    case MOVE_RIGHT:
        x += pitch;
        break;
    case MOVE_LEFT:
        x -= pitch;
        break;
    default:
        break;
    }
    // The range first: x 108 would be column 18, outside the well.
    if (x < minX || x > maxX || y < minY || y > maxY)
        return false;
    return well[x / pitch][y / pitch] == 0;
}

bool FormTetris::landed() const
{
    for (const def_Piece::Block& b : piece.blocks) {
        if (b.y <= minY || well[b.x / pitch][b.y / pitch - 1] != 0)
            return true;
    }
    return false;
}

void FormTetris::fixPiece()
{
    for (const def_Piece::Block& b : piece.blocks)
        well[b.x / pitch][b.y / pitch] = piece.type;
    CheckScoreLevel(10);
    CalcPiece(cSPAWN[0], cSPAWN[1], cSPAWN[2], cSPAWN[3], false);
    Sort();
    CalcPiece(cPREVIEW[0], cPREVIEW[1], cPREVIEW[2], cPREVIEW[3], true);
}

// Moves all four blocks or none, so the piece keeps its shape at a wall. A piece that comes to
// rest is fixed within the same call, with no delay for a last sideways step.
void FormTetris::Move(int type)
{
    bool valid = true;
    for (const def_Piece::Block& b : piece.blocks)
        valid = valid && ValidMov(type, b.x, b.y);
    if (valid) {
        for (def_Piece::Block& b : piece.blocks) {
            switch (type) {
            case MOVE_DOWN:
                b.y = static_cast<uint8_t>(b.y - pitch);
                break;
            case MOVE_RIGHT:
                b.x = static_cast<uint8_t>(b.x + pitch);
                break;
            case MOVE_LEFT:
                b.x = static_cast<uint8_t>(b.x - pitch);
                break;
            default:
                break;
            }
        }
        if (type == MOVE_ROTATE)
            RoundPiece();
    }
    // Any move, sideways and turns included, may land the piece.
    if (landed())
        fixPiece();
}

void FormTetris::RoundPiece()
{
    const Turn* turn = nullptr;
    for (const Turn& t : cTURNS) {
        if (t.type == piece.type && t.from == piece.rotation)
            turn = &t;
    }
    if (!turn)
        return;
    const int px = piece.blocks[1].x;
    const int py = piece.blocks[1].y;
    int xs[4] = {0, px, 0, 0};
    int ys[4] = {0, py, 0, 0};
    const int slots[3] = {0, 2, 3};
    for (int i = 0; i < 3; ++i) {
        xs[slots[i]] = px + pitch * turn->offsets[i][0];
        ys[slots[i]] = py + pitch * turn->offsets[i][1];
    }
    // One blocked cell leaves the piece as it was. A type 1 turned flat at spawn height has its
    // pivot at 174 and would need y 186 to stand up again, above maxY 180, so it must first fall
    // one row.
    for (int i = 0; i < 4; ++i) {
        if (!ValidMov(MOVE_ROTATE, xs[i], ys[i]))
            return;
    }
    scratch = piece;
    for (int i = 0; i < 4; ++i)
        scratch.blocks[i] = def_Piece::Block{static_cast<uint8_t>(xs[i]), static_cast<uint8_t>(ys[i])};
    scratch.rotation = turn->to;
    piece = scratch;
}

// Multiplies by the level held before the call, then raises the level by score and never lowers
// it. At level 2 a cleared row is worth 200: from 9900 the score goes to 10100 and the level to 3.
void FormTetris::CheckScoreLevel(uint32_t points)
{
    score += points * level;
    if (score > bestScore)
        bestScore = score;
    uint8_t reached = level;
    if (score > 100000)
        reached = 4;
    else if (score > 10000)
        reached = 3;
    else if (score > 1000)
        reached = 2;
    if (reached > level)
        level = reached;
}

// Column 0 is skipped because it stays empty and would keep every row from being full.
bool FormTetris::ValidLin(int row)
{
    for (int c = 1; c < cCOLUMNS; ++c) {
        if (well[c][row] == 0)
            return false;
    }
    return true;
}

void FormTetris::DownLin(int row)
{
    // Works upwards so that each row is read before it is overwritten; the top row has none above
    // it and is emptied instead.
    for (int r = row; r < cROWS - 1; ++r) {
        for (int c = 1; c < cCOLUMNS; ++c)
            well[c][r] = well[c][r + 1];
    }
    for (int c = 1; c < cCOLUMNS; ++c)
        well[c][cROWS - 1] = 0;
}

void FormTetris::CheckDead()
{
    for (int c = 1; c < cCOLUMNS; ++c) {
        if (well[c][cDEAD_ROW] != 0) {
            Reestart();
            return;
        }
    }
}

// Score, level, lines and the falling piece carry on into the next life. The guard keeps the
// unsigned count from wrapping to 255.
void FormTetris::Reestart()
{
    if (lives > 0)
        --lives;
    EmptyBoard();
}

void FormTetris::EmptyBoard()
{
    std::memset(well, 0, sizeof well);
}

bool FormTetris::timerCallback()
{
    switch (GameStick::current()) {
    case GameStick::STICK_RIGHT:
        action = ACTION_RIGHT;
        break;
    case GameStick::STICK_LEFT:
        action = ACTION_LEFT;
        break;
    case GameStick::STICK_UP:
        action = ACTION_ROTATE;
        break;
    case GameStick::STICK_DOWN:
        action = ACTION_DROP;
        break;
    default:
        action = ACTION_NONE;
        break;
    }
    return true;
}

bool FormTetris::buttonClicked(ButtonCode key, int)
{
    if (key == KEY_ESC) {
        removeForm();
        return true;
    }
    if (key == KEY_MENU) {
        paused = !paused;
        FormComponent::preventDefault();
    }
    return false;
}

void FormTetris::playStep()
{
    ++gravity;
    // Level 1 falls one row every fourth step, level 4 on every step.
    if (gravity >= 5 - level || action == ACTION_DROP) {
        Move(MOVE_DOWN);
        gravity = 0;
        // A drop makes three rows in one step. Clearing the action prevents another drop until the
        // timer has read the stick again.
        if (action == ACTION_DROP) {
            Move(MOVE_DOWN);
            Move(MOVE_DOWN);
            action = ACTION_NONE;
        }
    }
    switch (action) {
    case ACTION_ROTATE:
        // One turn per push: a step with another action must come between two turns, while a held
        // sideways push repeats at each step.
        if (previousAction != ACTION_ROTATE)
            Move(MOVE_ROTATE);
        break;
    case ACTION_RIGHT:
        Move(MOVE_RIGHT);
        break;
    case ACTION_LEFT:
        Move(MOVE_LEFT);
        break;
    default:
        break;
    }
    // The scan goes on with the next index after the rows above have moved down, so of two full
    // rows 1 and 2 the second slides into row 1 and is cleared in the following step.
    for (int r = 1; r < cROWS; ++r) {
        if (ValidLin(r)) {
            CheckScoreLevel(100);
            DownLin(r);
            ++lines;
        }
    }
    previousAction = action;
    // Comes after the clearing, so a full row can still bring the stack down below the dead row.
    CheckDead();
}

void FormTetris::printForm(DisplayAdapter* view)
{
    if (lives == 0) {
        drawGameOver(view, bestScore);
        return;
    }
    if (!paused)
        playStep();
    // Tested again because the step just run may have cost the last life.
    if (lives == 0) {
        drawGameOver(view, bestScore);
        return;
    }
    PrintDesign(view);
    DrawPiecesFromBoard(view);
    DrawPiece(view, piece, blockSize);
}

void FormTetris::PrintDesign(DisplayAdapter* view)
{
    view->rectangle(5, 5, 103, 181);
    view->string(135, 138, "Score", FONT_NORMAL);
    decimal(view, 185, 134, score, FONT_BIG);
    view->string(135, 90, "Lifes", FONT_NORMAL);
    for (int i = 0; i < lives && i < 3; ++i)
        view->bitmap(nullptr, 185 + 8 * i, 91, 7, 15, static_cast<Font_Enum>(cSOLID_STYLE));
    view->string(135, 68, "Level", FONT_NORMAL);
    decimal(view, 185, 68, level, FONT_NORMAL);
    view->string(135, 45, "Lines", FONT_NORMAL);
    decimal(view, 185, 45, lines, FONT_NORMAL);
    view->string(136, 8, "Next", FONT_NORMAL);
    view->line(136, 30, 224, 30);
    CalcPiece(cPREVIEW[0], cPREVIEW[1], cPREVIEW[2], cPREVIEW[3], true);
    DrawPiece(view, next, blockSize);
}

void FormTetris::DrawPiecesFromBoard(DisplayAdapter* view)
{
    for (int i = 1; i < cCOLUMNS; ++i) {
        for (int j = 1; j < cROWS; ++j) {
            if (well[i][j] != 0)
                view->rectangle(pitch * i, cSCREEN_Y - pitch * j, static_cast<unsigned>(blockSize),
                                static_cast<unsigned>(blockSize));
        }
    }
}

void FormTetris::DrawPiece(DisplayAdapter* view, def_Piece shown, int size)
{
    for (const def_Piece::Block& b : shown.blocks)
        view->filledRectangle(b.x, cSCREEN_Y - b.y, static_cast<unsigned>(size), static_cast<unsigned>(size));
}
