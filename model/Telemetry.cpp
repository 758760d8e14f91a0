/*
 * Gives a telemetry control its starting values, for a new object as well as on reset(), and hands
 * out a model's controls by position, null when the index is outside the list.
 */
#include "model/Telemetry.h"

#include "model/Model.h"

TelemetryControl::TelemetryControl()
    : label(11)
{
    reset();
}

void TelemetryControl::reset()
{
    sensorId = 0;
    param = 0;
    decimals = 0;
    label.clear();
    switchItem.reset();
    defaultPercent = 0;
    output = 0;
    flags = 0;
    binary = BinaryData{0, 0, 0, 0, 0};
    proportional = ProportionalData{-100, 0, 100, 0};
}

TelemetryControl* Model::getTelemetryControl(int index)
{
    if (index < 0 || index >= static_cast<int>(telemetryControls.count()))
        return nullptr;
    return &telemetryControls[static_cast<unsigned int>(index)];
}
