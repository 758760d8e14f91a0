#pragma once

#include "base/Vector.h"
#include "settings/Filestr.h"
#include "ui/Form.h"
#include "ui/widgets/SoundFileChoice.h"

class FileSelectbox;
class FormComponent;
class Inputbox;
class Model;

// The options of one flight mode: its announcement sound, the model's announcement switch and
// the actions "Set as default", "Delete" and "Reset all".
class FormFlightModeOptions : public Form
{
public:
    FormFlightModeOptions(Model* model, int position);

    bool buttonClicked(ButtonCode key, int count) override;
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    static void selectedIndexChanged(void* context, FormComponent* sender);

    Model* model;
    int32_t position;
    // The sound list with the mode's stored name, also one the sound folder does not hold.
    SoundFileChoice sounds;
    FileSelectbox* fileBox;
    Inputbox* switchBox;

private:
    bool act(int row);
};

// The sound-file list of the flight-mode screens: at most 500 names, sorted without regard to
// case, "..." for none.
void buildSoundList(Vector<Filestr>& names, Vector<const char*>& texts);
// The entry of a sorted sound list that equals name without regard to case; 0 when none does.
int findSound(const Vector<const char*>& texts, const char* name);
// Whether an audio name stands for a sound: not empty and not beginning with ".".
bool hasSound(const char* name);
