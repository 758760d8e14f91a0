#pragma once

#include "ui/StandInScreen.h"

// The gyro settings screen. Stand-in: its title only, closed with escape.
class FormGyro2 : public StandInScreen
{
public:
    FormGyro2();

    static Form* instance(void*);
};
