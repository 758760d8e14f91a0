#pragma once

#include "ui/StandInScreen.h"

// The wireless modes and trainer screen. Stand-in: its title only, closed with escape.
class FormTrainer : public StandInScreen
{
public:
    FormTrainer();

    static Form* instance(void*);
};
