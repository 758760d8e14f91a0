#pragma once

#include "ui/FlightModeScope.h"
#include "ui/Form.h"

class FormComponent;
class Inputbox;
class Intbox;
class Model;

// The in-flight adjustment of the butterfly in the shown flight mode: its control and the
// differential, aileron, flap and elevator adjustment values.
class FormAirbrTuning : public Form
{
public:
    explicit FormAirbrTuning(Model* model);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void setValues();
    static void valueChanged(void* context, FormComponent* sender);

    Model* model;
    FlightModeScope scope;
    Inputbox* control;
    // Indexed like FlightMode::brakeAdjust.
    Intbox* adjust[4] = {};
};
