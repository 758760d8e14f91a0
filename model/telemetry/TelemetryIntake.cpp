#include "model/Model.h"
#include "model/Telemetry.h"

// Stand-in until the telemetry controls are evaluated: the output stays where it is.
short TelemetryControl::updateValue(Model*, short)
{
    return output;
}

// Stand-in until the telemetry store takes values: there are none to reset.
void Model::resetTelemetry()
{
}

// Stand-in until received frames are taken into the store: every frame is dropped.
void Model::parseTelemetry(unsigned char*, unsigned char)
{
}
