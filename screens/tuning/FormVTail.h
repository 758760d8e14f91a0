#pragma once

#include "ui/StandInScreen.h"

// The V-tail mix screen. Stand-in: its title only, closed with escape.
class FormVTail : public StandInScreen
{
public:
    FormVTail();

    static Form* instance(void*);
};
