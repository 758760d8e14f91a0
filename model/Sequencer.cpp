/*
 * Holds the point lists of a sequencer, one for the forward and one for the backward run, and
 * reports its state as a switch value. Both directions share the same helpers, which work on a
 * count and two parallel arrays of times and values. Insertion keeps the times strictly ascending,
 * so the last point marks the end of a run.
 */
#include "model/Sequencer.h"

#include "model/Model.h"

void Sequencer::reset()
{
    switchItem.reset();
    label.clear();
    override = 0;
    // Clears the seven working bits; bit 0x80 survives a reset.
    flags &= static_cast<unsigned char>(~WORKING_FLAGS);
    pointCount = 0;
    pointCountBack = 0;
    for (int i = 0; i < cMAX_SEQUENCE_POINTS; ++i) {
        pointTimes[i] = 0;
        pointValues[i] = 0;
        pointTimesBack[i] = 0;
        pointValuesBack[i] = 0;
    }
    elapsed = 0;
    output = 0;
}

short Sequencer::getValue(bool raw)
{
    if (raw)
        return output;
    bool on;
    if (flags & FLAG_CYCLE) {
        on = flags & FLAG_MOVING;
    } else if (flags & FLAG_MOVING) {
        // While moving, a sequencer that does not cycle repeats the direction stored in
        // FLAG_READING by the last call made at rest. This getter therefore changes flags.
        on = flags & FLAG_READING;
    } else {
        on = flags & FLAG_FORWARD;
        if (on)
            flags |= FLAG_READING;
        else
            flags &= static_cast<unsigned char>(~FLAG_READING);
    }
    return on ? 4000 : -4000;
}

namespace {

void insertInto(unsigned char& count, unsigned short* times, signed char* values, unsigned short time,
                signed char value)
{
    if (count >= cMAX_SEQUENCE_POINTS || time > 9999)
        return;
    int at = 0;
    while (at < count && times[at] <= time) {
        if (times[at] == time)
            return;
        ++at;
    }
    // Shifts from the end, so no point is overwritten before it has been moved.
    for (int i = count; i > at; --i) {
        times[i] = times[i - 1];
        values[i] = values[i - 1];
    }
    times[at] = time;
    values[at] = value;
    ++count;
}

void deleteFrom(unsigned char& count, unsigned short* times, signed char* values, int index)
{
    if (index < 0 || index >= count)
        return;
    for (int i = index; i + 1 < count; ++i) {
        times[i] = times[i + 1];
        values[i] = values[i + 1];
    }
    --count;
    // The vacated place is zeroed, so unused entries stay 0.
    times[count] = 0;
    values[count] = 0;
}

int nearestIn(unsigned char count, const unsigned short* times, int time)
{
    int best = -1;
    int bestDistance = 0;
    for (int i = 0; i < count; ++i) {
        const int distance = times[i] > time ? times[i] - time : time - times[i];
        // The strict comparison keeps the earlier point on a tie: for times 10 and 20, a search
        // for 15 gives index 0.
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

void Sequencer::insertPoint(unsigned short time, signed char value)
{
    insertInto(pointCount, pointTimes, pointValues, time, value);
}

void Sequencer::insertPointBack(unsigned short time, signed char value)
{
    insertInto(pointCountBack, pointTimesBack, pointValuesBack, time, value);
}

void Sequencer::restAtBackwardEnd()
{
    flags &= static_cast<unsigned char>(~(FLAG_FORWARD | FLAG_MOVING));
    // Point times are tenths of a second and elapsed is in milliseconds, so a last point at 25
    // gives 2500.
    elapsed = pointCountBack > 0 ? pointTimesBack[pointCountBack - 1] * 100 : 0;
}

void Sequencer::deletePoint(int index)
{
    deleteFrom(pointCount, pointTimes, pointValues, index);
}

void Sequencer::deletePointBack(int index)
{
    deleteFrom(pointCountBack, pointTimesBack, pointValuesBack, index);
}

int Sequencer::getNearestTimeIndex(int time) const
{
    return nearestIn(pointCount, pointTimes, time);
}

int Sequencer::getNearestTimeIndexBack(int time) const
{
    return nearestIn(pointCountBack, pointTimesBack, time);
}

Sequencer* Model::getSequencer(int index)
{
    if (index < 0 || index >= cMAX_SEQUENCES)
        return nullptr;
    return &sequencers[index];
}
