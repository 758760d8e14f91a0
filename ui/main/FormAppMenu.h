#pragma once

#include "ui/main/MenuForm.h"

// "Applications": the built-in applications, then the links of the forms Lua applications
// registered for this menu. The cursor row is remembered at menu level 1.
class FormAppMenu : public MenuForm
{
public:
    FormAppMenu();

    bool buttonClicked(ButtonCode key, int count) override;

    static Form* instance(void*);
    // The frame's focus hook: remembers the focused row.
    static void indexChangedCallback(void* form, FormComponent* sender);
};
