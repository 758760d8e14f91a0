#pragma once

#include "base/String.h"
#include "ui/Form.h"

class Buttonbox;
class FormComponent;
class Inputbox;
class LinkSmall;
class Model;

// The audio player's options on the active model: the sound file, the switches for the next and
// the previous file, and whether playback continues.
class FormAudioOptions : public Form
{
public:
    FormAudioOptions();
    ~FormAudioOptions() override;

    bool buttonClicked(ButtonCode key, int count) override;
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void buildMenu();
    void setValues();
    // Opens the file chooser; a confirmed choice becomes the stored path.
    void chooseFile();

    static void linkClicked(void* context, FormComponent* sender);
    static void switchChanged(void* context, FormComponent* sender);
    static void continueClicked(void* context, FormComponent* sender);

    Model* model;
    LinkSmall* fileLink;
    Inputbox* nextBox;
    Inputbox* prevBox;
    Buttonbox* continueButton;
    bool filling;

private:
    void showPath(const String& path);
};
