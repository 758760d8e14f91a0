#pragma once

#include "ui/StandInScreen.h"

// The games screen. Stand-in: its title only, closed with escape.
class FormGames : public StandInScreen
{
public:
    FormGames();

    static Form* instance(void*);
};
