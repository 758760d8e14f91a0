#pragma once

#include "base/String.h"
#include "ui/Form.h"
#include "ui/ScreenRead.h"

#include <cstdint>

// Sets and releases the lock against unwanted changes: a two-digit passphrase of the digits 1 ... 9
// entered by multi-tap on F1 ... F3. It keeps off changes, it is no access control. returnValue()
// is always 0: openers look at the lock afterwards.
class FormPassword : public Form
{
public:
    explicit FormPassword(bool allowSave);
    ~FormPassword() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    void checkButtons();
    void updateChar(bool commitFirst);

    String groupLabels[3];
    char chars[2];
    int16_t idleMs;
    uint8_t committed;
    uint8_t pending;
    uint8_t blinkPhase;
    bool savedPowerFormDisabled;
    uint8_t reloading;
    uint8_t saving;
    uint8_t allowSave;

private:
    void tap(int group);
    void clear();
    void confirm();
    struct Reread;
    // The settings' and the model's files on their way from the file worker.
    ScreenRead<Reread> reread;

    void reload(Reread& files);
    // The entered code (first digit x 10 + second digit).
    int enteredCode() const;
};
