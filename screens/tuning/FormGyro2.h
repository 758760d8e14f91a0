#pragma once

#include "base/String.h"
#include "ui/FlightModeScope.h"
#include "ui/Form.h"

class Buttonbox;
class FormComponent;
class InputViewbox;
class Inputbox;
class Intbox;
class Label;
class SwitchItem;

// The gyro settings: for each of the model's gyro functions the position of its control and,
// for that position in the shown flight mode, the gain, the tuning control and the tuning amount.
class FormGyro2 : public Form
{
public:
    static constexpr int cGYROS = 3;

    FormGyro2();

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void buildMenu();
    void setValues();

    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void globalLocalChanged(void* context, FormComponent* sender);

    // The position (0 ... 2) of a three-position control value.
    static int positionOf(int value);
    static const short cFUNCTION_CODES[cGYROS];

    struct Gyro
    {
        bool shown;
        int index;
        SwitchItem* control;
        uint8_t position;
        String heading;
        Label* positionLabel;
        InputViewbox* view;
        Intbox* gain;
        Inputbox* tuning;
        Intbox* amount;
        Buttonbox* scope;
    };

    Model* model;
    FlightModeScope scope;
    Gyro gyros[cGYROS];
    bool updating;

private:
    uint8_t* globalFlags(int gyro, uint8_t* bit);
};
