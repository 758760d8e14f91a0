#pragma once

#include <cstdint>

// A 128-byte chunk of a file being read or written line by line or by the JSON streams.
// Zero position, count and end flag before the first read of a file and after every seek.
struct Buffer128
{
    char data[128];
    int16_t pos;
    int16_t count;
    uint8_t end;
};
