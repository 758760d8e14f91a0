/*
 * Moves the airbrake, throttle limiter and snap roll levels towards their targets and turns those
 * levels into servo contributions. The update methods advance the work values through applyDelay;
 * the value getters, getAileronDiffered and limitThrottle only read them, so the updates have to
 * come first in a pass. Airbrake and snap roll run on aero models and the limiter on heli models,
 * and airbrake and limiter both use the flight mode's brakeSwitch. The remaining methods read,
 * write or merge the settings behind these levels.
 */
#include "model/Model.h"
#include "model/runtime/Saturate.h"
#include "model/runtime/WingMath.h"

namespace {

short limitTo(int value, int bound)
{
    if (value > bound)
        return static_cast<short>(bound);
    if (value < -bound)
        return static_cast<short>(-bound);
    return static_cast<short>(value);
}

// An unassigned switch counts as off.
bool isOn(SwitchItem& item)
{
    return item.isAssigned() && item.getValue() > 0;
}

} // namespace

void Model::updateAirbrake(FlightMode* fm, short dt)
{
    if (!fm || modelType != MODEL_AERO)
        return;
    // An unassigned switch gives target 0 instead of leaving early, so a level that is still up
    // runs down with its delay.
    const int b = fm->brakeSwitch.isAssigned() ? airbrakeTarget(fm->brakeSwitch.getValue(), fm->brakeOffset) : 0;
    const int a = fm->brakeAdjustSwitch.isAssigned() ? fm->brakeAdjustSwitch.getValue() : 0;
    airbrakeWork[0] = applyDelay(saturate16(b), airbrakeWork[0], fm->brakeDelayUp, fm->brakeDelayDown, dt);
    airbrakeWork[1] = applyDelay(saturate16(a), airbrakeWork[1], fm->brakeDelayUp, fm->brakeDelayDown, dt);
}

// Index 0 to 3 stands for ailerons, 4 to 7 for flaps and 8 to 11 for elevators, the layout
// applyAirbrakeAdjust writes. An index outside gives 0.
int Model::getAirbrakeValue(FlightMode& fm, short index)
{
    if (index < 0 || index > 11)
        return 0;
    const int level = airbrakeWork[0];
    const int adjustLevel = airbrakeWork[1];
    const int mix = fm.brakeMix[index];
    if (index < 4)
        return airbrakeServoCompensation(level, adjustLevel, mix, fm.brakeAdjust[1]);
    if (index < 8)
        return airbrakeServoCompensation(level, adjustLevel, mix, fm.brakeAdjust[2]);
    BrakeCurve& curve = fm.brakeElevatorCurve;
    // Only the elevators go through the curve. It takes the level as a fraction of 4000, so 2000
    // enters as 0.5.
    const float c = GetCurve(level / 4000.0f, curve.x, static_cast<CurveType>(curve.type), curve.y, nullptr, false,
                             fm.brakeSmooth != 0);
    return airbrakeElevatorCompensation(c, adjustLevel, mix, fm.brakeAdjust[3]);
}

short FlightMode::getAileronDiffered(Model* model, short value, short index, bool right)
{
    if (index < 0 || index > 3)
        return 0;
    int adj = 0;
    // The switch scales diffValue: 50 with the switch at 2000 adds 25, and a negative switch value
    // subtracts.
    if (diffSwitch.isAssigned())
        adj = diffValue * diffSwitch.getValue() / 4000;
    const int d = airbrakeDifferential(brakeDiff[index], model->airbrakeWork[0], model->airbrakeWork[1], brakeAdjust[0]);
    return saturate16(differedValue(value, right, diffPositive[index], diffNegative[index], adj, d));
}

void Model::updateThrottleLimiter(FlightMode* fm, short dt)
{
    if (!fm || modelType != MODEL_HELI)
        return;
    SwitchItem& limiter = fm->brakeSwitch;
    const bool assigned = limiter.isAssigned();
    const int value = assigned ? limiter.getValue() : 0;
    // The last argument is true only for a proportional control that is not centred.
    const int target = throttleLimiterTarget(value, assigned, limiter.isProportional() && !limiter.isCentered());
    const unsigned char* settings = fm->throttleLimiter();
    throttleLimitWork = applyDelay(saturate16(target), throttleLimitWork, settings[2], settings[3], dt);
}

