/*
 * Declares the form for one sequencer's settings apart from its points; the static handlers get
 * the form back through context, and the widget pointers stay null if construction stops early.
 */
#pragma once

#include "base/String.h"
#include "ui/Form.h"

class Buttonbox;
class FormComponent;
class Model;
class Selectbox;
class Textbox;

// Label, replaced channel, path kind, cycling and "always finish" of one sequencer, and its reset.
class FormSequencerAdvanced : public Form
{
public:
    FormSequencerAdvanced(Model* model, int index);
    ~FormSequencerAdvanced() override;

    bool buttonClicked(ButtonCode key, int count) override;
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return 0; }

    void setValues();

    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void buttonChanged(void* context, FormComponent* sender);

    Model* model;
    int index;
    // Set while setValues fills the widgets; both handlers return at once then.
    bool loading = false;

    Textbox* labelBox = nullptr;
    Selectbox* channelBox = nullptr;
    Selectbox* pathBox = nullptr;
    Buttonbox* cycleButton = nullptr;
    Buttonbox* finishButton = nullptr;

private:
    void reset();

    // Owned by the form. Entry 0 is none, entry n the nth channel.
    String** channelTexts = nullptr;
    int channelCount = 0;
    String* pathTexts[2];
};
