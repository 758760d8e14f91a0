#pragma once

#include "base/String.h"
#include "model/SwitchItem.h"

// Comparison of one input.
enum LogSwConditions : unsigned char {
    LOGSW_LESS = 0,
    LOGSW_GREATER = 1,
    LOGSW_LINEAR = 2,
    LOGSW_ABS_LESS = 3,
    LOGSW_ABS_GREATER = 4,
    LOGSW_EQUAL = 5,
    LOGSW_ABOUT = 6,
};

// Combination of the two inputs.
enum LogSwType : int {
    LOGSW_TYPE_A = 0,
    LOGSW_TYPE_AND = 1,
    LOGSW_TYPE_OR = 2,
    LOGSW_TYPE_MULTI = 3,
    LOGSW_TYPE_XOR = 4,
    LOGSW_TYPE_FLIP_FLOP = 5,
    LOGSW_TYPE_A_GREATER_B = 6,
    LOGSW_TYPE_A_LESS_B = 7,
    LOGSW_TYPE_A_EQUAL_B = 8,
};

// Transition kind of a rising or falling output.
enum LogSwTransition : unsigned char {
    LOGSW_RAMP = 0,
    LOGSW_DELAY = 1,
};

// One input through its comparison on the ±4000 scale; previous is that input's result in the
// last step, for the hysteresis of ±100.
short evaluateControl(short x, short previous, LogSwConditions kind, short value);

// One of the model's 24 logical switches.
class LogicSwitch
{
public:
    enum Flags : unsigned char {
        FLAG_ENABLED = 0x01,
        FLAG_FLIP_FLOP_SET = 0x02,
    };

    char shortName[4] = {0, 0, 0, 0};
    String label;
    SwitchItem switch1;
    SwitchItem switch2;
    unsigned char conditions = 1;
    short value1 = 0;
    short value2 = 0;
    short result1 = 0;
    short result2 = 0;
    int logType = 0;
    signed char upTime = 0;
    signed char downTime = 0;
    unsigned char upDownType = 0;
    short delayCounter = 0;
    short value = 0;
    short lastValue = 0;
    unsigned char flags = 0;

    LogicSwitch() : label(11), switch1(true, false), switch2(true, false) {}

    // Back to a fresh record; the short name and the two inputs stay.
    void reset();
    void updateValue(short dt);
    // Whether the screens show the output as a percentage rather than as on/off.
    bool isProportionalView() const;

    LogSwConditions getCondition1() const { return static_cast<LogSwConditions>(conditions & 0x0F); }
    LogSwConditions getCondition2() const { return static_cast<LogSwConditions>(conditions >> 4); }
    LogSwTransition getUpType() const { return static_cast<LogSwTransition>(upDownType & 0x0F); }
    LogSwTransition getDownType() const { return static_cast<LogSwTransition>(upDownType >> 4); }
};
