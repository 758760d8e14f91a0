#pragma once

#include "ui/StandInScreen.h"

// The other model options screen. Stand-in: its title only, closed with escape.
class FormAdvancedProperties : public StandInScreen
{
public:
    FormAdvancedProperties();

    static Form* instance(void*);
};
