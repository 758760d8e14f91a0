#pragma once

#include "base/Vector.h"
#include "ui/Form.h"

class Buttonbox;
class FormComponent;
class Intbox;
class Label;
class Model;

// Servo test (marked outputs sweep with a chosen period, kept after the screen closes) and range
// test (reduced power while the screen is open), with the receivers' signal quality.
class FormServoTest : public Form
{
public:
    FormServoTest();
    ~FormServoTest() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    void setValues();
    static void powerCallback(void* context, FormComponent* sender);
    static void changeCallback(void* context, FormComponent* sender);

    static Form* instance(void*);

    Model* model;
    Vector<Buttonbox*> channelButtons;
    Label* rangeLabel;
    Buttonbox* powerButton;
    Intbox* speedBox;
};
