#pragma once

#include "ui/Form.h"

// The "Console" screen: the lines the applications printed and the runtime's errors, newest
// lowest, with the garbage-collection trace switch, reload and clear.
class FormLuaDebug : public Form
{
public:
    FormLuaDebug();
    ~FormLuaDebug() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    void setValues() {}
    void checkButtons();
    void buildMenu() {}
    void selectedIndexChanged() {}
    void frameIndexChanged() {}

    bool reloaded;
};
