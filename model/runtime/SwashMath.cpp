/*
 * Computes where swash servos sit and how much of the cyclic commands reaches a servo. The angle
 * from swashServoAngle is in the form the share functions take, and swashRing can limit pitch and
 * roll together beforehand. The functions hold no state, and their results depend on the order of
 * the truncating divisions.
 */
#include "model/runtime/SwashMath.h"

#include "base/MathUtils.h"

#include <cmath>
#include <cstdint>

int swashServoAngle(int swashType, int code, int rotation, int servoAngle, bool rear)
{
    if (swashType == 0) {
        switch (code) {
        case 281:
            // With rotation 0 and servoAngle 120 the three servos are at 0, 120 and -120, or at
            // 180, 60 and -60 with rear set. Angles are not wrapped into one turn.
            return rotation + (rear ? 180 : 0);
        case 282:
            return rotation + (rear ? 180 - servoAngle : servoAngle);
        case 283:
            return rotation - (rear ? 180 - servoAngle : servoAngle);
        default:
            return 0;
        }
    }
    switch (code) {
    case 281:
        return rotation;
    case 282:
        return rotation + 90;
    case 283:
        return rotation + 180;
    case 284:
        return rotation - 90;
    default:
        return 0;
    }
}

void swashRing(int x, int y, int ringValue, int* pitch, int* roll)
{
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const float angle = std::atan2(fy, fx);
    float radius = std::sqrt(fx * fx + fy * fy);
    // Shortening the radius while keeping the angle preserves the stick direction: (3000, 4000)
    // has radius 5000 and at ringValue 100 becomes about (2400, 3200).
    const float ring = static_cast<float>(4000 * ringValue / 100);
    if (ring < radius)
        radius = ring;
    *pitch = static_cast<int>(radius * std::cos(angle));
    *roll = static_cast<int>(radius * std::sin(angle));
}

int swashPitchShare(int pitch, int elevatorRate, int lever, int angle)
{
    // The 64-bit product keeps the intermediate result from overflowing. Unlike roll, pitch is
    // negated before the rate is applied.
    const int64_t projected = static_cast<int64_t>(pitch) * icos(angle) / 4000;
    return static_cast<int>(elevatorRate * (-(lever * projected / 100)) / 100);
}

int swashPitchTrimShare(int trim, int elevatorRate, int lever, int angle)
{
    // Trim takes the rate first and the lever last, so merging this with swashPitchShare could
    // change the rounding.
    const int64_t scaled = -(static_cast<int64_t>(trim) * elevatorRate / 100);
    return static_cast<int>(lever * (scaled * icos(angle) / 4000) / 100);
}

int swashRollShare(int roll, int aileronRate, int lever, int angle)
{
    const int64_t projected = static_cast<int64_t>(roll) * isin(angle) / 4000;
    return static_cast<int>(aileronRate * (lever * projected / 100) / 100);
}

int swashRollTrimShare(int trim, int aileronRate, int lever, int angle)
{
    const int64_t scaled = static_cast<int64_t>(trim) * aileronRate / 100;
    return static_cast<int>(lever * (scaled * isin(angle) / 4000) / 100);
}
