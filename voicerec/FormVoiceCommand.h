#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "ui/Form.h"

class Buttonbox;
class FormComponent;
class Inputbox;
class LinkSmall;
class Model;
class Row;
class Selectbox;
class Textbox;

// "Voice Commands": the model's voice-command mode and push-to-talk switch, the shared command
// names and which commands the model uses.
class FormVoiceCommand : public Form
{
public:
    FormVoiceCommand();
    ~FormVoiceCommand() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 20; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter*) override {}

    void buildMenu();
    void setValues();
    void checkButtons();

    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void linkClicked(void* context, FormComponent* sender);
    static void btnClicked(void* context, FormComponent* sender);

    Selectbox* modeBox;
    String* modeTexts[3];
    Inputbox* pttBox;
    Row* pttRow;
    LinkSmall* keywordLink;
    int32_t firstCommandRow;
    String recognisedText;
    Vector<Textbox*> nameBoxes;
    Vector<Buttonbox*> enableButtons;
    bool updating;
    Model* model;

private:
    // The entry of the focused row: 0 the keyword link, 1 ... 15 a command row, -1 elsewhere.
    int focusedEntry() const;
    void showRows(int mode);
    void openSettings(int entry);
};
