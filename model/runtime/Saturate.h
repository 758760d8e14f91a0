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

// Sensor values reach ±2^31, so their scaled forms are computed in 64 bits and pinned here.
inline int saturate32(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(value);
}
