#pragma once

#include "ui/FlightModeScope.h"
#include "ui/Form.h"

class Buttonbox;
class FormComponent;
class Inputbox;
class Intbox;
class Model;

// The butterfly of an aeroplane per flight mode: its control, offset and delays, and the way to
// the three compensation screens.
class FormAirbrake : public Form
{
public:
    explicit FormAirbrake(Model* model);

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void setValues();

    static void confIndexChanged(void* context, FormComponent* sender);
    static void globalLocalChanged(void* context, FormComponent* sender);

    // Frame lines.
    enum Line { LINE_HEADINGS = 0, LINE_VALUES = 1, LINE_AILERON = 3, LINE_ELEVATOR = 4, LINE_TUNING = 5 };

    Model* model;
    FlightModeScope scope;
    Inputbox* control;
    Intbox* offset;
    Intbox* delayDown;
    Intbox* delayUp;
    Buttonbox* scopeIcon;
};
