#pragma once

#include "base/String.h"
#include "model/ModelLimits.h"
#include "ui/Form.h"

class AlarmSound;
class Model;

// The alarms marked for the check before flight that are not confirmed yet, with their condition
// and the sensor's current value; confirms them all at once. Closes when none is left.
class FormPreflightAlarm : public Form
{
public:
    FormPreflightAlarm();
    ~FormPreflightAlarm() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 400; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    // Rebuilds the lines; closes the screen when there is none.
    void buildLines();
    // One alarm's line; false when its sensor is not in the telemetry list.
    static bool formatAlarm(Model* model, const AlarmSound& alarm, String& out);

    Model* model;
    String lines[cMAX_ALARMS];
    int lineCount;
};
