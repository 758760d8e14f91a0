#include "model/LogicSwitch.h"

#include "model/Model.h"

void LogicSwitch::reset()
{
    label.clear();
    conditions = 1;
    value1 = 0;
    value2 = 0;
    result1 = 0;
    result2 = 0;
    logType = 0;
    upTime = 0;
    downTime = 0;
    upDownType = 0;
    delayCounter = 0;
    value = 0;
    lastValue = 0;
    flags = 0;
}

// Stand-in until the logical switches are evaluated: the outputs keep their reset value.
void LogicSwitch::updateValue(short)
{
}

// Stand-in until the logical switches are evaluated: only the telemetry controls are.
void Model::updateSwitches(short dt)
{
    for (TelemetryControl& control : telemetryControls)
        control.updateValue(this, dt);
}

LogicSwitch* Model::getLogicSwitch(int index)
{
    if (index < 0 || index >= static_cast<int>(logicSwitches.count()))
        return nullptr;
    return &logicSwitches[static_cast<unsigned int>(index)];
}
