#pragma once

#include "ui/StandInScreen.h"

// The timers screen. Stand-in: its title only, closed with escape.
class FormTimers : public StandInScreen
{
public:
    FormTimers();

    static Form* instance(void*);
};
