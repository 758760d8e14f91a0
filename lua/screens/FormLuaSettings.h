#pragma once

#include "ui/Form.h"

#include <cstdint>
#include <memory>

class String;

// "User Applications": the Lua applications of the active model with version, peak CPU and
// state; adds an application file from "./Apps", removes one, reloads them all, opens the
// console and an application's first form.
class FormLuaSettings : public Form
{
public:
    static constexpr int cMAX_ROWS = 10;

    FormLuaSettings();

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 500; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter*) override {}

    void setValues() {}
    void selectedIndexChanged() {}
    void buildMenu();
    void checkButtons();
    // No application may be added: ten run, or the model lists ten.
    static bool full();
    // The status column of the record at that position.
    static void statusText(int position, String& out);

    // The model's application list changed or the applications were reloaded here.
    bool reloaded;

private:
    // Ends with the screen: a reload's list comes only to a screen still open.
    std::shared_ptr<char> alive_;
    void reload();
    void addApp();
    void removeApp();
};
