#pragma once

#include "ui/StandInScreen.h"

// The voice output screen. Stand-in: its title only, closed with escape.
class FormVoiceOutput : public StandInScreen
{
public:
    FormVoiceOutput();

    static Form* instance(void*);
};
