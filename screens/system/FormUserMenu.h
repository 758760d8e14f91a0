#pragma once

#include "ui/Form.h"
#include "ui/main/MenuTable.h"

#include <cstdint>

class FormComponent;
class String;
template <typename T> class Vector;

// The user menu setup: the active model's own list of menu entries, one row each, with keys to
// move, add and delete entries or to take every entry at once.
class FormUserMenu : public Form
{
public:
    FormUserMenu();
    ~FormUserMenu() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }

    void buildMenu();
    void checkButtons();
    static void changedCallback(void* form, FormComponent* sender);
    static Form* instance(void*);

    // The offered codes in code order with their labels.
    unsigned char codes[cMENU_CODE_COUNT];
    String* labels[cMENU_CODE_COUNT];
    int codeCount;
    Vector<signed char>* menu;
    uint8_t busy;

private:
    int focusedRow() const;
    void refresh(int focus);
};
