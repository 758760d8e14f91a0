#pragma once

#include "ui/Form.h"

#include <cstdint>

class String;

// A modal question: yes or no (or only "Ok"), optionally closing by itself and optionally
// refusing keys for a moment after it opens. The texts are borrowed from the opener.
class FormYesNo : public Form
{
public:
    FormYesNo(String* question, String* upperLine, String* secondLine, short autoCloseMs, bool okOnly,
              short keyDelayMs);
    ~FormYesNo() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    void checkButtons();

    String* question;
    String* upperLine;
    String* secondLine;
    int16_t autoClose;
    uint8_t okOnly;
    int16_t keyDelay;
    int32_t result;
    // What escape gives: 0 as "no", unless a question of three answers sets its own.
    int32_t escapeResult = 0;
    bool savedPowerFormDisabled;
};

// Opens the question (yes or no, no time limit) over the screen and waits: 1 yes, 0 no or escape
// (also when no form manager runs).
int64_t askYesNo(String* question, String* upperLine);
