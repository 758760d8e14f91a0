/*
 * Checks the attitude filter, which turns accelerometer and gyroscope readings into angles, and
 * AccelerometerSetting, which shapes angles into control values, tilt switches, shake gestures and
 * a motion level. Readings go into the global accelInputs and gyroInputs. imu.update advances the
 * attitude from them, while setRollPitchYaw takes angles as arguments but still reads the same
 * globals for gestures and motion. Both keep state from step to step, so the tests repeat calls to
 * let values settle or time out.
 */
#include "model/runtime/FreeSixIMU.h"
#include "tests/model/ModelTestSupport.h"

#include <cmath>
#include <vector>

namespace {

// Sensor readings set directly (the control pass is not run), the global filter at rest.
class InertialFilter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The filter is a global shared with other tests, so it is saved here and put back in
        // TearDown.
        saved_ = imu;
        imu = FreeSixIMU();
        imu.init();
        setReadings({0, 0, 0}, {0, 0, 0});
    }
    void TearDown() override
    {
        imu = saved_;
        // Clears the readings too, since they are globals that would carry over into the next
        // test.
        setReadings({0, 0, 0}, {0, 0, 0});
    }

    // Both vectors need at least three elements; the indexing is unchecked.
    static void setReadings(std::vector<int16_t> accel, std::vector<int16_t> gyro)
    {
        for (int i = 0; i < 3; ++i) {
            accelInputs[i] = accel[static_cast<unsigned>(i)];
            gyroInputs[i] = gyro[static_cast<unsigned>(i)];
        }
    }

    // Shaping without smoothing, rate 100 %, no dead zone.
    static AccelerometerSetting plainSetting()
    {
        AccelerometerSetting s;
        for (auto& axis : s.axes)
            axis.filter = 0;
        return s;
    }

    FreeSixIMU saved_;
};

TEST_F(InertialFilter, NoSensorDataLeavesEverythingAtRest)
{
    AccelerometerSetting s;
    float angles[3];
    for (int i = 0; i < 200; ++i) {
        imu.update(20);
        // The array is filled as roll, pitch, yaw, despite the order in the method's name.
        imu.getYawPitchRoll(angles);
        s.setRollPitchYaw(angles[0], angles[1], angles[2]);
    }
    EXPECT_EQ(angles[0], 0.0f);
    EXPECT_EQ(angles[1], 0.0f);
    EXPECT_EQ(angles[2], 0.0f);
    for (unsigned char type : {0, 1, 2})
        EXPECT_EQ(s.getAxis(type, true), 0) << int(type);
    // These sources are switches or levels that rest at -4000, not at 0.
    for (unsigned char type : {3, 4, 5, 6, 7})
        EXPECT_EQ(s.getAxis(type, true), -4000) << int(type);
    EXPECT_NEAR(s.motion, 1.0f, 1e-4f) << "the gravity the resting attitude expects";
}

TEST_F(InertialFilter, AttitudeConvergesToTheMeasuredGravity)
{
    // 30 degrees of tilt. The correction runs only while all three error terms are non-zero,
    // which the exact resting attitude never gives: start slightly off it.
    setReadings({1000, 1, -1732}, {0, 0, 0});
    // q0 is derived from q1 so that the quaternion keeps length 1. The y reading of 1 likewise
    // keeps its error term from being zero.
    imu.q1 = 0.05f;
    imu.q0 = std::sqrt(1.0f - imu.q1 * imu.q1);
    float angles[3];
    // 200 s of filter time, because the correction pulls the attitude in slowly.
    for (int i = 0; i < 10000; ++i)
        imu.update(20);
    imu.getYawPitchRoll(angles);
    EXPECT_NEAR(angles[0], 30.0f, 0.1f);
    EXPECT_NEAR(angles[1], 0.0f, 0.1f);
    float q[4];
    imu.getQ(q);
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-5f);
}

TEST_F(InertialFilter, GyroscopeAloneTurnsTheYaw)
{
    // 50 updates of 20 ms make one second, so the yaw turns by 100 degrees. With zero acceleration
    // nothing corrects the drift.
    setReadings({0, 0, 0}, {0, 0, 1435}); // 100 degrees per second
    float angles[3];
    for (int i = 0; i < 50; ++i)
        imu.update(20);
    imu.getYawPitchRoll(angles);
    EXPECT_NEAR(angles[2], 100.0f, 0.5f);
    EXPECT_NEAR(angles[0], 0.0f, 1e-3f);

    setReadings({0, 0, 0}, {0, 0, 59});
    for (int i = 0; i < 50; ++i)
        imu.update(20);
    float still[3];
    imu.getYawPitchRoll(still);
    EXPECT_NEAR(still[2], angles[2], 1e-3f) << "readings within ±59 count as still";
}

