/*
 * Fixed-point trigonometry from a table of whole degrees, together with interpolation, scaling and
 * limiting helpers. icos and rotate build on isin, while isind reads the table itself to blend
 * neighbouring entries. The integer interpolation and mapping code multiplies in 64 bits and
 * divides last, so quotients truncate toward zero. Nothing here keeps state between calls.
 */
#include "base/MathUtils.h"

#include <cmath>

const int16_t sinelut[360] = {
    0, 70, 140, 209, 279, 349, 418, 487, 557, 626, 695, 763,
    832, 900, 968, 1035, 1103, 1169, 1236, 1302, 1368, 1433, 1498, 1563,
    1627, 1690, 1753, 1816, 1878, 1939, 2000, 2060, 2120, 2179, 2237, 2294,
    2351, 2407, 2463, 2517, 2571, 2624, 2677, 2728, 2779, 2828, 2877, 2925,
    2973, 3019, 3064, 3109, 3152, 3195, 3236, 3277, 3316, 3355, 3392, 3429,
    3464, 3498, 3532, 3564, 3595, 3625, 3654, 3682, 3709, 3734, 3759, 3782,
    3804, 3825, 3845, 3864, 3881, 3897, 3913, 3927, 3939, 3951, 3961, 3970,
    3978, 3985, 3990, 3995, 3998, 3999, 4000, 3999, 3998, 3995, 3990, 3985,
    3978, 3970, 3961, 3951, 3939, 3927, 3913, 3897, 3881, 3864, 3845, 3825,
    3804, 3782, 3759, 3734, 3709, 3682, 3654, 3625, 3595, 3564, 3532, 3498,
    3464, 3429, 3392, 3355, 3316, 3277, 3236, 3195, 3152, 3109, 3064, 3019,
    2973, 2925, 2877, 2828, 2779, 2728, 2677, 2624, 2571, 2517, 2463, 2407,
    2351, 2294, 2237, 2179, 2120, 2060, 2000, 1939, 1878, 1816, 1753, 1690,
    1627, 1563, 1498, 1433, 1368, 1302, 1236, 1169, 1103, 1035, 968, 900,
    832, 763, 695, 626, 557, 487, 418, 349, 279, 209, 140, 70,
    0, -70, -140, -209, -279, -349, -418, -487, -557, -626, -695, -763,
    -832, -900, -968, -1035, -1103, -1169, -1236, -1302, -1368, -1433, -1498, -1563,
    -1627, -1690, -1753, -1816, -1878, -1939, -2000, -2060, -2120, -2179, -2237, -2294,
    -2351, -2407, -2463, -2517, -2571, -2624, -2677, -2728, -2779, -2828, -2877, -2925,
    -2973, -3019, -3064, -3109, -3152, -3195, -3236, -3277, -3316, -3355, -3392, -3429,
    -3464, -3498, -3532, -3564, -3595, -3625, -3654, -3682, -3709, -3734, -3759, -3782,
    -3804, -3825, -3845, -3864, -3881, -3897, -3913, -3927, -3939, -3951, -3961, -3970,
    -3978, -3985, -3990, -3995, -3998, -3999, -4000, -3999, -3998, -3995, -3990, -3985,
    -3978, -3970, -3961, -3951, -3939, -3927, -3913, -3897, -3881, -3864, -3845, -3825,
    -3804, -3782, -3759, -3734, -3709, -3682, -3654, -3625, -3595, -3564, -3532, -3498,
    -3464, -3429, -3392, -3355, -3316, -3277, -3236, -3195, -3152, -3109, -3064, -3019,
    -2973, -2925, -2877, -2828, -2779, -2728, -2677, -2624, -2571, -2517, -2463, -2407,
    -2351, -2294, -2237, -2179, -2120, -2060, -2000, -1939, -1878, -1816, -1753, -1690,
    -1627, -1563, -1498, -1433, -1368, -1302, -1236, -1169, -1103, -1035, -968, -900,
    -832, -763, -695, -626, -557, -487, -418, -349, -279, -209, -140, -70,
};

int isin(int deg)
{
    deg %= 360;
    // The remainder keeps the sign of deg, so -90 stays -90 and becomes index 270, which gives
    // -4000.
    if (deg < 0)
        deg += 360;
    return sinelut[deg];
}

int icos(int deg)
{
    // Reduced first so that angles near INT_MAX do not overflow.
    return isin(deg % 360 + 90);
}

