/*
 * Combines a function's output with mixes, snap roll, airbrake and trims into the demand for one
 * servo, then hands it to ModelServo::getValue. The servo code selects the case, and its distance
 * from the first code of the group is the servo index k. Most assign methods gather three sums,
 * the value, a trim base and a function trim, and pass them on through finishServo. Second-side
 * servos generally get these sums negated, but throttle servos do not. The mix outputs have to be
 * computed before any of this runs.
 */
#include "model/Model.h"
#include "model/runtime/Saturate.h"
#include "model/runtime/SwashMath.h"

#include <cstdint>

namespace {

// A function index below 0 or a servo index outside 0 ... 3 counts as no phase trim, so callers
// need not check either one first.
int phaseOf(FlightMode& fm, int functionIndex, int k)
{
    if (functionIndex < 0 || k < 0 || k > 3)
        return 0;
    return fm.specs[static_cast<unsigned int>(functionIndex)].phaseTrim[k];
}

// An unassigned switch counts as off, and so does one that reads exactly 0.
bool isOn(SwitchItem& item)
{
    return item.isAssigned() && item.getValue() > 0;
}

// L0 of a servo: its phase trim in this flight mode plus the function's trim control.
int servoTrimBase(ModelFunction& function, FlightMode& fm, int functionIndex, int k)
{
    // One step of phase trim is worth 20 output units: a phase trim of 10 with a trim control of
    // 50 gives 250.
    return phaseOf(fm, functionIndex, k) * 20 + function.getTrimValue();
}

// Stores the pass's trim adds and travel law and computes the servo's output; every sum is
// pinned to 16 bits here so that many contributions cannot wrap it.
short finishServo(Model* model, ModelFunction& function, ModelServo& servo, int64_t value, int64_t trimAdd,
                  int64_t centreAdd, TrimMode mode, short dt, short transitionTime, bool flightModeChanged)
{
    // These three fields must be set before the call below, because getValue reads them when it
    // works out the travel.
    servo.trimAdd = saturate16(trimAdd);
    servo.centreAdd = saturate16(centreAdd);
    servo.trimMode = mode;
    return servo.getValue(model, function.code, saturate16(value), dt, transitionTime, flightModeChanged);
}

} // namespace

// Servo 265 is the first side and 266 the second. On the second side the output, the mixes and
// both trims change sign, but the snap roll value does not. Any other code returns 0 and leaves
// the servo's state untouched.
short Model::assignRudderServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex, short dt,
                               short transitionTime, bool flightModeChanged)
{
    TrimMode mode = TRIM_MODE_CENTERED;
    const int snap = getSnapRollValue(fm, FUNC_RUDDER);
    if (servo.code == 265) {
        const int l = servoTrimBase(function, fm, functionIndex, 0);
        const int m = getTrimByFunction(&function, false, &mode);
        const int64_t value = int64_t(function.output) + snap + getMixOutput(function, fm, 0, true);
        return finishServo(this, function, servo, value, l, m, mode, dt, transitionTime, flightModeChanged);
    }
    if (servo.code == 266) {
        const int l = -servoTrimBase(function, fm, functionIndex, 1);
        // The second argument asks for the mirrored trim, as this is the second side of a mirrored
        // function. The airbrake servos pass false on both sides.
        const int m = -getTrimByFunction(&function, true, &mode);
        const int64_t value = int64_t(snap) - getMixOutput(function, fm, 1, false) - function.output2;
        return finishServo(this, function, servo, value, l, m, mode, dt, transitionTime, flightModeChanged);
    }
    return 0;
}

