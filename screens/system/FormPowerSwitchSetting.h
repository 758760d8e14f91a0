/*
 * Declares a settings form in which one static callback handles the widgets' changes and a timer
 * step tracks the pairing search; buildMenu must run before setValues, which uses its widgets.
 */
#pragma once

#include "ui/Form.h"
#include "ui/widgets/SoundFileChoice.h"

#include <cstdint>

class Buttonbox;
class FileSelectbox;
class FormComponent;
class Inputbox;
class Label;
class Model;

// The model's RC switch: enable, pairing, the transmitter's control switch, polarity and the two
// sounds.
class FormPowerSwitchSetting : public Form
{
public:
    FormPowerSwitchSetting();
    ~FormPowerSwitchSetting() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;

    void buildMenu();
    void setValues();
    static void selectedIndexChanged(void* form, FormComponent* sender);

    static Form* instance(void*);

    Model* model;
    // Milliseconds left of the pairing search; 0 when none is being timed.
    int16_t pairingCountdown;
    // True while setValues fills the widgets; selectedIndexChanged then returns at once.
    bool suppress;
    Label* deviceLabel;
    Buttonbox* enableButton;
    Buttonbox* pairButton;
    Inputbox* switchBox;
    Buttonbox* polarityButton;
    FileSelectbox* onSound;
    FileSelectbox* offSound;
    // Makes both sound boxes and selects the stored names in them.
    SoundFileChoice sounds;

private:
    bool enabled() const;
    bool searching() const;
};
