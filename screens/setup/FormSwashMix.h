#pragma once

#include "ui/StandInScreen.h"

// The swash mix screen. Stand-in: its title only, closed with escape.
class FormSwashMix : public StandInScreen
{
public:
    FormSwashMix();

    static Form* instance(void*);
};
