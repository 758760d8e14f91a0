#pragma once

#include "ui/StandInScreen.h"

// The data analyzer screen. Stand-in: its title only, closed with escape.
class FormDataAnalyzer : public StandInScreen
{
public:
    FormDataAnalyzer();

    static Form* instance(void*);
};
