#pragma once

#include "ui/StandInScreen.h"

// The basic model properties screen. Stand-in: its title only, closed with escape.
class FormBasicProperties : public StandInScreen
{
public:
    FormBasicProperties();

    static Form* instance(void*);
};
