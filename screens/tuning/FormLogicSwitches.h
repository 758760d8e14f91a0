#pragma once

#include "ui/StandInScreen.h"

// The logical switches screen. Stand-in: its title only, closed with escape.
class FormLogicSwitches : public StandInScreen
{
public:
    FormLogicSwitches();

    static Form* instance(void*);
};
