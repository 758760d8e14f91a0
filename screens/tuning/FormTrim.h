#pragma once

#include "ui/Form.h"

class Model;

// The trim overview: the six digital trims of the active flight mode as bars, and the switch of
// the automatic trim. Closes by itself 5 s after the last trim activity unless the automatic trim
// is shown.
class FormTrim : public Form
{
public:
    explicit FormTrim(Model* model);

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    // Marker offsets of a trim value (-100 ... 100): the side bars, the lower bars and the two
    // middle bars.
    static int sideMarker(int value);
    static int lowerMarker(int value);
    static int middleMarker(int value);
    // Trim index's shown number and the value its marker stands for (negated when the trimmed
    // function's control is reversed); the caller holds the editing bracket.
    void trimValues(int index, short* number, short* marker, short* code);

    Model* model;
    int16_t closeCountdown;
    uint8_t autoShown;

private:
    bool autotrimActs();
};
