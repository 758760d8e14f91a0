#pragma once

#include "ui/StandInScreen.h"

// The accelerometer screen. Stand-in: its title only, closed with escape.
class FormAccelerometer : public StandInScreen
{
public:
    FormAccelerometer();

    static Form* instance(void*);
};
