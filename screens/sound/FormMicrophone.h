#pragma once

#include "ui/StandInScreen.h"

// The microphone screen. Stand-in: its title only, closed with escape.
class FormMicrophone : public StandInScreen
{
public:
    FormMicrophone();

    static Form* instance(void*);
};
