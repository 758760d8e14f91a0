#pragma once

#include "ui/StandInScreen.h"

// The user applications screen. Stand-in: its title only, closed with escape.
class FormLuaSettings : public StandInScreen
{
public:
    FormLuaSettings();

    static Form* instance(void*);
};
