#pragma once

#include "ui/StandInScreen.h"

// The sequencer screen. Stand-in: its title only, closed with escape.
class FormSequencer : public StandInScreen
{
public:
    FormSequencer();

    static Form* instance(void*);
};
