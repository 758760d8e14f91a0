#pragma once

#include "ui/StandInScreen.h"

// The warning for a model whose inputs do not match the transmitter. Stand-in: its title only, closed with escape.
class FormViolatedInputs : public StandInScreen
{
public:
    FormViolatedInputs();
};
