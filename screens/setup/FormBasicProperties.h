#pragma once

#include "screens/setup/WizardPage.h"
#include "ui/Form.h"

#include <cstdint>

class FormComponent;
class FormManager;
class Intbox;
class Label;
class Model;
class Row;
class Selectbox;
class String;
class Textbox;

// "Basic Properties": name, description and the type-specific configuration of the model (wing
// and tail, swash plate, gimbal, motors, gear and airbrake servos, governor and gyros), with a
// drawing of the wing and tail or of the swash-plate servos. Outside the wizard, leaving it
// re-applies the default functions and, after a configuration change, walks through the
// function and servo assignment. As a wizard page F1 back gives 1 and F5 forward gives 5.
class FormBasicProperties : public Form, public WizardPage
{
public:
    // On the given model, or on the active model when null.
    explicit FormBasicProperties(Model* model);
    ~FormBasicProperties() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return pageResult(); }
    void printForm(DisplayAdapter* view) override;

    static void updateModel(void* context, FormComponent* sender);
    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void editChanged(void*, FormComponent*) {}
    void checkButtons();
    void checkChanged(FormManager* manager);

    Model* model;
    bool changed;

    Textbox* nameBox = nullptr;
    Textbox* descriptionBox = nullptr;
    Selectbox* wingBox = nullptr;
    Selectbox* tailBox = nullptr;
    Intbox* motorBox = nullptr;
    Intbox* airbrakeBox = nullptr;
    Intbox* gearBox = nullptr;
    Selectbox* gyroBoxes[3] = {};
    Selectbox* heliBox = nullptr;
    Selectbox* swashBox = nullptr;
    Selectbox* rearBox = nullptr;
    Intbox* angleBox = nullptr;
    Intbox* rotationBox = nullptr;
    Intbox* leverBoxes[4] = {};
    Selectbox* governorBox = nullptr;
    Selectbox* gimbalBox = nullptr;
    Selectbox* motorTypeBox = nullptr;

    Row* swashRow = nullptr;
    Row* rearRow = nullptr;
    Row* angleRow = nullptr;
    Label* angleLabel = nullptr;
    FormComponent* leverSpacer = nullptr;
    Label* leverLabel = nullptr;
    Row* leverRow = nullptr;
    Row* gyroRows[3] = {};

private:
    void buildAero();
    void buildHeli();
    void buildCopter();
    void buildGeneral();
    Row* addChoice(int message, const char* suffix, short labelWidth, Selectbox* box, short boxWidth);
    Row* addNumber(int message, short labelWidth, Intbox* box, short boxWidth);
    Selectbox* choice(String** options, int count, int index);
    Intbox* number(short min, short max, short value, String* unit);
    bool isSpirit() const;
    int swashIndex() const;
    // Both draw with y counted from top, in the frame's scrolled view.
    void printAero(DisplayAdapter* view, int top);
    void printHeli(DisplayAdapter* view, int top);

    String* wingTexts[7] = {};
    String* tailTexts[6] = {};
    String* noYes[2] = {};
    String* heliTexts[2] = {};
    String* swashTexts[3] = {};
    String* rearTexts[2] = {};
    String* gimbalTexts[3] = {};
    String* motorTypeTexts[2] = {};
};
