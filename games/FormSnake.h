#pragma once

#include "base/Vector.h"
#include "ui/Form.h"

#include <cstdint>

// One cell of the snake's field.
struct SnakeCell
{
    int8_t x;
    int8_t y;

    bool operator==(const SnakeCell& other) const { return x == other.x && y == other.y; }
};

// Snake: steered by the stick or the rotary keys over a wrapping field, one step per 100 ms,
// growing by one cell per fruit.
class FormSnake : public Form
{
public:
    static constexpr int cCOLUMNS = 31;
    static constexpr int cROWS = 20;
    // Fruits and the start cell only go into columns 0 ... 29 and rows 0 ... 18.
    static constexpr int cFRUIT_COLUMNS = 30;
    static constexpr int cFRUIT_ROWS = 19;
    static constexpr int cCELL = 10;

    FormSnake();
    ~FormSnake() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 20; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void init();
    SnakeCell& moveCell(SnakeCell& cell);
    void generateFruit(const int& n);
    int fruitIndex(const SnakeCell& cell);
    void changeSnakeDirection();
    // One move of the snake (the painter makes it once 100 ms have been counted).
    void step();

    // Element 0 is the head. Both tables hold the whole field, so play never allocates.
    Vector<SnakeCell> snake;
    int direction;
    Vector<SnakeCell> fruits;
    int batchSize;
    bool keyUsed;
    uint16_t elapsed;
    bool gameOver;

private:
    void draw(DisplayAdapter* view);
};
