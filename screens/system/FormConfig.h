#pragma once

#include "ui/StandInScreen.h"

// The system configuration screen. Stand-in: its title only, closed with escape.
class FormConfig : public StandInScreen
{
public:
    FormConfig();

    static Form* instance(void*);
};
