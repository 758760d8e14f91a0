/*
 * Checks the logic switches: how one input is compared with a value, how two inputs are combined,
 * and how ramps, delays and evaluation order shape the published output. LogicSwitchRun sets up
 * switches in the live model, and step() reads the controls and updates the switches inside an
 * editing bracket. Each step starts from the state the last one left, including lastValue, the
 * delay counter and the flip-flop's memory of its inputs. The comparison and the proportional-view
 * rules are also tested on their own, without a running model.
 */
#include "tests/model/runtime/RuntimeTestSupport.h"

#include <vector>

namespace {

// Full-scale outputs of a switch; linear inputs and ramps produce values in between.
constexpr short ON = 4000;
constexpr short OFF = -4000;

TEST(LogicSwitchCompare, ComparisonKindsWithHysteresisAndBands)
{
    struct Case {
        LogSwConditions kind;
        short value;
        short x;
        short previous;
        short expected;
    };
    // Greater and less switch beyond 100 past the value and hold the previous state in between.
    // "About" has no memory: on from 300 to 500 around 400. The absolute kinds compare the size of
    // x: -950 is inside the band around 1000 and keeps ON. Linear ignores the previous state and
    // limits x to ±4000.
    const Case cases[] = {
        // "X>" around 0: the band of ±100 keeps the previous state.
        {LOGSW_GREATER, 0, -100, OFF, OFF},
        {LOGSW_GREATER, 0, 100, OFF, OFF},
        {LOGSW_GREATER, 0, 101, OFF, ON},
        {LOGSW_GREATER, 0, -100, ON, ON},
        {LOGSW_GREATER, 0, -101, ON, OFF},
        {LOGSW_LESS, 0, -101, OFF, ON},
        {LOGSW_LESS, 0, 50, ON, ON},
        {LOGSW_LESS, 0, 101, ON, OFF},
        {LOGSW_EQUAL, 400, 400, OFF, ON},
        {LOGSW_EQUAL, 400, 399, ON, OFF},
        {LOGSW_EQUAL, 400, 401, ON, OFF},
        {LOGSW_ABOUT, 400, 299, ON, OFF},
        {LOGSW_ABOUT, 400, 300, OFF, ON},
        {LOGSW_ABOUT, 400, 500, OFF, ON},
        {LOGSW_ABOUT, 400, 501, ON, OFF},
        {LOGSW_ABS_LESS, 1000, -500, OFF, ON},
        {LOGSW_ABS_LESS, 1000, -1500, ON, OFF},
        {LOGSW_ABS_GREATER, 1000, -1500, OFF, ON},
        {LOGSW_ABS_GREATER, 1000, -950, ON, ON},
        {LOGSW_LINEAR, 0, 5000, OFF, 4000},
        {LOGSW_LINEAR, 0, -32768, ON, -4000},
        {LOGSW_LINEAR, 0, 1234, ON, 1234},
        // x - value needs 32 bits: the comparison value may be any 16-bit number.
        {LOGSW_LESS, 32767, -32768, OFF, ON},
        {LOGSW_GREATER, -32768, 32767, OFF, ON},
        {LOGSW_ABS_GREATER, -32768, -32768, OFF, ON},
        {LOGSW_ABOUT, -32768, 32767, ON, OFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaluateControl(c.x, c.previous, c.kind, c.value), c.expected)
            << "kind " << int(c.kind) << " value " << c.value << " x " << c.x << " previous " << c.previous;
}

class LogicSwitchRun : public RunningModelTest
{
protected:
    // Returns the live switch in the model, so changes through the reference take effect in the
    // next step.
    static LogicSwitch& ls(int index) { return model().logicSwitches[static_cast<unsigned>(index)]; }

    // Switch `index` enabled, "..." of input A on stick 0 read linearly.
    static LogicSwitch& linearOnStick(int index, int stick = 0)
    {
        LogicSwitch& s = ls(index);
        s.flags = LogicSwitch::FLAG_ENABLED;
        s.switch1 = proportionalControl(stick, true);
        // The low four bits hold the condition of input A, the high four bits that of input B.
        s.conditions = LOGSW_LINEAR | (LOGSW_LINEAR << 4);
        return s;
    }

    // Runs one control pass. The update has to sit between startEditing and finishEditing; outside
    // that bracket the outputs stay as they were.
    void step(short dt = 20)
    {
        readControls();
        Model::startEditing();
        model().updateSwitches(dt);
        model().finishEditing(false);
    }

    // The published outputs of switch `index` over `count` steps.
    std::vector<short> run(int index, int count, short dt = 20)
    {
        std::vector<short> outputs;
        for (int i = 0; i < count; ++i) {
            step(dt);
            // Records the output after each step, so element 0 is already one step into a ramp or
            // delay.
            outputs.push_back(ls(index).lastValue);
        }
        return outputs;
    }
};

TEST_F(LogicSwitchRun, CombinationKinds)
{
    struct Case {
        int kind;
        short a;
        short b;
        short expected;
    };
    // AND gives the smaller value and OR the larger. MULTI gives ON when both are positive, OFF
    // when both are negative and 0 otherwise. XOR goes by sign, so two zeros give OFF. Equal
    // inputs are not greater, and the row before leaves the output ON, so no hysteresis holds it.
    const Case cases[] = {
        {LOGSW_TYPE_A, 1000, -3000, 1000},      {LOGSW_TYPE_AND, 1000, -3000, -3000},
        {LOGSW_TYPE_OR, 1000, -3000, 1000},     {LOGSW_TYPE_MULTI, 1000, 500, ON},
        {LOGSW_TYPE_MULTI, -1000, -500, OFF},   {LOGSW_TYPE_MULTI, 1000, -3000, 0},
        {LOGSW_TYPE_MULTI, 0, 500, 0},          {LOGSW_TYPE_XOR, 1000, -3000, ON},
        {LOGSW_TYPE_XOR, 1000, 500, OFF},       {LOGSW_TYPE_XOR, 0, 0, OFF},
        {LOGSW_TYPE_A_GREATER_B, 1000, -3000, ON}, {LOGSW_TYPE_A_GREATER_B, 500, 500, OFF},
        {LOGSW_TYPE_A_LESS_B, -3000, 1000, ON}, {LOGSW_TYPE_A_LESS_B, 1000, -3000, OFF},
        {LOGSW_TYPE_A_EQUAL_B, 500, 500, ON},   {LOGSW_TYPE_A_EQUAL_B, 500, 520, OFF},
    };
    for (const Case& c : cases) {
        LogicSwitch& s = linearOnStick(0);
        s.switch2 = proportionalControl(1, true);
        s.logType = c.kind;
        setControl(0, c.a);
        setControl(1, c.b);
        step();
        EXPECT_EQ(s.lastValue, c.expected) << "kind " << c.kind << " A " << c.a << " B " << c.b;
    }
}

TEST_F(LogicSwitchRun, FlipFlopSetsOnRisingAAndResetsOnRisingB)
{
    LogicSwitch& s = ls(0);
    s.flags = LogicSwitch::FLAG_ENABLED;
    s.switch1 = controlSwitch(0, 0, true);
    s.switch2 = controlSwitch(1, 0, true);
    s.logType = LOGSW_TYPE_FLIP_FLOP;
    struct Case {
        int a;
        int b;
        short expected;
    };
    // The rows form one sequence and must stay in order, because the switch acts on changes from
    // the row before. In the second row B is still on from the first and so does not rise; A's
    // rise alone sets the output.
    const Case cases[] = {
        {-4000, 4000, OFF}, // B is ignored while reset
        {4000, 4000, ON},   // rising A sets
        {4000, -4000, ON},
        {-4000, -4000, ON}, // A ignored while set
        {4000, -4000, ON},
        {4000, 4000, OFF},  // rising B resets
        {4000, -4000, OFF}, // A held on does not set again
        {-4000, -4000, OFF},
        {4000, 4000, ON},   // both rise: toggles
        {-4000, -4000, ON},
        {4000, 4000, OFF},  // both rise again: toggles back
    };
    int i = 0;
    for (const Case& c : cases) {
        setControl(0, c.a);
        setControl(1, c.b);
        step();
        EXPECT_EQ(s.lastValue, c.expected) << "step " << i++;
    }
}

TEST_F(LogicSwitchRun, RampClimbsByTheStepAndAtLeastOne)
{
    LogicSwitch& s = linearOnStick(0);
    // Times are tenths of a second for the full travel of 8000: 10 gives 160 per 20 ms, 5 gives
    // 320.
    s.upTime = 10;
    s.downTime = 5;
    // The ramp continues from lastValue, so setting it chooses the start.
    s.lastValue = OFF;
    setControl(0, 4000);
    const std::vector<short> up = run(0, 50);
    EXPECT_EQ(up[0], -3840);
    // 49 steps of 160 from -4000 reach 3840; the fiftieth completes the travel.
    EXPECT_EQ(up[48], 3840);
    EXPECT_EQ(up[49], 4000);
    setControl(0, -4000);
    EXPECT_EQ(run(0, 1)[0], 4000 - 320) << "down time 0.5 s";

    // 12.5 s for 8000 is 0.64 per millisecond, which truncates to 0. Without the minimum of 1 the
    // output would never move at such short steps.
    s.upTime = 125;
    s.downTime = 125;
    s.lastValue = 0;
    s.value = 0;
    EXPECT_EQ(run(0, 1, 1)[0], -1) << "keeps falling";
    setControl(0, 4000);
    EXPECT_EQ(run(0, 3, 1), (std::vector<short>{0, 1, 2})) << "a step computing to 0 moves by 1";
}

TEST_F(LogicSwitchRun, DelayLetsATargetThroughOnlyAfterItsTime)
{
    LogicSwitch& s = linearOnStick(0);
    // The low four bits choose ramp or delay for rising, the high four for falling.
    s.upDownType = LOGSW_DELAY | (LOGSW_DELAY << 4);
    s.upTime = 1;
    s.downTime = 1;
    setControl(0, -4000);
    // Output and target start out equal, so no delay is running when the stick moves.
    s.lastValue = OFF;
    run(0, 1);
    setControl(0, 4000);
    // 0.1 s is five steps of 20 ms. The output holds for those five and jumps on the sixth.
    EXPECT_EQ(run(0, 6), (std::vector<short>{OFF, OFF, OFF, OFF, OFF, ON}));
    EXPECT_EQ(s.delayCounter, 0);

    setControl(0, -4000);
    // Three steps of a falling delay, broken off before it ends.
    EXPECT_EQ(run(0, 3), (std::vector<short>{ON, ON, ON}));
    setControl(0, 4000);
    EXPECT_EQ(run(0, 1)[0], ON);
    EXPECT_EQ(s.delayCounter, 0) << "a target back at the output resets the delay";
    setControl(0, -4000);
    // The full five steps are needed again; the three from before do not count.
    EXPECT_EQ(run(0, 6), (std::vector<short>{ON, ON, ON, ON, ON, OFF}));
}

TEST_F(LogicSwitchRun, DisabledSwitchOutputsZeroAndKeepsItsResults)
{
    LogicSwitch& s = linearOnStick(0);
    s.upTime = 10;
    s.lastValue = ON;
    s.value = ON;
    setControl(0, 4000);
    step();
    EXPECT_EQ(s.result1, 4000);
    // Disabling forces the output to 0 at once, without using the ramp.
    s.flags = 0;
    setControl(0, -2000);
    step();
    EXPECT_EQ(s.lastValue, 0);
    EXPECT_EQ(s.result1, 4000) << "results stay as in the last enabled step";
    s.flags = LogicSwitch::FLAG_ENABLED;
    setControl(0, 4000);
    step();
    EXPECT_EQ(s.lastValue, 160) << "the ramp climbs from 0";
}

TEST_F(LogicSwitchRun, InputThatIsNotProportionalSkipsTheComparison)
{
    LogicSwitch& s = ls(0);
    s.flags = LogicSwitch::FLAG_ENABLED;
    s.switch1 = controlSwitch(0, 0, true);
    // An on/off input is taken as it is, so neither this condition nor value1 has an effect.
    s.conditions = LOGSW_LESS;
    s.value1 = 4000;
    setControl(0, 4000);
    step();
    EXPECT_EQ(s.lastValue, ON) << "\"X<\" 4000 would have given off";
    setControl(0, -4000);
    step();
    EXPECT_EQ(s.lastValue, OFF);
}

TEST_F(LogicSwitchRun, LaterSwitchesSeeThisStepEarlierOnesThePrevious)
{
    LogicSwitch& first = linearOnStick(0);
    // L1 and L3 read each other. The switches are updated in index order, so one of the two always
    // works with the value from the step before.
    first.switch2 = sourceItem(2, 0, false, true, true); // L3, read linearly
    first.logType = LOGSW_TYPE_OR;
    LogicSwitch& reader = ls(2);
    reader.flags = LogicSwitch::FLAG_ENABLED;
    reader.switch1 = sourceItem(0, 0, false, true, true); // L1
    reader.conditions = LOGSW_LINEAR;

    setControl(0, -4000);
    step();
    EXPECT_EQ(first.lastValue, 0) << "L3 read as 0 before its first update";
    EXPECT_EQ(reader.lastValue, 0) << "L3 sees L1 of this step";
    setControl(0, 3000);
    step();
    EXPECT_EQ(reader.lastValue, 3000);
    EXPECT_EQ(first.lastValue, 3000);
    // OR takes the larger input: L1 = max(-4000, 3000) stays at 3000, which L3 copies again, so
    // the value outlives the stick.
    setControl(0, -4000);
    step();
    EXPECT_EQ(first.lastValue, 3000) << "L1 sees L3 of the previous step";
    EXPECT_EQ(reader.lastValue, 3000);
    step();
    EXPECT_EQ(first.lastValue, 3000) << "the loop holds itself";
}

TEST_F(LogicSwitchRun, NothingMovesWithoutTheBracket)
{
    LogicSwitch& s = linearOnStick(0);
    setControl(0, 2000);
    // Called without startEditing, the update must not publish the stick's 2000.
    model().updateSwitches(20);
    EXPECT_EQ(s.lastValue, 0);
}

TEST(LogicSwitchView, ProportionalViewRules)
{
    SwitchItem proportional(true, false);
    proportional.loadSwitch(1, -1, false, true, true, false, 0, false);
    struct Case {
        bool proportional1;
        unsigned char conditions;
        int logType;
        unsigned char upDownType;
        signed char upTime;
        signed char downTime;
        bool expected;
    };
    // Two things make a switch proportional: a linear proportional input with a combination that
    // passes its value on, which MULTI does not, or a ramp with a time above zero. In the DELAY
    // 5/3 row the rising side is a delay, but the falling side is still a ramp of 3, so the result
    // is true. With the delay on the falling side and a rising time of 0, no ramp is left.
    const Case cases[] = {
        {true, LOGSW_LINEAR, LOGSW_TYPE_OR, 0, 0, 0, true},
        {true, LOGSW_LINEAR, LOGSW_TYPE_MULTI, 0, 0, 0, false},
        {false, LOGSW_LINEAR, LOGSW_TYPE_A, 0, 0, 0, false},
        {true, LOGSW_GREATER, LOGSW_TYPE_A, 0, 0, 0, false},
        {false, LOGSW_GREATER, LOGSW_TYPE_XOR, LOGSW_RAMP, 5, 0, true},
        {false, LOGSW_GREATER, LOGSW_TYPE_XOR, LOGSW_DELAY, 5, 0, false},
        {false, LOGSW_GREATER, LOGSW_TYPE_XOR, LOGSW_DELAY, 5, 3, true},
        {false, LOGSW_GREATER, LOGSW_TYPE_XOR, LOGSW_DELAY << 4, 0, 3, false},
    };
    for (const Case& c : cases) {
        LogicSwitch s;
        if (c.proportional1)
            s.switch1 = proportional;
        s.conditions = c.conditions;
        s.logType = c.logType;
        s.upDownType = c.upDownType;
        s.upTime = c.upTime;
        s.downTime = c.downTime;
        EXPECT_EQ(s.isProportionalView(), c.expected)
            << int(c.conditions) << " " << c.logType << " " << int(c.upDownType) << " " << int(c.upTime) << " "
            << int(c.downTime);
    }
    LogicSwitch second;
    second.switch2 = proportional;
    // Input B counts as well, with its condition in the high four bits.
    second.conditions = LOGSW_LINEAR << 4;
    EXPECT_TRUE(second.isProportionalView());
}

} // namespace
