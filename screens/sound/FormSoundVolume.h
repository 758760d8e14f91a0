#pragma once

#include "settings/Config.h"
#include "ui/Form.h"

class Buttonbox;
class FormComponent;
class Inputbox;
class Intbox;

// The master, beep, vario and playback volumes, the controls that set them and the switch that
// stops playback. A volume set by its control cannot be edited here.
class FormSoundVolume : public Form
{
public:
    static constexpr int cVOLUMES = 4;

    FormSoundVolume();
    ~FormSoundVolume() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }

    // Fills every box from the settings.
    void setValues();

    // Indexed by VolumeControl.
    Intbox* volumeBoxes[cVOLUMES];
    Inputbox* controlBoxes[cVOLUMES];
    Inputbox* stopBox;
    Buttonbox* mutedBox;
    bool filling;

private:
    static void store(void* context, FormComponent* sender);
    // The volumes as the settings hold them now, and the muted picture.
    void showVolumes();
};
