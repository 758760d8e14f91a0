#pragma once

#include "base/String.h"
#include "games/ChessEngine.h"
#include "graphics/Image.h"
#include "ui/Form.h"

#include <cstdint>

class DisplayAdapter;
class FormComponent;

// Chess against the transmitter: the board with White at the bottom, a cursor moved by the stick
// or the rotary keys, the user's moves entered with ENTER, the engine's reply in the next step.
class FormChess : public Form, public ChessEngine
{
public:
    enum ScreenState : uint8_t {
        STATE_PIECE = 0,
        STATE_TARGET = 1,
        STATE_PROMOTION = 2,
        STATE_COMPUTER = 3,
        STATE_OVER = 4,
        STATE_NO_GAME = 5
    };
    enum MenuRow { ROW_UNDO = 0, ROW_NEW_WHITE = 1, ROW_NEW_BLACK = 2, ROW_LEVEL = 3, ROW_QUIT = 4 };
    static constexpr signed char NO_COMPUTER = 127;

    // Pawn, knight, bishop, rook, queen, king: 18 x 18 pictures of one bit per pixel.
    static const Image Pieces[6];
    static const Image PiecesMasks[6];

    FormChess();
    ~FormChess() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 20; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    // The engine's reset, which also empties the status text.
    void chess_init();
    void new_game(int userColor);
    int get_piece(int column, int rank) const;
    bool check_validmove(int fromColumn, int fromRank, int toColumn, int toRank) const;
    Move convert_input(int fromColumn, int fromRank, int toColumn, int toRank);
    void game_over();
    void print_yourmove();
    static void valueChangedCallback(void* context, FormComponent* sender);

    void draw_board(DisplayAdapter* view);
    void draw_piece(int column, int rank, int code, DisplayAdapter* view);
    void draw_popboard(DisplayAdapter* view);

    bool menuShown() const;
    void showMenu(bool shown);

    int cursorColumn;
    int cursorRank;
    int selectedColumn; // -1: no selection
    int selectedRank;
    int fromColumn;
    int fromRank;
    uint8_t screenState;
    signed char computerColor;
    bool gameOverMark;
    uint8_t promotion; // 0 knight ... 3 queen
    Move promotionMove;
    bool found;
    uint8_t blink;
    bool moved;
    bool ticked;
    String status;

private:
    void playUserMove(Move move);
};
