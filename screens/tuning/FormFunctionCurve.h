#pragma once

#include "ui/StandInScreen.h"

class Model;

// The curve editor of the function at a list position of a model. Stand-in: its title only,
// closed with escape.
class FormFunctionCurve : public StandInScreen
{
public:
    FormFunctionCurve(Model* model, int index);
};
