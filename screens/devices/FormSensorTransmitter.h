#pragma once

#include "ui/Form.h"

#include <cstdint>

class FormComponent;
class Inputbox;
class Model;
class Selectbox;

// "Transmitter status info": whether the telemetry log records alarms and messages, and the
// four input controls it records besides the sensor values.
class FormSensorTransmitter : public Form
{
public:
    static constexpr int CONTROL_COUNT = 4;

    explicit FormSensorTransmitter(Model* model);
    ~FormSensorTransmitter() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override { return false; }
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return 0; }

    void buildMenu();
    void setValues();
    static void selectedIndexChanged(void* context, FormComponent* sender);

    Model* model;
    Selectbox* alarmsBox;
    Inputbox* controlBoxes[CONTROL_COUNT];
    bool filling;
};
