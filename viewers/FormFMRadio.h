#pragma once

#include "ui/Form.h"
#include "ui/ScreenRead.h"

#include <cstdint>

// The FM tuner screen: there is no tuner to drive; it keeps the tuner's region in
// "./FMRadio.jsn" and asks on leaving whether the tuner shall be switched off.
class FormFMRadio : public Form
{
public:
    static constexpr const char* cFILE = "./FMRadio.jsn";

    FormFMRadio();

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    // Asks the file worker for the region; it is 0 until the answer came, and stays 0 when the
    // file or its member is missing.
    void loadRadio();
    // Hands the file to the file worker: 0, or 18 when its content could not be made. A write
    // that fails leaves the old file as it was.
    int saveRadio();

    int32_t region;

private:
    struct Kept
    {
        int32_t region = 0;
    };
    ScreenRead<Kept> reading;
};
