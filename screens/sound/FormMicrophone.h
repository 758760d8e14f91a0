#pragma once

#include "ui/Form.h"

// "Microphone": no sound is captured; the screen is empty and only closes.
class FormMicrophone : public Form
{
public:
    FormMicrophone();
    ~FormMicrophone() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override { return true; }
    int getTimeout() override { return 20; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;
};
