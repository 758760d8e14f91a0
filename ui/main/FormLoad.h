#pragma once

#include "ui/Form.h"

class String;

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

// A wait indicator: it paints itself once and closes, so its picture stays on the display while
// the opener does a long piece of work.
class FormWaitLoad : public Form
{
public:
    FormWaitLoad(String* title, String* text);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    // Borrowed; may be null.
    String* text;
};
