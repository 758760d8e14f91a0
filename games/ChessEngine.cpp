/*
 * Plays chess on a board of ten squares a row, where square = 10 * row + column and a rim of
 * border squares stops moves at the edge. get_moves lists moves without looking at the king's
 * safety; apply_move plays one, takes it back if it leaves the king attacked, and records what
 * undo_move needs in a ring of history entries. search runs these three recursively over one
 * shared board and move buffer and rates its leaves with rate_board. Each successful apply_move in
 * a search needs its undo_move before the next move is tried.
 */
#include "games/ChessEngine.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Entries 0 to 3 are the straight steps and 4 to 7 the diagonal ones. Entry k + 8 is a step at
// right angles to straight step k, used for the knight's sideways part.
const signed char ChessEngine::directions[12] = {-1, 1, -10, 10, -11, -9, 11, 9, 10, -10, 1, -1};
// Range of directions for each piece type: the bishop uses 4 to 7, the rook 0 to 3 and the queen 0
// to 7. The other types have an empty range.
const unsigned char ChessEngine::dirFrom[6] = {0, 0, 0, 4, 0, 0};
const unsigned char ChessEngine::dirTo[6] = {0, 0, 0, 8, 4, 8};
const unsigned char ChessEngine::Center[10] = {0, 0, 1, 2, 3, 3, 2, 1, 0, 0};
const short ChessEngine::rates[7] = {0, 128, 384, 416, 768, 1280, 6400};
const short ChessEngine::testRates[7] = {0, 128, 384, 416, 768, 1280, 0};
// Indexed by the castling right bits, bit 0 for the queen's side and bit 1 for the king's side;
// holding both costs nothing.
const short ChessEngine::castleRates[4] = {-40, -35, -30, 0};

