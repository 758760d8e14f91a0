#pragma once

#include "ui/StandInScreen.h"

// The receiver output screen. Stand-in: its title only, closed with escape.
class FormReceiverOutput : public StandInScreen
{
public:
    FormReceiverOutput();

    static Form* instance(void*);
};
