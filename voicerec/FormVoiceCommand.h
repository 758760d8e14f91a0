#pragma once

#include "ui/StandInScreen.h"

// The voice commands screen. Stand-in: its title only, closed with escape.
class FormVoiceCommand : public StandInScreen
{
public:
    FormVoiceCommand();

    static Form* instance(void*);
};
