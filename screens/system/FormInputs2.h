#pragma once

#include "base/Vector.h"
#include "ui/Form.h"

#include <cstdint>

class Buttonbox;
class Control;
class FormComponent;

// Sign of each of the first 20 controls as the RW line's switches are wired: Sb, Sc and Se read
// reversed.
extern const int8_t RWXX_SWITCH_COEFFS[20];

// The second input view: one picture button per switch-like control showing its position;
// pressing a button opens that control's setup.
class FormInputs2 : public Form
{
public:
    static constexpr int cBUTTONS_PER_ROW = 6;

    FormInputs2();
    ~FormInputs2() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    void buildMenu();
    static void changedCallback(void* form, FormComponent* sender);
    static Form* instance(void*);
    // Whether a control gets a button here (every type but stick, proportional and rotary).
    static bool isShown(int type);

    Control* control;
    Vector<Buttonbox*> buttons;
    uint8_t rebuild;
    int32_t result;
};
