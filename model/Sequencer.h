#pragma once

#include "base/String.h"
#include "model/SwitchItem.h"

constexpr int cMAX_SEQUENCE_POINTS = 16;

// One of the model's ten sequencers: a time curve played while its switch is on.
class Sequencer
{
public:
    enum Flags : unsigned char {
        FLAG_ASYMMETRIC = 0x01,
        FLAG_CYCLE = 0x02,
        FLAG_FINISH = 0x04,
        FLAG_FORWARD = 0x08,
        FLAG_MOVING = 0x10,
        FLAG_READING = 0x20,
        FLAG_CYCLE_PHASE = 0x40,
        WORKING_FLAGS = 0x7F,
    };

    SwitchItem switchItem;
    String label;
    unsigned char override = 0;
    unsigned char flags = 0;
    unsigned char pointCount = 0;
    unsigned short pointTimes[cMAX_SEQUENCE_POINTS] = {};
    signed char pointValues[cMAX_SEQUENCE_POINTS] = {};
    unsigned char pointCountBack = 0;
    unsigned short pointTimesBack[cMAX_SEQUENCE_POINTS] = {};
    signed char pointValuesBack[cMAX_SEQUENCE_POINTS] = {};
    int elapsed = 0;
    short output = 0;

    Sequencer() : switchItem(false, true), label(11) {}

    // Back to a fresh sequencer, as a model reset leaves it.
    void reset();
    short getValue(bool raw);
    // Add a point keeping the list in time order; a full list, a time above 9999 or a time
    // already present leaves the list as it is.
    void insertPoint(unsigned short time, signed char value);
    void insertPointBack(unsigned short time, signed char value);
    // At rest at the end of the backward run, as a loaded asymmetric sequencer starts.
    void restAtBackwardEnd();
    void update(int dt);
};
