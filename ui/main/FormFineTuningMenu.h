#pragma once

#include "ui/main/MenuForm.h"

// The fine-tuning menu; its rows follow the model type, tail, wing, gyro and governor.
class FormFineTuningMenu : public MenuForm
{
public:
    FormFineTuningMenu();

    bool buttonClicked(ButtonCode key, int count) override;

    static void buildRows(MenuForm* menu);

    static Form* instance(void*);
};
