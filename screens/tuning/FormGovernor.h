#pragma once

#include "base/String.h"
#include "ui/FlightModeScope.h"
#include "ui/Form.h"

class Buttonbox;
class FormComponent;
class InputViewbox;
class Inputbox;
class Intbox;
class Label;

// The governor settings: for each position of the governor control a value, a tuning control
// and a tuning range, in the shown flight mode or, with "G-Governor", in all of them.
class FormGovernor : public Form
{
public:
    FormGovernor();

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void buildMenu();
    void setValues();

    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void globalLocalChanged(void* context, FormComponent* sender);

    // Shown and stored forms of the two boxes.
    static signed char storedValue(int shown) { return static_cast<signed char>(shown * 2 - 100); }
    static short shownValue(int stored) { return static_cast<short>(stored / 2 + 50); }
    static signed char storedRange(int shown) { return static_cast<signed char>(shown * 2); }
    static short shownRange(int stored) { return static_cast<short>(stored / 2); }

    Model* model;
    FlightModeScope scope;
    int functionIndex;
    bool exists;
    String heading;
    uint8_t position;
    bool suppress;
    Label* positionLabel;
    InputViewbox* view;
    Intbox* value;
    Inputbox* tuning;
    Intbox* range;
    Buttonbox* global;
};
