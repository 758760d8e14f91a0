/*
 * Works out the logic switches' values for one step. Model::updateSwitches walks the list;
 * LogicSwitch::updateValue turns an item's two inputs into results through evaluateControl,
 * combines them by logType into a target, then delays or ramps value toward it. The ramp starts
 * from lastValue, which the model copies from value after the update, so the two calls belong
 * together.
 */
#include "model/LogicSwitch.h"

#include "base/MathUtils.h"
#include "model/Model.h"

namespace {

constexpr short cON = 4000;
constexpr short cOFF = -4000;
constexpr int cBAND = 100;

short clampScale(int x)
{
    return static_cast<short>(constrain_int32(x, cOFF, cON));
}

} // namespace

// Compares x with value and gives 4000 or -4000, except LINEAR, which passes x limited to that
// range. Near the threshold the less and greater kinds keep the sign of previous, so a jittering
// input does not toggle the result: against 1000, GREATER turns on at 1300 and stays on at 1020.
short evaluateControl(short x, short previous, LogSwConditions kind, short value)
{
    int v = x;
    switch (kind) {
    case LOGSW_ABS_LESS:
    case LOGSW_ABS_GREATER:
        v = v < 0 ? -v : v;
        break;
    case LOGSW_LINEAR:
        return clampScale(x);
    case LOGSW_EQUAL:
        return x == value ? cON : cOFF;
    default:
        break;
    }
    const int band = applyDeadband(v - value, cBAND);
    switch (kind) {
    case LOGSW_LESS:
    case LOGSW_ABS_LESS:
        if (band != 0)
            return band < 0 ? cON : cOFF;
        return previous > 0 ? cON : cOFF;
    case LOGSW_GREATER:
    case LOGSW_ABS_GREATER:
        if (band != 0)
            return band > 0 ? cON : cOFF;
        return previous > 0 ? cON : cOFF;
    case LOGSW_ABOUT:
        return band == 0 ? cON : cOFF;
    default:
        return cOFF;
    }
}

void LogicSwitch::updateValue(short dt)
{
    if (!(flags & FLAG_ENABLED)) {
        value = 0;
        return;
    }
    const short a = switch1.getValue();
    const short b = switch2.getValue();
    // The old results are kept because the flip-flop acts only on a rise from 0 or below to above
    // 0.
    const short pa = result1;
    const short pb = result2;
    result1 = switch1.isProportional() ? evaluateControl(a, pa, getCondition1(), value1) : a;
    result2 = switch2.isProportional() ? evaluateControl(b, pb, getCondition2(), value2) : b;

    const short A = result1;
    const short B = result2;
    short target;
    switch (logType) {
    case LOGSW_TYPE_AND:
        target = A < B ? A : B;
        break;
    case LOGSW_TYPE_OR:
        target = A > B ? A : B;
        break;
    case LOGSW_TYPE_MULTI:
        target = (A > 0 && B > 0) ? cON : ((A < 0 && B < 0) ? cOFF : 0);
        break;
    case LOGSW_TYPE_XOR:
        target = ((A > 0) != (B > 0)) ? cON : cOFF;
        break;
    case LOGSW_TYPE_FLIP_FLOP:
        // While set, only a rise of B matters, and while clear only a rise of A; if both rise
        // together the state therefore flips.
        if (flags & FLAG_FLIP_FLOP_SET) {
            if (B > 0 && pb <= 0) {
                flags &= static_cast<unsigned char>(~FLAG_FLIP_FLOP_SET);
                target = cOFF;
            } else {
                target = cON;
            }
        } else if (A > 0 && pa <= 0) {
            flags |= FLAG_FLIP_FLOP_SET;
            target = cON;
        } else {
            target = cOFF;
        }
        break;
    case LOGSW_TYPE_A_GREATER_B:
        target = A > B ? cON : cOFF;
        break;
    case LOGSW_TYPE_A_LESS_B:
        target = A < B ? cON : cOFF;
        break;
    case LOGSW_TYPE_A_EQUAL_B:
        target = A == B ? cON : cOFF;
        break;
    default:
        target = A;
        break;
    }

    value = target;
    const short previous = lastValue;
    if (previous == target) {
        delayCounter = 0;
        return;
    }
    const bool rising = previous < target;
    const int tenths = rising ? upTime : downTime;
    const LogSwTransition kind = rising ? getUpType() : getDownType();
    if (tenths <= 0) {
        delayCounter = 0;
    } else if (kind == LOGSW_DELAY) {
        // With upTime 5 and dt 20 the span is 500: 25 steps hold the old value and the next one
        // passes the target.
        const int span = tenths * 100;
        if (delayCounter < span) {
            delayCounter = static_cast<short>(delayCounter + dt);
            value = previous;
        } else {
            delayCounter = static_cast<short>(delayCounter - span);
        }
    } else {
        // A time of 10 with dt 20 gives 160 a step, so the full range of 8000 takes 50 steps. The
        // division can round to 0, and the minimum of 1 keeps the ramp moving.
        int step = dt * 8000 / (tenths * 100);
        if (step < 1)
            step = 1;
        if (rising)
            value = static_cast<short>(previous + step < target ? previous + step : target);
        else
            value = static_cast<short>(previous - step > target ? previous - step : target);
    }
}

void Model::updateSwitches(short dt)
{
    if (!modelEditing)
        return;
    for (TelemetryControl& control : telemetryControls)
        control.updateValue(this, dt);
    // Each switch publishes at once: later switches read this step's output of earlier ones.
    for (LogicSwitch& item : logicSwitches) {
        item.updateValue(dt);
        item.lastValue = item.value;
    }
}
