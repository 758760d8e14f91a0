#pragma once

#include "base/String.h"
#include "ui/Form.h"

#include <cstdint>

// The stick-mode chooser: the two sticks with the four function names placed for mode 1 ... 4.
class FormStickMode : public Form
{
public:
    FormStickMode();
    ~FormStickMode() override;

    bool buttonClicked(ButtonCode key, int count) override;
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void checkButtons();
    static Form* instance(void*);

    // 0 ... 3, shown as modes 1 ... 4.
    int mode;
    String keyTexts[4];
};
