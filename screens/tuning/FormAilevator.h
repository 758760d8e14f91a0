#pragma once

#include "screens/tuning/FormTailMix.h"

// The ailevator mix: elevator and aileron shares of the two elevator servos.
class FormAilevator : public FormTailMix
{
public:
    FormAilevator();

    static Form* instance(void*);
};
