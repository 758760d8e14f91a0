#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "model/ModelLimits.h"
#include "ui/Form.h"

class FormComponent;
class Inputbox;
class Model;
class Row;
class Selectbox;
class Textbox;
class Timebox;
class Timer;

// One timer's settings. Every accepted change rewrites the whole timer, which restarts it.
class FormTimersEdit : public Form
{
public:
    FormTimersEdit(Model* model, int index);
    ~FormTimersEdit() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 200; }
    int64_t returnValue() override { return 0; }

    void buildMenu();
    void setValues();
    // Shows the vibration row only while the report type's sound list has an item that vibrates.
    void updateVibrationRow();

    // The soft key's time: minutes of the hour and seconds of the timer's current value, "mm:ss".
    static void formatTime(String& out, const Timer& timer);

    Model* model;
    int index;
    String timeText;
    bool loading;

    Textbox* labelBox;
    Timebox* initBox;
    Timebox* targetBox;
    Selectbox* typeBox;
    Selectbox* reportBox;
    Row* vibrationRow;
    Selectbox* vibrationBox;
    Inputbox* startSwitchBox;
    Inputbox* resetSwitchBox;
    Selectbox* resetTypeBox;
    Selectbox* flightModeBox;

    String* typeOptions[3];
    String* reportOptions[5];
    String* vibrationOptions[3];
    String* resetOptions[2];
    String* flightModeOptions[cMAX_FLIGHT_MODES + 2];
    // "Voice (Up)".
    String voiceUpText;

private:
    static void valueChanged(void* context, FormComponent* sender);
    void refreshTime();
};
