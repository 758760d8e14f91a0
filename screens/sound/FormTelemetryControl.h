#pragma once

#include "ui/StandInScreen.h"

// The telemetry controls screen. Stand-in: its title only, closed with escape.
class FormTelemetryControl : public StandInScreen
{
public:
    FormTelemetryControl();

    static Form* instance(void*);
};
