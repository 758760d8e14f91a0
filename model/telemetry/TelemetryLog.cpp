#include "model/Model.h"

// Stand-in until the telemetry log is written: nothing to keep up.
void Model::checkSaveTelemetry(short)
{
}

// Stand-in for the log writer's stop: the timers stop; there is no log file to close yet.
void Model::stopTelemetry()
{
    timerButtonState = 0;
}
