#pragma once

#include "ui/StandInScreen.h"

class Model;

// The trim overview of a model (null: the active one). Stand-in: its title only, closed with escape.
class FormTrim : public StandInScreen
{
public:
    explicit FormTrim(Model* model);

    static Form* instance(void*);
};
