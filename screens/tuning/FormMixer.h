#pragma once

#include "ui/StandInScreen.h"

// The free mixes screen. Stand-in: its title only, closed with escape.
class FormMixer : public StandInScreen
{
public:
    FormMixer();

    static Form* instance(void*);
};
