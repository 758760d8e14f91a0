#pragma once

#include "ui/Form.h"

class String;

// The first screen of the firmware thread: it shows the start-up picture and, 500 ms later, runs
// the system initialisation inside its one timer callback, then closes.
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

    // Settings, start-up question, calibration, the active model and the Lua applications,
    // opening the question and repair screens that a failure calls for.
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

    // The title goes to the base; the text is borrowed and may be null.
    String* text;
};
