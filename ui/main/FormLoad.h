#pragma once

#include "ui/Form.h"

// The first screen of the firmware thread: it loads the settings, the calibration and the
// active model, then closes.
class FormLoad : public Form
{
public:
    FormLoad();
    ~FormLoad() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    static void initSystem();
};
