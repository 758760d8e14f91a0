#pragma once

#include "ui/Form.h"

class Command;

// The command overview of the device commands; opened with a description's command it adds that
// command to the model first. For now it closes at once with 0 and changes nothing.
class FormInputDevicebox : public Form
{
public:
    explicit FormInputDevicebox(Command* command);
    ~FormInputDevicebox() override;

    int64_t returnValue() override;

    Command* command;
};
