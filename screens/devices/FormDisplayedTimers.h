#pragma once

#include "ui/StandInScreen.h"

// The displayed telemetry screen. Stand-in: its title only, closed with escape.
class FormDisplayedTimers : public StandInScreen
{
public:
    FormDisplayedTimers();

    static Form* instance(void*);
};
