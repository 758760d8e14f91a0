#pragma once

#include "ui/Form.h"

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

    // The region from the file; 0 when the file or its member is missing.
    void loadRadio();
    // Hands the file to the file worker: 0, or 18 when its content could not be made. A write
    // that fails leaves the old file as it was.
    int saveRadio();

    int32_t region;
};
