/*
 * Edits and paints a number, with one template serving the 16-bit and the 32-bit box. The number
 * on show is value, while savedValue is the one KEY_ESC goes back to; rotary steps change only the
 * first, and a commit copies it to the second. Steps run through stepBy into setValue, which
 * applies the limits and calls back when the number has changed. Painting goes from right to left:
 * icon, text, and then a bar in whatever width remains.
 */
#include "ui/widgets/Intbox.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "settings/Locale.h"
#include "ui/Form.h"
#include "ui/widgets/WidgetPaint.h"

#include <algorithm>
#include <limits>

using namespace WidgetPaint;

namespace {

constexpr int cMESSAGE_OFF = 7;

// Falls back to the English word when the locale has no such message.
const char* offText()
{
    String* text = locale.get(cMESSAGE_OFF);
    return text ? text->c_str() : "Off";
}

int64_t power10(int k)
{
    int64_t f = 1;
    while (k-- > 0)
        f *= 10;
    return f;
}

// The drawn number, rebuilt at every paint without allocating.
String& paintText()
{
    // Shared by the boxes of both value types; the content holds only until the next one paints.
    static String text(String::MaxLength + 1);
    return text;
}


} // namespace

// The initial value also becomes the saved value and the default, and it is not clamped here. The
// unit stays the caller's, as ownsUnit starts at 0.
template <typename T, int Factors>
NumberBox<T, Factors>::NumberBox(T lo, T hi, T v, T s, unsigned char width, String* u, Font_Enum f)
    : FormComponent(true), value(v), savedValue(v), min(lo), max(hi), step(s), defaultValue(v), numberWidth(width),
      font(f), editing(0), enterHeld(0), hideIcon(0), showBar(0), showValue(1), centeredBar(0), greyWhenDisabled(0),
      unclampedSet(0), decimals(0), ownsUnit(0), zeroIsOff(0), multiplier(0), unit(u)
{
    setDimensions(-1, static_cast<short>(Font::getFontHeight(font)), 10);
}

template <typename T, int Factors> NumberBox<T, Factors>::~NumberBox()
{
    if (ownsUnit)
        delete unit;
}

template <typename T, int Factors> void NumberBox<T, Factors>::setValue(T v, bool commit)
{
    const T old = value;
    // Only a committed value may bypass the limits; rotary steps are clamped even with
    // unclampedSet.
    if (unclampedSet && commit) {
        value = savedValue = v;
    } else {
        // max first, then min: min wins when the limits cross.
        value = std::max(std::min(v, max), min);
        if (commit)
            savedValue = value;
    }
    // A step against a limit leaves the value as it was and causes no callback.
    if (value != old)
        WidgetPaint::notify(this);
}

template <typename T, int Factors> void NumberBox<T, Factors>::applyValue()
{
    savedValue = value;
    returnFocus();
}

// Borrows the string: it must outlive its use here, since it is read at every paint that shows the
// value.
template <typename T, int Factors> void NumberBox<T, Factors>::setToAppend(String* u)
{
    if (ownsUnit)
        delete unit;
    unit = u;
    ownsUnit = 0;
}

template <typename T, int Factors> void NumberBox<T, Factors>::setToAppend(const char* u)
{
    // Copied before the old unit is deleted, so u may point into the text of the current unit.
    String* copy = u ? new String(u) : nullptr;
    if (ownsUnit)
        delete unit;
    unit = copy;
    ownsUnit = 1;
}

template <typename T, int Factors> void NumberBox<T, Factors>::getValueText(String& out) const
{
    out.clear();
    // The "Off" text replaces number and unit together. As hasOff is a compile-time constant,
    // zeroIsOff has no effect in the 32-bit box.
    if (hasOff && zeroIsOff && value == 0) {
        out.append(offText());
        return;
    }
    out.int2string(value, static_cast<unsigned char>(std::max<int>(decimals, 0)), numberWidth, '.', false);
    if (unit)
        out.append(*unit);
}

