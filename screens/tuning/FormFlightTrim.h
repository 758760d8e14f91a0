#pragma once

#include "ui/StandInScreen.h"

// The flight mode trim screen. Stand-in: its title only, closed with escape.
class FormFlightTrim : public StandInScreen
{
public:
    FormFlightTrim();

    static Form* instance(void*);
};
