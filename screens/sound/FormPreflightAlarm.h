#pragma once

#include "ui/StandInScreen.h"

// The pre flight alarm screen. Stand-in: no title, closed with escape.
class FormPreflightAlarm : public StandInScreen
{
public:
    FormPreflightAlarm();

    static Form* instance(void*);
};