TEST_F(InertialFilter, ShapingRateNeutralDeadZoneAndSmoothing)
{
    struct Case {
        unsigned short rate;
        unsigned char deadZone;
        unsigned char filter;
        float input;
        float roll;
    };
    // The dead zone is a percentage of 90 degrees and the rest is stretched to the full range: 10
    // gives 9 degrees, so -50 becomes -(50 - 9) x 90 / 81 = -45.56. Rate 200 doubles 20 to 40 and
    // limits 60 to 90. Filter 10 takes 1/11 of the input in the first step: 11 gives 1.
    const Case cases[] = {
        {100, 10, 0, 9.0f, 0.0f},    {100, 10, 0, 90.0f, 90.0f}, {100, 10, 0, -50.0f, -45.555557f},
        {200, 0, 0, 20.0f, 40.0f},   {200, 0, 0, 60.0f, 90.0f},  {100, 0, 10, 11.0f, 1.0f},
        {100, 100, 0, 90.0f, 0.0f},  {100, 100, 5, -90.0f, 0.0f}, {0, 0, 0, 45.0f, 0.0f},
    };
    for (const Case& c : cases) {
        AccelerometerSetting s = plainSetting();
        s.axes[AccelerometerSetting::AXIS_ROLL] = {c.filter, c.rate, c.deadZone, 0};
        s.setRollPitchYaw(c.input, 0, 0);
        EXPECT_NEAR(s.roll, c.roll, 1e-4f) << c.rate << " " << int(c.deadZone) << " " << int(c.filter) << " "
                                           << c.input;
        // A dead zone of 100 leaves a range of zero to stretch, where an unguarded division would
        // give NaN.
        EXPECT_FALSE(std::isnan(s.roll));
    }

    AccelerometerSetting full = plainSetting();
    full.axes[0].deadZone = 100;
    full.axes[1].deadZone = 100;
    full.axes[2].deadZone = 100;
    for (int i = 0; i < 3; ++i)
        full.setRollPitchYaw(30.0f, -60.0f, 90.0f);
    EXPECT_EQ(full.getAxis(0, true), 0) << "a full dead zone reads 0";
    EXPECT_EQ(full.getAxis(1, true), 0);
    EXPECT_EQ(full.getAxis(2, true), 0);

    AccelerometerSetting slow = plainSetting();
    slow.axes[0].filter = 10;
    slow.setRollPitchYaw(11.0f, 0, 0);
    slow.setRollPitchYaw(11.0f, 0, 0);
    EXPECT_NEAR(slow.roll, 1.0f * 10 / 11 + 1.0f, 1e-5f) << "keeps 10/11 of the old value";

    AccelerometerSetting neutral = plainSetting();
    neutral.axes[0].neutral = 5;
    neutral.axes[1].neutral = 40; // only the roll record's neutral counts
    neutral.setRollPitchYaw(0, 10.0f, 0);
    EXPECT_NEAR(neutral.pitch, 15.0f, 1e-5f);
}

TEST_F(InertialFilter, YawUnwrapsThroughTheBackOfTheCircle)
{
    AccelerometerSetting s = plainSetting();
    // Going from 170 to -170 is a turn of 20 degrees across the back, not one of -340.
    s.previousYaw = 170.0f;
    s.setRollPitchYaw(0, 0, -170.0f);
    EXPECT_NEAR(s.yawSum, 20.0f, 1e-4f);
    EXPECT_NEAR(s.yaw, 20.0f, 1e-4f);
    s.setRollPitchYaw(0, 0, -169.95f);
    EXPECT_NEAR(s.yawSum, 20.0f, 1e-4f) << "moves below 0.1 degree count as none";
    // Ten turns of 50 degrees in the same direction would add up far beyond the limit.
    for (int i = 0; i < 10; ++i)
        s.setRollPitchYaw(0, 0, -170.0f + 50.0f * static_cast<float>(i + 1));
    EXPECT_EQ(s.yawSum, 180.0f) << "limited to 180";
    EXPECT_EQ(s.getAxis(2, true), 3999) << "180 x 22.222221 in 32-bit floats, truncated";
}

