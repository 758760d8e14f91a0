#pragma once

#include "ui/StandInScreen.h"

// The snap roll screen. Stand-in: its title only, closed with escape.
class FormSnapRoll : public StandInScreen
{
public:
    FormSnapRoll();

    static Form* instance(void*);
};
