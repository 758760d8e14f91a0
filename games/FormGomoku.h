#pragma once

#include "base/String.h"
#include "ui/Form.h"

#include <cstdint>

class DisplayAdapter;
class FormComponent;

// One board cell: column, then row.
struct _coord
{
    int8_t x;
    int8_t y;
};

// Gomoku on a 15 x 15 board: the user's crosses against the transmitter's circles, chosen by a
// depth-limited alpha-beta search over at most five candidate cells per position.
class FormGomoku : public Form
{
public:
    static constexpr int cSIZE = 15;
    static constexpr int cCANDIDATES = 5;
    static constexpr int cFIVE = 1000;
    enum State : uint8_t { STATE_USER = 0, STATE_COMPUTER = 3, STATE_OVER = 4, STATE_NO_GAME = 5 };
    enum MenuRow { ROW_NEW_GAME = 0, ROW_LEVEL = 1, ROW_QUIT = 2 };

    FormGomoku();
    ~FormGomoku() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 20; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void newGame();
    bool playersMove(int column, int row);
    int GAME_valueAt(int column, int row) const;
    void GAME_AnalyseNeighboors(int column, int row, unsigned char* mask, int player) const;
    int GAME_linesExtension(int column, int row, int player) const;
    int computeScore() const;
    int getBestMoves(_coord* list) const;
    int16_t alphabeta2(int depth, int16_t alpha, int16_t beta);
    void aiMove();
    bool checkForWinner(int player);
    void endGame();
    void draw_board(DisplayAdapter* view);
    static void valueChangedCallback(void* context, FormComponent* sender);

    bool menuShown() const;
    void showMenu(bool shown);

    // [row][column]: 0 empty, 1 the user's, 2 the computer's; a winning line is stored negated.
    uint8_t board[cSIZE][cSIZE];
    int cursorX;
    int cursorY;
    uint8_t state;
    int depth;
    uint8_t userStone;
    uint8_t winner;
    uint8_t winDirection;
    _coord winStart;
    _coord best;
    uint8_t blink;
    bool moved;
    bool ticked;
    // Counts the positions the last search visited (for measurements).
    uint32_t nodes;
    String status;

private:
    bool scanLine(int column, int row, int dx, int dy, int player, uint8_t direction);
};

// Stone pictures of the gomoku board; `highlighted` covers the cell of a winning stone.
void drawCross(DisplayAdapter* view, int column, int row, bool highlighted);
void drawCircle(DisplayAdapter* view, int column, int row, bool highlighted);