namespace {

const unsigned char backRank[8] = {ChessEngine::ROOK, ChessEngine::KNIGHT, ChessEngine::BISHOP,
                                   ChessEngine::QUEEN, ChessEngine::KING, ChessEngine::BISHOP,
                                   ChessEngine::KNIGHT, ChessEngine::ROOK};

// Marks an unused history entry through its enPassant field, which otherwise holds 0 or a board
// square and so cannot reach 255.
constexpr unsigned char EMPTY_ENTRY = 255;

// testRates / 64, and testRates shifted right by 6 + n for the n-th piece on a ray (0 from n = 5 on).
constexpr unsigned char contactRates[7] = {0, 2, 6, 6, 12, 20, 0};
// Rows past the fifth are zero, so a ray can run to the border without counting: a ray holds at
// most seven squares.
constexpr unsigned char rayRates[8][8] = {{0, 2, 6, 6, 12, 20, 0, 0},
                                          {0, 1, 3, 3, 6, 10, 0, 0},
                                          {0, 0, 1, 1, 3, 5, 0, 0},
                                          {0, 0, 0, 0, 1, 2, 0, 0},
                                          {0, 0, 0, 0, 0, 1, 0, 0}};

// Column and row of each square, and the number of board squares from it to the border along
// each of the eight directions.
struct SquareTables {
    unsigned char column[ChessEngine::SQUARES];
    unsigned char row[ChessEngine::SQUARES];
    // From square 85 the first three lengths are 4, 3 and 7, and the fourth is 0. Border squares
    // keep 0 throughout.
    unsigned char rayLength[ChessEngine::SQUARES][8];
    // The knight targets on the board, padded with square 0 (a border square, always empty).
    unsigned char knightSquares[ChessEngine::SQUARES][8];
    constexpr SquareTables() : column(), row(), rayLength(), knightSquares()
    {
        // Must keep the order of the first eight directions, because rayLength[square][k] is used
        // together with directions[k].
        constexpr signed char columnStep[8] = {-1, 1, 0, 0, -1, 1, 1, -1};
        constexpr signed char rowStep[8] = {0, 0, -1, 1, -1, -1, 1, 1};
        for (int square = 0; square < ChessEngine::SQUARES; ++square) {
            column[square] = static_cast<unsigned char>(square % 10);
            row[square] = static_cast<unsigned char>(square / 10);
            const bool onBoard = square % 10 >= 1 && square % 10 <= 8 && square / 10 >= 1 && square / 10 <= 8;
            for (int k = 0; k < 8 && onBoard; ++k) {
                int c = square % 10 + columnStep[k], r = square / 10 + rowStep[k];
                unsigned char length = 0;
                for (; c >= 1 && c <= 8 && r >= 1 && r <= 8; c += columnStep[k], r += rowStep[k])
                    ++length;
                rayLength[square][k] = length;
            }
            constexpr signed char jumps[8][2] = {{-1, -2}, {1, -2}, {-2, -1}, {2, -1},
                                                 {-2, 1},  {2, 1},  {-1, 2},  {1, 2}};
            int targets = 0;
            // A corner has two targets, such as 62 and 73 for square 81; the other six places stay
            // 0.
            for (int j = 0; j < 8 && onBoard; ++j) {
                const int c = square % 10 + jumps[j][0], r = square / 10 + jumps[j][1];
                if (c >= 1 && c <= 8 && r >= 1 && r <= 8)
                    knightSquares[square][targets++] = static_cast<unsigned char>(10 * r + c);
            }
        }
    }
};
constexpr SquareTables squareTables;

// The high bit of each byte that is not zero, the other bits clear.
inline std::uint64_t nonZeroBytes(std::uint64_t word)
{
    // Adding 0x7f to the low seven bits sets a byte's high bit unless they are all 0, and cannot
    // carry into the next byte, as the largest sum is 0xfe. Or-ing the word back in covers a byte
    // of 0x80.
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;
    return (((word & low7) + low7) | word) & ~low7;
}

// The high bits of the eight bytes gathered into one byte, byte i giving bit i.
inline unsigned gatherHighBits(std::uint64_t high)
{
    // The shift leaves bit 8 * i for byte i, and the factor's bit 56 - 7 * i moves it to 56 + i.
    // No two partial products meet, so nothing carries into the top byte. The input may have high
    // bits only.
    return static_cast<unsigned>((high >> 7) * 0x0102040810204080ULL >> 56);
}

inline std::uint64_t eightSquares(const signed char* first)
{
    std::uint64_t word;
    // Copied because a row starts at any address. That bit i stands for first + i relies on a
    // little-endian processor, where the first square is the lowest byte.
    std::memcpy(&word, first, sizeof(word));
    return word;
}

// One bit per occupied square of the eight board squares starting at `first`; bit i is first + i.
inline unsigned occupiedBits(const signed char* first)
{
    return gatherHighBits(nonZeroBytes(eightSquares(first)));
}

// One bit per square of the eight starting at `first` that holds `color`; bit i is first + i.
inline unsigned colorBits(const signed char* first, signed char color)
{
    // The cast keeps a negative colour to one byte; sign extension would spoil the pattern. The
    // exclusive or then turns matching squares into zero bytes.
    const std::uint64_t pattern = 0x0101010101010101ULL * static_cast<unsigned char>(color);
    return gatherHighBits(~nonZeroBytes(eightSquares(first) ^ pattern) & 0x8080808080808080ULL);
}

} // namespace

ChessEngine::ChessEngine()
{
    // A zeroed entry has the key 0, from square 0 to square 0, which no generated move has, so
    // search finds no stored moves at first.
    std::memset(line, 0, sizeof(line));
    std::memset(history, EMPTY_ENTRY, sizeof(history));
    bestMove = Move{0, NO_MOVE, 0, 0};
    bestScore = 0;
    level = 2;
    deepestPly = 4;
    movePeak = 0;
    nodes = 0;
    chess_init();
}

void ChessEngine::chess_init()
{
    // Row 8 is White's back rank and row 1 Black's, so white pawns move by -10 and black ones by
    // +10.
    for (int square = 0; square < SQUARES; ++square) {
        const int row = square / 10;
        const int column = square % 10;
        pieces[square] = EMPTY;
        colors[square] = (row < 1 || row > 8 || column < 1 || column > 8) ? BORDER : 0;
    }
    for (int column = 1; column <= 8; ++column) {
        pieces[80 + column] = backRank[column - 1];
        colors[80 + column] = WHITE;
        pieces[70 + column] = PAWN;
        colors[70 + column] = WHITE;
        pieces[10 + column] = backRank[column - 1];
        colors[10 + column] = BLACK;
        pieces[20 + column] = PAWN;
        colors[20 + column] = BLACK;
    }
    side = WHITE;
    result = RESULT_PLAYING;
    castleWhite = 3;
    castleBlack = 3;
    enPassant = 0;
    halfmoves = 0;
    kingWhite = 85;
    kingBlack = 15;
    historyIndex = 0;
    // One empty mark is enough: moves are written from index 1 on, and both undo_move and
    // drawByRepetition stop when they come back to it.
    history[0].enPassant = EMPTY_ENTRY;
    plyStart[0] = 0;
    plyStart[1] = 0;
}

