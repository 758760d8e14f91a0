#pragma once

#include "ui/StandInScreen.h"

// The information screen. Stand-in: its title only, closed with escape.
class FormInfo : public StandInScreen
{
public:
    FormInfo();

    static Form* instance(void*);
};
