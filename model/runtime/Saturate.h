#pragma once

#include <cstdint>

// Sums of servo and mix values are kept in 32 or 64 bits and pinned to the 16-bit range where
// they are stored, so many contributions cannot wrap an output to the opposite sign.
inline short saturate16(int64_t value)
{
    if (value > 32767)
        return 32767;
    if (value < -32768)
        return -32768;
    return static_cast<short>(value);
}
