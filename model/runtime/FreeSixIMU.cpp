/*
 * Keeps the attitude quaternion of the shared imu object current and derives angles and
 * gravity-free acceleration from it. update reads the sensors from config.control, brings them to
 * the filter's axes and units and runs AHRSupdate, which corrects the gyroscope rates by the tilt
 * error and integrates them into q0 to q3. The getters for angles and acceleration work from that
 * quaternion, so their results are as old as the last update.
 */
#include "model/runtime/FreeSixIMU.h"

#include "settings/Config.h"

#include <cmath>

// Set up once here, not by the step.
FreeSixIMU imu = [] {
    FreeSixIMU filter;
    filter.init();
    return filter;
}();

namespace {

constexpr float cGYRO_COUNTS_PER_DEGREE = 14.35f;
constexpr float cDEGREES_TO_RADIANS = 0.017453292f;
constexpr float cRADIANS_TO_DEGREES = 57.295776f;
constexpr float cCOUNTS_PER_G = 2000.0f;

} // namespace

void FreeSixIMU::init()
{
    // Keeps a repeated call from discarding the attitude and integral terms built up so far.
    // Before the first call signs is all 0, which would zero the readings.
    if (initialised)
        return;
    const int32_t restingSigns[6] = {-1, -1, -1, 1, -1, -1};
    for (int i = 0; i < 6; ++i)
        signs[i] = restingSigns[i];
    twoKp = 1.0f;
    twoKi = 0.02f;
    q0 = 1.0f;
    q1 = 0.0f;
    q2 = 0.0f;
    q3 = 0.0f;
    integralFBx = 0.0f;
    integralFBy = 0.0f;
    integralFBz = 0.0f;
    initialised = 1;
}

void FreeSixIMU::getValues(float* v) const
{
    const Control& control = config.control;
    v[0] = static_cast<float>(control.getAccelInput(0) * signs[1]);
    v[1] = static_cast<float>(control.getAccelInput(1) * signs[0]);
    v[2] = static_cast<float>(control.getAccelInput(2) * signs[2]);
    // Gyroscope readings 0 and 1 change places here. Reading 1 at 1435 counts is 100 degrees per
    // second, and its sign from init makes it -100.
    v[3] = control.getGyroInput(1) / cGYRO_COUNTS_PER_DEGREE * static_cast<float>(signs[4]);
    v[4] = control.getGyroInput(0) / cGYRO_COUNTS_PER_DEGREE * static_cast<float>(signs[3]);
    v[5] = control.getGyroInput(2) / cGYRO_COUNTS_PER_DEGREE * static_cast<float>(signs[5]);
}

void FreeSixIMU::update(int dtMs)
{
    // Must precede AHRSupdate, which divides by sampleFreq; 20 ms gives 50.
    setStep(dtMs);
    float v[6];
    getValues(v);
    AHRSupdate(v[3] * cDEGREES_TO_RADIANS, v[4] * cDEGREES_TO_RADIANS, v[5] * cDEGREES_TO_RADIANS, v[0], v[1], v[2],
               0.0f, 0.0f, 0.0f);
}

