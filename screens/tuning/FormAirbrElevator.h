#pragma once

#include "ui/FlightModeScope.h"
#include "ui/Form.h"

class Buttonbox;
class Curvebox;
class FormComponent;
class Intbox;
class Label;
class Model;
class Selectbox;
class String;

// The butterfly travel of each elevator servo and the elevator compensation curve over the
// butterfly level in the shown flight mode.
class FormAirbrElevator : public Form
{
public:
    explicit FormAirbrElevator(Model* model);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void setValues(const FormComponent* keep = nullptr);
    // The soft keys of the editor's point selection, or "Sym.", servo view and "Apply".
    void checkButtons();

    static void valueChanged(void* context, FormComponent* sender);
    static void typeChanged(void* context, FormComponent* sender);
    static void curveChanged(void* context, FormComponent* sender);
    static void smoothClicked(void* context, FormComponent* sender);

    // A stored curve type this screen does not edit.
    static constexpr int cFOREIGN_CURVE = 12;
    static constexpr int cTYPES = 6;

    Model* model;
    FlightModeScope scope;
    int elevators;
    bool foreignCurve;
    Intbox* boxes[4] = {};
    Label* brackets[4] = {};
    Selectbox* typeBox;
    Buttonbox* smoothTick;
    Curvebox* editor;
    String* typeNames[cTYPES] = {};
};
