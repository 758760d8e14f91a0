#pragma once

#include "settings/Config.h"
#include "settings/Control.h"

// The control table is shared by every test of a run: a test starts from its defaults and
// leaves the types it changed as it found them.
class ControlTableGuard
{
public:
    ControlTableGuard()
    {
        Control& table = config.control;
        for (int i = 0; i < table.getControlsCount(); ++i) {
            types_[i] = table.getItem(i)->type;
            table.getItem(i)->resetUserValues();
        }
        for (int i = 0; i < cMAX_SWITCH_INPUTS; ++i)
            inputTypes_[i] = table.inputTypes[i];
    }
    ~ControlTableGuard()
    {
        Control& table = config.control;
        for (int i = 0; i < table.getControlsCount(); ++i) {
            table.setRawControlType(i, types_[i]);
            table.getItem(i)->resetUserValues();
        }
        for (int i = 0; i < cMAX_SWITCH_INPUTS; ++i)
            table.inputTypes[i] = inputTypes_[i];
    }
    ControlTableGuard(const ControlTableGuard&) = delete;
    ControlTableGuard& operator=(const ControlTableGuard&) = delete;

private:
    int types_[cMAX_CONTROLS];
    ControlType inputTypes_[cMAX_SWITCH_INPUTS];
};
