#pragma once

#include "ui/StandInScreen.h"

// The functions assignment screen. Stand-in: its title only, closed with escape.
class FormFunctionAssignment : public StandInScreen
{
public:
    FormFunctionAssignment();

    static Form* instance(void*);
};
