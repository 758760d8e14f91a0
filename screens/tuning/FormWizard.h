#pragma once

#include "ui/StandInScreen.h"

// The heli tuning screen. Stand-in: its title only, closed with escape.
class FormWizard : public StandInScreen
{
public:
    FormWizard();

    static Form* instance(void*);
};
