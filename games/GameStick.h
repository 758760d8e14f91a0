#pragma once

#include <cstdint>

// The games' reading of one control stick: the two axes the stick mode assigns to the games,
// and which of them is pushed beyond its dead band.
namespace GameStick {

// The direction values are the ones the snake steers by.
enum Direction : uint8_t {
    STICK_UP = 0,
    STICK_RIGHT = 1,
    STICK_DOWN = 2,
    STICK_LEFT = 3,
    STICK_CENTRED = 4,
};

constexpr short cDEAD_BAND = 1000;

// The calibrated values (-4000 ... +4000) of the horizontal and vertical axis for the current
// stick mode: slots 3 and 2 in modes 0 and 2, slots 0 and 1 in modes 1 and 3.
void read(short* horizontal, short* vertical);

// The dominant axis (strictly larger absolute value) beyond the dead band; centred on a tie.
Direction direction(short horizontal, short vertical);

// read() and direction() together.
Direction current();

// Moves a cursor one cell in the pushed direction while it stays within 0 ... lastColumn and
// 0 ... lastRow; `upRaisesRow` tells whether up counts rows upwards. True when it moved.
bool stepCursor(Direction pushed, int* column, int* row, int lastColumn, int lastRow, bool upRaisesRow);

} // namespace GameStick
