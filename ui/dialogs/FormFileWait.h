#pragma once

#include "ui/Form.h"

#include <cstdint>
#include <functional>
#include <memory>

// Waits for work on the file worker while the steps go on: a modal screen over the one that asked.
// For its first moments it leaves the display as it stands (a save that lands at once shows
// nothing), then it says "Saving...", or that the data folder does not answer while it does not. Esc
// leaves it: the work goes on and says its own failure when it comes back.
class FormFileWait : public Form
{
public:
    struct Wait
    {
        bool done = false;
        int result = 0;
        // The pilot left the wait.
        bool left = false;
    };
    explicit FormFileWait(std::shared_ptr<Wait> wait);
    ~FormFileWait() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

private:
    std::shared_ptr<Wait> wait_;
    // Time on screen, ms (saturating).
    int16_t shown_ = 0;
    // What the screen shows: the folder answered at the last look.
    bool answering_ = true;
    bool savedPowerFormDisabled_;
};

// What awaitFileWork gives when the pilot left the wait (or the transmitter turns off).
constexpr int cFILE_WORK_NOT_AWAITED = -1;

// Hands work over with start (which calls its argument with the work's result on the firmware
// thread) and returns that result once it came, the steps going on meanwhile; at once when it
// came at once. cFILE_WORK_NOT_AWAITED when the pilot left with Esc first.
int awaitFileWork(const std::function<void(std::function<void(int)>)>& start);
