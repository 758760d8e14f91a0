#pragma once

#include "ui/StandInScreen.h"

// The debug configuration screen. Stand-in: its title only, closed with escape.
class FormDebugConfig : public StandInScreen
{
public:
    FormDebugConfig();

    static Form* instance(void*);
};
