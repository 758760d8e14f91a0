#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "model/LogicSwitch.h"
#include "ui/Form.h"

class Label;
class Model;

// Texts of the comparisons, by `LogSwConditions`.
extern const char* const lgArray[7];
// Choice texts of the combinations, by `LogSwType`.
extern const char* const lgLabel[9];

// Appends the list-line text of a combination; nothing for input A alone or an unknown value.
void appendCondition(LogSwType type, String& out);
// The list line of a logical switch: empty while disabled, else its inputs and combination.
void logicSwitchConditionText(const LogicSwitch& item, String& out);

// The model's logical switches with their conditions and live results; "Edit" opens one.
class FormLogicSwitches : public Form
{
public:
    FormLogicSwitches();

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override { return true; }
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    // Writes the label and condition text of a row from its logical switch.
    void setRow(int index);

    Model* model;
    Vector<Label*> labels;
    Vector<Label*> conditions;

private:
    // Output texts drawn at every paint; kept so painting does not allocate.
    String percentText;
};
