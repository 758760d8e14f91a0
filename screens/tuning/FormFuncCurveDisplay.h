#pragma once

#include "base/Vector.h"
#include "ui/FlightModeScope.h"
#include "ui/Form.h"

class Buttonbox;
class CurveSmallbox;
class FormComponent;
class Intbox;
class Model;

// Most functions a coupled "FM-Delay" group holds.
constexpr int cMAX_COUPLED = 3;

// The list positions of the functions whose flight-mode delay switches together with the function
// at a position (itself included; members missing from the list are skipped); their count.
int coupledFunctions(Model& model, int index, int* positions);

// Every function's curve thumbnail, delays, flight-mode delay switch and curve scope in the active
// flight mode; the curve editor opens for the focused one.
class FormFuncCurveDisplay : public Form
{
public:
    FormFuncCurveDisplay();

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void setValues();
    void checkButtons();
    void openEditor();
    // The focused line; -1 for none.
    int focusedLine() const;

    static void curveClicked(void* context, FormComponent* sender);
    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void delayStatusChanged(void* context, FormComponent* sender);
    static void globalIndexChanged(void* context, FormComponent* sender);
    static void indexChanged(void* context, FormComponent* sender);

    Model* model;
    FlightModeScope scope;
    Vector<CurveSmallbox*> curves;
    Vector<Intbox*> delayNegative;
    Vector<Intbox*> delayPositive;
    Vector<Buttonbox*> fmDelays;
    Vector<Buttonbox*> scopeIcons;

private:
    // Sets "FM-Delay" of the line's group in every mode (or the shown one) and shows it. The
    // caller holds the editing bracket.
    void setGroupDelay(int line, bool on, bool everyMode);
};
