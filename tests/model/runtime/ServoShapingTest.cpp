#include "model/runtime/ServoShaping.h"

#include <gtest/gtest.h>

namespace {

struct TravelCase {
    const char* law;
    int mode;
    bool reversed;
    int maxPositive, maxNegative, centreAdd, trimAdd;
    int value;
    int expected;
};

TEST(ServoShaping, TravelLawTable)
{
    const TravelCase cases[] = {
        {"Centered plain", 0, false, 100, -100, 0, 0, 2500, 2500},
        {"Centered centre", 0, false, 100, -100, 400, 0, 0, 400},
        {"Centered top", 0, false, 100, -100, 400, 0, 4000, 4000},
        {"Centered half", 0, false, 100, -100, 400, 0, 2000, 2200},
        {"Centered bottom", 0, false, 100, -100, 400, 0, -4000, -4000},
        {"Centered beyond range drops centre", 0, false, 100, -100, 400, 0, 5000, 5000},
        {"Centered trim add", 0, false, 100, -100, 0, 120, 0, 120},
        {"Centered travel 50", 0, false, 50, -80, 0, 0, -4000, -3200},
        {"Centered reversed", 0, true, 100, -100, 400, 0, 4000, -4000},
        {"Centered reversed centre", 0, true, 100, -100, 400, 0, 0, -400},
        {"Linear top", 1, false, 100, -100, 400, 0, 4000, 4400},
        {"Linear bottom", 1, false, 100, -100, 400, 0, -4000, -3600},
        {"Linear travel", 1, false, 120, -50, 0, 0, -4000, -2000},
        {"Linear reversed", 1, true, 100, -100, 400, 0, 4000, -4400},
        {"Thro-Low bottom", 2, false, 100, -100, 400, 0, -4000, -3600},
        {"Thro-Low top", 2, false, 100, -100, 400, 0, 4000, 4000},
        {"Thro-Low middle", 2, false, 100, -100, 400, 0, 0, 200},
        {"Thro-Low reversed acts at high end", 2, true, 100, -100, 400, 0, -4000, 3600},
        {"Thro-High bottom", 4, false, 100, -100, 400, 0, -4000, -4000},
        {"Thro-High top", 4, false, 100, -100, 400, 0, 4000, 4400},
        {"Thro-High reversed", 4, true, 100, -100, 400, 0, 4000, -4400},
        {"Thr-L 50% bottom", 3, false, 100, -100, 400, 0, -4000, -3600},
        {"Thr-L 50% zero", 3, false, 100, -100, 400, 0, 0, 0},
        {"Thr-L 50% upper half", 3, false, 100, -100, 400, 0, 2000, 2000},
        {"Thr-L 50% lower half", 3, false, 100, -100, 400, 0, -2000, -1800},
        {"Thr-L 50% reversed top", 3, true, 100, -100, 400, 0, 4000, -4000},
        {"Thr-L 50% reversed bottom", 3, true, 100, -100, 400, 0, -4000, 3600},
        {"Thr-L 50% reversed trim", 3, true, 100, -100, 0, 100, 2000, -2100},
        {"unknown mode", 7, false, 50, -50, 400, 100, 3000, 3000},
        {"unknown mode reversed", 7, true, 50, -50, 400, 100, 3000, -3000},
    };
    for (const TravelCase& c : cases)
        EXPECT_EQ(servoTravel(c.value, c.mode, c.reversed, c.maxPositive, c.maxNegative, c.centreAdd,
                              c.trimAdd),
                  c.expected)
            << c.law;
}

TEST(ServoShaping, TravelDivisionsTruncateOneByOne)
{
    // 333 * 100 / 100 in "Linear" and 1 * 3600 / 4000 truncating to 0 in "Centered".
    EXPECT_EQ(servoTravel(333, 1, false, 100, -100, 0, 0), 333);
    EXPECT_EQ(servoTravel(1, 0, false, 100, -100, 400, 0), 400);
    EXPECT_EQ(servoTravel(-1, 0, false, 100, -100, 400, 0), 399);
    EXPECT_EQ(servoTravel(3, 1, false, 33, -100, 0, 0), 0);
}

TEST(ServoShaping, FlatCurveLeavesTheValue)
{
    const signed char flat[13] = {0};
    for (int v : {-7000, -6000, -4000, -1, 0, 1, 1500, 5999, 6000, 8000})
        EXPECT_EQ(servoCurve(flat, v), v);
}

TEST(ServoShaping, CentrePointLiftsTheCentreAndFollowsTheSpline)
{
    signed char curve[13] = {0};
    curve[6] = 100;
    EXPECT_EQ(servoCurve(curve, 0), 400);
    EXPECT_EQ(servoCurve(curve, 1000), 1000);
    EXPECT_EQ(servoCurve(curve, -1000), -1000);
    EXPECT_EQ(servoCurve(curve, 2000), 2000);
    EXPECT_EQ(servoCurve(curve, 1500), 1475);
    EXPECT_EQ(servoCurve(curve, -1500), -1525);
    EXPECT_EQ(servoCurve(curve, 500), 725);
}

TEST(ServoShaping, CurveEndsExtendTheOuterSegments)
{
    signed char curve[13] = {0};
    curve[0] = 50;   // +2000 at -6000
    curve[12] = -50; // -2000 at +6000
    EXPECT_EQ(servoCurve(curve, -6000), -6000 + 200);
    EXPECT_EQ(servoCurve(curve, 6000), 6000 - 200);
    // Beyond the ends t is held at the segment's edge.
    EXPECT_EQ(servoCurve(curve, -9000), -9000 + 200);
    EXPECT_EQ(servoCurve(curve, 9000), 9000 - 200);
}

} // namespace
