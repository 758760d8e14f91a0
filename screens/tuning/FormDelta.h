#pragma once

#include "ui/StandInScreen.h"

// The delta/elevon mix screen. Stand-in: its title only, closed with escape.
class FormDelta : public StandInScreen
{
public:
    FormDelta();

    static Form* instance(void*);
};