void ChessEngine::addMove(int& end, unsigned char special, int from, int to)
{
    // A full buffer drops further moves instead of writing past its end.
    if (end >= MOVE_BUFFER_SIZE)
        return;
    // An en passant capture records 0 as captured, since its target square is empty; undo_move
    // puts the pawn back by the special code.
    moves[end++] = Move{pieces[to], special, static_cast<unsigned char>(from), static_cast<unsigned char>(to)};
}

// A pawn reaching the last rank gives the four promotions instead of one move.
void ChessEngine::addPawnTarget(int& end, int from, int to, unsigned char special)
{
    if (to < 20 || to > 80) {
        for (unsigned char promotion = PROMOTE_KNIGHT; promotion <= PROMOTE_QUEEN; ++promotion)
            addMove(end, promotion, from, to);
    } else {
        addMove(end, special, from, to);
    }
}

int ChessEngine::get_moves(signed char who, int ply)
{
    // Each ply's list starts where the list of the ply before ends, so lists must be made in ply
    // order, and making one again invalidates those behind it.
    const int start = plyStart[ply];
    int end = start;
    for (int rowStart = 11; rowStart <= 81; rowStart += 10) {
        // Each round takes the lowest set bit as the next square and then clears it.
        for (unsigned bits = colorBits(colors + rowStart, who); bits != 0; bits &= bits - 1) {
            const int square = rowStart + __builtin_ctz(bits);
            const unsigned char type = pieces[square];
            if (type == PAWN) {
                const int f = who == WHITE ? -10 : 10;
                for (int to = square + f - 1; to <= square + f + 1; ++to) {
                    if (to == square + f) {
                        if (colors[to] == 0)
                            addPawnTarget(end, square, to, 0);
                    } else if (colors[to] == -who) {
                        addPawnTarget(end, square, to, 0);
                    } else if (enPassant != 0 && to == enPassant) {
                        addPawnTarget(end, square, to, EN_PASSANT);
                    }
                }
                const int row = square / 10;
                // Both squares ahead must be empty, as a pawn cannot jump.
                if (row == (who == WHITE ? 7 : 2) && colors[square + f] == 0 && colors[square + 2 * f] == 0)
                    addMove(end, 0, square, square + 2 * f);
            } else if (type == KNIGHT) {
                for (int k = 0; k < 4; ++k) {
                    const int d = directions[k];
                    if (!knightStep(square, d))
                        continue;
                    const int p = directions[k + 8];
                    // Two steps along d and one to either side: from 85 with d = -10 and p = 1 the
                    // targets are 66 and 64.
                    for (int to : {square + 2 * d + p, square + 2 * d - p}) {
                        if (colors[to] == 0 || colors[to] == -who)
                            addMove(end, 0, square, to);
                    }
                }
            } else if (type == KING) {
                const int base = who == WHITE ? 80 : 10;
                // A right still set implies that king and rook have not moved, so only the squares
                // between them are looked at. Whether the king stands in or crosses an attack is
                // left to apply_move.
                const unsigned char rights = who == WHITE ? castleWhite : castleBlack;
                if ((rights & 1) && colors[base + 2] == 0 && colors[base + 3] == 0 && colors[base + 4] == 0)
                    addMove(end, CASTLE_QUEEN, square, base + 3);
                if ((rights & 2) && colors[base + 6] == 0 && colors[base + 7] == 0)
                    addMove(end, CASTLE_KING, square, base + 7);
                for (int k = 0; k < 8; ++k) {
                    const int to = square + directions[k];
                    if (colors[to] != BORDER && colors[to] != who)
                        addMove(end, 0, square, to);
                }
            } else if (type >= BISHOP && type <= QUEEN) {
                for (int k = dirFrom[type]; k < dirTo[type]; ++k) {
                    for (int to = square + directions[k]; colors[to] != BORDER && colors[to] != who;
                         to += directions[k]) {
                        // The move is added before the test, so an enemy piece can be captured but
                        // not passed.
                        addMove(end, 0, square, to);
                        if (colors[to] != 0)
                            break;
                    }
                }
            }
        }
    }
    // Must be set before search goes a ply deeper, as the next list begins here.
    plyStart[ply + 1] = static_cast<unsigned short>(end);
    if (end > movePeak)
        movePeak = end;
    return end - start;
}

