#pragma once

#include "ui/FlightModeScope.h"
#include "ui/Form.h"

class Buttonbox;
class Curvebox;
class FormComponent;
class Model;
class Row;
class Selectbox;
class String;
class FunctionSpec;

// The curve editor of the function at a list position of a model, in the active flight mode: the
// curve type, its points and the "Smooth" drawing.
class FormFunctionCurve : public Form
{
public:
    static constexpr int cTYPE_COUNT = 12;

    FormFunctionCurve(Model* model, int index);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter*) override {}

    void setValues();
    void setMarker();
    void checkButtons();

    static void typeChangedCallback(void* context, FormComponent* sender);
    static void changedCallback(void* context, FormComponent* sender);
    static void smoothButtonClicked(void* context, FormComponent* sender);

    Model* model;
    int functionIndex;
    FlightModeScope scope;
    Selectbox* typeBox;
    Curvebox* curve;
    Buttonbox* smoothButton;
    Buttonbox* scopeIcon;
    Row* typeRow;
    Row* smoothRow;
    String* typeTexts[cTYPE_COUNT];

private:
    bool global() const;
    // The function's spec in the shown mode; null without one. The caller holds the bracket.
    FunctionSpec* shownSpec();
};
