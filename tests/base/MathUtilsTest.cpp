/*
 * Pins the integer and float math helpers and the pseudo-random generator to exact results. Sines
 * are integers scaled by 4000, so a rounding slip in the table would carry into isin, icos, isind
 * and rotate. Most cases run edge inputs such as INT_MIN, empty ranges and NaN through tables of
 * input and expected output. The generator keeps its state between calls, so its test seeds it
 * before each sequence.
 */
#include "base/MathUtils.h"
#include "base/Random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

TEST(MathUtils, SineTableIsRoundedSineScaledBy4000)
{
    for (int d = 0; d < 360; ++d)
        EXPECT_EQ(sinelut[d], std::lround(4000.0 * std::sin(d * M_PI / 180.0))) << d;
}

TEST(MathUtils, IntegerSineAndCosineOfAnyAngle)
{
    // Extreme angles must reduce without overflow: INT_MIN is -128 modulo 360, hence entry 232,
    // and INT_MAX leaves 127.
    struct Case { int deg; int sine; };
    const Case cases[] = {
        {0, 0}, {1, 70}, {90, 4000}, {180, 0}, {270, -4000}, {-90, -4000}, {-1, -70},
        {450, 4000}, {-720, 0}, {INT_MIN, sinelut[232]}, {INT_MAX, sinelut[127]},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isin(c.deg), c.sine) << c.deg;
    EXPECT_EQ(icos(0), 4000);
    EXPECT_EQ(icos(90), 0);
    EXPECT_EQ(icos(-180), -4000);
    // The cosine is the sine 90 degrees on, 127 + 90 = 217; adding 90 to INT_MAX before reducing
    // it would overflow.
    EXPECT_EQ(icos(INT_MAX), sinelut[217]);
}

TEST(MathUtils, SineWithDecimalsInterpolatesBetweenDegrees)
{
    EXPECT_EQ(isind(90, 0), 4000);
    // 15 with one decimal is 1.5 degrees, and the result gains the same factor of 10: 700 + 350 =
    // 1050.
    EXPECT_EQ(isind(15, 1), 70 * 10 + 5 * (140 - 70));
    EXPECT_EQ(isind(-15, 1), -70 * 10 + -5 * (0 - -70));
    EXPECT_EQ(isind(900000, 4), 4000 * 10000);
    EXPECT_EQ(isind(9000000, 5), 4000 * 100000);
    // At 359.5 degrees the upper neighbour wraps to entry 0, giving -700 + 350 = -350.
    EXPECT_EQ(isind(3595, 1), -70 * 10 + 5 * (0 - -70));
}

TEST(MathUtils, RotateTurnsAndTruncatesTowardZero)
{
    // Truncation shows in -3 turned by 1 degree: -3 * 3999 / 4000 is -2.999, which becomes -2. The
    // last case needs a product of 1000000000 * 2828, beyond 32 bits.
    struct Case { int x, y, deg, rx, ry; };
    const Case cases[] = {
        {4000, 0, 90, 0, 4000},
        {4000, 0, -90, 0, -4000},
        {1000, 0, 30, 866, 500},
        {0, 1000, 180, 0, -1000},
        {-3, 0, 1, -2, 0},
        {1000000000, 0, 45, 707000000, 707000000},
    };
    for (const Case& c : cases) {
        int x = c.x, y = c.y;
        rotate(&x, &y, c.deg);
        EXPECT_EQ(x, c.rx) << c.x << "," << c.y << " by " << c.deg;
        EXPECT_EQ(y, c.ry) << c.x << "," << c.y << " by " << c.deg;
    }
}

