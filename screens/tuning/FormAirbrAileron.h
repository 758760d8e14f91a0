#pragma once

#include "ui/FlightModeScope.h"
#include "ui/Form.h"

#include <cstddef>

class FormComponent;
class Intbox;
class Model;

// The butterfly travel of each aileron and flap servo and the butterfly differential of each
// aileron servo in the shown flight mode, with the in-flight adjustment's preview in brackets.
class FormAirbrAileron : public Form
{
public:
    explicit FormAirbrAileron(Model* model);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void setValues(const FormComponent* keep = nullptr);
    // Rows of the grey brackets.
    enum Kind { KIND_AILERON = 0, KIND_DIFF = 1, KIND_FLAP = 2 };
    // The bracket of column j of a kind from the active mode's adjustment; empty where no box.
    void bracketText(Kind kind, int j, char* out, std::size_t size);
    static void valueChanged(void* context, FormComponent* sender);

    Model* model;
    FlightModeScope scope;
    int ailerons;
    int flaps;
    int columns;
    Intbox* aileronBoxes[4] = {};
    Intbox* diffBoxes[4] = {};
    Intbox* flapBoxes[4] = {};
};
