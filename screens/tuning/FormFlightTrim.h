#pragma once

#include "base/Vector.h"
#include "ui/FlightModeScope.h"
#include "ui/Form.h"

class Buttonbox;
class FormComponent;
class Intbox;
class Model;

// The flight trims: per function and flight mode one fixed offset per servo, with a
// Global/Single button per function.
class FormFlightTrim : public Form
{
public:
    FormFlightTrim();

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }

    void buildMenu();
    void setValues();
    void checkButtons();

    static void changedCallback(void* context, FormComponent* sender);
    static void globalLocalIndexChanged(void* context, FormComponent* sender);
    static void indexChanged(void* context, FormComponent* sender);

    struct RowWidgets
    {
        Intbox* boxes[4];
        Buttonbox* scope;
        short servoCount;
    };

    Model* model;
    FlightModeScope scope;
    bool updating;
    Vector<RowWidgets> rows;
};
