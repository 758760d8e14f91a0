#pragma once

#include "base/String.h"
#include "graphics/Font.h"
#include "ui/FormComponent.h"

#include <cstdint>

// A date 2000-01-01 ... 2100-12-31. KEY_ENTER steps year, month, day; the rotary keys change the
// edited field at once, holding at its ends, and call back at every step.
class Datebox : public FormComponent
{
public:
    enum : int8_t { FIELD_NONE = -1, FIELD_YEAR = 0, FIELD_MONTH = 1, FIELD_DAY = 2 };

    Datebox(unsigned short year, unsigned char month, unsigned char day, Font_Enum font);
    ~Datebox() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool setFocus(bool focus) override;
    bool buttonClicked(ButtonCode key, int count) override;

    void setValue(unsigned short year, unsigned char month, unsigned char day);
    void getValue(unsigned short* year, unsigned char* month, unsigned char* day) const;
    // The text of one field as drawn: four-digit year, two-digit month and day.
    void getFieldText(int which, String& out) const;

    static int daysInMonth(int year, int month);

    uint16_t year;
    uint8_t month;
    uint8_t day;
    Font_Enum font;
    int8_t field;
};
