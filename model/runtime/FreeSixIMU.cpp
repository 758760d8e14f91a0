#include "model/runtime/FreeSixIMU.h"

FreeSixIMU imu;

// Stand-ins until the filter runs: the attitude stays level.
void FreeSixIMU::init()
{
}

void FreeSixIMU::update(int)
{
}

void FreeSixIMU::getYawPitchRoll(float* angles)
{
    angles[0] = 0;
    angles[1] = 0;
    angles[2] = 0;
}
