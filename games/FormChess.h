#pragma once

#include "ui/StandInScreen.h"

// The chess game. Stand-in: its title only, closed with escape.
class FormChess : public StandInScreen
{
public:
    FormChess();

    static Form* instance(void*);
};
