#pragma once

#include "ui/StandInScreen.h"

// Model selection. Stand-in: its title only, closed with escape.
class FormSelectModel : public StandInScreen
{
public:
    explicit FormSelectModel(bool saveOnOpen);

    static Form* instance(void*);
};
