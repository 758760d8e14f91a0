#pragma once

#include "ui/StandInScreen.h"

// The control position warning screen. Stand-in: no title, closed with escape.
class FormViolated : public StandInScreen
{
public:
    FormViolated();

    static Form* instance(void*);
};
