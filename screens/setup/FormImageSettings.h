#pragma once

#include "ui/StandInScreen.h"

// The model image and colours screen. Stand-in: its title only, closed with escape.
class FormImageSettings : public StandInScreen
{
public:
    FormImageSettings();

    static Form* instance(void*);
};
