#pragma once

#include "ui/Form.h"

class Label;
class Model;

// The options of one digital trim (or of all): store into the trim memory, or clear.
class FormDigitalTrimSettings : public Form
{
public:
    FormDigitalTrimSettings(Model* model, int trim);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }

    void buildMenu();

    Model* model;
    int trim;
    Label* functionLabel;
};
