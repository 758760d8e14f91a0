#pragma once

#include "model/ModelLimits.h"
#include "ui/Form.h"
#include "ui/widgets/SoundFileChoice.h"

class FileSelectbox;
class FormComponent;
class Inputbox;
class KeyValueSelectbox;
class String;

// Feedback of up to six proportional controls: a beep at the centre, a spoken position (with
// its sound file) or a vibration.
class FormSoundOfControl : public Form
{
public:
    static constexpr int cROWS = cMAX_SOUNDS_OF_CONTROLS;
    static constexpr int cMODES = 4;

    FormSoundOfControl();
    ~FormSoundOfControl() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    int64_t returnValue() override { return 0; }

    SoundFileChoice files;
    Inputbox* controlBoxes[cROWS];
    KeyValueSelectbox* modeBoxes[cROWS];
    FileSelectbox* fileBoxes[cROWS];
    String* modeTexts[cMODES];
    short modeKeys[cMODES];
    bool filling;

private:
    static void store(void* context, FormComponent* sender);
    void fill();
};
