#pragma once

#include "ui/StandInScreen.h"

// The governor settings screen. Stand-in: its title only, closed with escape.
class FormGovernor : public StandInScreen
{
public:
    FormGovernor();

    static Form* instance(void*);
};
