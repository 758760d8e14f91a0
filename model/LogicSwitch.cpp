/*
 * Resets a logical switch, decides how its output is shown and looks one up by index. The two
 * comparisons and the two transition kinds are packed as half bytes, low half first.
 */
#include "model/LogicSwitch.h"

#include "model/Model.h"

void LogicSwitch::reset()
{
    label.clear();
    // The value 1 means LOGSW_GREATER for the first input and LOGSW_LESS for the second.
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

bool LogicSwitch::isProportionalView() const
{
    const bool linear1 = getCondition1() == LOGSW_LINEAR && switch1.isProportional();
    const bool linear2 = getCondition2() == LOGSW_LINEAR && switch2.isProportional();
    if ((linear1 || linear2) && logType <= LOGSW_TYPE_OR)
        return true;
    // A ramp passes through values in between, while a pure delay keeps the output on or off.
    if (getUpType() != LOGSW_DELAY && upTime > 0)
        return true;
    return getDownType() != LOGSW_DELAY && downTime > 0;
}

LogicSwitch* Model::getLogicSwitch(int index)
{
    if (index < 0 || index >= static_cast<int>(logicSwitches.count()))
        return nullptr;
    return &logicSwitches[static_cast<unsigned int>(index)];
}
