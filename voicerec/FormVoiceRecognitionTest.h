#pragma once

#include "ui/Form.h"

#include <cstdint>

class String;
class VoiceRecognitionData;

// The learnt samples' distances, eight entries a page, or the (empty) graph view.
class FormVoiceRecognitionTest : public Form
{
public:
    explicit FormVoiceRecognitionTest(bool graphMode);
    ~FormVoiceRecognitionTest() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override { return true; }
    int getTimeout() override { return 40; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void buildMenu() {}
    void setValues() {}
    void checkButtons();
    // What the table shows for sample k of entry e: the distance, or "..." for an empty slot.
    void distanceText(int entry, int k, String& out) const;

    uint8_t page;
    bool graphMode;
    VoiceRecognitionData* data;

private:
    String* shown; // work text of printForm, made once
};
