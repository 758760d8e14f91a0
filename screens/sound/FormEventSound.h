#pragma once

#include "base/Vector.h"
#include "ui/Form.h"
#include "ui/widgets/SoundFileChoice.h"

class FileSelectbox;
class FormComponent;
class Inputbox;
class Intbox;
class Selectbox;

// The model's sounds on event: per row a switch, a sound file, a delay and whether it repeats
// while the switch stays on.
class FormEventSound : public Form
{
public:
    FormEventSound();
    ~FormEventSound() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }

    // Builds the rows from the model; the focus goes back to its row or the nearest before it.
    void buildMenu();
    // The focused event-sound row, -1 when none.
    int focusedRow() const;

    SoundFileChoice files;
    Vector<Inputbox*> switchBoxes;
    Vector<FileSelectbox*> fileBoxes;
    Vector<Intbox*> delayBoxes;
    Vector<Selectbox*> repeatBoxes;
    String* repeatTexts[2];

private:
    static void storeRow(void* context, FormComponent* sender);
    void checkButtons();
};
