#pragma once

#include "model/ModelLimits.h"
#include "ui/Form.h"
#include "ui/widgets/SoundFileChoice.h"

class Buttonbox;
class FileSelectbox;
class FormComponent;
class Model;

// International Morse code of the letters A to Z.
extern const char* const MorseCodes[cMORSE_LETTERS];

// Letter alarms of the active model: whether they are used, and per letter whether it raises an
// alarm and its sound file.
class FormAlarmMorse : public Form
{
public:
    FormAlarmMorse();
    ~FormAlarmMorse() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }

    void buildMenu();
    void setValues();
    void checkButtons();
    // Everything after the master row follows the master switch.
    void updateVisibility(bool on);

    static void frameIndexChanged(void* context, FormComponent* sender);
    static void boxIndexChanged(void* context, FormComponent* sender);
    static void selectedIndexChanged(void* context, FormComponent* sender);

    // Frame rows before the first letter: the master switch, the gap and the header.
    static constexpr int cFIRST_LETTER_ROW = 3;

    Model* model;
    // Set while the widgets are filled: their callbacks store nothing then.
    bool loading;
    SoundFileChoice files;
    Buttonbox* masterButton;
    FileSelectbox* fileBoxes[cMORSE_LETTERS];
    Buttonbox* letterButtons[cMORSE_LETTERS];
};