template <typename T, int Factors> void NumberBox<T, Factors>::getStepText(String& out) const
{
    // A step of 5 with multiplier 2 gives 500. The product is held to the int range because
    // int2string is handed an int.
    const int64_t product = static_cast<int64_t>(step) * power10(multiplier);
    const int64_t shown = std::max<int64_t>(std::min<int64_t>(product, std::numeric_limits<int>::max()),
                                            std::numeric_limits<int>::min());
    out.clear();
    out.append('x');
    out.int2string(static_cast<int>(shown), static_cast<unsigned char>(std::max<int>(decimals, 0)), 0, '.', false);
}

template <typename T, int Factors> void NumberBox<T, Factors>::stepBy(int direction)
{
    // Formed in 64 bits, so neither the product nor the sum wraps before the limits apply.
    const int64_t next = static_cast<int64_t>(value) + direction * static_cast<int64_t>(step) * power10(multiplier);
    // Clamped before the cast so that the result fits T: from 98 with step 5, multiplier 1 and max
    // 100, the sum 148 becomes 100.
    setValue(static_cast<T>(std::max<int64_t>(std::min<int64_t>(next, max), min)), false);
}

template <typename T, int Factors> bool NumberBox<T, Factors>::setFocus(bool focus)
{
    // Ends the edit without committing or reverting: value and savedValue stay as they are.
    if (!focus) {
        editing = 0;
        enterHeld = 0;
    }
    return FormComponent::setFocus(focus);
}

template <typename T, int Factors> bool NumberBox<T, Factors>::buttonClicked(ButtonCode key, int)
{
    // Only the release of a press made during the edit commits. The press that starts the edit
    // leaves enterHeld at 0, so its own release passes through without effect.
    if (key == KEY_RELEASED) {
        if (enterHeld) {
            multiplier = 0;
            editing = 0;
            savedValue = value;
            returnFocus();
            enterHeld = 0;
        }
        return false;
    }
    if (key == KEY_ENTER) {
        if (editing) {
            if (!enterHeld) {
                enterHeld = 1;
            } else {
                // A further KEY_ENTER with no release in between means the key is held. The
                // default is set uncommitted, so KEY_ESC can still undo it, and clearing enterHeld
                // keeps the coming release from ending the edit.
                setValue(defaultValue, false);
                waitForRelease();
                enterHeld = 0;
            }
        } else if (!isFocusable()) {
            returnFocus();
        } else {
            editing = 1;
            // An edit starts from the committed number, dropping one left over from an edit that
            // lost the focus.
            value = savedValue;
        }
        return consume();
    }
    // Another key pressed before the release cancels the pending commit, and the edit goes on.
    enterHeld = 0;
    if (!editing)
        return false;
    switch (key) {
    case KEY_ESC:
        multiplier = 0;
        editing = 0;
        // Listeners have followed the live steps, so they must also hear of the return to the old
        // number.
        if (value != savedValue) {
            value = savedValue;
            WidgetPaint::notify(this);
        }
        returnFocus();
        return consume();
    case KEY_MENU: {
        // Holds the power of ten, not the factor: the short box cycles through 1, 10 and 100, the
        // 32-bit one also through 1000.
        multiplier = static_cast<uint8_t>((multiplier + 1) % Factors);
        String text;
        getStepText(text);
        Form::setStatusMessage(&text, 1);
        return consume();
    }
    case KEY_UP:
        stepBy(1);
        return consume();
    case KEY_DOWN:
        stepBy(-1);
        return consume();
    default:
        return false;
    }
}

