#pragma once

#include "ui/Form.h"

// The power-off screen. Stand-in until the power-cycle screens land: it saves the model and the
// settings, turns the transmitter off and closes after its first step.
class FormPower : public Form
{
public:
    FormPower(short delay, bool supply);
};
