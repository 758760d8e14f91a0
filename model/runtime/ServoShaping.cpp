/*
 * Maps a servo's input to its output on an integer scale where 4000 is 100 percent. servoTravel
 * picks a law by trim mode, and the laws differ in how far the centre offset reaches along the
 * travel. servoCurve adds a small correction interpolated between curve points; neither function
 * keeps state.
 */
#include "model/runtime/ServoShaping.h"

#include "base/MathUtils.h"
#include "model/runtime/FunctionShaping.h"

namespace {

int maxInt(int a, int b) { return a > b ? a : b; }
int minInt(int a, int b) { return a < b ? a : b; }

} // namespace

int servoTravel(int value, int trimMode, bool reversed, int maxPositive, int maxNegative,
                int centreAdd, int trimAdd)
{
    const int p = maxPositive;
    const int n = maxNegative;
    const int x = reversed ? -value : value;
    const int m = reversed ? -centreAdd : centreAdd;
    const int l = reversed ? -trimAdd : trimAdd;

    // The centre offset fades out towards the end points: with p = 100, mc = 400 and l = 0, x = 0
    // gives 400, 2000 gives 2200 and 4000 still gives 4000.
    if (trimMode == 0) {
        int mc = (x >= -4000 && x <= 4000) ? m : 0;
        if (x >= 0)
            return mc + x * maxInt(p * 40 - mc, 0) / 4000 + l;
        return mc - x * minInt(n * 40 - mc, 0) / 4000 + l;
    }
    if (trimMode == 1) {
        if (x >= 0)
            return m + x * p / 100 + l;
        return m - x * n / 100 + l;
    }
    // Here the offset is full at x = -4000 and gone at +4000. Mode 4 is the opposite, and reversal
    // swaps the two because it swaps the ends.
    if ((trimMode == 2 && !reversed) || (trimMode == 4 && reversed)) {
        int mc = x <= 4000 ? m : 0;
        return n * 40 + mc + (x + 4000) * ((p - n) * 40 - mc) / 8000 + l;
    }
    if ((trimMode == 4 && !reversed) || (trimMode == 2 && reversed)) {
        int mc = x >= -4000 ? m : 0;
        return n * 40 + (x + 4000) * ((p - n) * 40 + mc) / 8000 + l;
    }
    if (trimMode == 3) {
        if (!reversed) {
            if (x >= 0)
                return x * p / 100 + l;
            return n * 40 + m + (x + 4000) * (-n * 40 - m) / 4000 + l;
        }
        // The mirror image works on the unreversed value with the side the output falls on.
        const int v = value;
        if (v >= 0)
            return v * n / 100 - trimAdd;
        return (4000 - v) * (p * 40 - centreAdd) / 4000 - p * 40 + centreAdd - trimAdd;
    }
    return x;
}

int servoCurve(const signed char* curve, int v)
{
    int k = (v + 6000) / 1000;
    int x0;
    if (k < 0) {
        k = 0;
        x0 = -6000;
    } else if (k > 11) {
        k = 11;
        x0 = 5000;
    } else {
        x0 = (k - 6) * 1000;
    }
    const float p1 = curve[k] * 40.0f;
    const float p2 = curve[k + 1] * 40.0f;
    // The end segments lack an outer neighbour, so one is extrapolated in a straight line from the
    // last two points.
    const float p0 = k == 0 ? 2.0f * (curve[0] * 40.0f) - curve[1] * 40.0f : curve[k - 1] * 40.0f;
    const float p3 = k == 11 ? 2.0f * (curve[12] * 40.0f) - curve[11] * 40.0f : curve[k + 2] * 40.0f;

    float t = (v - x0) / 1000.0f;
    // Division truncates toward zero, so v = -6500 also lands in segment 0, with t = -0.5; the
    // clamp holds the end correction.
    if (t < 0.0f)
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    return roundToInt(static_cast<float>(v) + 0.1f * getCatmul(t, p0, p1, p2, p3));
}
