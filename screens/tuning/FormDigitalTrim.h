#pragma once

#include "ui/StandInScreen.h"

// The digital trim screen. Stand-in: its title only, closed with escape.
class FormDigitalTrim : public StandInScreen
{
public:
    FormDigitalTrim();

    static Form* instance(void*);
};
