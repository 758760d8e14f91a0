#pragma once

#include "base/Vector.h"
#include "model/TimerTelemList.h"
#include "ui/Form.h"

class FormComponent;
class Inputbox;
class Model;
class String;
class TelemetrySelectBox;

// "Main Screen": the model's switches that page the main screen back and forth, and the value
// the clock panel shows instead of the clock.
class FormMainScreenSettings : public Form
{
public:
    FormMainScreenSettings();
    ~FormMainScreenSettings() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override { return false; }
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter*) override {}

    static Form* instance(void*);
    void buildMenu();
    void setValues();
    void checkButtons() {}
    // Any chooser changed: all three settings are written back.
    static void selectedIndexChanged(void* form, FormComponent* sender);
    static void frameIndexChanged(void*, FormComponent*) {}

    Model* model;
    bool suppress;
    Inputbox* previousPage;
    Inputbox* nextPage;
    TelemetrySelectBox* itemBox;
    // The chooser's entries: names (owned) and, at the same positions, what they stand for.
    Vector<String*> names;
    Vector<TimerTelemList> items;

private:
    void appendItem(int message, DisplayedType kind, unsigned char param);
};
