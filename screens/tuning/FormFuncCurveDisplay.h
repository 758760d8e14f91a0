#pragma once

#include "ui/StandInScreen.h"

// The function curves screen. Stand-in: its title only, closed with escape.
class FormFuncCurveDisplay : public StandInScreen
{
public:
    FormFuncCurveDisplay();

    static Form* instance(void*);
};