void Model::limitThrottle(FlightMode* fm, short* value) const
{
    if (!fm || !value)
        return;
    const unsigned char* settings = fm->throttleLimiter();
    const int rangePositive = settings[0];
    const int rangeNegative = settings[1];
    // The exponent is kept in an unsigned byte and read back signed: 236 is -20, giving -0.2.
    const float e = static_cast<signed char>(settings[4]) / 100.0f;
    // The level is mapped from -4000 ... 4000 to 0 ... 1 for the curve and back. Level 0 enters as
    // 0.5, and a result of 0.5 gives 0 again.
    const int t = static_cast<int>(FunctionSpec::expoCurve((throttleLimitWork + 4000) / 8000.0f, e) * 8000.0f - 4000.0f);
    const int limit = throttleLimitFromLevel(t, rangePositive, rangeNegative);
    // Without a switch the limit counts only if it lies below the positive range: at range 100, a
    // limit of 4000 gives 4000 / 40 = 100 and changes nothing. The value is only ever lowered.
    if ((fm->brakeSwitch.isAssigned() || limit / 40 < rangePositive) && limit < *value)
        *value = saturate16(limit);
}

void Model::updateSnapRoll(FlightMode* fm, short dt)
{
    if (!fm || modelType != MODEL_AERO || (tailType != 0 && tailType != 2 && tailType != 3)) {
        // On other models or tail types the level drops to 0 at once, without a delay.
        snapRollWork = 0;
        return;
    }
    SnapRoll& snap = fm->snapRoll;
    int active = -1;
    // FLAG_MODE makes the master switch unnecessary. If several direction switches are on, the
    // lowest index wins.
    if ((snap.flags & SnapRoll::FLAG_MODE) || isOn(snap.masterSwitch)) {
        for (int i = 0; i < 4; ++i) {
            if (isOn(snap.directionSwitches[i])) {
                active = i;
                break;
            }
        }
    }
    // The mask keeps the direction within the four entries of the arrays.
    const int d = snapRollState & 3;
    if (active < 0) {
        // The run back to 0 uses the delays of the direction that was flown, not of a newly chosen
        // one.
        snapRollWork = applyDelay(0, snapRollWork, snap.delayUp[d], snap.delayDown[d], dt);
        return;
    }
    int delays = d;
    // The direction can change only at level 0. Switching from 0 to 2 during a roll first brings
    // the level down, and only then is 2 taken over.
    if (snapRollWork == 0) {
        snapRollState = static_cast<uint8_t>(active);
        delays = active;
    }
    // d was read before the takeover, so the call that takes over a new direction still aims at 0
    // and the next one aims at 4000.
    const short target = active == d ? 4000 : 0;
    snapRollWork = applyDelay(target, snapRollWork, snap.delayUp[delays], snap.delayDown[delays], dt);
}

short Model::getSnapRollValue(FlightMode& fm, FunctionCode code)
{
    // Uses the direction held in snapRollState, so the throws keep their direction while the level
    // runs out after the switch is released.
    const int d = snapRollState & 3;
    switch (code) {
    case FUNC_AILERON:
        return saturate16(snapRollThrow(fm.snapRoll.aileron[d], snapRollWork));
    case FUNC_ELEVATOR:
        return saturate16(snapRollThrow(fm.snapRoll.elevator[d], snapRollWork));
    case FUNC_RUDDER:
        return saturate16(snapRollThrow(fm.snapRoll.rudder[d], snapRollWork));
    default:
        return 0;
    }
}

// True when the adjust switch is off its zero position and at least one adjust value is nonzero.
bool Model::isAirbrakeAdjustAvailable()
{
    FlightMode* fm = getActualFlightMode(false);
    if (!fm || !fm->brakeAdjustSwitch.isAssigned() || fm->brakeAdjustSwitch.getValue() == 0)
        return false;
    for (signed char adjust : fm->brakeAdjust) {
        if (adjust != 0)
            return true;
    }
    return false;
}

