#pragma once

#include "ui/StandInScreen.h"

// The sticks and switches setup screen. Stand-in: its title only, closed with escape.
class FormSwitches : public StandInScreen
{
public:
    explicit FormSwitches(int page);

    static Form* instance(void*);
};
