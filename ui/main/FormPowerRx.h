#pragma once

#include "ui/StandInScreen.h"

// The question whether to switch the model's power. Stand-in: it answers no (0) at once.
class FormPowerRx : public StandInScreen
{
public:
    FormPowerRx(bool turnOn, bool keepOpen);
};
