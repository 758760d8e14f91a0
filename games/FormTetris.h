#pragma once

#include "ui/Form.h"

#include <cstdint>

class FormComponent;

// One falling-blocks piece: four blocks in well pixels (y up), its type 1 ... 7 (I, O, Z, S, T,
// L, J), a colour number and its rotation state 1 ... 4.
struct def_Piece
{
    struct Block
    {
        uint8_t x;
        uint8_t y;
    };
    Block blocks[4];
    uint8_t type;
    uint16_t color;
    uint8_t rotation;
};

// The falling-blocks game: the stick moves, rotates and drops; one game step per paint.
class FormTetris : public Form
{
public:
    enum Action : uint8_t { ACTION_DROP = 0, ACTION_NONE = 1, ACTION_RIGHT = 2, ACTION_ROTATE = 3, ACTION_LEFT = 4 };
    enum MoveType : int { MOVE_DOWN = 1, MOVE_RIGHT = 2, MOVE_ROTATE = 3, MOVE_LEFT = 4 };
    static constexpr int cCOLUMNS = 18;
    static constexpr int cROWS = 31;
    static constexpr int cDEAD_ROW = 27;

    FormTetris();
    ~FormTetris() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 20; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void VariableInit();
    void CalcPiece(int a, int b, int c, int d, bool toNext);
    void Sort();
    static uint16_t SetColor(uint8_t type) { return type; }
    bool ValidMov(int type, int x, int y);
    void Move(int type);
    void RoundPiece();
    void CheckScoreLevel(uint32_t points);
    bool ValidLin(int row);
    void DownLin(int row);
    void CheckDead();
    void Reestart();
    void EmptyBoard();
    // The game step of one paint (pause and game over aside).
    void playStep();
    void PrintDesign(DisplayAdapter* view);
    void DrawPiecesFromBoard(DisplayAdapter* view);
    void DrawPiece(DisplayAdapter* view, def_Piece piece, int size);

    void buildMenu() {}
    void setValues() {}
    void checkButtons() {}
    static void selectedIndexChanged(void*, FormComponent*) {}
    static void frameIndexChanged(void*, FormComponent*) {}

    int pitch;
    int blockSize;
    int minX;
    int maxX;
    int minY;
    int maxY;

    def_Piece piece;
    def_Piece next;
    def_Piece scratch;
    // [column][row]; 0 empty, else the type of the landed block. Column 0 and row 0 stay empty.
    uint8_t well[cCOLUMNS][cROWS];
    uint32_t score;
    uint32_t bestScore;
    uint8_t level;
    uint8_t lines;
    uint8_t lives;
    uint8_t gravity;
    bool paused;
    uint8_t previousType;
    uint8_t action;
    uint8_t previousAction;

private:
    bool landed() const;
    void fixPiece();
};
