/*
 * A MenuForm that fills itself on construction and handles only ESC.
 */
#pragma once

#include "ui/main/MenuForm.h"

// The system menu.
class FormSystemMenu : public MenuForm
{
public:
    FormSystemMenu();

    bool buttonClicked(ButtonCode key, int count) override;

    static Form* instance(void*);
};
