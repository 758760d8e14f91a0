#pragma once

#include "ui/StandInScreen.h"

// The servo and range test screen. Stand-in: its title only, closed with escape.
class FormServoTest : public StandInScreen
{
public:
    FormServoTest();

    static Form* instance(void*);
};
