#pragma once

#include "ui/StandInScreen.h"

// The FM tuner screen. Stand-in: its title only, closed with escape.
class FormFMRadio : public StandInScreen
{
public:
    FormFMRadio();

    static Form* instance(void*);
};
