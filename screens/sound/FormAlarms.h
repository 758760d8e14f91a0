#pragma once

#include "ui/Form.h"

class AlarmSound;
class FormComponent;
class Model;
class String;

// The model's telemetry alarms: the link to the Morse alarms, then one row per alarm with its
// sensor, condition and whether it is active.
class FormAlarms : public Form
{
public:
    FormAlarms();
    ~FormAlarms() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return 0; }

    // Rebuilds the rows; the focus stays at its row index, or the last row before it.
    void buildMenu();
    void checkButtons();
    // The second and third columns of an alarm's row. The caller holds the editing bracket.
    static void describeAlarm(Model* model, const AlarmSound& alarm, String& source, String& condition);

    static void frameIndexChanged(void* context, FormComponent* sender);

    Model* model;

private:
    void focusRow(int row);
};