bool ChessEngine::check_attacked(signed char who, int square) const
{
    const signed char enemy = -who;
    // Enemy pawns capture towards their own forward side, so for White they stand one row up: a
    // white king on 85 is hit from 74 and 76.
    const int pawnFrom = who == WHITE ? -1 : 1;
    for (int offset : {11, 9}) {
        const int at = square + pawnFrom * offset;
        if (colors[at] == enemy && pieces[at] == PAWN)
            return true;
    }
    // The first piece on each ray: a queen, a rook or bishop of that ray's kind, or a king next to it.
    const unsigned char* const lengths = squareTables.rayLength[square];
    for (int k = 0; k < 8; ++k) {
        const int d = directions[k];
        int at = square;
        for (int step = 1; step <= lengths[k]; ++step) {
            at += d;
            const signed char color = colors[at];
            // Empty squares let the ray go on; the first piece ends it whether or not it attacks.
            if (color == 0)
                continue;
            if (color == enemy) {
                const unsigned char type = pieces[at];
                // Counting a king one step away is what keeps the two kings apart, since
                // apply_move rejects a move that leaves the mover's king attacked.
                if (type == QUEEN || (k < 4 ? type == ROOK : type == BISHOP) || (step == 1 && type == KING))
                    return true;
            }
            break;
        }
    }
    for (const unsigned char at : squareTables.knightSquares[square]) {
        if (colors[at] == enemy && pieces[at] == KNIGHT)
            return true;
    }
    return false;
}

bool ChessEngine::check_incheck() const
{
    return check_attacked(side, side == WHITE ? kingWhite : kingBlack);
}

bool ChessEngine::drawByRepetition() const
{
    // Walks back through the moves, adding 1 for a square left and taking 1 for a square entered.
    // Without captures a counter stays between -1 and 1, so d is the number of squares that differ
    // from the present position and 0 means the same placement. For two knights going out and
    // back, 87-66, 17-36, 66-87, 36-17, d runs 2, 4, 2, 0.
    signed char counters[SQUARES] = {};
    int d = 0;
    int repetitions = 0;
    int index = historyIndex;
    for (int visited = 0; visited < HISTORY_SIZE; ++visited) {
        const HistoryEntry& entry = history[index];
        // The start of the recorded game.
        if (entry.enPassant == EMPTY_ENTRY)
            break;
        d += ++counters[entry.move.from] != 0 ? 1 : -1;
        d += --counters[entry.move.to] != 0 ? 1 : -1;
        if (d == 0)
            ++repetitions;
        index = index == 0 ? HISTORY_SIZE - 1 : index - 1;
    }
    return repetitions > 2;
}

// A rook leaving or captured on its corner ends the castling right of that side.
void ChessEngine::clearCornerRight(int corner)
{
    if (corner == 81)
        castleWhite &= ~1;
    else if (corner == 88)
        castleWhite &= ~2;
    else if (corner == 11)
        castleBlack &= ~1;
    else if (corner == 18)
        castleBlack &= ~2;
}

