#pragma once

#include "ui/StandInScreen.h"

// The user menu setup screen. Stand-in: its title only, closed with escape.
class FormUserMenu : public StandInScreen
{
public:
    FormUserMenu();

    static Form* instance(void*);
};