template <typename T, int Factors> void NumberBox<T, Factors>::printComponent(DisplayAdapter* view, bool focused)
{
    if (!isVisible())
        return;
    const int viewWidth = view->getWidth();
    const int fontHeight = Font::getFontHeight(font);
    if (editing && showBar) {
        useRole(view, CR_EDIT);
        view->filledRectangle(0, 0, extent(viewWidth - 2), extent(height));
    }
    // From here on x is the left edge of what is already placed, and each part moves it further
    // left.
    int x = viewWidth;
    if (!hideIcon) {
        const Image& icon = Images::ListIcon;
        x -= icon.width + padding;
        useRole(view, focused ? CR_HIGHLIGHT_TEXT : CR_TEXT);
        view->bitmap(icon, x, fontHeight / 2 - icon.height / 2, reversed(font, editing && showBar));
        x -= padding / 2;
    }
    if (showValue) {
        String& text = paintText();
        getValueText(text);
        const bool off = hasOff && zeroIsOff && value == 0;
        const int tw = textWidth(font, text.c_str());
        const int right = x - 2;
        const int tx = std::max(0, right - tw);
        if (editing) {
            // With a bar the whole row already has the edit background; without one only the
            // number gets it.
            if (!showBar) {
                useRole(view, CR_EDIT);
                view->filledRectangle(std::max(0, right - 1 - tw), 0, extent(std::min(tw + 2, viewWidth)),
                                      view->getHeight());
            }
            useRole(view, CR_EDIT_TEXT);
            view->string(tx, 0, text, font | FONT_REVERSED);
        } else {
            view->string(tx, 0, text, useTextRole(view, font, focused));
        }
        // Room for numberWidth digits is kept even for a short number, so the bar does not change
        // length while the value gains or loses digits. Three digits of 8 pixels and a unit of 10
        // reserve 34.
        const int reserved = off ? textWidth(font, offText())
                                 : numberWidth * Font::getFontWidth(font, '0') + (unit ? textWidth(font, unit->c_str()) : 0);
        x = right - std::max(tw, reserved);
    }
    if (showBar)
        printBar(view, x - padding, focused);
}

template <typename T, int Factors> void NumberBox<T, Factors>::printBar(DisplayAdapter* view, int f, bool focused)
{
    // f is the width left for the bar; with none left, nothing is drawn.
    if (f <= 0)
        return;
    const ColorRole fill = focused ? CR_SECONDARY : CR_BACKGROUND;
    ColorRole frame = editing ? CR_EDIT : (focused ? CR_DARK : CR_HIGHLIGHT);
    unsigned alpha = 0xFF;
    if (!isFocusable() && greyWhenDisabled) {
        frame = focused ? CR_HIGHLIGHT : CR_SECONDARY;
        alpha = focused ? 0xFF : 0xA0;
    }
    const int h = height;
    useRole(view, fill);
    view->filledRectangle(1, 1, extent(f - 2), extent(h - 2));
    if (editing) {
        useRole(view, CR_HIGHLIGHT);
        view->line(2, h / 2, f - 3, h / 2);
    }
    useRole(view, frame, alpha);
    view->rectangle(0, 0, extent(f), extent(h));

    // Widths in 64 bits: (value - min) x width overflows 32 bits over timer ranges. Limits
    // that leave no range on the value's side draw no bar at all.
    const int64_t lo = min;
    const int64_t hi = max;
    if (hi <= lo)
        return;
    // An unclamped commit can lie outside the limits, so the bar uses its own clamped copy.
    const int64_t v = std::max(std::min<int64_t>(value, hi), lo);
    if (!centeredBar) {
        // The inner width is f - 4: for limits 0 to 200, value 50 and f 104 the bar is 25 wide.
        const int64_t w = (v - lo) * (f - 4) / (hi - lo);
        view->filledRectangle(2, 2, extent(w), extent(h - 4));
        return;
    }
    const int m = f / 2;
    const int64_t half = (f - 2) / 2;
    // Tests the original value, because clamping may have moved v to the other side of zero or
    // onto it.
    if ((value > 0 && hi <= 0) || (value < 0 && lo >= 0))
        return;
    view->line(m, 0, m, h - 1);
    // As v lies between lo and hi, a positive v implies a positive hi and a negative v a negative
    // lo, so neither division meets zero.
    if (v > 0) {
        view->filledRectangle(m, 2, extent(v * half / hi), extent(h - 4));
    } else if (v < 0) {
        // Both factors are negative, so w is positive. With lo -100, v -50 and f 102 it is 25, and
        // the bar covers columns 27 to 51, ending on the middle line.
        const int64_t w = v * half / lo;
        view->filledRectangle(static_cast<int>(m + 1 - w), 2, extent(w), extent(h - 4));
    }
}

// The header declares these two as extern templates, so their code comes from here; another type
// or factor count needs its own line.
template class NumberBox<short, 3>;
template class NumberBox<int, 4>;
