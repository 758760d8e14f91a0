#pragma once

#include "ui/StandInScreen.h"

// The servo telemetry screen. Stand-in: its title only, closed with escape.
class FormOXNTelemetryModel : public StandInScreen
{
public:
    FormOXNTelemetryModel();

    static Form* instance(void*);
};
