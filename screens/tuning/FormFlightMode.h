#pragma once

#include "ui/StandInScreen.h"

// The flight modes screen. Stand-in: its title only, closed with escape.
class FormFlightMode : public StandInScreen
{
public:
    FormFlightMode();

    static Form* instance(void*);
};
