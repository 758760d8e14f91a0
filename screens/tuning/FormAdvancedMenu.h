#pragma once

#include "ui/main/MenuForm.h"

// The "Advanced Properties" menu of the active model: the advanced screens of several
// subsystems, then the Lua applications registered for it.
class FormAdvancedMenu : public MenuForm
{
public:
    FormAdvancedMenu();

    static Form* instance(void*);
    static constexpr int cLUA_MENU_ID = 3;

    bool buttonClicked(ButtonCode key, int count) override;
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return 0; }
};
