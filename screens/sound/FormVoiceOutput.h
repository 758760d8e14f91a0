#pragma once

#include "base/String.h"
#include "model/ModelLimits.h"
#include "ui/Form.h"

#include <cstdint>

class Buttonbox;
class FormComponent;
class Inputbox;
class Intbox;
class Model;
class Row;
class Selectbox;

// "Voice Output": the timer announcement, the repeat period and switches of the telemetry
// announcements, and the ways to the sensor and single announcement lists. Soft key 1 shows the
// seconds counted towards the next repeat.
class FormVoiceOutput : public Form
{
public:
    FormVoiceOutput();
    ~FormVoiceOutput() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 200; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void buildMenu();
    void setValues();

    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void lapIndexChanged(void* context, FormComponent* sender);
    static void LinkClicked(void* context, FormComponent* sender);
    static void Link1Clicked(void* context, FormComponent* sender);

    Model* model;
    Selectbox* timerBox;
    Inputbox* timerSwitchBox;
    Row* lapRow;
    Buttonbox* lapButton;
    Intbox* timeoutBox;
    Inputbox* repeatSwitchBox;
    Inputbox* triggerSwitchBox;
    bool filling;
    String counterText;

    // The choice's options: "..." and the timers in list order, with their ids and types.
    String timerNames[cMAX_TIMERS + 1];
    String* timerOptions[cMAX_TIMERS + 1];
    short timerIds[cMAX_TIMERS + 1];
    unsigned char timerTypes[cMAX_TIMERS + 1];
    int timerCount;

private:
    void writeAll();
    void toggleLap();
    void updateLapRow();
    void openScreen(Form* screen);
};
