#pragma once

#include "ui/StandInScreen.h"

// The ailevator screen. Stand-in: its title only, closed with escape.
class FormAilevator : public StandInScreen
{
public:
    FormAilevator();

    static Form* instance(void*);
};
