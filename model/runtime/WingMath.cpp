/*
 * Computes airbrake, aileron differential, throttle limiter and snap-roll values on a scale where
 * 4000 stands for 100 percent. The functions hold no state, so a result depends on the arguments
 * alone; limit narrows 64-bit intermediate results where a range applies.
 */
#include "model/runtime/WingMath.h"

#include <cmath>
#include <cstdint>

namespace {

int limit(int64_t value, int low, int high)
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return static_cast<int>(value);
}

} // namespace

int airbrakeTarget(int value, int offset)
{
    // At offset 100 the divisor in the last line would be zero.
    if (offset >= 100)
        return 0;
    int64_t d = static_cast<int64_t>(value) - offset * 40;
    if (d < 0)
        d = 0;
    // Stretches what is left above the offset back to full scale: value 2500 with offset 25 gives
    // 1500 * 4000 / 3000 = 2000.
    return static_cast<int>(d * 4000 / (4000 - offset * 40));
}

int airbrakeServoCompensation(int level, int adjustLevel, int mix, int adjust)
{
    const int64_t b = level;
    const int64_t sum = b * mix + static_cast<int64_t>(adjustLevel) * adjust * b / 4000;
    return limit(sum / 100, -8000, 8000);
}

int airbrakeElevatorCompensation(float curve, int adjustLevel, int mix, int adjust)
{
    const int64_t factor = static_cast<int64_t>(adjust) * adjustLevel / 100 + static_cast<int64_t>(mix) * 40;
    const double value = std::round(static_cast<double>(curve * static_cast<float>(factor)));
    // The limits are applied while value is still a double, because converting a double outside
    // the int range is undefined.
    if (value > 8000.0)
        return 8000;
    if (value < -8000.0)
        return -8000;
    return static_cast<int>(value);
}

int airbrakeDifferential(int brakeDiff, int level, int adjustLevel, int adjust)
{
    const int64_t b = level;
    return static_cast<int>((brakeDiff * b + adjustLevel * b * adjust / 4000) / 100);
}

int differedValue(int value, bool right, int diffPositive, int diffNegative, int adj, int brakeDiff)
{
    int64_t gain;
    // For value -2000 and right false the sides match: with diffPositive 100, adj 0 and brakeDiff
    // 500 the gain is 4500 and the result -2250.
    if (right == (value >= 0))
        gain = static_cast<int64_t>(diffPositive + adj) * 40 + (brakeDiff > 0 ? brakeDiff : 0);
    else
        gain = static_cast<int64_t>(diffNegative - adj) * 40 - (brakeDiff < 0 ? brakeDiff : 0);
    const int g = limit(gain, 0, 5000);
    return static_cast<int>(static_cast<int64_t>(value) * g / 4000);
}

int throttleLimiterTarget(int switchValue, bool assigned, bool proportionalUncentred)
{
    if (!assigned)
        return 4000;
    if (proportionalUncentred)
        return switchValue * 2 - 4000;
    return switchValue;
}

int throttleLimitFromLevel(int shapedLevel, int rangePositive, int rangeNegative)
{
    const int64_t span = static_cast<int64_t>(rangeNegative) + rangePositive;
    // With ranges 50 positive and 100 negative, level 4000 gives 150 * 8000 / 200 - 4000 = 2000
    // and level -4000 gives -4000.
    return static_cast<int>(span * (shapedLevel + 4000) / 200 - rangeNegative * 40);
}

int snapRollThrow(int throwPercent, int level)
{
    return throwPercent * level / 100;
}
