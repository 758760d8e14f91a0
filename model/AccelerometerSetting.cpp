/*
 * Turns the stored roll, pitch, yaw, gesture state and motion into one source value on the ±4000
 * scale. The angle and motion sources end in a shared step that returns them as they are when raw
 * is set, or else snaps them to -4000, 0 or 4000. The gesture and roll-threshold sources return
 * full scale directly.
 */
#include "model/AccelerometerSetting.h"

short AccelerometerSetting::getAxis(unsigned char type, bool raw) const
{
    int v;
    switch (type) {
    case 0:
        // The cast truncates: a roll of 90 gives 3999, one of 9 gives 399.
        v = static_cast<int>(roll * 44.444443f);
        break;
    case 1:
        v = static_cast<int>(pitch * 44.444443f);
        break;
    case 2:
        v = static_cast<int>(yaw * 22.222221f);
        break;
    case 3:
        return gestureState == -2 ? 4000 : -4000;
    case 4:
        return gestureState == 2 ? 4000 : -4000;
    case 5:
        // The raw roll is read, since the snapped one would hide the threshold at -2001.
        return static_cast<short>(getAxis(0, true)) <= -2001 ? 4000 : -4000;
    case 6:
        return static_cast<short>(getAxis(0, true)) >= 2001 ? 4000 : -4000;
    case 7: {
        // A motion of 2 is the middle: 1 gives -4000, 2.5 gives 2000, 3 gives 4000. The limits are
        // applied to the float, because casting a float outside the range of int is undefined.
        float m = (motion - 2.0f) * 4000.0f;
        if (m < -4000.0f)
            v = -4000;
        else if (m > 4000.0f)
            v = 4000;
        else
            v = static_cast<int>(m);
        break;
    }
    default:
        return 0;
    }
    short s = static_cast<short>(v);
    if (!raw) {
        // Exactly ±2000 still counts as the middle and gives 0.
        if (s > 2000)
            return 4000;
        if (s < -2000)
            return -4000;
        return 0;
    }
    return s;
}
