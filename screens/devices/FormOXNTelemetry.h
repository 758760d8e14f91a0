#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "ui/Form.h"

#include <cstdint>

class Buttonbox;
class FormComponent;
class Label;
class Model;
class OXNTelemetry;
class OXNParam;

// The servo-telemetry chooser: lists the servos that report, then the values of one servo, and
// stores the chosen value into the model slot it was opened for. It drives the decoder's
// discovery state while it is open.
class FormOXNTelemetry : public Form
{
public:
    FormOXNTelemetry(Model* model, unsigned char slot);
    ~FormOXNTelemetry() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 50; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void buildMenu();
    void checkButtons();

    static void selectedIndexChanged(void* context, FormComponent* sender);

    Model* model;
    unsigned char slot;
    unsigned rowCount;
    OXNTelemetry* decoder;
    // One per row; null on servo rows.
    Vector<Label*> valueLabels;
    Vector<Buttonbox*> choiceButtons;
    bool servoShown;
    String softKey3Text;

private:
    void addServoRow(const OXNParam& entry);
    void addValueRow(const OXNParam& entry);
    void choose(Buttonbox* button);
    void learnFocusedServo();
};