// Writes the present effect of the adjust switch into the mixes and differentials. A mix of 50
// with adjust 20 and the switch at 2000 becomes 50 + 20 * 2000 / 4000 = 60.
bool Model::applyAirbrakeAdjust(int flightModeIndex)
{
    FlightMode* fm = getFlightMode(flightModeIndex);
    if (!fm || !fm->brakeAdjustSwitch.isAssigned())
        return false;
    const int v = fm->brakeAdjustSwitch.getValue();
    const int ailerons = getServoCount(FUNC_AILERON);
    const int flaps = getServoCount(FUNC_FLAP);
    const int elevators = getServoCount(FUNC_ELEVATOR);

    // Computed from this mode's values before anything is written, so the order of the
    // modes does not matter when the settings are shared.
    short mix[12];
    signed char diff[4];
    // mix and diff are filled only for servos the model has; these flags keep the unfilled entries
    // from being copied.
    bool mixSet[12] = {};
    bool diffSet[4] = {};
    for (int j = 0; j < ailerons && j < 4; ++j) {
        mix[j] = limitTo(fm->brakeMix[j] + v * fm->brakeAdjust[1] / 4000, 200);
        diff[j] = static_cast<signed char>(limitTo(fm->brakeDiff[j] + v * fm->brakeAdjust[0] / 4000, 100));
        mixSet[j] = diffSet[j] = true;
    }
    for (int j = 0; j < flaps && j < 4; ++j) {
        mix[4 + j] = limitTo(fm->brakeMix[4 + j] + v * fm->brakeAdjust[2] / 4000, 200);
        mixSet[4 + j] = true;
    }
    for (int j = 0; j < elevators && j < 4; ++j) {
        mix[8 + j] = limitTo(fm->brakeMix[8 + j] + v * fm->brakeAdjust[3] / 4000, 200);
        mixSet[8 + j] = true;
    }

    const bool shared = (globalFlags & GLOBAL_AIRBRAKE) != 0;
    for (int m = 0; m < flightModeCount; ++m) {
        FlightMode& target = flightModes[m];
        // With GLOBAL_AIRBRAKE set, all modes take the values worked out from the chosen one.
        if (!shared && &target != fm)
            continue;
        for (int j = 0; j < 12; ++j) {
            if (mixSet[j])
                target.brakeMix[j] = mix[j];
        }
        for (int j = 0; j < 4; ++j) {
            if (diffSet[j])
                target.brakeDiff[j] = diff[j];
            // The adjustment is now part of the values above; left in place, it would be added a
            // second time.
            target.brakeAdjust[j] = 0;
        }
    }
    return true;
}

void Model::setThrottleLimit(int flightModeIndex, SwitchItem& limiterSwitch, unsigned char rangePositive,
                             unsigned char rangeNegative, unsigned char delayPositive, unsigned char delayNegative,
                             signed char expo)
{
    if (!getFlightMode(flightModeIndex))
        return;
    const bool shared = (globalFlags & GLOBAL_THROTTLE_LIMIT) != 0;
    for (int m = 0; m < flightModeCount; ++m) {
        if (!shared && m != flightModeIndex)
            continue;
        FlightMode& target = flightModes[m];
        target.brakeSwitch = limiterSwitch;
        // The order of these five bytes is shared with updateThrottleLimiter, limitThrottle and
        // getThrottleLimitRanges, so a change here must be made there too.
        unsigned char* settings = target.throttleLimiter();
        settings[0] = rangePositive;
        settings[1] = rangeNegative;
        settings[2] = delayPositive;
        settings[3] = delayNegative;
        settings[4] = static_cast<unsigned char>(expo);
    }
}

// Points at the mode's own switch, so a change made through it reaches that mode only, even when
// the limit is shared. Null if the mode does not exist.
SwitchItem* Model::getThrottleLimitControl(int flightModeIndex)
{
    FlightMode* fm = getFlightMode(flightModeIndex);
    return fm ? &fm->brakeSwitch : nullptr;
}

// Null pointers are skipped, and a missing flight mode yields zeros.
void Model::getThrottleLimitRanges(int flightModeIndex, unsigned char* rangePositive, unsigned char* rangeNegative,
                                   unsigned char* delayPositive, unsigned char* delayNegative, signed char* expo)
{
    FlightMode* fm = getFlightMode(flightModeIndex);
    const unsigned char* settings = fm ? fm->throttleLimiter() : nullptr;
    if (rangePositive)
        *rangePositive = settings ? settings[0] : 0;
    if (rangeNegative)
        *rangeNegative = settings ? settings[1] : 0;
    if (delayPositive)
        *delayPositive = settings ? settings[2] : 0;
    if (delayNegative)
        *delayNegative = settings ? settings[3] : 0;
    if (expo)
        *expo = settings ? static_cast<signed char>(settings[4]) : 0;
}
