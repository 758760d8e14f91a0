#pragma once

#include "base/Vector.h"
#include "ui/Form.h"

class FormComponent;
class Intbox;
class Model;

// "Servo Telemetry": the active model's servo-telemetry slots with their current values; a slot is
// emptied with soft key 3 or filled through the chooser.
class FormOXNTelemetryModel : public Form
{
public:
    FormOXNTelemetryModel();
    ~FormOXNTelemetryModel() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }

    void buildMenu();
    void checkButtons();

    static void frameIndexChanged(void* context, FormComponent* sender);

    Model* model;
    Vector<Intbox*> valueBoxes;
};
