#pragma once

#include <cstdint>

// The unsigned number in count (1 … 4) little-endian bytes, as device packets and frames carry it.
inline uint32_t readLittleEndian(const unsigned char* bytes, int count)
{
    uint32_t word = 0;
    for (int i = count - 1; i >= 0; --i)
        word = (word << 8) | bytes[i];
    return word;
}
