#pragma once

#include "ui/StandInScreen.h"

// The butterfly screen. Stand-in: its title only, closed with escape.
class FormAirbrake : public StandInScreen
{
public:
    FormAirbrake();

    static Form* instance(void*);
};