// Takes rates in radians per second; the acceleration may have any unit, as only its direction
// counts. The last three arguments are ignored.
void FreeSixIMU::AHRSupdate(float gx, float gy, float gz, float ax, float ay, float az, float, float, float)
{
    float hex = 0.0f;
    float hey = 0.0f;
    float hez = 0.0f;
    // A step with an axis at exactly 0 runs on the gyroscope alone; the test also rules out
    // dividing by a zero length.
    if (ax != 0.0f && ay != 0.0f && az != 0.0f) {
        const float norm = 1.0f / std::sqrt(ax * ax + ay * ay + az * az);
        ax *= norm;
        ay *= norm;
        az *= norm;
        // Half the gravity the attitude expects, against the measured one.
        const float hvx = q1 * q3 - q0 * q2;
        const float hvy = q0 * q1 + q2 * q3;
        const float hvz = q0 * q0 - 0.5f + q3 * q3;
        // Cross product of measured and expected gravity: zero when they agree, otherwise the axis
        // to turn about. It is half size, which the doubled gains twoKp and twoKi make up for.
        hex = ay * hvz - az * hvy;
        hey = az * hvx - ax * hvz;
        hez = ax * hvy - ay * hvx;
    }
    if (hex != 0.0f && hey != 0.0f && hez != 0.0f) {
        if (twoKi > 0.0f) {
            // The integral carries lasting error from step to step, which offsets a constant
            // gyroscope bias.
            integralFBx += twoKi * hex / sampleFreq;
            integralFBy += twoKi * hey / sampleFreq;
            integralFBz += twoKi * hez / sampleFreq;
            gx += integralFBx;
            gy += integralFBy;
            gz += integralFBz;
        } else {
            integralFBx = 0.0f;
            integralFBy = 0.0f;
            integralFBz = 0.0f;
        }
        gx += twoKp * hex;
        gy += twoKp * hey;
        gz += twoKp * hez;
    }

    const float half = 0.5f / sampleFreq;
    gx *= half;
    gy *= half;
    gz *= half;
    // The old q0 to q2 are still needed after being overwritten; q3 is written last and needs no
    // copy.
    const float a = q0;
    const float b = q1;
    const float c = q2;
    q0 += -b * gx - c * gy - q3 * gz;
    q1 += a * gx + c * gz - q3 * gy;
    q2 += a * gy - b * gz + q3 * gx;
    q3 += a * gz + b * gy - c * gx;

    // Integration lets the length creep away from 1, while the getGravity formulas hold only for a
    // unit quaternion.
    const float norm = 1.0f / std::sqrt(q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3);
    q0 *= norm;
    q1 *= norm;
    q2 *= norm;
    q3 *= norm;
}

void FreeSixIMU::getQ(float* q) const
{
    q[0] = q0;
    q[1] = q1;
    q[2] = q2;
    q[3] = q3;
}

void FreeSixIMU::getGravity(float* g, const float* q)
{
    g[0] = 2.0f * (q[1] * q[3] - q[0] * q[2]);
    g[1] = 2.0f * (q[0] * q[1] + q[2] * q[3]);
    g[2] = q[0] * q[0] - q[1] * q[1] - q[2] * q[2] + q[3] * q[3];
}

void FreeSixIMU::getYawPitchRollRad(float* out) const
{
    float q[4];
    getQ(q);
    float g[3];
    getGravity(g, q);
    // out[0] and out[1] are tilts against gravity, within ±90 degrees; out[2] is the turn about
    // the vertical, within ±180, whatever order the method name suggests.
    out[0] = -std::atan2(g[0], std::sqrt(g[1] * g[1] + g[2] * g[2]));
    out[1] = -std::atan2(g[1], std::sqrt(g[0] * g[0] + g[2] * g[2]));
    out[2] = std::atan2(2.0f * q1 * q2 - 2.0f * q0 * q3, 2.0f * q0 * q0 + 2.0f * q1 * q1 - 1.0f);
}

void FreeSixIMU::getYawPitchRoll(float* out) const
{
    getYawPitchRollRad(out);
    for (int i = 0; i < 3; ++i)
        out[i] *= cRADIANS_TO_DEGREES;
}

void FreeSixIMU::getLinearAccel(float* out, const float* accel, const float* gravity)
{
    for (int i = 0; i < 3; ++i)
        out[i] = accel[i] + cCOUNTS_PER_G * gravity[i];
}

// Expects readings without the signs applied: level and at rest, -2000 + 2000 * 1 = 0. The negated
// values from getValues would give 4000.
void FreeSixIMU::getRealAccel(float* out, const float* accel) const
{
    float q[4];
    getQ(q);
    float g[3];
    getGravity(g, q);
    getLinearAccel(out, accel, g);
}
