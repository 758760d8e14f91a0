#pragma once

#include "ui/StandInScreen.h"

// The second inputs view screen. Stand-in: its title only, closed with escape.
class FormInputs2 : public StandInScreen
{
public:
    FormInputs2();

    static Form* instance(void*);
};
