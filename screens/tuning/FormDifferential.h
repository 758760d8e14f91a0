#pragma once

#include "ui/StandInScreen.h"

// The aileron differential screen. Stand-in: its title only, closed with escape.
class FormDifferential : public StandInScreen
{
public:
    FormDifferential();

    static Form* instance(void*);
};
