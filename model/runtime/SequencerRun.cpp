/*
 * Plays lists of timed points under the control of a switch. Sequencer::update settles the
 * direction from the switch and the flags, then one of the three run methods moves elapsed and
 * sets output by interpolation. FLAG_MOVING, FLAG_FORWARD and FLAG_CYCLE_PHASE carry the state
 * from call to call. A symmetric sequencer returns by running elapsed back down the same list; an
 * asymmetric one plays a second list from its start.
 */
#include "model/Sequencer.h"

#include "model/Model.h"

#include <cstdint>

short Sequencer::interpolatePoints() const
{
    const bool backList = (flags & FLAG_ASYMMETRIC) && !(flags & FLAG_FORWARD);
    const int count = backList ? pointCountBack : pointCount;
    const unsigned short* times = backList ? pointTimesBack : pointTimes;
    const signed char* values = backList ? pointValuesBack : pointValues;
    if (count == 0)
        return 0;
    // The first segment starts from an implied point at time 0 with value 0. For a first point of
    // time 10 and value 50, elapsed 500 gives 500 * 50 * 40 / 1000 = 1000, half of the full 2000.
    int ta = 0;
    int va = 0;
    for (int i = 0; i < count; ++i) {
        const int tb = times[i] * 100;
        const int vb = values[i];
        if (ta <= elapsed && elapsed <= tb) {
            // A segment without length jumps to its value; this also keeps the division below from
            // dividing by zero.
            if (tb == ta)
                return static_cast<short>(vb * 40);
            // Times reach 6553500, so the product can exceed 32 bits.
            const int64_t slope = static_cast<int64_t>(elapsed - ta) * (vb - va) * 40 / (tb - ta);
            return static_cast<short>(va * 40 + slope);
        }
        ta = tb;
        va = vb;
    }
    // Points deleted under a running sequencer can leave elapsed past the last one: hold it.
    return static_cast<short>(va * 40);
}

void Sequencer::stopAtZero()
{
    elapsed = 0;
    flags &= static_cast<unsigned char>(~FLAG_MOVING);
    output = 0;
}

// Returns true while the list is still playing. Landing exactly on the last point counts as
// playing, so the caller's end handling waits for a call that goes past it: 990 + 20 with the end
// at 1000 is held at 1000 and returns false.
bool Sequencer::advance(int dt, unsigned short lastTime)
{
    const int64_t t = static_cast<int64_t>(elapsed) + dt;
    const int last = lastTime * 100;
    if (t <= last) {
        elapsed = static_cast<int>(t);
        output = interpolatePoints();
        return true;
    }
    elapsed = last;
    output = interpolatePoints();
    setFlag(FLAG_MOVING, false);
    return false;
}

void Sequencer::update(int dt)
{
    if (!switchItem.isAssigned()) {
        elapsed = 0;
        output = 0;
        return;
    }
    const bool on = switchItem.getValue() > 0;
    bool cyc = false;
    if (!on) {
        setFlag(FLAG_CYCLE_PHASE, false);
    } else {
        // Switching on from rest starts a cycle in its forward phase.
        if (!(flags & FLAG_MOVING))
            setFlag(FLAG_CYCLE_PHASE, true);
        cyc = (flags & FLAG_CYCLE) && (flags & FLAG_CYCLE_PHASE);
    }
    const bool forward = flags & FLAG_FORWARD;
    if (on != forward)
        setFlag(FLAG_MOVING, true);
    // With FLAG_FINISH the direction is not touched here: the run methods turn only at the end of
    // a list. Otherwise it follows the switch at once, and an asymmetric sequencer restarts
    // because the other list has its own times.
    if (!(flags & FLAG_FINISH)) {
        const bool wanted = (flags & FLAG_CYCLE) ? cyc : on;
        if (wanted != forward && (flags & FLAG_ASYMMETRIC))
            elapsed = 0;
        setFlag(FLAG_FORWARD, wanted);
    }

    // The flags are read again, since forward may be out of date by now.
    if (flags & FLAG_FORWARD)
        runForward(dt, on, cyc);
    else if (flags & FLAG_ASYMMETRIC)
        runBackwardAsymmetric(dt, on, cyc);
    else
        runBackwardSymmetric(dt, on, cyc);
}

