/*
 * Does the arithmetic that shapes control values: slowed travel, expo, rates, three-position
 * blends and point curves. The functions keep no state, so a caller of delayStep passes its last
 * result back in as current. The shaping functions work on fractions with -1 to 1 as full travel,
 * while the curve tables hold hundredths.
 */
#include "model/runtime/FunctionShaping.h"

#include "base/MathUtils.h"

#include <cmath>

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int roundToInt(float value)
{
    return static_cast<int>(std::lround(value));
}

short delayStep(short target, short current, unsigned char up, unsigned char down, short dt)
{
    if (target > current && up > 0) {
        // A travel of 8000 takes up * 100 units of dt: up 10 and dt 20 give 160 per call, so 50
        // calls.
        int step = dt * 8000 / (up * 100);
        // Integer division can give 0, as with up 100 and dt 1, and the value would then never
        // arrive.
        if (step < 1)
            step = 1;
        int gap = target - current;
        return static_cast<short>(current + (step < gap ? step : gap));
    }
    if (target < current && down > 0) {
        int step = dt * 8000 / (down * 100);
        if (step < 1)
            step = 1;
        int gap = current - target;
        return static_cast<short>(current - (step < gap ? step : gap));
    }
    // A delay of 0 in the direction of travel also ends here and jumps to the target at once.
    return target;
}

float expoShape(float x, float e)
{
    if (e == 0.0f)
        return x;
    if (x <= -1.0f)
        return -1.0f;
    if (x >= 1.0f)
        return 1.0f;
    float a = std::fabs(x);
    float y;
    if (e > 0.0f) {
        // Flattens the middle and keeps the ends: e 0.5 turns 0.5 into 0.0625 + 0.25 = 0.3125.
        y = e * a * a * a + (1.0f - e) * a;
    } else {
        float u = 1.0f - a;
        // The same cubic measured from the end, which steepens the middle: e -0.5 turns 0.5 into
        // 0.6875.
        y = 1.0f - ((e + 1.0f) * u - e * u * u * u);
    }
    return x < 0.0f ? -y : y;
}

float expoPair(float x, float expoNegative, float expoPositive, bool symmetric)
{
    if (symmetric)
        return x > 0.0f ? expoShape(x, expoPositive) : expoShape(x, expoNegative);
    // One curve spans the whole travel and expoNegative is ignored, so the centre shifts: with
    // expo 0.5, x 0 becomes 0.3125 * 2 - 1 = -0.375.
    return expoShape((x + 1.0f) / 2.0f, expoPositive) * 2.0f - 1.0f;
}

float dualRatePair(float x, float negative, float positive, bool symmetric)
{
    if (symmetric)
        return x > 0.0f ? x * positive : x * negative;
    // A straight line from -negative to positive: rates 0.5 and 1 give 0.25 at x 0.
    return (positive - negative) / 2.0f + x * (negative + positive) / 2.0f;
}

float blendPositions(float x, float position0, float position1, float position2)
{
    if (x < 0.0f)
        return mapf(x, -1.0f, 0.0f, position0, position1);
    return mapf(x, 0.0f, 1.0f, position1, position2);
}

int curvePointCount(int type)
{
    static const signed char counts[13] = {1, 1, 3, 3, 3, 4, 4, 4, 3, 5, 7, 9, 3};
    if (type < 0 || type > 12)
        return 0;
    return counts[type];
}

float curveShape(float x, const signed char* curveX, int type, const signed char* curveY,
                 const float* offsets, bool sameSign, bool smooth)
{
    if (type < 0 || type > 12)
        return 0.0f;
    if (type == 0)
        return curveY[0] / 100.0f + x;
    if (type == 1)
        return curveY[0] / 100.0f;
    if (type == 12)
        smooth = false;

    const int segments = curvePointCount(type) - 1;
    for (int i = 0; i < segments; ++i) {
        float x0 = curveX[i] / 100.0f;
        float x1 = curveX[i + 1] / 100.0f;
        bool inside = x >= x0 && x <= x1;
        // Beyond the outer points the end segment's straight line is extended.
        bool before = i == 0 && x < x0;
        bool after = i == segments - 1 && x > x1;
        if (!inside && !before && !after)
            continue;

        float y0 = curveY[i] / 100.0f;
        float y1 = curveY[i + 1] / 100.0f;
        if (offsets) {
            float s0 = y0 + offsets[i];
            float s1 = y1 + offsets[i + 1];
            // An offset may bring a point to 0 but not across: 0.2 with -0.5 would be -0.3 and
            // becomes 0.
            if (sameSign && (s0 < 0.0f) != (y0 < 0.0f))
                s0 = 0.0f;
            if (sameSign && (s1 < 0.0f) != (y1 < 0.0f))
                s1 = 0.0f;
            y0 = s0;
            y1 = s1;
        }
        // Two points at the same x leave no width to divide by.
        if (x0 == x1)
            return y0;
        if (!inside || !smooth)
            return y0 + (y1 - y0) * (x - x0) / (x1 - x0);

        float t = mapf(x, x0, x1, 0.0f, 1.0f);
        // An end segment lacks an outer neighbour, so one is extrapolated: y0 0.2 and y1 0.6 give
        // -0.2.
        float p0 = i == 0 ? 2.0f * y0 - y1 : curveY[i - 1] / 100.0f;
        float p3 = i == segments - 1 ? 2.0f * y1 - y0 : curveY[i + 2] / 100.0f;
        return getCatmul(t, p0, y0, y1, p3);
    }
    return 0.0f;
}
