#pragma once

#include "base/String.h"
#include "ui/FlightModeScope.h"
#include "ui/Form.h"

class Buttonbox;
class Curvebox;
class FormComponent;
class FunctionMix;
class Model;
class Selectbox;

// The curve of one free mix in the shown flight mode: type, points and smoothing, with the live
// marker of the mix input. An index outside the mix list closes it.
class FormMixerEdit : public Form
{
public:
    FormMixerEdit(Model* model, int mixIndex);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }

    void setValues();
    void checkButtons();
    // The marker's output: the mix output scaled back by the delayed switch word, 0 while it is 0.
    static short markerOutput(short output, short switchDelayed);

    static void typeChangedCallback(void* context, FormComponent* sender);
    static void changedCallback(void* context, FormComponent* sender);
    static void smoothButtonClicked(void* context, FormComponent* sender);

    Model* model;
    int mixIndex;
    bool valid;
    FlightModeScope scope;
    Selectbox* typeBox = nullptr;
    Buttonbox* smoothButton = nullptr;
    Buttonbox* scopeIcon = nullptr;
    Curvebox* curve = nullptr;
    String typeNames[12];
    String* typeList[12];

private:
    FunctionMix* shownMix();
    bool global();
};
