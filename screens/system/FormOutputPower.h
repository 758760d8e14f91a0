#pragma once

#include "ui/StandInScreen.h"

// The radio service screen. Stand-in: closed with escape.
class FormOutputPower : public StandInScreen
{
public:
    FormOutputPower();
};
