#include "model/Model.h"

// Stand-in until the telemetry log is written: only the store's upkeep runs.
void Model::checkSaveTelemetry(short dt)
{
    checkOXNTelemetry(dt);
    startEditing();
    ageTelemetry(dt);
    finishEditing(true);
}

// Stand-in for the log writer's stop: the timers stop; there is no log file to close yet.
void Model::stopTelemetry()
{
    timerButtonState = 0;
}

// Stand-in: no log is written yet.
bool Model::isTelemetrySaving() const
{
    return false;
}
