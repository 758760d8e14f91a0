#pragma once

#include "ui/StandInScreen.h"

// The alarms screen. Stand-in: its title only, closed with escape.
class FormAlarms : public StandInScreen
{
public:
    FormAlarms();

    static Form* instance(void*);
};
