#pragma once

#include <cstdint>

// Where a control sits on the transmitter pictures: one rectangle per control id 1 ... 20
// (entry id - 1), in the coordinates of a screen that draws the picture at (0, cDEVICE_PICTURE_Y).
struct ControlRect
{
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
};

constexpr int cDEVICE_POSITIONS = 20;
constexpr int cDEVICE_PICTURE_Y = 30;

extern const ControlRect RVXX_POSITION[cDEVICE_POSITIONS];
extern const ControlRect RWXX_POSITION[cDEVICE_POSITIONS];
