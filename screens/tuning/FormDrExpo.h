#pragma once

#include "ui/StandInScreen.h"

// The dual rate and exponential screen. Stand-in: its title only, closed with escape.
class FormDrExpo : public StandInScreen
{
public:
    FormDrExpo();

    static Form* instance(void*);
};
