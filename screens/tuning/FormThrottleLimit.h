#pragma once

#include "model/SwitchItem.h"
#include "ui/FlightModeScope.h"
#include "ui/Form.h"

class Buttonbox;
class FormComponent;
class Inputbox;
class Intbox;
class Model;

// Where the throttle-limit graph draws its parts, x from the client area's left edge.
struct ThrottleLimitGraph
{
    int separatorX;
    int scaleX;
    int upperMarkY;
    int lowerMarkY;
    int barX;
    int barY;
    int barHeight;
    int arrowX;
    int arrowY;

    static constexpr int cSCALE_TOP = 50;
    static constexpr int cSCALE_WIDTH = 20;
    static constexpr int cSCALE_HEIGHT = 70;

    // The graph for a client area whose right edge is at right, the shown rates (percent) and the
    // throttle's output and control (both +-4000).
    static ThrottleLimitGraph compute(int right, int ratePositive, int rateNegative, int output, int control);
};

// The helicopter throttle limiter of the active flight mode: its control, rates, delays and expo,
// with a bar of the throttle's live output against the limits.
class FormThrottleLimit : public Form
{
public:
    FormThrottleLimit();

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 40; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void setValues();
    // Reads the throttle function's output and control for the graph.
    void readThrottle();

    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void globalLocalChanged(void* context, FormComponent* sender);

    Model* model;
    FlightModeScope scope;
    SwitchItem control;
    Inputbox* switchPicker;
    Buttonbox* scopeIcon;
    Intbox* rateNegative;
    Intbox* ratePositive;
    Intbox* delayNegative;
    Intbox* delayPositive;
    Intbox* expo;
    short throttleOutput;
    short throttleControl;
};