void Sequencer::runForward(int dt, bool on, bool cyc)
{
    const bool asymmetric = flags & FLAG_ASYMMETRIC;
    const bool cycle = flags & FLAG_CYCLE;
    if (pointCount == 0) {
        // Only an asymmetric sequencer with backward points has anything to play.
        if (!asymmetric || on != cycle || pointCountBack == 0) {
            stopAtZero();
            return;
        }
        setFlag(FLAG_FORWARD, false);
        setFlag(FLAG_MOVING, true);
        if (on)
            setFlag(FLAG_CYCLE_PHASE, false);
        elapsed = 0;
        return;
    }
    if (advance(dt, pointTimes[pointCount - 1]))
        return;
    if ((flags & FLAG_FINISH) && !on) {
        setFlag(FLAG_FORWARD, false);
        setFlag(FLAG_MOVING, true);
        if (asymmetric)
            elapsed = 0;
    }
    // Clearing the phase after cyc was taken means that a forward phase ending here turns back
    // only on the next call.
    if (cycle && on) {
        setFlag(FLAG_FORWARD, cyc);
        if (!cyc && asymmetric)
            elapsed = 0;
        setFlag(FLAG_MOVING, true);
        setFlag(FLAG_CYCLE_PHASE, false);
    }
}

void Sequencer::runBackwardAsymmetric(int dt, bool on, bool cyc)
{
    const bool cycle = flags & FLAG_CYCLE;
    // With no way back to play, the sequencer goes straight to the forward list, or stops at 0 if
    // it is off or that list is empty too.
    if (pointCountBack == 0) {
        if (!on || pointCount == 0) {
            stopAtZero();
            return;
        }
        setFlag(FLAG_FORWARD, true);
        setFlag(FLAG_MOVING, true);
        if (cycle)
            setFlag(FLAG_CYCLE_PHASE, true);
        elapsed = 0;
        return;
    }
    if (advance(dt, pointTimesBack[pointCountBack - 1]))
        return;
    bool fromFinish = false;
    if ((flags & FLAG_FINISH) && on) {
        setFlag(FLAG_FORWARD, true);
        setFlag(FLAG_MOVING, true);
        if (!cycle) {
            elapsed = 0;
            return;
        }
        fromFinish = true;
    } else if (!(cycle && on)) {
        return;
    }
    // Must be read before FLAG_FORWARD is overwritten. After a finished run it is true only if the
    // cycle really goes forward, and then elapsed restarts; without FLAG_FINISH, update does the
    // restart.
    const bool agree = cyc == static_cast<bool>(flags & FLAG_FORWARD);
    setFlag(FLAG_FORWARD, cyc);
    setFlag(FLAG_MOVING, true);
    setFlag(FLAG_CYCLE_PHASE, true);
    if (agree && fromFinish)
        elapsed = 0;
}

void Sequencer::runBackwardSymmetric(int dt, bool on, bool cyc)
{
    if (pointCount == 0) {
        stopAtZero();
        return;
    }
    const int64_t t = static_cast<int64_t>(elapsed) - dt;
    // Reaching exactly 0 already counts as the end, unlike in advance.
    if (t > 0) {
        elapsed = static_cast<int>(t);
        output = interpolatePoints();
        return;
    }
    elapsed = 0;
    output = interpolatePoints();
    setFlag(FLAG_MOVING, false);
    if ((flags & FLAG_FINISH) && on) {
        setFlag(FLAG_FORWARD, true);
        setFlag(FLAG_MOVING, true);
    }
    // When cycling, this overrides the direction set for FLAG_FINISH just above.
    if ((flags & FLAG_CYCLE) && on) {
        setFlag(FLAG_FORWARD, cyc);
        setFlag(FLAG_MOVING, true);
        setFlag(FLAG_CYCLE_PHASE, true);
    }
}

void Model::updateSequencer(int dt)
{
    for (Sequencer& sequencer : sequencers)
        sequencer.update(dt);
}
