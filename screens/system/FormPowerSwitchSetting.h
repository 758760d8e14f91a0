#pragma once

#include "ui/StandInScreen.h"

// The RC switch screen. Stand-in: its title only, closed with escape.
class FormPowerSwitchSetting : public StandInScreen
{
public:
    FormPowerSwitchSetting();

    static Form* instance(void*);
};
