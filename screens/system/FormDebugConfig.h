#pragma once

#include "ui/Form.h"

class FormComponent;
class Label;

// The debug form: raw values of the four sticks and eight switches and the memory use,
// refreshed every 100 ms.
class FormDebugConfig : public Form
{
public:
    static constexpr int COLUMNS = 4;

    FormDebugConfig();
    ~FormDebugConfig() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }

    static Form* instance(void*);
    static void backlitChanged(void*, FormComponent*) {}
    void setValues() {}
    void checkButtons() {}
    static void selectedIndexChanged(void*, FormComponent*) {}
    static void frameIndexChanged(void*, FormComponent*) {}

    Label* values[COLUMNS];
    Label* missing[COLUMNS];
    Label* leftSwitches[COLUMNS];
    Label* rightSwitches[COLUMNS];
    Label* externalMemory;
    Label* internalMemory;
};
