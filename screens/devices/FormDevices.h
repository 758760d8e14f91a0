#pragma once

#include "ui/StandInScreen.h"

// The device explorer screen. Stand-in: its title only, closed with escape.
class FormDevices : public StandInScreen
{
public:
    FormDevices();

    static Form* instance(void*);
};
