#pragma once

#include "ui/Form.h"

// "Audio Player": lists no files and plays nothing; soft key 1 opens its options.
class FormAudioPlayer : public Form
{
public:
    FormAudioPlayer();
    ~FormAudioPlayer() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override { return true; }
    int getTimeout() override { return 200; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    // The volume keys from the master volume and its control.
    void checkButtons();
};
