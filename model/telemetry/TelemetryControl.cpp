/*
 * Turns a telemetry reading into a control output from -4000 to 4000 on each call of
 * TelemetryControl::updateValue. The reading comes from a stored sensor value or from the
 * transmitter's own figures and drives either a filtered proportional output or an on/off output
 * with hysteresis. The last output and the hold timer carry over between calls, so a result also
 * depends on earlier ones.
 */
#include "model/Model.h"
#include "model/Telemetry.h"
#include "model/telemetry/TelemetryUnits.h"
#include "settings/Config.h"

#include <cmath>

namespace {

constexpr int cFULL = 4000;
constexpr int cSNAP = 3;
constexpr unsigned char cRECEIVER_VOLTAGE = 4;
constexpr unsigned char cANTENNA = 2;
constexpr unsigned char cSIGNAL_QUALITY = 12;

enum Condition : unsigned int { BELOW = 0, ABOVE = 1, EQUAL = 2 };
enum State { STATE_OFF, STATE_ON, STATE_UNCHANGED };

short held(double value)
{
    if (value > cFULL)
        return cFULL;
    if (value < -cFULL)
        return -cFULL;
    return static_cast<short>(std::trunc(value));
}

// The transmitter's own values, read when the control names no sensor.
double transmitterValue(unsigned char param)
{
    switch (param) {
    case cRECEIVER_VOLTAGE:
        return rxVoltage1 / 100.0;
    case cANTENNA:
        return getSignalFromRaw(static_cast<unsigned char>(txAntenna1 > txAntenna2 ? txAntenna1 : txAntenna2));
    case cSIGNAL_QUALITY:
        return txPercent1;
    default:
        return 0.0;
    }
}

} // namespace

short TelemetryControl::updateValue(Model* model, short dt)
{
    if (!(flags & FLAG_ENABLED)) {
        output = 0;
        return output;
    }
    const bool on = !switchItem.isAssigned() || switchItem.getValue() > 0;

    double x = 0.0;
    bool valid = false;
    if (sensorId != 0) {
        const Telemetry item = model->getTelemetryById(sensorId, param);
        if ((item.id != 0 || item.param != 0) && item.isValid()) {
            x = item.value / std::pow(10.0, item.decimals);
            valid = on;
        }
    } else {
        valid = rxVoltage1 != 0 && Config::hasSignal() && on;
        x = transmitterValue(param);
    }

    const double scale = std::pow(10.0, decimals);
    const double fallback = defaultPercent * 40.0;

    if (flags & FLAG_PROPORTIONAL) {
        const ProportionalData& p = proportional;
        double target = fallback;
        if (valid) {
            const double d = x - p.center / scale;
            // An end equal to the center gives full deflection instead of a division by zero. With
            // center 0, maximum 100 and 1 decimal, x = 5.0 gives 5 * 4000 / 10 = 2000.
            if (d >= 0)
                target = p.maximum == p.center ? cFULL : d * cFULL / ((static_cast<double>(p.maximum) - p.center) / scale);
            else
                target = p.minimum == p.center ? -cFULL : d * cFULL / ((static_cast<double>(p.center) - p.minimum) / scale);
        }
        const double f = p.filter * 2.0 / 21.0;
        output = held((1.0 - f) * target + f * output);
        // Truncation can stall the blend just short of its target: filter 7 (f = 2/3), target 4000
        // and output 3998 give 3998.67, cut to 3998 again. With the switch off, a gap below 3 is
        // closed here.
        if (!on && std::fabs(output - target) < cSNAP)
            output = held(target);
        return output;
    }

    BinaryData& b = binary;
    if (!valid) {
        output = held(fallback);
        b.holdTimer = 0;
        return output;
    }
    const double v = b.threshold / scale;
    const double band = b.band / scale;
    State state = STATE_UNCHANGED;
    switch (b.condition) {
    case BELOW:
        // Between the two limits the output stays as it is: threshold 100 and band 5 without
        // decimals switch on below 95 and off from 105.
        state = x < v - band ? STATE_ON : (x >= v + band ? STATE_OFF : STATE_UNCHANGED);
        break;
    case ABOVE:
        state = x > v + band ? STATE_ON : (x <= v - band ? STATE_OFF : STATE_UNCHANGED);
        break;
    case EQUAL:
        state = std::fabs(x - v) <= band + 0.5 / scale ? STATE_ON : STATE_OFF;
        break;
    default:
        break;
    }
    if (state == STATE_ON && output != cFULL) {
        output = cFULL;
        b.holdTimer = 0;
        return output;
    }
    // The timer restarts when the output switches on and then counts whatever the state, so hold
    // is a minimum on-time: hold 5 keeps the output on until the dt values add up to 500.
    const int holdTime = b.hold * 100;
    if (b.holdTimer < holdTime)
        b.holdTimer = static_cast<short>(b.holdTimer + dt < holdTime ? b.holdTimer + dt : holdTime);
    if (b.holdTimer >= holdTime && state == STATE_OFF)
        output = -cFULL;
    return output;
}
