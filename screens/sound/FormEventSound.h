#pragma once

#include "ui/StandInScreen.h"

// The sounds on event screen. Stand-in: its title only, closed with escape.
class FormEventSound : public StandInScreen
{
public:
    FormEventSound();

    static Form* instance(void*);
};