TEST_F(InertialFilter, TiltSourcesReadTheShapedRoll)
{
    AccelerometerSetting s = plainSetting();
    s.setRollPitchYaw(46.0f, 0, 0);
    // 46 x 4000 / 90 = 2044.4, truncated. Sources 6 and 5 are the switches for the two tilt
    // directions, and passing false reads source 0 as a switch as well.
    EXPECT_EQ(s.getAxis(0, true), 2044);
    EXPECT_EQ(s.getAxis(6, true), 4000);
    EXPECT_EQ(s.getAxis(5, true), -4000);
    EXPECT_EQ(s.getAxis(0, false), 4000);
    s.setRollPitchYaw(-46.0f, 0, 0);
    EXPECT_EQ(s.getAxis(5, true), 4000);
}

TEST_F(InertialFilter, ShakeGesturesAndTheirTimeout)
{
    struct Case {
        int16_t firstPush;
        signed char recognised;
        unsigned char source;
    };
    const Case cases[] = {{-400, 2, 4}, {400, -2, 3}};
    for (const Case& c : cases) {
        AccelerometerSetting s = plainSetting();
        std::vector<int> states;
        // A gesture is a push followed by one the opposite way. Each must last four steps: the
        // fourth turns the state from 3 to 1, then from 4 to 2, and the direction of the first
        // push sets the sign.
        for (int16_t push : {c.firstPush, static_cast<int16_t>(-c.firstPush)}) {
            for (int i = 0; i < 4; ++i) {
                setReadings({push, 0, -2000}, {0, 0, 0});
                s.setRollPitchYaw(0, 0, 0);
                states.push_back(s.gestureState);
            }
        }
        const int sign = c.recognised > 0 ? 1 : -1;
        EXPECT_EQ(states, (std::vector<int>{3 * sign, 3 * sign, 3 * sign, 1 * sign, 4 * sign, 4 * sign, 4 * sign,
                                            2 * sign}));
        EXPECT_EQ(s.getAxis(c.source, true), 4000);
        setReadings({0, 0, -2000}, {0, 0, 0});
        // The recognised state survives 20 quiet steps, and so does the source reading it.
        for (int i = 0; i < 20; ++i)
            s.setRollPitchYaw(0, 0, 0);
        EXPECT_EQ(s.gestureState, c.recognised);
        s.setRollPitchYaw(0, 0, 0);
        EXPECT_EQ(s.gestureState, 0) << "21 steps without a push";
    }

    AccelerometerSetting noisy = plainSetting();
    // The same push as in the first case, but with rotation on one axis, which must keep the
    // gesture from starting.
    setReadings({-400, 0, -2000}, {2000, 0, 0});
    noisy.setRollPitchYaw(0, 0, 0);
    EXPECT_EQ(noisy.gestureState, 0) << "a turning transmitter is not quiet";
}

TEST_F(InertialFilter, MotionLevelFollowsTurnsAndShakes)
{
    AccelerometerSetting s = plainSetting();
    // 5166 is 360 degrees per second at 14.35 counts per degree. With gravity as expected, the
    // turn alone settles the level at 2.
    setReadings({0, 0, -2000}, {5166, 0, 0});
    for (int i = 0; i < 200; ++i)
        s.setRollPitchYaw(0, 0, 0);
    EXPECT_NEAR(s.motion, 2.0f, 1e-3f);
    // Removing gravity adds a deviation of 1 to the turn's 2.
    setReadings({0, 0, 0}, {5166, 0, 0});
    for (int i = 0; i < 200; ++i)
        s.setRollPitchYaw(0, 0, 0);
    EXPECT_NEAR(s.motion, 3.0f, 1e-3f);
    EXPECT_GE(s.getAxis(7, true), 3990);
    // Half as much turn again takes the level past the range, so the output must stop at 4000.
    setReadings({0, 0, 0}, {7749, 0, 0});
    for (int i = 0; i < 200; ++i)
        s.setRollPitchYaw(0, 0, 0);
    EXPECT_EQ(s.getAxis(7, true), 4000);
    EXPECT_EQ(s.getAxis(7, false), 4000);
}

} // namespace
