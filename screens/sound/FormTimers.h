#pragma once

#include "ui/Form.h"

class FormComponent;
class Model;

// The timer list of the active model: one row per timer with its number, label and type; opens
// the timer options and the timer editor.
class FormTimers : public Form
{
public:
    FormTimers();
    ~FormTimers() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override { return false; }
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }

    // Rebuilds the rows and focuses row `focus` (the first focusable at or after it, else the
    // nearest before it).
    void buildMenu(int focus);
    void checkButtons();

    Model* model;

private:
    static void focusChanged(void* context, FormComponent* sender);
    int focusedTimer() const;
};
