#pragma once

#include "settings/Control.h"
#include "ui/Form.h"

#include <cstdint>

class Control;

// The live view of the sticks and proportional controls, and their calibration: "Calib" starts
// sampling every control's travel, "Calib" again stores the measured ranges and the rest position.
class FormInputs : public Form
{
public:
    static constexpr int16_t cNO_MAXIMUM = -4000;
    static constexpr int16_t cNO_MINIMUM = 4000;

    FormInputs();
    ~FormInputs() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    void buildMenu();
    void checkButtons();
    void startCalibration();
    void finishCalibration();
    void printControl2D(DisplayAdapter* view, short x, short y);
    void printControl1D(DisplayAdapter* view, short value, short width);

    static Form* instance(void*);
    // The controls that are calibrated: the stick axes and the proportional controls.
    static bool isSampled(const ControlItem* item);

    Control* control;
    uint8_t calibrating;
    uint8_t samplesTaken;
    int16_t k;
    // Indexed by the position among the sampled controls; one entry per table slot, so a
    // table with switch slots turned into sampled types still fits.
    int16_t maximum[cMAX_CONTROLS];
    int16_t minimum[cMAX_CONTROLS];
    int16_t centre[cMAX_CONTROLS];

private:
    void resetSamples();
};
