#pragma once

#include "ui/StandInScreen.h"

// The advanced properties menu screen. Stand-in: its title only, closed with escape.
class FormAdvancedMenu : public StandInScreen
{
public:
    FormAdvancedMenu();

    static Form* instance(void*);
};
