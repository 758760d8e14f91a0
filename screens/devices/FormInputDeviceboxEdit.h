#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "ui/Form.h"

#include <cstdint>

class FormComponent;
class Inputbox;
class Intbox;
class Model;
class Row;
class Selectbox;

// Chooses the source of one device command of the model: a control, a servo channel or a
// constant, as far as the command's flags allow.
class FormInputDeviceboxEdit : public Form
{
public:
    FormInputDeviceboxEdit(Model* model, int index);
    ~FormInputDeviceboxEdit() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override { return false; }
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return 0; }

    void setValues();
    void checkButtons();
    static void frameIndexChanged(void* context, FormComponent* sender);
    static void selectedIndexChanged(void* context, FormComponent* sender);

    Model* model;
    int index;
    bool enableSwitch;
    bool proportional;
    bool confirm;
    bool settingValues;
    String titleText;
    String* modeTexts[3];
    Selectbox* modeBox;
    Inputbox* controlBox;
    Selectbox* channelBox;
    Intbox* valueBox;
    Vector<String*> channelNames;
    Row* modeRow;
    Row* controlRow;
    Row* channelRow;
    Row* valueRow;
};
