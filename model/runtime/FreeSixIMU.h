#pragma once

#include <cstdint>

// The inertial sensor filter: fuses the accelerometer and the gyroscope into an attitude
// quaternion (proportional and integral feedback toward the measured gravity) and gives its angles.
class FreeSixIMU
{
public:
    // Signs for accelerometer readings 1, 0, 2 and gyroscope readings 0, 1, 2.
    int32_t signs[6] = {0, 0, 0, 0, 0, 0};
    int32_t testVar = 0;
    float twoKp = 1.0f;
    float twoKi = 0.02f;
    float q0 = 1.0f;
    float q1 = 0.0f;
    float q2 = 0.0f;
    float q3 = 0.0f;
    float integralFBx = 0.0f;
    float integralFBy = 0.0f;
    float integralFBz = 0.0f;
    float sampleFreq = 50.0f;
    uint8_t initialised = 0;

    // Sets signs, gains and the resting attitude once; later calls do nothing.
    void init();
    // One filter step over dtMs milliseconds with the readings of this step.
    void update(int dtMs);
    // The sample rate of a step of dtMs milliseconds, which update sets first.
    void setStep(int dtMs) { sampleFreq = 1.0f / (static_cast<float>(dtMs) / 1000.0f); }
    // Accelerometer x, y, z in counts and gyroscope x, y, z in degrees per second.
    void getValues(float* values) const;
    void AHRSupdate(float gx, float gy, float gz, float ax, float ay, float az, float mx, float my, float mz);
    void getQ(float* q) const;
    void getYawPitchRollRad(float* out) const;
    void getYawPitchRoll(float* out) const;
    // The gravity direction that q expects.
    static void getGravity(float* g, const float* q);
    // Acceleration in counts without gravity (a resting sensor reads -2000 counts per g).
    static void getLinearAccel(float* out, const float* accel, const float* gravity);
    void getRealAccel(float* out, const float* accel) const;
};

extern FreeSixIMU imu;
