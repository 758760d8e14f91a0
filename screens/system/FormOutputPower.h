#pragma once

#include "base/String.h"
#include "ui/Form.h"

#include <cstdint>

class CharSelectbox;
class FormComponent;
class Label;
class Row;

// The four radio output power levels, by setting value.
extern const char* const powerOptions[4];

// The radio service screen: the link's signal intensities and the trainer packet rates; the
// output power chooser shows after a gesture (eight key events with F1 and F4 held), and "RST"
// sets the power back to medium.
class FormOutputPower : public Form
{
public:
    static constexpr int GESTURE_EVENTS = 8;

    FormOutputPower();
    ~FormOutputPower() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 1000; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void buildMenu() {}
    void setValues() {}
    void checkButtons() {}
    static void selectedIndexChanged(void* form, FormComponent* sender);
    static void frameIndexChanged(void*, FormComponent*) {}

    uint8_t gestureCount;
    uint16_t ppmRate;
    uint16_t studentRate;
    Row* rfRow;
    CharSelectbox* powerBox;
    Label* ppmLine;
    Label* studentLine;
    String resetText;
};