// Splits the angle into whole degrees and a remainder, then blends two table entries without
// dividing, which is why the result keeps the extra scale. For angle 305 with one decimal, whole
// is 30 and fraction 5: 2000 * 10 + 5 * (2060 - 2000) = 20300.
int isind(int angle, unsigned char decimals)
{
    // 10^10 no longer fits the 32-bit angle's scale.
    if (decimals > 9)
        decimals = 9;
    int64_t scale = 1;
    for (unsigned char i = 0; i < decimals; ++i)
        scale *= 10;
    int64_t whole = angle / scale;
    const int64_t fraction = angle % scale;
    whole %= 360;
    if (whole < 0)
        whole += 360;
    const int64_t low = sinelut[whole];
    // The wrap pairs entry 359 with entry 0 instead of reading past the table.
    const int64_t high = sinelut[(whole + 1) % 360];
    return static_cast<int>(low * scale + fraction * (high - low));
}

void rotate(int* x, int* y, int deg)
{
    if (!x || !y)
        return;
    const int64_t s = isin(deg);
    const int64_t c = icos(deg);
    // Both coordinates are copied first because the second result still needs the original x.
    // Turning (100, 0) by 90 gives (0, 100).
    const int64_t px = *x;
    const int64_t py = *y;
    *x = static_cast<int>((px * c - py * s) / 4000);
    *y = static_cast<int>((px * s + py * c) / 4000);
}

// p0 and p3 only shape the slopes: the curve leaves p1 with slope (p2 - p0) / 2 and reaches p2
// with slope (p3 - p1) / 2.
float getCatmul(float t, float p0, float p1, float p2, float p3)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2
                   + (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t3);
}

int spline(int t, int scale, int p0, int p1, int p2, int p3)
{
    if (scale <= 0)
        return p1;
    const int64_t s = scale;
    const int64_t tt = t;
    const int64_t a = p0, b = p1, c = p2, d = p3;
    // This is the getCatmul polynomial multiplied by 2 * scale^3, which keeps every term whole
    // until the single division. With t 5, scale 10 and points 0, 0, 10, 10 the sum is 5000 + 7500
    // - 2500 = 10000, and 10000 / 2000 gives 5.
    const int64_t sum = 2 * b * s * s * s + (c - a) * tt * s * s + (2 * a - 5 * b + 4 * c - d) * tt * tt * s
                        + (-a + 3 * b - 3 * c + d) * tt * tt * tt;
    return static_cast<int>(sum / (2 * s * s * s));
}

// Inputs outside the input range extrapolate, as the result is not clamped.
float mapf(float x, float inMin, float inMax, float outMin, float outMax)
{
    return (x - inMin) * (outMax - outMin) / (inMax - inMin) + outMin;
}

int map(int x, int inMin, int inMax, int outMin, int outMax)
{
    // An empty input range would divide by zero.
    if (inMax == inMin)
        return outMin;
    const int64_t product = (static_cast<int64_t>(x) - inMin) * (static_cast<int64_t>(outMax) - outMin);
    // Only the offset from outMin is truncated: mapping 1 from 0..3 to 10..0 gives -10 / 3 = -3,
    // hence 7.
    return static_cast<int>(product / (static_cast<int64_t>(inMax) - inMin) + outMin);
}

// The caller keeps the filter state by passing the last result back as previous. A factor of 0
// holds it and 1 follows the input; 10 moving to 20 at 0.25 gives 12.5.
float lowpass(float previous, float input, float factor)
{
    return previous + (input - previous) * factor;
}

void checkLimits(int* value, int min, int max)
{
    // An inverted range leaves the value untouched, whereas constrain_int32 would still return one
    // of the bounds.
    if (!value || min > max)
        return;
    if (*value < min)
        *value = min;
    else if (*value > max)
        *value = max;
}

short constrain_int16(short value, short min, short max)
{
    if (value < min)
        return min;
    if (value > max)
        return max;
    return value;
}

int constrain_int32(int value, int min, int max)
{
    if (value < min)
        return min;
    if (value > max)
        return max;
    return value;
}

float constrain_float(float value, float min, float max)
{
    // NaN fails both comparisons below and would pass through, so it becomes the middle of the
    // range.
    if (std::isnan(value))
        return (min + max) / 2.0f;
    if (value < min)
        return min;
    return max < value ? max : value;
}

// Values beyond the band are shifted toward zero by its width, so the output does not jump at the
// edge: with band 10, 10 gives 0, 11 gives 1 and -15 gives -5.
int applyDeadband(int value, int band)
{
    // Widened before negating, since -INT_MIN does not fit an int.
    const int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    if (magnitude < band)
        return 0;
    if (value > 0)
        return static_cast<int>(static_cast<int64_t>(value) - band);
    if (value < 0)
        return static_cast<int>(static_cast<int64_t>(value) + band);
    return 0;
}
