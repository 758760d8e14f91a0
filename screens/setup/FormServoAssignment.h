#pragma once

#include "ui/StandInScreen.h"

// The servo assignment screen. Stand-in: its title only, closed with escape.
class FormServoAssignment : public StandInScreen
{
public:
    FormServoAssignment();

    static Form* instance(void*);
};