// Follows the rudder pattern without snap roll: 279 takes the first side as it is, 280 takes the
// second side with every term negated.
short Model::assignAirbrakeServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex, short dt,
                                 short transitionTime, bool flightModeChanged)
{
    TrimMode mode = TRIM_MODE_CENTERED;
    if (servo.code == 279) {
        const int l = servoTrimBase(function, fm, functionIndex, 0);
        const int m = getTrimByFunction(&function, false, &mode);
        const int64_t value = int64_t(function.output) + getMixOutput(function, fm, 0, true);
        return finishServo(this, function, servo, value, l, m, mode, dt, transitionTime, flightModeChanged);
    }
    if (servo.code == 280) {
        const int l = -servoTrimBase(function, fm, functionIndex, 1);
        const int m = -getTrimByFunction(&function, false, &mode);
        const int64_t value = -int64_t(function.output2) - getMixOutput(function, fm, 1, false);
        return finishServo(this, function, servo, value, l, m, mode, dt, transitionTime, flightModeChanged);
    }
    return 0;
}

short Model::assignGearServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex, short dt,
                             short transitionTime, bool flightModeChanged)
{
    // Codes 275 ... 278 give k = 0 ... 3. All gear servos follow the first output with the same
    // sign; they differ only in phase trim and in the per-servo mix rates.
    const int k = servo.code - 275;
    // Only trimAdd is written here, so centreAdd and trimMode keep the values the servo already
    // holds.
    servo.trimAdd = saturate16(servoTrimBase(function, fm, functionIndex, k));
    const int64_t value = int64_t(function.output) + getMixOutput(function, fm, static_cast<unsigned char>(k), true);
    return servo.getValue(this, function.code, saturate16(value), dt, transitionTime, flightModeChanged);
}

// Serves functions with a single servo, so index 0 and the first side are fixed. The user
// functions share it through assignUserServo.
short Model::assignHeliServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex, short dt,
                             short transitionTime, bool flightModeChanged)
{
    TrimMode mode = TRIM_MODE_CENTERED;
    const int l = servoTrimBase(function, fm, functionIndex, 0);
    const int m = getTrimByFunction(&function, false, &mode);
    const int64_t value = int64_t(function.output) + getMixOutput(function, fm, 0, true);
    return finishServo(this, function, servo, value, l, m, mode, dt, transitionTime, flightModeChanged);
}

short Model::assignUserServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex, short dt,
                             short transitionTime, bool flightModeChanged)
{
    // A function outside the user range still runs the servo stage with a demand of 0, so the
    // servo's delays and limits go on working and it gets a defined position.
    if (function.code < FUNC_USER1 || function.code > FUNC_USER16)
        return servo.getValue(this, function.code, 0, dt, transitionTime, flightModeChanged);
    return assignHeliServo(function, servo, fm, functionIndex, dt, transitionTime, flightModeChanged);
}

short Model::assignFlapServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex, short dt,
                             short transitionTime, bool flightModeChanged)
{
    const int n = getServoCount(FUNC_FLAP);
    const int k = servo.code - 261;
    const unsigned char index = static_cast<unsigned char>(k);
    // With two flap servos 261 is the first side and 262 the second. With three or four, 261 and
    // 262 share the first side and 263 onwards are the second.
    const bool first = servo.code == 261 || (servo.code == 262 && n > 2);
    TrimMode mode = TRIM_MODE_CENTERED;
    const int base = servoTrimBase(function, fm, functionIndex, k);
    const int m = getTrimByFunction(&function, false, &mode);
    // Airbrake values are indexed by surface: 0 ... 3 for the ailerons, 4 ... 7 for the flaps and
    // from 8 for the elevators. Flap servo 262 therefore reads entry 5.
    const int brake = getAirbrakeValue(fm, static_cast<short>(4 + k));
    if (first) {
        const int64_t value = int64_t(getMixOutput(function, fm, index, true)) + brake + function.output;
        return finishServo(this, function, servo, value, base, m, mode, dt, transitionTime, flightModeChanged);
    }
    const int64_t value = -int64_t(function.output2) - brake - getMixOutput(function, fm, index, false);
    return finishServo(this, function, servo, value, -base, -m, mode, dt, transitionTime, flightModeChanged);
}

