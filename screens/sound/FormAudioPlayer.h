#pragma once

#include "ui/StandInScreen.h"

// The audio player screen. Stand-in: its title only, closed with escape.
class FormAudioPlayer : public StandInScreen
{
public:
    FormAudioPlayer();

    static Form* instance(void*);
};
