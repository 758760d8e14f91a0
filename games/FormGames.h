#pragma once

#include "ui/Form.h"

// The games menu: the built-in games, then the screens Lua applications registered for it.
class FormGames : public Form
{
public:
    FormGames();

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    int getTimeout() override { return 0; }
};
