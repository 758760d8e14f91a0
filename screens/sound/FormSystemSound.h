#pragma once

#include "ui/Form.h"
#include "ui/widgets/SoundFileChoice.h"

class FileSelectbox;
class FormComponent;
class Intbox;

// The sound file of each system event and the thresholds of three system alarms: the low
// transmitter voltage, the low signal level and the inactivity time.
class FormSystemSound : public Form
{
public:
    static constexpr int cROWS = 10;

    FormSystemSound();
    ~FormSystemSound() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }

    // The settings slot of each row, top to bottom.
    static const int rowSlots[cROWS];

    SoundFileChoice files;
    FileSelectbox* fileBoxes[cROWS];
    Intbox* voltageBox;
    Intbox* signalBox;
    Intbox* inactivityBox;

private:
    static void storeRow(void* context, FormComponent* sender);
    int focusedRow() const;
    void checkButtons();
};
