#pragma once

// The inertial sensor filter that turns the raw readings into yaw, pitch and roll.
class FreeSixIMU
{
public:
    void init();
    void update(int dtMs);
    void getYawPitchRoll(float* angles);
};

extern FreeSixIMU imu;
