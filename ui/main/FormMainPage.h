#pragma once

#include "ui/Form.h"

// The main page shown while the transmitter runs.
class FormMainPage : public Form
{
public:
    FormMainPage();

    bool buttonClicked(ButtonCode key, int count) override;
    void printForm(DisplayAdapter* view) override;
};
