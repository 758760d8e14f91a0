#pragma once

#include "ui/StandInScreen.h"

// The inputs and calibration screen. Stand-in: its title only, closed with escape.
class FormInputs : public StandInScreen
{
public:
    FormInputs();

    static Form* instance(void*);
};
