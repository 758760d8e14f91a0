#pragma once

#include "screens/tuning/FormTailMix.h"

// The delta/elevon mix: elevator and aileron shares of each aileron servo.
class FormDelta : public FormTailMix
{
public:
    FormDelta();

    static Form* instance(void*);
};
