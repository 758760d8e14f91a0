#pragma once

#include <cfloat>
#include <cmath>
#include <limits>

// Lua integers and floats are 64-bit here: values handed to narrower types saturate at the
// type's ends instead of wrapping into another value.
template <typename T>
T saturate(long long value)
{
    static_assert(sizeof(T) < sizeof(long long), "narrower types only");
    if (value < static_cast<long long>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (value > static_cast<long long>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

// A double as a float; finite values beyond the float range stop at its ends (NaN and the
// infinities pass as they are).
inline float toFloat(double value)
{
    if (std::isfinite(value)) {
        if (value > FLT_MAX)
            return FLT_MAX;
        if (value < -FLT_MAX)
            return -FLT_MAX;
    }
    return static_cast<float>(value);
}
