#pragma once

#include "ui/StandInScreen.h"

// The servo setup screen. Stand-in: its title only, closed with escape.
class FormServoParams : public StandInScreen
{
public:
    FormServoParams();

    static Form* instance(void*);
};
