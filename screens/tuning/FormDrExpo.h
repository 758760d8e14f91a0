#pragma once

#include "base/Vector.h"
#include "ui/FlightModeScope.h"
#include "ui/Form.h"

class Buttonbox;
class FormComponent;
class Intbox;
class Model;

// The dual rates and expo of every function at its dual-rate switch's present position, in the
// active flight mode, with each function's scope; "Edit" opens the editor of the focused one.
class FormDrExpo : public Form
{
public:
    FormDrExpo();

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }

    void buildMenu();
    void setValues();
    void checkButtons();

    static void indexChanged(void* context, FormComponent* sender);

    Model* model;
    FlightModeScope scope;
    Vector<Intbox*> drNegative;
    Vector<Intbox*> drPositive;
    Vector<Intbox*> expoNegative;
    Vector<Intbox*> expoPositive;
    Vector<Buttonbox*> scopeIcons;
};