short Model::assignThrotleServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex, short dt,
                                short transitionTime, bool flightModeChanged)
{
    // While locked, the servo repeats its last result and nothing else is updated, so trims,
    // delays and flight mode transitions stand still until the lock is released.
    if (statusFlags & STATUS_THROTTLE_LOCK)
        return servo.getLastValue();
    const int n = getServoCount(FUNC_THROTTLE);
    const int k = servo.code - 271;
    int64_t l = servoTrimBase(function, fm, functionIndex, k);
    // Rounds up, so the first side gets the extra servo: with three servos k = 0 and 1 follow
    // output and k = 2 follows output2. A lone servo is on the first side.
    const bool first = k < (n + 1) / 2;
    int64_t value = int64_t(first ? function.output : function.output2) +
                    getMixOutput(function, fm, static_cast<unsigned char>(k), first);
    TrimMode mode = TRIM_MODE_THRO_LOW;
    int64_t m = getTrimByFunction(&function, false, &mode);
    const bool singleDirection = modelType == MODEL_AERO || modelType == MODEL_HELI || modelType == MODEL_COPTER ||
                                 (statusFlags & STATUS_SINGLE_DIRECTION);
    if (singleDirection) {
        // Each unit of the idle value raises the trim by 40, so an idle value of 10 adds 400.
        if (isOn(throttleIdleSwitch))
            m += throttleIdleValue * 40;
        // Must come after the idle step, since cut replaces the demand and clears both trims,
        // including the idle just added. A trim left in place would shift the servo away from the
        // cut position.
        if (isOn(throttleCutSwitch)) {
            value = throttleCutValue;
            l = 0;
            m = 0;
        }
        // The limiter works on a short in place, so the sum is saturated beforehand. It runs last
        // and therefore also sees the cut value.
        if (modelType == MODEL_HELI) {
            short limited = saturate16(value);
            limitThrottle(&fm, &limited);
            value = limited;
        }
    }
    return finishServo(this, function, servo, value, l, m, mode, dt, transitionTime, flightModeChanged);
}

short Model::assignAileronServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex, short dt,
                                short transitionTime, bool flightModeChanged)
{
    const int n = getServoCount(FUNC_AILERON);
    const int k = servo.code - 257;
    const unsigned char index = static_cast<unsigned char>(k);
    const bool left = servo.code == 257 || (servo.code == 258 && n > 2);

    // Percentage shares: a scales the aileron terms, while d, dl and dm hold elevator terms
    // already multiplied by their share. They stay a hundred times too large until the common
    // division by 100, which avoids rounding twice. The defaults make that division cancel out for
    // models without this tail type.
    int64_t a = 100;
    int64_t d = 0;
    int64_t dl = 0;
    int64_t dm = 0;
    if (tailType == 4) {
        a = fm.tailMix[4 + (k & 3)];
        const int64_t b = fm.tailMix[k & 3];
        int elevatorIndex = -1;
        ModelFunction* elevator = getFunctionById(FUNC_ELEVATOR, &elevatorIndex);
        // With shares of 60 for aileron and 40 for elevator, an aileron demand of 1000 and an
        // elevator demand of 500 give (1000 * 60 + 500 * 40) / 100 = 800. Without an elevator
        // function the aileron share still applies.
        if (elevator) {
            d = b * (int64_t(elevator->output) + getMixOutput(*elevator, fm, index, left) +
                     getAirbrakeValue(fm, static_cast<short>(8 + k)));
            dl = (int64_t(elevator->getTrimValue()) + phaseOf(fm, elevatorIndex, k) * 20) * b;
            dm = b * getTrimByFunction(elevator, false, nullptr);
        }
    }

    const int64_t f = (dl + int64_t(servoTrimBase(function, fm, functionIndex, k)) * a) / 100;
    const int snap = getSnapRollValue(fm, FUNC_AILERON);
    TrimMode mode = TRIM_MODE_CENTERED;
    if (left) {
        const int64_t m = (dm + int64_t(getTrimByFunction(&function, false, &mode)) * a) / 100;
        const int64_t s = getMixOutput(function, fm, index, true);
        int64_t value;
        // A lone aileron servo has no opposite side, so it takes neither differential nor
        // airbrake.
        if (n < 2) {
            value = ((s + function.output + snap) * a + d) / 100;
        } else {
            const short differed = fm.getAileronDiffered(this, saturate16(int64_t(function.output) + snap), static_cast<short>(k), false);
            value = ((s + differed + getAirbrakeValue(fm, static_cast<short>(k))) * a + d) / 100;
        }
        return finishServo(this, function, servo, value, f, m, mode, dt, transitionTime, flightModeChanged);
    }
    // Dividing by -100 does the second side's negation together with the scaling.
    const int64_t m = (dm + int64_t(getTrimByFunction(&function, true, &mode)) * a) / -100;
    const int64_t s = getMixOutput(function, fm, index, false);
    // The snap value is added with the same sign as on the left, while output2 is negated before
    // the differential is applied. Airbrake, mixes and the elevator part are negated in the next
    // step.
    const short differed = fm.getAileronDiffered(this, saturate16(int64_t(snap) - function.output2), static_cast<short>(k), true);
    const int64_t value = ((differed - getAirbrakeValue(fm, static_cast<short>(k)) - s) * a - d) / 100;
    return finishServo(this, function, servo, value, -f, m, mode, dt, transitionTime, flightModeChanged);
}

