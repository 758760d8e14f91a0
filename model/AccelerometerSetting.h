/*
 * Keeps the settings of three axes together with the latest angles, gesture state and motion, from
 * which getAxis computes a source value on request without changing the object.
 */
#pragma once

// Shaping of the inertial sensor's angles into the eight accelerometer sources of switch items.
class AccelerometerSetting
{
public:
    struct Axis {
        unsigned char filter;
        unsigned short rate;
        unsigned char deadZone;
        signed char neutral;
    };

    enum AxisIndex { AXIS_ROLL = 0, AXIS_PITCH = 1, AXIS_YAW = 2 };

    Axis axes[3] = {{1, 100, 0, 0}, {1, 100, 0, 0}, {1, 100, 0, 0}};
    float roll = 0;
    float pitch = 0;
    float yaw = 0;
    float previousYaw = 0;
    float yawSum = 0;
    unsigned short reserved1 = 20;
    int reserved2 = 0;
    unsigned char gestureCounter = 0;
    signed char gestureState = 0;
    int reserved3 = 0;
    float motion = 0;

    // Assigns a freshly built object, so the member initializers are the one place that sets the
    // defaults.
    void reset() { *this = AccelerometerSetting(); }
    void setRollPitchYaw(float roll, float pitch, float yaw);
    short getAxis(unsigned char type, bool raw) const;
};
