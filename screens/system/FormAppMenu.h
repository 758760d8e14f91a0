#pragma once

#include "ui/StandInScreen.h"

// The applications menu screen. Stand-in: its title only, closed with escape.
class FormAppMenu : public StandInScreen
{
public:
    FormAppMenu();

    static Form* instance(void*);
};
