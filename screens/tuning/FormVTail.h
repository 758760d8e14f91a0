#pragma once

#include "screens/tuning/FormTailMix.h"

// The V-tail mix: elevator and rudder shares of the two tail servos.
class FormVTail : public FormTailMix
{
public:
    FormVTail();

    static Form* instance(void*);
};