bool ChessEngine::apply_move(Move* move)
{
    const int from = move->from;
    const int to = move->to;
    // Only a piece of the side to move, going somewhere on the board, can be played.
    if (from >= SQUARES || to >= SQUARES || colors[from] != side || colors[to] == BORDER || colors[to] == side)
        return false;

    // undo_move sets the result to playing, so a rejected move needs the old value back.
    const unsigned char savedResult = result;
    const unsigned char newIndex = static_cast<unsigned char>((historyIndex + 1) % HISTORY_SIZE);
    // The ring may be full; without this copy a rejected move would destroy the oldest entry still
    // in use.
    const HistoryEntry overwritten = history[newIndex];
    historyIndex = newIndex;
    HistoryEntry& entry = history[historyIndex];
    // Stored before anything changes, because undo_move takes the en passant square, the halfmove
    // count and the castling rights from here.
    entry = HistoryEntry{enPassant, halfmoves, castleWhite, castleBlack, *move};
    const unsigned char savedEnPassant = enPassant;

    enPassant = 0;
    if (move->captured != 0)
        halfmoves = 0;
    else if (halfmoves < 255)
        ++halfmoves;

    const signed char mover = colors[from];
    unsigned char type = pieces[from];
    bool legal = true;
    if (type == PAWN) {
        halfmoves = 0;
        if (savedEnPassant != 0 && to == savedEnPassant) {
            // The captured pawn stands beside the start square, not on the target: after 23 to 43
            // the en passant square is 33, and a white pawn going 44 to 33 removes the one on 43.
            const int victim = mover == WHITE ? to + 10 : to - 10;
            pieces[victim] = EMPTY;
            colors[victim] = 0;
        } else if (move->special >= PROMOTE_KNIGHT && move->special <= PROMOTE_QUEEN) {
            // Promotion codes are piece types, so the code is placed on the board as it is.
            type = move->special;
        }
        // A double step leaves the square it passed over open to en passant for one move.
        if (std::abs(to - from) == 20)
            enPassant = static_cast<unsigned char>(mover == WHITE ? from - 10 : from + 10);
    } else if (type == KING) {
        if (move->special == CASTLE_QUEEN || move->special == CASTLE_KING) {
            const int base = mover == WHITE ? 80 : 10;
            const bool queenSide = move->special == CASTLE_QUEEN;
            const int passed = base + (queenSide ? 4 : 6);
            // The start square and the square passed are tested here; the arrival square falls
            // under the general king test below. On failure the rook stays put but the king still
            // moves, and undo_move repairs both.
            if (check_attacked(mover, base + 5) || check_attacked(mover, passed)) {
                legal = false;
            } else {
                const int corner = base + (queenSide ? 1 : 8);
                pieces[passed] = ROOK;
                colors[passed] = mover;
                pieces[corner] = EMPTY;
                colors[corner] = 0;
            }
        }
        if (mover == WHITE) {
            castleWhite = 0;
            kingWhite = static_cast<unsigned char>(to);
        } else {
            castleBlack = 0;
            kingBlack = static_cast<unsigned char>(to);
        }
    } else if (type == ROOK) {
        clearCornerRight(from);
    }
    // Has to come before the target square is overwritten.
    if (pieces[to] == ROOK)
        clearCornerRight(to);

    pieces[to] = type;
    colors[to] = mover;
    pieces[from] = EMPTY;
    colors[from] = 0;

    // The king's square is already updated, so the same test serves king moves and moves that
    // uncover a check.
    if (legal && check_attacked(mover, mover == WHITE ? kingWhite : kingBlack))
        legal = false;

    // The walk through the history is spared while a capture or pawn move is at most five
    // halfmoves back.
    if (legal && halfmoves > 5 && (halfmoves > 99 || drawByRepetition()))
        result = RESULT_DRAW;

    // Changed for a rejected move too, because undo_move changes it back.
    side = -side;

    if (!legal) {
        undo_move();
        result = savedResult;
        history[newIndex] = overwritten;
        return false;
    }
    return true;
}

void ChessEngine::undo_move()
{
    HistoryEntry& entry = history[historyIndex];
    // At the start of the record there is nothing to take back and the board stays as it is.
    if (entry.enPassant == EMPTY_ENTRY)
        return;
    const Move move = entry.move;
    enPassant = entry.enPassant;
    halfmoves = entry.halfmoves;
    castleWhite = entry.castleWhite;
    castleBlack = entry.castleBlack;
    entry.enPassant = EMPTY_ENTRY;
    historyIndex = static_cast<unsigned char>(historyIndex == 0 ? HISTORY_SIZE - 1 : historyIndex - 1);
    // Clears a draw as well, so a caller that needs the earlier result has to save it.
    result = RESULT_PLAYING;
    side = -side;
    const signed char mover = side;

    const int from = move.from;
    const int to = move.to;
    unsigned char type = pieces[to];
    if (type == PAWN && move.special == EN_PASSANT) {
        const int victim = mover == WHITE ? to + 10 : to - 10;
        pieces[victim] = PAWN;
        colors[victim] = -mover;
    } else if (type == KING) {
        if (mover == WHITE)
            kingWhite = static_cast<unsigned char>(from);
        else
            kingBlack = static_cast<unsigned char>(from);
        if (move.special == CASTLE_QUEEN || move.special == CASTLE_KING) {
            // Clears the row from the king's start square to the last square before the border and
            // puts the rook there. From 85 on the queen's side, 85 to 82 are emptied and 81 gets
            // the rook. This also fits a castling rejected before its rook had moved.
            const int step = move.special == CASTLE_QUEEN ? -1 : 1;
            int square = from;
            for (; colors[square + step] != BORDER; square += step) {
                pieces[square] = EMPTY;
                colors[square] = 0;
            }
            pieces[square] = ROOK;
            colors[square] = mover;
            pieces[from] = KING;
            colors[from] = mover;
            return;
        }
    } else if (move.special != 0) {
        type = PAWN;
    }

    pieces[from] = type;
    colors[from] = mover;
    pieces[to] = move.captured;
    colors[to] = move.captured != 0 ? -mover : 0;
}