short Model::assignElevatorServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex, short dt,
                                 short transitionTime, bool flightModeChanged)
{
    const int k = servo.code - 267;
    const unsigned char index = static_cast<unsigned char>(k);
    const bool firstServo = servo.code == 267;
    // Only servo 267 keeps its sign; the remaining elevator servos run on the negated second side.
    const int64_t sigma = firstServo ? 1 : -1;

    const int64_t l0 = servoTrimBase(function, fm, functionIndex, k);
    TrimMode mode = TRIM_MODE_CENTERED;
    const int64_t e = getTrimByFunction(&function, false, &mode);
    const int64_t s = int64_t(firstServo ? function.output : function.output2) + getSnapRollValue(fm, FUNC_ELEVATOR) +
                      getAirbrakeValue(fm, static_cast<short>(8 + k)) + getMixOutput(function, fm, index, firstServo);

    ModelFunction* other = nullptr;
    int otherIndex = -1;
    int64_t r = 0;
    // Two tail types blend a second function into the elevator servos: type 1 the rudder with a
    // negated share, type 2 the aileron with a positive one.
    if (tailType == 1) {
        other = getFunctionById(FUNC_RUDDER, &otherIndex);
        r = -fm.tailMix[4 + (k & 3)];
    } else if (tailType == 2) {
        other = getFunctionById(FUNC_AILERON, &otherIndex);
        r = fm.tailMix[4 + (k & 3)];
    }
    // Without a function to blend, the elevator goes out at full strength and its tailMix share is
    // not applied.
    if (!other)
        return finishServo(this, function, servo, sigma * s, sigma * l0, sigma * e, mode, dt, transitionTime, flightModeChanged);

    const int64_t c = fm.tailMix[k & 3];
    // With type 2, both shares at 50, an elevator demand of 2000 and aileron outputs of 1000 and
    // -1000, the first servo gets (50000 + 100000) / 100 = 1500. The second gets -(-50000 +
    // 100000) / 100 = -500.
    const int64_t rr = r * (int64_t(getMixOutput(*other, fm, index, firstServo)) + (firstServo ? other->output : other->output2));
    const int64_t rl = r * (int64_t(phaseOf(fm, otherIndex, k)) * 20 + other->getTrimValue());
    const int64_t rm = r * getTrimByFunction(other, !firstServo, nullptr);
    const int64_t l = sigma * (rl + l0 * c) / 100;
    const int64_t m = sigma * (rm + e * c) / 100;
    const int64_t value = sigma * (rr + s * c) / 100;
    return finishServo(this, function, servo, value, l, m, mode, dt, transitionTime, flightModeChanged);
}

