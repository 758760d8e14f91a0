/*
 * Turns the attitude angles of one step into shaped roll, pitch and yaw, and the raw sensor counts
 * into a motion level and a shake gesture. Each angle passes through rate, dead zone, smoothing
 * and clamp in that order, with yaw first summed from its differences. The smoothing, the yaw sum
 * and the gesture state carry over between calls and count calls, not time, so they rely on a
 * steady call rate. Gravity is taken out with the shared imu's attitude, so imu.update for the
 * step belongs before this.
 */
#include "model/AccelerometerSetting.h"

#include "model/runtime/FreeSixIMU.h"
#include "settings/Config.h"

#include <cmath>

namespace {

constexpr int cGESTURE_STEPS = 2;
constexpr unsigned char cGESTURE_TIMEOUT = 20;

float clampf(float v, float low, float high)
{
    return v < low ? low : (v > high ? high : v);
}

// Removes the dead zone and stretches the rest back to full scale; a full dead zone reads 0.
float withoutDeadZone(float v, unsigned char deadZone)
{
    if (deadZone >= 100)
        return 0.0f;
    // The dead zone is a percentage of 90 degrees: with 50, an input of 60 leaves 60 - 45 = 15,
    // stretched to 15 / 0.5 = 30, and 90 still gives 90.
    const float magnitude = std::fabs(v) - 0.9f * deadZone;
    if (!(magnitude > 0.0f))
        return 0.0f;
    const float stretched = magnitude / (1.0f - 0.01f * deadZone);
    return v < 0.0f ? -stretched : stretched;
}

// filter is the share of the old value kept, in elevenths: 0 passes the input straight through, 11
// would hold the old value for good.
float smoothed(float old, float input, unsigned char filter)
{
    const float keep = static_cast<float>(filter) / 11.0f;
    return old * keep + input * (1.0f - keep);
}

} // namespace

void AccelerometerSetting::setRollPitchYaw(float rollIn, float pitchIn, float yawIn)
{
    const float rollRate = axes[AXIS_ROLL].rate / 100.0f;
    const float pitchRate = axes[AXIS_PITCH].rate / 100.0f;
    const float yawRate = axes[AXIS_YAW].rate / 100.0f;
    const float r = rollIn * rollRate;
    float p = pitchIn * pitchRate;
    const float y = yawIn * yawRate;

    // Unwrap the yaw so a turn through ±180° keeps going instead of jumping back.
    float d = y - previousYaw;
    // y and previousYaw are already scaled by the rate, so the full turn is scaled too. At rate
    // 100, going from 179 to -179 gives d = -358, which becomes 2.
    if (std::fabs(d) >= 260.0f * yawRate) {
        if (y < 0.0f)
            d += 360.0f * yawRate;
        else
            d -= 360.0f * yawRate;
    }
    // Keeps small drift from adding up in yawSum. previousYaw still moves on, so a change below
    // 0.1 per call is not caught up later.
    if (std::fabs(d) < 0.1f)
        d = 0.0f;
    // Clamping the sum itself, not just the output, lets yaw react at once when the turn reverses
    // at the end.
    yawSum = clampf(yawSum + d, -180.0f, 180.0f);
    previousYaw = y;

    p += axes[AXIS_ROLL].neutral;

    const float rs = withoutDeadZone(r, axes[AXIS_ROLL].deadZone);
    const float ps = withoutDeadZone(p, axes[AXIS_PITCH].deadZone);
    const float ys = withoutDeadZone(yawSum, axes[AXIS_YAW].deadZone);
    roll = clampf(smoothed(roll, rs, axes[AXIS_ROLL].filter), -90.0f, 90.0f);
    pitch = clampf(smoothed(pitch, ps, axes[AXIS_PITCH].filter), -90.0f, 90.0f);
    yaw = clampf(smoothed(yaw, ys, axes[AXIS_YAW].filter), -180.0f, 180.0f);

    const Control& control = config.control;
    const float raw[3] = {static_cast<float>(control.getAccelInput(0)), static_cast<float>(control.getAccelInput(1)),
                          static_cast<float>(control.getAccelInput(2))};
    float lin[3];
    imu.getRealAccel(lin, raw);
    for (float& v : lin)
        v /= 2000.0f;
    const short g0 = control.getGyroInput(0);
    const short g1 = control.getGyroInput(1);
    const short g2 = control.getGyroInput(2);
    const float w = std::sqrt(static_cast<float>(g0 * g0 + g1 * g1 + g2 * g2));
    const float linLength = std::sqrt(lin[0] * lin[0] + lin[1] * lin[1] + lin[2] * lin[2]);
    motion = 0.9f * motion + 0.1f * (w / 2583.0f + linLength);

    // Shake gestures: a push one way held a few steps, then the other way.
    const auto quietGyro = [](short g) { return g >= -1999 && g <= 1999; };
    // Sideways acceleration or turning keeps a step from counting as a push.
    const bool quiet = std::fabs(lin[1]) <= 0.2f && std::fabs(lin[2]) <= 0.2f && quietGyro(g0) && quietGyro(g1)
                       && quietGyro(g2);
    const auto grow = [this]() {
        if (gestureCounter < cGESTURE_TIMEOUT)
            ++gestureCounter;
    };
    // The entering call sets the counter to 0, two more raise it to 2 and the next advances, so an
    // unbroken push takes four calls. Steps without a push raise the same counter.
    const auto advanceAfterSteps = [this](signed char next) {
        if (gestureCounter >= cGESTURE_STEPS) {
            gestureState = next;
            gestureCounter = 0;
        } else {
            ++gestureCounter;
        }
    };
    const auto enter = [this](signed char next) {
        gestureState = next;
        gestureCounter = 0;
    };
    // Negative first runs through states 0, 3, 1, 4, 2; positive first through 0, -3, -1, -4, -2.
    // States 2 and -2 are the completed gestures and stay until the timeout.
    if (quiet && lin[0] <= -0.1f) {
        switch (gestureState) {
        case 0:
            enter(3);
            break;
        case 3:
            advanceAfterSteps(1);
            break;
        case -1:
            enter(-4);
            break;
        case -4:
            advanceAfterSteps(-2);
            break;
        default:
            grow();
            break;
        }
    } else if (quiet && lin[0] >= 0.1f) {
        switch (gestureState) {
        case 0:
            enter(-3);
            break;
        case -3:
            advanceAfterSteps(-1);
            break;
        case 1:
            enter(4);
            break;
        case 4:
            if (gestureCounter > 1)
                enter(2);
            else
                ++gestureCounter;
            break;
        default:
            grow();
            break;
        }
    } else if (gestureCounter < cGESTURE_TIMEOUT) {
        ++gestureCounter;
    } else {
        // Only steps without a push get here: 20 of them fill the counter after a state change,
        // and the next clears the state.
        gestureState = 0;
    }
}
