#pragma once

#include "base/String.h"
#include "model/SwitchItem.h"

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
};
