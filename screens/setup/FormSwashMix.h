#pragma once

#include "screens/setup/WizardPage.h"
#include "ui/Form.h"

#include <cstdint>

class Buttonbox;
class FormComponent;
class Intbox;
class Model;
class Row;

// "Swash Mix" of a helicopter: roll, elevator and collective travel of the swash plate, the
// swash ring, and a drawing of the present deflection. On the active model from the menus, or
// as a wizard page on a model flagged NEW_MODEL (F1 back gives 1, F5 forward gives 5). Any other
// model type closes it at once with 0.
class FormSwashMix : public Form, public WizardPage
{
public:
    // On the given model, or on the active model when null.
    explicit FormSwashMix(Model* model);
    ~FormSwashMix() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return pageResult(); }
    void printForm(DisplayAdapter* view) override;

    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void enabledIndexChanged(void* context, FormComponent* button);

    // Centre of the deflection dot for roll r and elevator e (+-4000), the ring on or off.
    static void dotPosition(bool ringOn, int ringValue, int r, int e, int* x, int* y);

    Model* model;
    Intbox* aileronBox;
    Intbox* elevatorBox;
    Intbox* collectiveBox;
    Buttonbox* ringButton;
    Row* ringValueRow;
    Intbox* ringValueBox;
};
