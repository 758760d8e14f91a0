#pragma once

#include "ui/main/MenuForm.h"

// The timers and sensors menu.
class FormTimersMenu : public MenuForm
{
public:
    FormTimersMenu();

    bool buttonClicked(ButtonCode key, int count) override;

    static Form* instance(void*);
};
