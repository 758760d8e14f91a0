#pragma once

#include "base/String.h"
#include "ui/Form.h"

#include <cstdint>

// The question whether the model's RC switch shall power the receiver on or off. It closes by
// itself after 5 s or when the control switch no longer asks for the command, unless kept open.
// returnValue(): 1 when the command was sent, else 0.
class FormPowerRx : public Form
{
public:
    FormPowerRx(bool turnOn, bool keepOpen);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    bool turnOn;
    bool keepOpen;
    int16_t tickCount;
    int32_t result;
    String modelName;

private:
    void close(int32_t answer);
};
