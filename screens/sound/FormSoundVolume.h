#pragma once

#include "ui/StandInScreen.h"

// The sound volume screen. Stand-in: its title only, closed with escape.
class FormSoundVolume : public StandInScreen
{
public:
    FormSoundVolume();

    static Form* instance(void*);
};
