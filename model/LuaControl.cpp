/*
 * Moves a control's value toward the target that setValue stores, one update per step. Mode 0
 * moves at a constant rate, other modes approach the target ever more slowly. update does nothing
 * until the control is registered.
 */
#include "model/LuaControl.h"

void LuaControl::reset()
{
    appId = 0;
    number = 0;
    label.clear();
    for (char& c : shortLabel)
        c = 0;
    value = 0;
    mode = 0;
    flags = 0;
    transitionTime = 0;
    target = 0;
    reserved = 0;
}

void LuaControl::setValue(float newTarget, int time, unsigned char newMode)
{
    target = newTarget;
    transitionTime = time;
    mode = newMode;
    // A time of 0 arrives here at once, without waiting for an update.
    if (time == 0)
        value = newTarget;
}

void LuaControl::update(int dt)
{
    if (!isRegistered())
        return;
    if (mode != 0) {
        // A time of 0 or less arrives at once (k = 1) rather than dividing by zero or less.
        if (transitionTime <= 0) {
            value = target;
            return;
        }
        // With dt 10 and a time of 90, k is 0.1, so each step covers a tenth of the remaining
        // distance.
        const float k = static_cast<float>(dt) / static_cast<float>(transitionTime + dt);
        value = k * target + (1.0f - k) * value;
        return;
    }
    if (transitionTime <= 0)
        return;
    // A distance of 2, such as -1 to 1, takes the whole time: at 1000 ms and dt 10 the step is
    // 0.02. The tests below stop it at the target.
    const float step = 2.0f * static_cast<float>(dt) / static_cast<float>(transitionTime);
    if (value < target) {
        value += step;
        if (value > target)
            value = target;
    } else if (value > target) {
        value -= step;
        if (value < target)
            value = target;
    }
}
