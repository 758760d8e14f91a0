/*
 * Checks the shaping functions one by one with tables of inputs and expected results: delay, expo,
 * dual rate, blending, curves and rounding. The functions take all they need as arguments, so the
 * tests need no model and can run in any order. Delay works on integers from -4000 to 4000, while
 * the shaping functions take floats where 1.0 is full deflection. Curve points are whole percent,
 * but the offsets added to them are fractions.
 */
#include "model/runtime/FunctionShaping.h"

#include <gtest/gtest.h>

namespace {

// The up and down delays count tenths of a second for the full range of 8000, and dt is in
// milliseconds.
struct DelayCase {
    short target, current;
    unsigned char up, down;
    short dt;
    short expected;
};

TEST(FunctionShaping, DelayStepMovesAtTheConfiguredRate)
{
    // A step is 8000 × dt / (delay × 100): delay 10 with dt 20 gives 160, so -4000 becomes -3840,
    // and delay 20 gives 80. With delay 100 and dt 1 the result is 0.8, which would never move, so
    // the step is raised to 1.
    const DelayCase cases[] = {
        {4000, -4000, 10, 0, 20, -3840},  // one second for the full 8000
        {-4000, 4000, 0, 20, 20, 3920},   // two seconds down
        {4000, -4000, 0, 20, 20, 4000},   // no delay upward: jump
        {100, 50, 10, 0, 20, 100},        // never overshoots
        {4000, 0, 100, 0, 1, 1},          // at least one unit
        {0, 0, 10, 10, 20, 0},
    };
    for (const DelayCase& c : cases)
        EXPECT_EQ(delayStep(c.target, c.current, c.up, c.down, c.dt), c.expected)
            << c.target << " from " << c.current;
}

TEST(FunctionShaping, OneSecondDelayCrossesTheRangeInFiftySteps)
{
    short v = -4000;
    int steps = 0;
    // The limit of 100 ends the loop if the value never arrives; 8000 / 160 = 50 steps are
    // expected.
    while (v != 4000 && steps < 100) {
        short next = delayStep(4000, v, 10, 0, 20);
        EXPECT_EQ(next - v, 160);
        v = next;
        ++steps;
    }
    EXPECT_EQ(steps, 50);
}

struct ExpoCase {
    float x, e, expected;
};

TEST(FunctionShaping, ExpoTable)
{
    // Positive e mixes x with its cube: 0.5 × 0.5 + 0.5 × 0.125 = 0.3125. Negative e mixes with 1
    // - (1 - x)³, so -0.5 gives 0.25 + 0.5 × 0.875 = 0.6875. Negative inputs mirror this. With e =
    // 0 the input 1.2 passes unchanged, while any other e here limits it to 1.
    const ExpoCase cases[] = {
        {0.5f, 1.0f, 0.125f},   {0.5f, -1.0f, 0.875f}, {-0.5f, 1.0f, -0.125f},
        {-0.5f, -1.0f, -0.875f}, {0.5f, 0.0f, 0.5f},   {1.2f, 0.0f, 1.2f},
        {1.2f, 0.3f, 1.0f},     {-1.5f, -0.3f, -1.0f}, {0.0f, 0.7f, 0.0f},
        {0.0f, -0.7f, 0.0f},    {0.5f, 0.5f, 0.3125f}, {0.5f, -0.5f, 0.6875f},
    };
    for (const ExpoCase& c : cases)
        EXPECT_FLOAT_EQ(expoShape(c.x, c.e), c.expected) << c.x << " e " << c.e;
}

TEST(FunctionShaping, ExpoPairUsesTheSideOfTheInputOrOnlyThePositiveFromTheLowEnd)
{
    EXPECT_FLOAT_EQ(expoPair(0.5f, -1.0f, 1.0f, true), 0.125f);
    EXPECT_FLOAT_EQ(expoPair(-0.5f, -1.0f, 1.0f, true), -0.875f);
    // Asymmetric: expo of (x + 1) / 2, then back to -1 ... 1.
    EXPECT_FLOAT_EQ(expoPair(0.0f, 0.0f, 1.0f, false), 2.0f * 0.125f - 1.0f);
    // The ends map to 0 and 1, which the cube leaves alone, so expo bends the middle but never
    // moves the ends.
    EXPECT_FLOAT_EQ(expoPair(-1.0f, 0.5f, 1.0f, false), -1.0f);
    EXPECT_FLOAT_EQ(expoPair(1.0f, 0.5f, 1.0f, false), 1.0f);
}

struct RateCase {
    float x, negative, positive;
    bool symmetric;
    float expected;
};

TEST(FunctionShaping, DualRateTable)
{
    // Symmetric rows multiply by the rate of the input's side and do not limit the result: 1.25 ×
    // 1.25 = 1.5625. The asymmetric rows follow one line from -1 to the positive rate, so input 0
    // gives -1 + 1.5 / 2 = -0.25 and not 0.
    const RateCase cases[] = {
        {1.0f, 1.0f, 1.0f, true, 1.0f},     {0.5f, 0.5f, 0.5f, true, 0.25f},
        {-1.0f, 0.5f, 1.0f, true, -0.5f},   {1.0f, 0.5f, 1.25f, true, 1.25f},
        {0.0f, 0.5f, 1.0f, true, 0.0f},     {-1.0f, 1.0f, 0.5f, false, -1.0f},
        {0.0f, 1.0f, 0.5f, false, -0.25f},  {1.0f, 1.0f, 0.5f, false, 0.5f},
        {1.25f, 1.25f, 1.25f, true, 1.5625f},
    };
    for (const RateCase& c : cases)
        EXPECT_FLOAT_EQ(dualRatePair(c.x, c.negative, c.positive, c.symmetric), c.expected)
            << c.x << " n " << c.negative << " p " << c.positive;
}

TEST(FunctionShaping, BlendBetweenThePositions)
{
    EXPECT_FLOAT_EQ(blendPositions(-1.0f, 20, 60, 100), 20.0f);
    EXPECT_FLOAT_EQ(blendPositions(-0.5f, 20, 60, 100), 40.0f);
    EXPECT_FLOAT_EQ(blendPositions(0.0f, 20, 60, 100), 60.0f);
    EXPECT_FLOAT_EQ(blendPositions(0.5f, 20, 60, 100), 80.0f);
    EXPECT_FLOAT_EQ(blendPositions(1.0f, 20, 60, 100), 100.0f);
}

// Points are given in percent, in rising x order. Entries left out of a row become 0, and the type
// decides how many are read.
struct CurveCase {
    const char* name;
    int type;
    signed char xs[9];
    signed char ys[9];
    bool smooth;
    float x;
    float expected;
};

TEST(FunctionShaping, CurveTablePerType)
{
    // Type 0 adds its single y to the input: 0.5 + 10 % = 0.6. Where two points share x = 0, the
    // input 0 takes the first, hence -1.0. Inputs outside the points extend the end segment, so a
    // last point at 50 still gives 1.0 for 1.0. A segment without width has no slope and yields
    // its first y, 0.3. The smooth peak at 0.5 is a cubic with slope 0 at the top and -1 at the
    // end: 0.5 + 1 / 8 = 0.625. Types outside 0 to 12 give 0.
    const CurveCase cases[] = {
        {"standard", 0, {0}, {10}, false, 0.5f, 0.6f},
        {"standard negative", 0, {0}, {-20}, false, -0.5f, -0.7f},
        {"constant", 1, {0}, {50}, false, -0.8f, 0.5f},
        {"x>0 low half", 2, {-100, 0, 100}, {0, 0, 100}, false, -0.5f, 0.0f},
        {"x>0 high half", 2, {-100, 0, 100}, {0, 0, 100}, false, 0.5f, 0.5f},
        {"x<0", 3, {-100, 0, 100}, {-100, 0, 0}, false, -0.25f, -0.25f},
        {"|x|", 4, {-100, 0, 100}, {100, 0, 100}, false, -0.4f, 0.4f},
        {"+ positive", 5, {-100, 0, 0, 100}, {0, 0, 100, 100}, false, 0.5f, 1.0f},
        {"- negative", 6, {-100, 0, 0, 100}, {-100, -100, 0, 0}, false, -0.5f, -1.0f},
        {"- negative at zero", 6, {-100, 0, 0, 100}, {-100, -100, 0, 0}, false, 0.0f, -1.0f},
        {"symmetric", 7, {-100, -50, 50, 100}, {-100, -100, 100, 100}, false, 0.25f, 0.5f},
        {"3-point", 8, {-100, 0, 100}, {-100, 0, 50}, false, 1.0f, 0.5f},
        {"3-point extended", 8, {-100, 0, 50}, {-100, 0, 50}, false, 1.0f, 1.0f},
        {"3-point below", 8, {-50, 0, 100}, {-50, 0, 100}, false, -1.0f, -1.0f},
        {"5-point", 9, {-100, -50, 0, 50, 100}, {-100, -20, 0, 20, 100}, false, 0.75f, 0.6f},
        {"7-point", 10, {-100, -66, -33, 0, 33, 66, 100}, {0, 10, 20, 30, 40, 50, 60}, false, 0.0f, 0.3f},
        {"9-point", 11, {-100, -75, -50, -25, 0, 25, 50, 75, 100}, {-100, -75, -50, -25, 0, 25, 50, 75, 100}, false, 0.6f, 0.6f},
        {"gyro never smoothed", 12, {-100, 0, 100}, {0, 100, 0}, true, 0.5f, 0.5f},
        {"beyond the types", 13, {-100, 0, 100}, {100, 100, 100}, false, 0.5f, 0.0f},
        {"negative type", -1, {-100, 0, 100}, {100, 100, 100}, false, 0.5f, 0.0f},
        // Smoothing: a straight line stays straight, a peak rounds off.
        {"smooth line", 9, {-100, -50, 0, 50, 100}, {-100, -50, 0, 50, 100}, true, 0.3f, 0.3f},
        {"smooth peak right", 8, {-100, 0, 100}, {0, 100, 0}, true, 0.5f, 0.625f},
        {"smooth peak left", 8, {-100, 0, 100}, {0, 100, 0}, true, -0.5f, 0.625f},
        {"peak linear", 8, {-100, 0, 100}, {0, 100, 0}, false, 0.5f, 0.5f},
        {"smooth beyond the end is linear", 8, {-100, 0, 100}, {0, 100, 0}, true, 1.2f, -0.2f},
        {"vertical segment", 8, {-100, -50, -50}, {-100, 30, 80}, false, 0.0f, 0.3f},
    };
    // A null offset array means that the points are used as they stand.
    for (const CurveCase& c : cases)
        EXPECT_NEAR(curveShape(c.x, c.xs, c.type, c.ys, nullptr, false, c.smooth), c.expected, 1e-6f)
            << c.name;
}

TEST(FunctionShaping, CurveOffsetsShiftThePointsAndSameSignStopsAtZero)
{
    const signed char xs[9] = {-100, 0, 100};
    const signed char ys[9] = {-50, 0, 50};
    // Offsets are added per point: at x = 1 the result is 0.5 + 0.3 = 0.8, at x = -1 it is -0.5 +
    // 0.1 = -0.4.
    const float shift[9] = {0.1f, 0.2f, 0.3f};
    EXPECT_NEAR(curveShape(0.0f, xs, 12, ys, shift, true, false), 0.2f, 1e-6f);
    EXPECT_NEAR(curveShape(1.0f, xs, 12, ys, shift, true, false), 0.8f, 1e-6f);
    EXPECT_NEAR(curveShape(-1.0f, xs, 12, ys, shift, true, false), -0.4f, 1e-6f);

    // The first offset carries -0.5 across zero to 0.1. With the same-sign argument set the point
    // stops at 0 instead, and a point that starts at 0 cannot leave it: 0 - 0.1 stays 0.
    const float flip[9] = {0.6f, -0.1f, 0.0f};
    EXPECT_NEAR(curveShape(-1.0f, xs, 12, ys, flip, false, false), 0.1f, 1e-6f);
    EXPECT_NEAR(curveShape(-1.0f, xs, 12, ys, flip, true, false), 0.0f, 1e-6f);
    EXPECT_NEAR(curveShape(0.0f, xs, 12, ys, flip, true, false), 0.0f, 1e-6f);
}

TEST(FunctionShaping, RoundingIsHalfAwayFromZero)
{
    EXPECT_EQ(roundToInt(2.5f), 3);
    // The negative half matters: adding 0.5 and rounding down would give -2 here.
    EXPECT_EQ(roundToInt(-2.5f), -3);
    EXPECT_EQ(roundToInt(2.49f), 2);
    EXPECT_EQ(roundToInt(-0.4f), 0);
}

} // namespace
