#pragma once

#include "ui/StandInScreen.h"

// The main screen settings screen. Stand-in: its title only, closed with escape.
class FormMainScreenSettings : public StandInScreen
{
public:
    FormMainScreenSettings();

    static Form* instance(void*);
};
