#pragma once

#include "ui/Form.h"

#include <cstdint>
#include <memory>

class CharSelectbox;
class FormComponent;
class Selectbox;
class String;

// The joystick ranges of the USB joystick mode, by setting value.
extern const char* const JoystickModes[2];

// "USB": the transmitter connected to a computer. While it is open the transmitter is offline,
// the Lua applications are closed and settings and model are saved; leaving reloads the language
// and the applications and brings the online state back. F2 shows a panel with the USB settings.
class FormUsb : public Form
{
public:
    enum : uint16_t { MODE_MASS_STORAGE = 0, MODE_AUDIO = 1, MODE_ASK = 2 };

    // Opens dialogs: construct it on the firmware thread.
    FormUsb();
    ~FormUsb() override;

    static Form* instance(void*);
    bool buttonClicked(ButtonCode key, int count) override;
    // Closes the screen once a save that failed came back.
    bool timerCallback() override;
    int getTimeout() override { return 20; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void buildMenu();
    // Hooks of the device side, which the desktop does not have.
    void usbDisable() {}
    void checkUpdate() {}
    static void selectedIndexChanged(void* form, FormComponent* sender);

    bool panelShown() const;

    bool wasOnline;
    uint16_t usbMode;
    Selectbox* modeBox;
    String* modeTexts[3];
    CharSelectbox* joyBox;

private:
    // Cleared when the screen closes: a save that comes back later finds it gone.
    std::shared_ptr<bool> alive;
    bool saveFailed = false;

    void connect();
    void showPanel(bool shown);
};