// The score is in units of 1/128 pawn, from the view of the side to move. *check is set to 1 when
// either king is attacked and is otherwise left alone, so the caller gives it a starting value.
short ChessEngine::rate_board(signed char* check)
{
    if (result != RESULT_PLAYING)
        return 0;
    const unsigned char* const columnOf = squareTables.column;
    const unsigned char* const rowOf = squareTables.row;
    const int whiteKingColumn = columnOf[kingWhite], whiteKingRow = rowOf[kingWhite];
    const int blackKingColumn = columnOf[kingBlack], blackKingRow = rowOf[kingBlack];
    int sum = 0;
    for (int rowStart = 11; rowStart <= 81; rowStart += 10) {
        for (unsigned bits = occupiedBits(colors + rowStart); bits != 0; bits &= bits - 1) {
            const int square = rowStart + __builtin_ctz(bits);
            const signed char color = colors[square];
            const unsigned char type = pieces[square];
            const int c = columnOf[square];
            const int r = rowOf[square];
            int v = 0;
            if (type == PAWN) {
                v = 128;
                // Advance counts from the third rank on: a white pawn on 55 gets 128 + 3 + (9 - 5)
                // = 135 before the neighbours are looked at.
                if (color == WHITE && r <= 6)
                    v += Center[c] + (9 - r);
                else if (color == BLACK && r >= 3)
                    v += Center[c] + r;
                const int ahead = color == WHITE ? -10 : 10;
                if (pieces[square + ahead] != EMPTY)
                    v -= 2;
                // Pieces of both colours count, so guarding one's own and attacking the other's
                // are worth the same. Border squares are empty and add 0.
                v += contactRates[pieces[square + ahead + 1]];
                v += contactRates[pieces[square + ahead - 1]];
            } else if (type == KING) {
                v = 6400;
                for (int k = 0; k < 8; ++k)
                    v += contactRates[pieces[square + directions[k]]];
            } else {
                const int kc = color == WHITE ? blackKingColumn : whiteKingColumn;
                const int kr = color == WHITE ? blackKingRow : whiteKingRow;
                // Pieces gain from standing near the enemy king, up to 7 each for column and row,
                // and from central squares.
                v = rates[type] + (7 - std::abs(c - kc)) + (7 - std::abs(r - kr)) + Center[c] + Center[r];
                if (type == KNIGHT) {
                    for (const unsigned char target : squareTables.knightSquares[square])
                        v += contactRates[pieces[target]];
                    v += Center[c] + Center[r];
                } else {
                    for (int k = dirFrom[type]; k < dirTo[type]; ++k) {
                        const int d = directions[k];
                        int n = 0;
                        const unsigned char* at = pieces + square;
                        // The ray runs on through pieces at a falling rate: a rook facing a pawn
                        // with a queen behind it gets 2 + 10 = 12.
                        for (int left = squareTables.rayLength[square][k]; left > 0; --left) {
                            at += d;
                            const unsigned char hit = *at;
                            v += rayRates[n][hit];
                            n += hit != EMPTY;
                        }
                    }
                }
            }
            sum += color == WHITE ? v : -v;
        }
    }
    int score = sum + castleRates[castleWhite & 3] - castleRates[castleBlack & 3];
    if (check_attacked(WHITE, kingWhite)) {
        score -= 25;
        *check = 1;
    }
    if (check_attacked(BLACK, kingBlack)) {
        score += 25;
        *check = 1;
    }
    return static_cast<short>(side == WHITE ? score : -score);
}

