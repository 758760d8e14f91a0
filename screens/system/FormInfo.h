#pragma once

#include "ui/Form.h"

class Label;
class Model;

// Product name, firmware version, card space, the bound receivers' ids and each link's band, with
// an hourglass beside a link silent for two seconds or more.
class FormInfo : public Form
{
public:
    FormInfo();
    ~FormInfo() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    static Form* instance(void*);

    Model* model;
    Label* ids[3];
};

// The firmware version shown on the information screen.
extern const char* const PRODUCT_VERSION;
