#pragma once

#include "base/String.h"
#include "ui/Form.h"

#include <cstdint>

class FormComponent;
class Model;
class Selectbox;

// The model time and the timers' reset at power-up.
class FormTimerOptions : public Form
{
public:
    FormTimerOptions();
    ~FormTimerOptions() override;

    bool buttonClicked(ButtonCode key, int count) override;
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    // Whole hours without leading zeros, then minutes and seconds of two digits: "h:mm:ss".
    static void formatModelTime(String& out, uint64_t milliseconds);

    Model* model;
    Selectbox* resetBox;
    String* resetOptions[3];
    bool loading;

private:
    static void resetChanged(void* context, FormComponent* sender);
};
