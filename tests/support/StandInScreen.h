#pragma once

#include "ui/Form.h"

// A screen whose real contents are not built yet: it shows its title and closes on escape with
// its neutral result; with closeAtOnce it closes after its first step.
class StandInScreen : public Form
{
public:
    StandInScreen(int titleMessage, int64_t result, bool closeAtOnce);

    bool buttonClicked(ButtonCode key, int count) override;
    int64_t returnValue() override { return result; }

    int64_t result;
};
