#pragma once

#include "ui/main/MenuForm.h"

// The model menu: selection, creation and the loaded model's setup screens.
class FormModelMenu : public MenuForm
{
public:
    FormModelMenu();

    bool buttonClicked(ButtonCode key, int count) override;

    static void buildRows(MenuForm* menu);

    static Form* instance(void*);
};
