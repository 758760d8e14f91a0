#pragma once

#include "ui/StandInScreen.h"

// The sound of proportional controls screen. Stand-in: its title only, closed with escape.
class FormSoundOfControl : public StandInScreen
{
public:
    FormSoundOfControl();

    static Form* instance(void*);
};
