#pragma once

#include "ui/StandInScreen.h"

// The system sound screen. Stand-in: its title only, closed with escape.
class FormSystemSound : public StandInScreen
{
public:
    FormSystemSound();

    static Form* instance(void*);
};
