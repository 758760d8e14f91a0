#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "settings/Control.h"
#include "ui/Form.h"

#include <cstdint>

class FormComponent;
class KeyValueSelectbox;
class Model;
struct SwitchItemText;

// Controls assignment: for every control a model uses, the control of this transmitter it is to
// use from now on; applying rewrites every use, moves the stick trims along and marks the model
// as belonging to this transmitter.
class FormConvertSwitches : public Form
{
public:
    // With a model it converts that model and can only be left with F5; without one it edits the
    // active model and can be cancelled.
    explicit FormConvertSwitches(Model* model);
    ~FormConvertSwitches() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override { return false; }
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void buildMenu2();
    void apply();
    static void selectedIndexChanged(void* form, FormComponent* sender);
    // The descriptions of the uses of control id, each once (case ignored), in list order; at
    // most max of them go to texts. Gives their count.
    int describeUses(short id, const char** texts, int max) const;

    static constexpr int cMAX_DESCRIBED = 24;

    Model* model;
    bool cancellable;
    bool changed;
    Vector<SwitchItemText>* switches;
    Vector<short> listedIds;
    Vector<KeyValueSelectbox*> choosers;
    int choiceCount;
    String choiceNames[cMAX_CONTROLS + 1];
    String* choiceTexts[cMAX_CONTROLS + 1];
    short choiceKeys[cMAX_CONTROLS + 1];

private:
    bool usesControl(short id) const;
    short chosenId(short id);
    void moveStickTrims();
};
