#include "base/String.h"
#include "tests/model/runtime/RuntimeTestSupport.h"

#include <string>

namespace {

using ServoOutputs = RunningModelTest;

ModelServo& servo(int index)
{
    return *config.model.getServo(index);
}

short step(ModelServo& s, short value, short functionCode = 0, short transitionTime = 0, bool changed = false)
{
    return s.getValue(&config.model, functionCode, value, 20, transitionTime, changed);
}

TEST(ServoCodes, ConversionBothWays)
{
    const struct {
        short servo, function;
    } toFunction[] = {
        {-1, 0},   {0, 0},    {1, 1},    {42, 42},  {43, 0},   {256, 0},  {257, 1},  {260, 1},
        {261, 6},  {264, 6},  {265, 3},  {266, 3},  {267, 2},  {270, 2},  {271, 4},  {274, 4},
        {275, 7},  {278, 7},  {279, 5},  {280, 5},  {281, 10}, {284, 10}, {285, 11}, {286, 13},
        {287, 12}, {288, 14}, {303, 29}, {304, 0},  {305, 33}, {306, 34}, {307, 38}, {308, 39},
        {309, 40}, {310, 37}, {311, 0},  {400, 0},
    };
    for (const auto& c : toFunction)
        EXPECT_EQ(Model::convertServoToFunction(c.servo), c.function) << c.servo;

    const struct {
        short function, servo;
    } toServo[] = {
        {0, 0},    {1, 257},  {2, 267},  {3, 265},  {4, 271},  {5, 279},  {6, 261},  {7, 275},
        {8, 281},  {9, 281},  {10, 281}, {11, 285}, {12, 287}, {13, 286}, {14, 288}, {29, 303},
        {30, 0},   {31, 0},   {33, 305}, {34, 306}, {35, 0},   {37, 310}, {38, 307}, {39, 308},
        {40, 309}, {41, 0},   {256, 0},  {257, 257}, {300, 300},
    };
    for (const auto& c : toServo)
        EXPECT_EQ(Model::convertFunctionToServo(c.function), c.servo) << c.function;
}

TEST_F(ServoOutputs, DefaultsPassTheInputAndLimitAt125Percent)
{
    ModelServo& s = servo(0);
    const struct {
        short input, output;
    } cases[] = {{0, 0}, {4000, 4000}, {-4000, -4000}, {1234, 1234}, {6000, 5000}, {-6000, -5000}};
    for (const auto& c : cases) {
        EXPECT_EQ(step(s, c.input), c.output) << c.input;
        EXPECT_EQ(s.getLastValue(), c.output);
        EXPECT_EQ(s.getLastValueNoCurve(), c.input);
    }
}

struct ServoCase {
    const char* what;
    int trimMode;
    bool reversed;
    short maxPositive, maxNegative, limitPositive, limitNegative, middle, centreAdd, trimAdd;
    short input, output;
};

TEST_F(ServoOutputs, TravelMiddleAndLimitTable)
{
    const ServoCase cases[] = {
        {"Centered", TRIM_MODE_CENTERED, false, 100, -100, 125, -125, 0, 400, 0, 2000, 2200},
        {"Linear end moves", TRIM_MODE_LINEAR, false, 100, -100, 125, -125, 0, 400, 0, 4000, 4400},
        {"Linear reversed", TRIM_MODE_LINEAR, true, 100, -100, 125, -125, 0, 400, 0, 4000, -4400},
        {"Thro-Low", TRIM_MODE_THRO_LOW, false, 100, -100, 125, -125, 0, 400, 0, -4000, -3600},
        {"Thro-High", TRIM_MODE_THRO_HIGH, false, 100, -100, 125, -125, 0, 400, 0, 4000, 4400},
        {"Thr-L 50%", TRIM_MODE_THRO_LOW_50, false, 100, -100, 125, -125, 0, 400, 0, -4000, -3600},
        {"middle", TRIM_MODE_CENTERED, false, 100, -100, 125, -125, 10, 0, 0, 1000, 1200},
        {"middle negative", TRIM_MODE_CENTERED, false, 100, -100, 125, -125, -200, 0, 0, 0, -4000},
        {"trim add", TRIM_MODE_CENTERED, false, 100, -100, 125, -125, 0, 0, 300, 0, 300},
        {"travel 150 limited", TRIM_MODE_CENTERED, false, 150, -150, 125, -125, 0, 0, 0, 4000, 5000},
        {"travel 150, limit 150", TRIM_MODE_CENTERED, false, 150, -150, 150, -150, 0, 0, 0, -4000, -6000},
        {"narrow limits", TRIM_MODE_CENTERED, false, 100, -100, 50, -25, 0, 0, 0, 3000, 2000},
        {"narrow limits low", TRIM_MODE_CENTERED, false, 100, -100, 50, -25, 0, 0, 0, -3000, -1000},
        {"middle beyond the limit", TRIM_MODE_CENTERED, false, 100, -100, 100, -100, 200, 0, 0, 2000, 4000},
        {"unknown mode", 9, false, 50, -50, 125, -125, 5, 400, 400, 1000, 1100},
    };
    for (const ServoCase& c : cases) {
        ModelServo& s = servo(1);
        s.init();
        s.trimMode = c.trimMode;
        if (c.reversed)
            s.flags |= ModelServo::FLAG_REVERSED;
        s.maxPositive = c.maxPositive;
        s.maxNegative = c.maxNegative;
        s.maxPositiveLimit = c.limitPositive;
        s.maxNegativeLimit = c.limitNegative;
        s.middle = c.middle;
        s.centreAdd = c.centreAdd;
        s.trimAdd = c.trimAdd;
        EXPECT_EQ(step(s, c.input), c.output) << c.what;
    }
}

TEST_F(ServoOutputs, AnOversizedTravelDoesNotWrapToTheOtherSide)
{
    ModelServo& s = servo(0);
    s.maxPositive = 150;
    EXPECT_EQ(step(s, 30000), 5000);
    EXPECT_EQ(s.getLastValueNoCurve(), 32767);
    s.maxNegative = -150;
    EXPECT_EQ(step(s, -30000), -5000);
    EXPECT_EQ(s.getLastValueNoCurve(), -32768);
}

TEST_F(ServoOutputs, CurveActsBeforeTheLimits)
{
    ModelServo& s = servo(0);
    s.curve[6] = 100;
    EXPECT_EQ(step(s, 0), 400);
    EXPECT_EQ(s.getLastValueNoCurve(), 0);
    EXPECT_EQ(step(s, 1500), 1475);
    EXPECT_EQ(step(s, 2000), 2000);

    s.curve[6] = 0;
    s.curve[12] = 100;
    s.maxPositive = 150;
    EXPECT_EQ(step(s, 4000), 5000) << "6000 + 400 limited to 125 %";
    s.maxPositiveLimit = 200;
    EXPECT_EQ(step(s, 4000), 6400);
}

TEST_F(ServoOutputs, SpeedLimitsEachStep)
{
    ModelServo& s = servo(0);
    step(s, -4000);
    s.delayPositive = 10;
    s.delayNegative = 20;
    short previous = -4000;
    for (int i = 0; i < 50; ++i) {
        short now = step(s, 4000);
        ASSERT_EQ(now - previous, 160) << "step " << i;
        previous = now;
    }
    EXPECT_EQ(step(s, 4000), 4000);
    EXPECT_EQ(step(s, -4000), 3920);
    EXPECT_EQ(step(s, 3950), 3950);
}

TEST_F(ServoOutputs, TransitionOfAFunctionWithSeveralServosRunsOnItsOwn)
{
    model().wingType = 1;
    ASSERT_EQ(model().getServoCount(FUNC_AILERON), 2);
    ModelServo& s = servo(0);
    step(s, 0, FUNC_AILERON, 10);
    EXPECT_EQ(step(s, 4000, FUNC_AILERON, 10, true), 80);
    EXPECT_EQ(s.transition, 3920);
    EXPECT_EQ(s.transitionStep, 80);
    EXPECT_EQ(step(s, 2000, FUNC_AILERON, 10), 2000 - 3840) << "the stick's move shows at once";
    for (int i = 0; i < 48; ++i)
        step(s, 4000, FUNC_AILERON, 10);
    EXPECT_EQ(step(s, 4000, FUNC_AILERON, 10), 4000);
    EXPECT_EQ(s.transition, 0);
}

TEST_F(ServoOutputs, TransitionOfASingleServoNeverMovesBackward)
{
    ASSERT_EQ(model().getServoCount(FUNC_RUDDER), 1);
    ModelServo& s = servo(0);
    step(s, 0, FUNC_RUDDER, 10);
    EXPECT_EQ(step(s, 4000, FUNC_RUDDER, 10, true), 80);
    EXPECT_EQ(step(s, 2000, FUNC_RUDDER, 10), 80) << "holds instead of moving against the transition";
    EXPECT_EQ(s.transition, 1920);
    EXPECT_EQ(step(s, 4000, FUNC_RUDDER, 10), 2160);
    EXPECT_EQ(step(s, 4000, FUNC_RUDDER, 0), 4000) << "without a transition time the rest is not applied";
}

TEST_F(ServoOutputs, NoTransitionTimeNoTransition)
{
    ModelServo& s = servo(0);
    step(s, 0);
    EXPECT_EQ(step(s, 4000, FUNC_AILERON, 0, true), 4000);
    EXPECT_EQ(s.transition, 0);
}

TEST_F(ServoOutputs, SequencerOverrideReplacesTheInput)
{
    model().sequencers[1].override = 0;
    model().sequencers[1].output = 3000;
    model().sequencers[4].override = 3;
    model().sequencers[4].output = 1000;
    model().sequencers[6].override = 3;
    model().sequencers[6].output = -1000;
    EXPECT_EQ(step(servo(2), 0), 1000);
    EXPECT_EQ(step(servo(0), 500), 500);
    servo(2).flags |= ModelServo::FLAG_REVERSED;
    EXPECT_EQ(step(servo(2), 0), -1000);
}

TEST_F(ServoOutputs, TestSweepRunsBetweenTheEnds)
{
    ModelServo& s = servo(0);
    s.delayPositive = 50;
    s.startServoTest(10);
    for (int i = 1; i <= 25; ++i)
        ASSERT_EQ(step(s, -4000), 160 * i) << "step " << i;
    EXPECT_EQ(step(s, -4000), 4000);
    EXPECT_FALSE(s.flags & ModelServo::FLAG_TEST_UP);
    EXPECT_EQ(step(s, -4000), 3840);
    for (int i = 0; i < 49; ++i)
        step(s, 0);
    EXPECT_EQ(s.getLastValue(), -4000);
    EXPECT_EQ(step(s, 0), -4000);
    EXPECT_EQ(step(s, 0), -3840);

    s.stopServoTest();
    EXPECT_EQ(s.transition, 0);
    EXPECT_EQ(s.testSpeed, 0);
    EXPECT_FALSE(s.flags & ModelServo::FLAG_TEST_ON);
    EXPECT_TRUE(s.flags & ModelServo::FLAG_TEST_UP);
}

TEST_F(ServoOutputs, TestWithoutSpeedSkipsSpeedAndTransition)
{
    ModelServo& s = servo(0);
    step(s, 0);
    s.delayPositive = 50;
    s.startServoTest(0);
    EXPECT_EQ(step(s, 3000, FUNC_AILERON, 10, true), 3000);
    s.stopServoTest();
    EXPECT_EQ(step(s, 4000), 3000 + 32);
}

struct LabelCase {
    const char* what;
    unsigned int modelType;
    short code;
    int channel;
    const char* expected;
};

TEST_F(ServoOutputs, LabelTable)
{
    const LabelCase cases[] = {
        {"unassigned", MODEL_AERO, 256, 0, "... (1)"},
        {"aileron", MODEL_AERO, 258, 4, "Aileron 2 (5)"},
        {"flap", MODEL_AERO, 263, 1, "Flap 3 (2)"},
        {"rudder label", MODEL_AERO, 266, 6, "Rud 2 (7)"},
        {"elevator message", MODEL_AERO, 268, 0, "Elevator 2 (1)"},
        {"engine", MODEL_AERO, 271, 2, "Engine 1 (3)"},
        {"gear", MODEL_AERO, 276, 9, "Gear 2 (10)"},
        {"airbrake", MODEL_AERO, 280, 0, "Airbrake 2 (1)"},
        {"user label", MODEL_AERO, 288, 0, "Winch (1)"},
        {"user without function", MODEL_AERO, 289, 0, " (1)"},
        {"swash outside a heli", MODEL_AERO, 282, 0, " (1)"},
        {"nothing at 304", MODEL_AERO, 304, 0, " (1)"},
        {"gyro 2", MODEL_AERO, 305, 0, "Gyro sens.2 (1)"},
        {"gimbal", MODEL_AERO, 309, 0, "Gimbal Y (1)"},
        {"mode channel", MODEL_AERO, 310, 23, "Mode (24)"},
        {"beyond the codes", MODEL_AERO, 311, 0, " (1)"},
        {"heli throttle", MODEL_HELI, 271, 0, "Throttle (1)"},
        {"heli swash", MODEL_HELI, 282, 1, "Swash 2 (2)"},
        {"heli yaw", MODEL_HELI, 285, 0, "Yaw (1)"},
        {"heli governor", MODEL_HELI, 286, 0, "Governor (1)"},
        {"heli gyro", MODEL_HELI, 287, 0, "Gyro sens. (1)"},
        {"copter roll", MODEL_COPTER, 257, 0, "Roll (1)"},
        {"copter yaw keeps the label", MODEL_COPTER, 265, 0, "Rud (1)"},
        {"copter pitch", MODEL_COPTER, 267, 0, "Pitch (1)"},
        {"copter throttle", MODEL_COPTER, 272, 0, "Throttle (1)"},
    };
    addFunction(FUNC_RUDDER)->label.assign("Rud");
    addFunction(FUNC_USER1)->label.assign("Winch");
    for (const LabelCase& c : cases) {
        model().modelType = c.modelType;
        String out;
        ModelServo::setServoLabel(&model(), c.code, c.channel, &out);
        EXPECT_STREQ(out.c_str(), c.expected) << c.what;
    }
}

TEST_F(ServoOutputs, LabelsOfAFlatHeliSwashAndLongTexts)
{
    model().modelType = MODEL_HELI;
    model().swashType = 2;
    const struct {
        short code;
        const char* expected;
    } cases[] = {{281, "Roll (1)"}, {282, "Elevator (1)"}, {283, "Collective (1)"}, {284, " (1)"}};
    for (const auto& c : cases) {
        String out;
        ModelServo::setServoLabel(&model(), c.code, 0, &out);
        EXPECT_STREQ(out.c_str(), c.expected) << c.code;
    }

    model().modelType = MODEL_AERO;
    addFunction(FUNC_RUDDER)->label.assign("RudderLeft");
    String out("to ");
    ModelServo::setServoLabel(&model(), 266, 0, &out);
    EXPECT_STREQ(out.c_str(), "to RudderLeft2 (1)") << "no space after a text of ten characters";
}

} // namespace
