#pragma once

#include "ui/StandInScreen.h"

// The USB screen. Stand-in: its title only, closed with escape.
class FormUsb : public StandInScreen
{
public:
    FormUsb();

    static Form* instance(void*);
};
