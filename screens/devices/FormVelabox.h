#pragma once

#include "ui/StandInScreen.h"

// The terminal box screen. Stand-in: its title only, closed with escape.
class FormVelabox : public StandInScreen
{
public:
    FormVelabox();

    static Form* instance(void*);
};
