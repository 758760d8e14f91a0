#pragma once

#include "ui/StandInScreen.h"

// The sensors and logging setup screen. Stand-in: its title only, closed with escape.
class FormSensorSetup : public StandInScreen
{
public:
    FormSensorSetup();

    static Form* instance(void*);
};
