#pragma once

#include "base/String.h"
#include "graphics/Font.h"
#include "ui/FormComponent.h"

#include <cstdint>

// A number with limits, a step and optional unit, bar and "Off" text, edited in place:
// KEY_ENTER starts the edit, the rotary keys change the value live (KEY_MENU picks the step's
// factor), the release of a second KEY_ENTER commits, a held KEY_ENTER restores the default and
// KEY_ESC reverts. T is the value type; Factors the number of step factors KEY_MENU cycles.
template <typename T, int Factors> class NumberBox : public FormComponent
{
public:
    NumberBox(T min, T max, T value, T step, unsigned char numberWidth, String* unit, Font_Enum font);
    ~NumberBox() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool setFocus(bool focus) override;
    bool buttonClicked(ButtonCode key, int count) override;

    T selectedValue() const { return value; }
    void setValue(T v, bool commit);
    void applyValue();
    void setToAppend(String* unit);
    void setToAppend(const char* unit);
    // The number as drawn: "Off" or the value with its decimals, width and unit.
    void getValueText(String& out) const;
    // The status text of the current step factor: "x" and step x factor.
    void getStepText(String& out) const;

    T value;
    T savedValue;
    T min;
    T max;
    T step;
    T defaultValue;
    uint8_t numberWidth;
    Font_Enum font;
    uint8_t editing : 1;
    uint8_t enterHeld : 1;
    uint8_t hideIcon : 1;
    uint8_t showBar : 1;
    uint8_t showValue : 1;
    uint8_t centeredBar : 1;
    uint8_t greyWhenDisabled : 1;
    uint8_t unclampedSet : 1;
    int8_t decimals : 5;
    uint8_t ownsUnit : 1;
    uint8_t zeroIsOff : 1;
    uint8_t multiplier;
    String* unit;

protected:
    static constexpr bool hasOff = Factors == 3;

private:
    void stepBy(int direction);
    void printBar(DisplayAdapter* view, int f, bool focused);
};

class Intbox : public NumberBox<short, 3>
{
public:
    Intbox(short min, short max, short value, short step, unsigned char numberWidth, String* unit, Font_Enum font)
        : NumberBox(min, max, value, step, numberWidth, unit, font)
    {
    }
};

// The 32-bit twin of Intbox (timer values and the like); no "Off" text, four step factors.
class Intbox32 : public NumberBox<int, 4>
{
public:
    Intbox32(int min, int max, int value, int step, unsigned char numberWidth, String* unit, Font_Enum font)
        : NumberBox(min, max, value, step, numberWidth, unit, font)
    {
    }
};

extern template class NumberBox<short, 3>;
extern template class NumberBox<int, 4>;
