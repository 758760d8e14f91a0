#pragma once

#include "base/String.h"
#include "graphics/Font.h"
#include "ui/FormComponent.h"

#include <cstdint>

// A time of day (0 ... 23 h) or, in signed mode, a signed duration of up to 99 h. KEY_ENTER
// steps sign, hours, minutes, seconds; the rotary keys change the edited field at once.
class Timebox : public FormComponent
{
public:
    enum : int8_t { FIELD_NONE = -1, FIELD_SIGN = 0, FIELD_HOURS = 1, FIELD_MINUTES = 2, FIELD_SECONDS = 3 };
    enum : uint8_t { SHOW_HOURS = 0x01 };

    Timebox(bool signedMode, bool negative, char hours, char minutes, char seconds, Font_Enum font);
    Timebox(bool signedMode, int milliseconds, Font_Enum font);
    ~Timebox() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool setFocus(bool focus) override;
    bool buttonClicked(ButtonCode key, int count) override;

    void allowFormat(bool showHours);
    void setValue(bool negative, char hours, char minutes, char seconds);
    void setValue(int milliseconds);
    int getValue() const;
    void getValue(bool* negative, char* hours, char* minutes, char* seconds) const;
    // The text of one field as drawn: "+" or "-" for the sign, two digits for the others.
    void getFieldText(int which, String& out) const;

    int8_t hours;
    int8_t minutes;
    int8_t seconds;
    Font_Enum font;
    int8_t field;
    bool signedMode;
    bool negative;
    uint8_t options;

private:
    bool showHours() const { return (options & SHOW_HOURS) != 0; }
    void leave();
};
