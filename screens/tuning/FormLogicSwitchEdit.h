#pragma once

#include "base/String.h"
#include "ui/Form.h"

class Buttonbox;
class CharSelectbox;
class FormComponent;
class Inputbox;
class Intbox;
class LogicSwitch;
class Model;
class Textbox;

// The editor of one logical switch: label, enabling, the two inputs with their comparisons and
// thresholds, the combination and the ramp kinds and times, with the live output below.
class FormLogicSwitchEdit : public Form
{
public:
    FormLogicSwitchEdit(Model* model, LogicSwitch* item);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override { return true; }
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void checkButtons();

    static void selectedIndexChanged(void* context, FormComponent* sender);

    Model* model;
    LogicSwitch* item;

    Textbox* labelBox = nullptr;
    Buttonbox* enabledButton = nullptr;
    Inputbox* inputBox[2] = {nullptr, nullptr};
    CharSelectbox* conditionBox[2] = {nullptr, nullptr};
    Intbox* valueBox[2] = {nullptr, nullptr};
    CharSelectbox* typeBox = nullptr;
    Buttonbox* upKindButton = nullptr;
    Intbox* upTimeBox = nullptr;
    Buttonbox* downKindButton = nullptr;
    Intbox* downTimeBox = nullptr;

private:
    void buildMenu();
    // Stores the field of the widget that changed; the others keep their stored values.
    void store(FormComponent* sender);

    String outputText;
};
