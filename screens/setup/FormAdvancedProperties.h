#pragma once

#include "base/String.h"
#include "ui/Form.h"

#include <cstdint>

class FormComponent;
class Inputbox;
class Intbox;
class Model;
class Selectbox;

// "Other Model Options" of the active model: auto-trim, trainer and logging switches with the
// logging mode, and for a one-direction motor that drives an output the throttle-cut and
// throttle-idle switches and values.
class FormAdvancedProperties : public Form
{
public:
    FormAdvancedProperties();
    ~FormAdvancedProperties() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override { return true; }
    int getTimeout() override { return 200; }
    int64_t returnValue() override { return 0; }

    static void changedCallback(void* context, FormComponent* sender);
    // The outputs driven by the throttle, as "1,3,5,7,..." (at most four numbers); empty when none.
    static void throttleOutputs(Model& model, String& list);

    String* logModeTexts[2];
    String throttleText;
    Inputbox* autotrimBox;
    Inputbox* trainerBox;
    Inputbox* loggingBox;
    Selectbox* logModeBox;
    Inputbox* cutSwitchBox;
    Intbox* cutValueBox;
    Inputbox* idleSwitchBox;
    Intbox* idleValueBox;
};
