#pragma once

#include "ui/main/MenuForm.h"

// The main menu: the sub-menus, or the active model's user menu.
class FormMainMenu : public MenuForm
{
public:
    FormMainMenu();

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }

    void rebuildMenu();
    bool userMenuShown() const;

protected:
    void rowFocused(int row) override;

private:
    static void buildRows(MenuForm* menu);
    void updateButtons();
};
