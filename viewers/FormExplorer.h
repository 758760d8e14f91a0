#pragma once

#include "ui/StandInScreen.h"

// The file browser screen. Stand-in: its title only, closed with escape.
class FormExplorer : public StandInScreen
{
public:
    FormExplorer();

    static Form* instance(void*);
};
