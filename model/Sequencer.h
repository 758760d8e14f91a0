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
    // Nothing happens for an index outside the list.
    void deletePoint(int index);
    void deletePointBack(int index);
    // The point nearest to time (tenths of a second), the first on a tie; -1 for an empty list.
    int getNearestTimeIndex(int time) const;
    int getNearestTimeIndexBack(int time) const;
    // The output for the current elapsed time on the list of the current direction.
    short interpolatePoints() const;
    // One step: follows the switch along the forward or backward curve.
    void update(int dt);

private:
    void setFlag(unsigned char flag, bool on)
    {
        flags = static_cast<unsigned char>(on ? (flags | flag) : (flags & ~flag));
    }
    void stopAtZero();
    // Moves along a list ending at lastTime; false, at rest at its end, once the run is over.
    bool advance(int dt, unsigned short lastTime);
    void runBackwardAsymmetric(int dt, bool on, bool cyc);
    void runBackwardSymmetric(int dt, bool on, bool cyc);
    void runForward(int dt, bool on, bool cyc);
};
