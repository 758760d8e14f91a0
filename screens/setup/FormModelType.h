#pragma once

#include "ui/StandInScreen.h"

// The new-model wizard. Stand-in: it makes an aeroplane with its defaults named "Test" the
// active model, saves it under the next free file name and closes after its first step.
class FormModelType : public StandInScreen
{
public:
    FormModelType();

    static Form* instance(void*);
};
