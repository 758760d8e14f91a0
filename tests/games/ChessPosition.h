/*
 * Turns a FEN string into engine state for the chess tests. A single pointer walks through the
 * fields in order, so each step relies on the one before having stopped at the separating space.
 * The string must be well formed, as piece letters are not checked; the move number at its end is
 * ignored.
 */
#pragma once

#include "games/ChessEngine.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// Sets a position given in FEN into the engine: board, side, castling rights, en passant square
// and halfmove clock. The history is emptied; the stored line stays.
inline void setPosition(ChessEngine& engine, const char* fen)
{
    engine.chess_init();
    for (int square = 11; square <= 88; ++square) {
        // Columns run from 1 to 8, so the loop also crosses numbers such as 19 and 20; squares
        // marked BORDER must keep their mark.
        if (engine.colors[square] != ChessEngine::BORDER) {
            engine.pieces[square] = 0;
            engine.colors[square] = 0;
        }
    }
    const char* c = fen;
    int row = 1, column = 1;
    for (; *c && *c != ' '; ++c) {
        if (*c == '/') {
            ++row;
            column = 1;
        } else if (std::isdigit(static_cast<unsigned char>(*c))) {
            // In "4k3" the 4 moves column from 1 to 5, so the king lands on 15 in the first row.
            column += *c - '0';
        } else {
            const int square = row * 10 + column++;
            const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
            // The index in the string is the piece code: the leading space takes 0, so p gives 1
            // and k gives 6.
            engine.pieces[square] = static_cast<unsigned char>(std::strchr(" pnbrqk", lower) - " pnbrqk");
            engine.colors[square] = lower == *c ? ChessEngine::BLACK : ChessEngine::WHITE;
            if (lower == 'k')
                (lower == *c ? engine.kingBlack : engine.kingWhite) = static_cast<unsigned char>(square);
        }
    }
    if (*c)
        ++c;
    engine.side = *c == 'b' ? ChessEngine::BLACK : ChessEngine::WHITE;
    engine.castleWhite = 0;
    engine.castleBlack = 0;
    if (*c)
        c += 2;
    for (; *c && *c != ' '; ++c) {
        engine.castleWhite |= *c == 'Q' ? 1 : *c == 'K' ? 2 : 0;
        engine.castleBlack |= *c == 'q' ? 1 : *c == 'k' ? 2 : 0;
    }
    if (*c)
        ++c;
    engine.enPassant = 0;
    // Ranks count upwards but rows downwards: e3 gives (9 - 3) * 10 + 5 = 65. A "-" leaves 0,
    // meaning none.
    if (*c >= 'a' && *c <= 'h' && c[1] >= '1' && c[1] <= '8')
        engine.enPassant = static_cast<unsigned char>((9 - (c[1] - '0')) * 10 + (*c - 'a' + 1));
    while (*c && *c != ' ')
        ++c;
    engine.halfmoves = static_cast<unsigned char>(*c ? std::atoi(c + 1) : 0);
}
