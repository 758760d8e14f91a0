#pragma once

#include <cstdint>

// The chess engine of the chess screen: a 10 x 10 mailbox board (square = 10 * row + column, rows
// and columns 1 ... 8 inside a border; White's back rank is row 8), move generation, playing and
// taking back moves with the draw rules, a static evaluation and a principal-variation search.
// Everything works in place on fixed tables: nothing allocates.
class ChessEngine
{
public:
    enum PieceType : unsigned char { EMPTY = 0, PAWN = 1, KNIGHT = 2, BISHOP = 3, ROOK = 4, QUEEN = 5, KING = 6 };
    enum : signed char { WHITE = 1, BLACK = -1, BORDER = 2 };
    enum Result : unsigned char { RESULT_PLAYING = 0, RESULT_CHECKMATE = 1, RESULT_STALEMATE = 2, RESULT_DRAW = 3 };
    enum Special : unsigned char {
        CASTLE_QUEEN = 1,
        CASTLE_KING = 2,
        PROMOTE_KNIGHT = 2,
        PROMOTE_QUEEN = 5,
        EN_PASSANT = 8,
        NO_MOVE = 255
    };

    struct Move {
        unsigned char captured;
        unsigned char special;
        unsigned char from;
        unsigned char to;
    };

    struct HistoryEntry {
        unsigned char enPassant; // 255 marks an empty entry
        unsigned char halfmoves;
        unsigned char castleWhite;
        unsigned char castleBlack;
        Move move;
    };

    static constexpr int SQUARES = 100;
    static constexpr int HISTORY_SIZE = 30;
    static constexpr int LINE_SIZE = 10;
    static constexpr int PLIES = 11;
    // Room for 256 moves on each ply: more than any position generates, so no real line reaches
    // the end; generation still stops there.
    static constexpr int MOVE_BUFFER_SIZE = PLIES * 256;

    static const signed char directions[12];
    static const unsigned char dirFrom[6];
    static const unsigned char dirTo[6];
    static const unsigned char Center[10];
    static const short rates[7];
    static const short testRates[7];
    static const short castleRates[4];

    ChessEngine();

    void chess_init();
    int get_moves(signed char side, int ply);
    bool check_attacked(signed char side, int square) const;
    bool check_incheck() const;
    bool apply_move(Move* move);
    void undo_move();
    short rate_board(signed char* check);
    short search(short alpha, short beta, int ply, unsigned char captured);
    Move computer_move();
    void check_checkmate();

    // The moves generated for a ply, and how many of them.
    const Move* plyMoves(int ply) const { return moves + plyStart[ply]; }
    int plyCount(int ply) const { return plyStart[ply + 1] - plyStart[ply]; }

    // Board and game state.
    unsigned char pieces[SQUARES];
    signed char colors[SQUARES];
    signed char side;
    unsigned char result;
    unsigned char castleWhite;
    unsigned char castleBlack;
    unsigned char enPassant;
    unsigned char halfmoves;
    unsigned char kingWhite;
    unsigned char kingBlack;
    unsigned char level;
    unsigned char deepestPly;

    // Move lists of the plies of the line being searched: ply p's list starts at plyStart[p].
    Move moves[MOVE_BUFFER_SIZE];
    unsigned short plyStart[PLIES + 1];
    // The highest number of buffer entries in use at once since it was last cleared.
    int movePeak;

    HistoryEntry history[HISTORY_SIZE];
    unsigned char historyIndex;

    // Search state: the stored line orders the moves of later searches.
    Move line[LINE_SIZE];
    Move bestMove;
    short bestScore;
    // Positions visited by searches since it was last cleared.
    unsigned long nodes;

private:
    void addMove(int& end, unsigned char special, int from, int to);
    void addPawnTarget(int& end, int from, int to, unsigned char special);
    // Knight targets lie at square + 2d +- the perpendicular step, and only when square + d and
    // square + 2d are on the board (which also keeps every index inside the tables).
    bool knightStep(int square, int d) const
    {
        return colors[square + d] != BORDER && colors[square + 2 * d] != BORDER;
    }
    bool drawByRepetition() const;
    void clearCornerRight(int corner);
};
