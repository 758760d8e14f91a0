/*
 * Checks the plain trim arithmetic with tables, without a model. One table covers scaling trim
 * steps to a control value, the other covers a single key step up or down in each stepping mode.
 * The functions work on their arguments alone, so every row stands for itself.
 */
#include "model/runtime/TrimStepping.h"

#include <gtest/gtest.h>

namespace {

struct ScaleCase {
    // The side's maximum is a percentage and a full trim of 100 gives 2000, so the result is a *
    // max * 20 / 100. For a = 1 and a maximum of 3 that is 0.6, which rounds to 1; with 2 it is
    // 0.4 and gives 0. On the negative side -0.6 and -0.8 both become 0 and -1.2 becomes -1.
    int a, maxPositive, maxNegative, expected;
};

TEST(TrimStepping, ValueRoundsPositiveAndTruncatesNegative)
{
    const ScaleCase cases[] = {
        {10, 100, 100, 200}, {3, 100, 100, 60},   {1, 3, 100, 1},    {1, 2, 100, 0},
        {-1, 100, 3, 0},     {-1, 100, 4, 0},     {-2, 100, 3, -1},  {100, 100, 100, 2000},
        {-100, 100, 100, -2000}, {100, 150, 100, 3000}, {-10, 100, 50, -100}, {0, 0, 0, 0},
        {200, 150, 150, 6000},
    };
    for (const ScaleCase& c : cases)
        EXPECT_EQ(trimScaled(c.a, c.maxPositive, c.maxNegative), c.expected) << c.a;
}

struct StepCase {
    const char* what;
    bool up;
    // A maximum of 0 blocks stepping into that side. Mode 0 stops at the centre and at the ends,
    // mode 1 wraps, mode 2 jumps to the end, and other modes leave the steps unchanged. Wrapping
    // down lands on the highest value reachable from -100 in whole steps: -100 + 66 * 3 = 98, or
    // -100 + 28 * 7 = 96.
    int steps, step, maxPositive, maxNegative, mode, expected;
};

TEST(TrimStepping, StepTablePerMode)
{
    const StepCase cases[] = {
        {"stop at centre", true, -2, 4, 100, 100, 0, 0},
        {"then on", true, 0, 4, 100, 100, 0, 4},
        {"stop at top", true, 98, 4, 100, 100, 0, 100},
        {"blocked positive side", true, 0, 2, 0, 100, 0, 0},
        {"negative side still free", true, -10, 2, 0, 100, 0, -8},
        {"down stops at centre", false, 2, 4, 100, 100, 0, 0},
        {"down stops at bottom", false, -98, 4, 100, 100, 0, -100},
        {"blocked negative side", false, 0, 2, 100, 0, 0, 0},
        {"wrap up", true, 99, 3, 100, 100, 1, -100},
        {"no wrap at exactly 100", true, 97, 3, 100, 100, 1, 100},
        {"wrap down", false, -99, 3, 100, 100, 1, 98},
        {"wrap down step 7", false, -95, 7, 100, 100, 1, 96},
        {"wrap crosses the centre", true, -1, 2, 100, 100, 1, 1},
        {"jump up", true, -30, 2, 100, 100, 2, 100},
        {"jump down", false, 30, 2, 100, 100, 2, -100},
        {"unknown mode", true, 12, 2, 100, 100, 3, 12},
        {"unknown mode down", false, 12, 2, 100, 100, 9, 12},
    };
    for (const StepCase& c : cases) {
        int got = c.up ? trimStepUp(c.steps, c.step, c.maxPositive, c.maxNegative, c.mode)
                       : trimStepDown(c.steps, c.step, c.maxPositive, c.maxNegative, c.mode);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

} // namespace
