#pragma once

#include "model/ModelFunction.h"
#include "model/SwitchItem.h"

class Model;

// One free-mix connection of the model: master and slave function with the mix's working values.
class FunctionMixDest
{
public:
    enum Flags : unsigned char {
        FLAG_GLOBAL = 0x01,
        FLAG_THROTTLE_HALF_RANGE = 0x02,
    };

    short source = 0;
    short destination = 0;
    unsigned char flags = 0;
    short switchDelayed = 0;
    short input1 = 0;
    short input2 = 0;
    short output1 = 0;
    short output2 = 0;
};

// The values of one free mix in one flight mode.
class FunctionMix
{
public:
    enum Flags : unsigned char {
        FLAG_DIRECTION = 0x01,
        MASTER_LINK_MASK = 0x06,
        MASTER_LINK_SHIFT = 1,
        SLAVE_LINK_MASK = 0x18,
        SLAVE_LINK_SHIFT = 3,
        FLAG_MASTER_TRIM = 0x20,
        FLAG_SLAVE_DR = 0x40,
        FLAG_SLAVE_DIFF = 0x80,
    };

    signed char intensity = 0;
    unsigned char delayPositive = 0;
    unsigned char delayNegative = 0;
    unsigned char switchDelayPositive = 0;
    unsigned char switchDelayNegative = 0;
    unsigned char flags = FLAG_DIRECTION | FLAG_SLAVE_DIFF;
    unsigned char outputPositive[4] = {100, 100, 100, 100};
    unsigned char outputNegative[4] = {100, 100, 100, 100};
    int curveType = CURVE_STANDARD;
    unsigned char smoothCurve = 0;
    signed char curveX[cCURVE_POINTS] = {};
    signed char curveY[cCURVE_POINTS] = {};
    SwitchItem switchItem;

    FunctionMix() : switchItem(true, true) {}

    // Computes the connection's two outputs with these values (those of the active flight mode).
    void updateInputs(short dt, FunctionMixDest& connection, Model* model, bool flightModeChanged);
    // The share of this mix for servo servoIndex of the destination's servoCount servos.
    short getValue(FunctionMixDest& connection, unsigned char servoIndex, unsigned char servoCount, bool first) const;
};