short Model::assignCollectiveServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex, short dt,
                                   short transitionTime, bool flightModeChanged)
{
    // Writes the model's own swashType, so the choice outlasts this call and is also seen by
    // setServoLabel.
    if (modelType == MODEL_COPTER || heli == 1)
        swashType = 2;
    const int code = servo.code;
    const int k = code - 281;
    const int lever = leverLengths[k & 3];
    const int collectiveRate = swashCollective;
    const int aileronRate = swashAileron;
    const int elevatorRate = swashElevator;
    const bool separate = swashType == 2;

    TrimMode mode = TRIM_MODE_CENTERED;
    int64_t v = 0;
    int64_t l = 0;
    int64_t m = 0;
    // On a mixed swash every servo carries collective, pitch and roll together. The rate scales
    // the function's output but not its mixes: an output of 4000 at rate 50 gives 2000, and the
    // mix is added whole. In the separate layout 283 carries collective, 282 pitch and 281 roll,
    // and 284 stays at 0.
    if (!separate) {
        v = int64_t(function.output) * collectiveRate / 100 + getMixOutput(function, fm, 0, true);
        l = int64_t(servoTrimBase(function, fm, functionIndex, 0)) * collectiveRate / 100;
        m = collectiveRate * int64_t(getTrimByFunction(&function, false, &mode)) / 100;
    } else if (code == 283) {
        v = int64_t(function.output) + getMixOutput(function, fm, 0, true);
        l = servoTrimBase(function, fm, functionIndex, 0);
        m = getTrimByFunction(&function, false, &mode);
    }

    const int angle = swashServoAngle(static_cast<int>(swashType), code, servoRotation, servoAngle,
                                      (outputFlags & OUTPUT_SERVO_REAR) != 0);

    int pitchIndex = -1;
    int rollIndex = -1;
    ModelFunction* pitchFunction = getFunctionById(FUNC_HELI_PITCH, &pitchIndex);
    ModelFunction* rollFunction = getFunctionById(FUNC_HELI_ROLL, &rollIndex);
    int pitch = 0;
    int roll = 0;
    if (pitchFunction)
        pitch = saturate16(int64_t(pitchFunction->output) + getMixOutput(*pitchFunction, fm, 0, true));
    if (rollFunction)
        roll = saturate16(int64_t(rollFunction->output) + getMixOutput(*rollFunction, fm, 0, true));
    // The ring limits pitch and roll as a pair, so it needs both functions and has to act before
    // their shares are split between servos. Trims are added later and do not pass through it.
    if ((heliFlags & HELI_SWASH_RING) && pitchFunction && rollFunction)
        swashRing(pitch, roll, swashRingValue, &pitch, &roll);

    if (pitchFunction) {
        const int trimBase = servoTrimBase(*pitchFunction, fm, static_cast<short>(pitchIndex), 0);
        if (!separate) {
            v += swashPitchShare(pitch, elevatorRate, lever, angle);
            // The trims of pitch and roll join the trim base here, with no mode requested, so mode
            // and m stay those of the collective. In the separate layout the servo's one axis
            // supplies its own mode.
            l += swashPitchTrimShare(trimBase + getTrimByFunction(pitchFunction, false, nullptr), elevatorRate, lever, angle);
        } else if (code == 282) {
            v += pitch;
            l += trimBase;
            m += getTrimByFunction(pitchFunction, false, &mode);
        }
    }
    if (rollFunction) {
        const int trimBase = servoTrimBase(*rollFunction, fm, static_cast<short>(rollIndex), 0);
        if (!separate) {
            v += swashRollShare(roll, aileronRate, lever, angle);
            l += swashRollTrimShare(trimBase + getTrimByFunction(rollFunction, false, nullptr), aileronRate, lever, angle);
        } else if (code == 281) {
            v += roll;
            l += trimBase;
            m += getTrimByFunction(rollFunction, false, &mode);
        }
    }
    return finishServo(this, function, servo, v, l, m, mode, dt, transitionTime, flightModeChanged);
}
