#pragma once

#include "ui/StandInScreen.h"

// The throttle limit screen. Stand-in: its title only, closed with escape.
class FormThrottleLimit : public StandInScreen
{
public:
    FormThrottleLimit();

    static Form* instance(void*);
};
