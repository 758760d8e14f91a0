#pragma once

#include "screens/tuning/PairedRows.h"
#include "ui/FlightModeScope.h"
#include "ui/Form.h"

class Buttonbox;
class FormComponent;
class Inputbox;
class Intbox;
class Model;

// The aileron differential of the shown flight mode: Up and Down travel per aileron servo, an
// in-flight adjustment (a control scaling "Adjust") and its folding into the values with "Apply".
class FormDifferential : public Form
{
public:
    static constexpr int cMAX_SERVOS = 4;

    FormDifferential();

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void setValues();
    // The travel shown in brackets for servo i (0 based) at the present control positions.
    void bracketValues(int servo, int* up, int* down);
    bool canApply();

    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void selectedControlChanged(void* context, FormComponent* sender);
    static void globalLocalChanged(void* context, FormComponent* sender);

    Model* model;
    FlightModeScope scope;
    int servoCount;
    PairedRows rows;
    // The Up and Down boxes of servos 1 ... n.
    Intbox** up;
    Intbox** down;
    Intbox* adjust;
    Inputbox* control;
    Buttonbox* scopeIcon;

private:
    void buildMenu();
    bool global() const;
    void showApply();
};
