#pragma once

#include "ui/Form.h"

#include <cstdint>
#include <memory>

// The power-off screen: "Really shutdown?". Yes saves the model and the settings and turns the
// transmitter off; No or 5 s without an answer save and leave it on. A locked transmitter asks
// for its code first, and a receiver powered through the model's RC switch is switched off first.
// On an external supply (automatic) it counts down to the shutdown without a question.
class FormPower : public Form
{
public:
    FormPower(short delay, bool automatic);
    ~FormPower() override;

    // True while a power screen is open: nothing an application asks for opens over it.
    static bool isOpen();

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    int16_t delay;
    bool automatic;
    int16_t tickCount;
    bool requested;
    bool confirmed;
    bool shown;
    bool saveFailed;

private:
    void request(bool yes);
    // Hands the save to the file worker; the step goes on, and saved() takes its result.
    void save();
    void saved(int result);

    // The save on its way; cleared when the screen closes before it lands.
    std::shared_ptr<bool> saving;
};
