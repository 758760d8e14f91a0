#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "model/TimerTelemList.h"
#include "ui/Form.h"

#include <cstdint>

class Balancebox;
class FormComponent;
class Intbox;
class Label;
class Model;
class Selectbox;
class TelemetrySelectBox;

// "Servo Setup": subtrim, travel, limits, reverse, delays and the servo balancer of one output
// at a time, with the output's live value. The timer only updates widgets.
class FormServoParams : public Form
{
public:
    // Rows of the frame, from the top.
    enum RowIndex : int {
        ROW_SERVO = 0,
        ROW_SUBTRIM = 1,
        ROW_MAX_POSITIVE = 2,
        ROW_MAX_NEGATIVE = 3,
        ROW_MAX_POSITIVE_LIMIT = 4,
        ROW_MAX_NEGATIVE_LIMIT = 5,
        ROW_REVERSE = 6,
        ROW_DELAY = 8,
        ROW_BALANCER = 10,
    };

    // On the given model, or on the active model when null.
    explicit FormServoParams(Model* model);
    ~FormServoParams() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }

    void setValues(int index);
    void checkButtons();
    static void changedCallback(void* context, FormComponent* sender);
    static void selectedIndexChanged(void* context, FormComponent* sender);

    Model* model;
    int selected;
    bool suppress;
    Vector<String*> names;
    String buttonText;
    String* reverseTexts[2];
    Label* nameLabel;
    Intbox* liveBox;
    Selectbox* servoBox;
    Intbox* subtrimBox;
    Intbox* maxPositiveBox;
    Intbox* maxNegativeBox;
    Intbox* maxPositiveLimitBox;
    Intbox* maxNegativeLimitBox;
    Selectbox* reverseBox;
    Intbox* delayPositiveBox;
    Intbox* delayNegativeBox;
    Label* balanceLabel;
    Balancebox* balancer;

private:
    // Commits the edit of the focused row, focuses row `to` and starts editing it.
    void follow(int to);
};

// The options page of the servo setup: the telemetry value of the main page's clock panel.
class FormServoParamsEdit : public Form
{
public:
    explicit FormServoParamsEdit(FormServoParams* parent);
    ~FormServoParamsEdit() override;

    bool buttonClicked(ButtonCode key, int count) override;
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return 0; }

    void setValues();
    static void selectedIndexChanged(void* context, FormComponent* sender);

    Model* model;
    bool suppress;
    Vector<String*> texts;
    Vector<TimerTelemList> entries;
    TelemetrySelectBox* box;
};