short ChessEngine::search(short alpha, short beta, int ply, unsigned char captured)
{
    ++nodes;
    // A quiet position ends at level, while one reached by a capture goes on to deepestPly. With
    // level 2 and deepestPly 4, quiet lines stop at ply 2 and captures may run to ply 4.
    if ((captured == 0 && ply >= level) || ply >= deepestPly || result != RESULT_PLAYING) {
        // Starts with the captured piece, and rate_board adds a check; either one lets the search
        // go past level. A drawn position returns 0, as rate_board then leaves check alone.
        signed char check = static_cast<signed char>(captured);
        const short value = rate_board(&check);
        if (check == 0 || ply >= deepestPly)
            return value;
    }

    const int count = get_moves(side, ply);
    Move* list = moves + plyStart[ply];
    if (ply == 0)
        bestScore = -30000;

    // Moves of the stored line go to the front, keeping their order. A move's key is from and to.
    unsigned lineKeys[LINE_SIZE];
    // A move 85 to 66 has the key 85 * 256 + 66 = 21826. All stored moves are compared at every
    // ply, not only the one of this ply.
    for (int k = 0; k < LINE_SIZE; ++k)
        lineKeys[k] = static_cast<unsigned>(line[k].from << 8 | line[k].to);
    int front = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned key = static_cast<unsigned>(list[i].from << 8 | list[i].to);
        bool stored = false;
        for (int k = 0; k < LINE_SIZE; ++k)
            stored |= lineKeys[k] == key;
        // Trying likely good moves first raises alpha early, and later moves are then cut off
        // sooner.
        if (stored) {
            const Move swapped = list[front];
            list[front] = list[i];
            list[i] = swapped;
            ++front;
        }
    }

    int legal = 0;
    for (int i = 0; i < count; ++i) {
        // A copy, since the move is still needed after the deeper search and its take-back.
        Move move = list[i];
        if (!apply_move(&move))
            continue;
        // After the first legal move the others only have to be shown no better than alpha, so
        // their window is one wide: with alpha 10 the child gets -11 and -10.
        const short window = legal == 0 ? beta : static_cast<short>(alpha + 1);
        short score = static_cast<short>(-search(static_cast<short>(-window), static_cast<short>(-alpha), ply + 1,
                                                 move.captured));
        // Such a narrow search gives only a bound. A score of 40 between alpha 10 and beta 100 is
        // therefore searched again with -100 and -40.
        if (score > alpha && score < beta)
            score = static_cast<short>(-search(static_cast<short>(-beta), static_cast<short>(-score), ply + 1,
                                               move.captured));
        // The result is playing at every node that gets this far, so the reset inside undo_move
        // loses nothing.
        undo_move();
        ++legal;
        if (score > alpha) {
            alpha = score;
            // Deeper searches write only the later entries, so at ply 0 line[0] is the move just
            // found best.
            if (ply < LINE_SIZE)
                line[ply] = move;
        }
        if (ply == 0 && bestScore < alpha) {
            bestScore = alpha;
            bestMove = line[0];
        }
        if (alpha >= beta)
            return alpha;
    }
    if (legal != 0)
        return alpha;
    // Mate costs less the deeper it lies, -6999 at ply 1 and -6997 at ply 3, so the winning side
    // prefers the quicker one. Without a check it is stalemate and worth 0.
    return static_cast<short>(check_incheck() ? ply - 7000 : 0);
}

ChessEngine::Move ChessEngine::computer_move()
{
    // Two plies beyond level are kept for captures and checks.
    deepestPly = static_cast<unsigned char>(level + 2);
    // Stays NO_MOVE when the game is over or no legal move exists. The move is returned without
    // being played.
    bestMove = Move{0, NO_MOVE, 0, 0};
    search(-30000, 30000, 0, 0);
    return bestMove;
}

void ChessEngine::check_checkmate()
{
    // A draw set by the move just played stays: the trial move's take-back would clear it.
    const unsigned char savedResult = result;
    // Overwrites the move list of ply 0, so a list fetched earlier through plyMoves(0) is no
    // longer valid.
    const int count = get_moves(side, 0);
    const Move* list = plyMoves(0);
    for (int i = 0; i < count; ++i) {
        Move move = list[i];
        // One legal move settles the question, so the loop ends at the first that apply_move
        // accepts.
        if (apply_move(&move)) {
            undo_move();
            result = savedResult;
            return;
        }
    }
    result = check_incheck() ? RESULT_CHECKMATE : RESULT_STALEMATE;
}