TEST(MathUtils, CatmullRomRunsFromSecondToThirdPoint)
{
    const float points[][4] = {{0, 0, 1, 1}, {-4000, 1000, -2500, 4000}, {7, 7, 7, 7}, {0.1f, 0.3f, 0.7f, 0.9f}};
    for (const auto& p : points) {
        EXPECT_FLOAT_EQ(getCatmul(0.0f, p[0], p[1], p[2], p[3]), p[1]);
        EXPECT_FLOAT_EQ(getCatmul(1.0f, p[0], p[1], p[2], p[3]), p[2]);
    }
    EXPECT_FLOAT_EQ(getCatmul(0.5f, 0, 0, 1, 1), 0.5f);
    EXPECT_FLOAT_EQ(getCatmul(0.25f, 0, 1, 2, 3), 1.25f);

    EXPECT_EQ(spline(0, 100, -4000, 1000, -2500, 4000), 1000);
    EXPECT_EQ(spline(100, 100, -4000, 1000, -2500, 4000), -2500);
    EXPECT_EQ(spline(25, 100, 0, 1000, 2000, 3000), 1250);
    // A zero duration gives the second point instead of dividing by zero.
    EXPECT_EQ(spline(50, 0, 0, 1000, 2000, 3000), 1000);
}

TEST(MathUtils, LinearMappingAndLowPass)
{
    EXPECT_FLOAT_EQ(mapf(5, 0, 10, 0, 100), 50);
    EXPECT_FLOAT_EQ(mapf(2.5f, 0, 10, 100, -100), 50);
    EXPECT_EQ(map(1, 0, 3, 0, 10), 3);
    EXPECT_EQ(map(-1, 0, 3, 0, 10), -3);
    // The intermediate product is 2000000000 * 4000000000, which needs 64 bits.
    EXPECT_EQ(map(2000000000, 0, 2000000000, -2000000000, 2000000000), 2000000000);
    // An empty input range gives the lower output bound.
    EXPECT_EQ(map(5, 7, 7, 42, 100), 42);
    EXPECT_FLOAT_EQ(lowpass(10, 20, 0.25f), 12.5f);
}

TEST(MathUtils, ClampsAndDeadband)
{
    struct Limit { int value, min, max, expected; };
    // The fourth case has its limits reversed and still leaves 7 alone.
    const Limit limits[] = {{3, 5, 10, 5}, {12, 5, 10, 10}, {7, 5, 10, 7}, {7, 10, 5, 7}, {-20, -10, -5, -10}};
    for (const Limit& l : limits) {
        int v = l.value;
        checkLimits(&v, l.min, l.max);
        EXPECT_EQ(v, l.expected) << l.value << " in " << l.min << " ... " << l.max;
    }
    checkLimits(nullptr, 0, 1);

    EXPECT_EQ(constrain_int16(-5, -10, 10), -5);
    EXPECT_EQ(constrain_int16(-32768, -10, 10), -10);
    EXPECT_EQ(constrain_int16(32767, -10, 10), 10);
    EXPECT_EQ(constrain_int32(INT_MIN, -1, 1), -1);
    EXPECT_EQ(constrain_int32(INT_MAX, -1, 1), 1);
    EXPECT_EQ(constrain_int32(0, -1, 1), 0);

    // NaN gives the middle of the range, (0 + 10) / 2.
    EXPECT_FLOAT_EQ(constrain_float(NAN, 0, 10), 5);
    EXPECT_FLOAT_EQ(constrain_float(-1, 0, 10), 0);
    EXPECT_FLOAT_EQ(constrain_float(11, 0, 10), 10);
    EXPECT_FLOAT_EQ(constrain_float(3.5f, 0, 10), 3.5f);

    struct Band { int value, band, expected; };
    // Values outside the band move toward zero by its width, so -150 becomes -50. INT_MIN has no
    // positive counterpart, so taking its absolute value as an int would overflow.
    const Band bands[] = {{50, 100, 0}, {-150, 100, -50}, {150, 100, 50}, {100, 100, 0},
                          {-99, 100, 0}, {5, 0, 5}, {INT_MIN, 0, INT_MIN}, {INT_MIN, 1, INT_MIN + 1}};
    for (const Band& b : bands)
        EXPECT_EQ(applyDeadband(b.value, b.band), b.expected) << b.value << " band " << b.band;
}

TEST(Random, SeededSequenceIsTheLinearCongruentialOne)
{
    seedrnd(0);
    EXPECT_EQ(rnd(), 38);
    EXPECT_EQ(rnd(), 7719);

    seedrnd(123456789);
    int first[50];
    for (int& r : first) {
        r = rnd();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
    }
    // Reseeding must restart the sequence, with nothing left over from the 50 draws.
    seedrnd(123456789);
    for (int r : first)
        EXPECT_EQ(rnd(), r);
}
