#pragma once

#include "ui/Form.h"

#include <cstdint>

class Model;

// The warning for a model whose stored control types differ from this transmitter's: the
// differing controls blink; the user switches off or accepts the new layout.
class FormViolatedInputs : public Form
{
public:
    FormViolatedInputs();
    ~FormViolatedInputs() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 500; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    bool blink;
    Model* model;

private:
    bool savedPowerFormDisabled;
};
