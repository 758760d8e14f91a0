#pragma once

#include "base/Vector.h"
#include "ui/Form.h"

#include <cstdint>

class Intbox;
class Label;
class Model;
class Row;

// Live monitor of the active model's outputs: percent with bars, percent with names, pulse width,
// or the channels exchanged with the other transmitter in trainer operation.
class FormReceiverOutput : public Form
{
public:
    enum DisplayMode : uint16_t {
        MODE_PERCENT = 0,
        MODE_NAMES = 1,
        MODE_PULSE = 2,
        MODE_TRAINER = 3,
    };

    FormReceiverOutput();
    ~FormReceiverOutput() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;

    void setValues();
    // Moves to the next display mode (KEY_3).
    void nextMode();

    static Form* instance(void*);

    uint16_t mode;
    // The transmitter's channels and the channels shown.
    int channels;
    int shown;
    Model* model;
    Vector<Intbox*> boxes;

private:
    void setColumns(short number, short name, short value);
    void showPercent(bool names);
    void showPulse();
    void showTrainer();
};
