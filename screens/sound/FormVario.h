#pragma once

#include "ui/StandInScreen.h"

// The vario screen. Stand-in: its title only, closed with escape.
class FormVario : public StandInScreen
{
public:
    FormVario();

    static Form* instance(void*);
};
