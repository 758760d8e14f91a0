#pragma once

#include "ui/Form.h"

class FormComponent;
class Inputbox;
class Intbox;
class Model;
class VoiceRecognitionData;

// One voice-command entry (0 the keyword, 1 ... 15 a command): the push-to-talk switch, the
// shared sensitivity and volume, and how to learn the command.
class FormVoiceCommandSettings : public Form
{
public:
    FormVoiceCommandSettings(Model* model, int commandIndex);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override { return true; }
    int getTimeout() override { return 20; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter*) override {}

    void buildMenu();
    void setValues() {}
    void checkButtons() {}

    static void selectedIndexChanged(void* context, FormComponent* sender);

    Model* model;
    Inputbox* switchBox;
    Intbox* sensitivityBox;
    Intbox* volumeBox;
    int32_t commandIndex;
    VoiceRecognitionData* data;
};
