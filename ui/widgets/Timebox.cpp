/*
 * Keeps a time as hours, minutes and seconds with a separate sign flag, lets the keys edit one
 * field at a time, and draws the fields from the right edge leftwards. New values go through one
 * of the two setValue forms, which hold the fields within their ranges. A key press changes the
 * value first and then calls the change callback, so the callback reads the new time. The selected
 * field decides which keys are handled here and how the widget is painted.
 */
#include "ui/widgets/Timebox.h"

#include "graphics/DisplayAdapter.h"
#include "ui/widgets/WidgetPaint.h"

#include <algorithm>

using namespace WidgetPaint;

namespace {

// Clamps v to 0 ... hi; hi is at most 99 here, so the result fits the int8_t fields.
int8_t limited(int v, int hi)
{
    return static_cast<int8_t>(std::max(0, std::min(v, hi)));
}

} // namespace

Timebox::Timebox(bool sign, bool neg, char h, char m, char s, Font_Enum f)
    : FormComponent(true), hours(0), minutes(0), seconds(0), font(f), field(FIELD_NONE), signedMode(sign),
      negative(false), options(SHOW_HOURS)
{
    setDimensions(-1, static_cast<short>(Font::getFontHeight(font)), 10);
    setValue(neg, h, m, s);
}

Timebox::Timebox(bool sign, int ms, Font_Enum f)
    : FormComponent(true), hours(0), minutes(0), seconds(0), font(f), field(FIELD_NONE), signedMode(sign),
      negative(false), options(SHOW_HOURS)
{
    setDimensions(-1, static_cast<short>(Font::getFontHeight(font)), 10);
    setValue(ms);
}

Timebox::~Timebox() = default;

// Hiding the hours changes only the drawing and the key steps; getValue still counts them.
void Timebox::allowFormat(bool show)
{
    options = static_cast<uint8_t>(show ? options | SHOW_HOURS : options & ~SHOW_HOURS);
}

void Timebox::setValue(bool neg, char h, char m, char s)
{
    negative = signedMode && neg;
    // Plain char may be unsigned, so a step below zero could arrive as 255; the signed cast turns
    // it back into -1, which is then limited to 0. The highest hour depends on signedMode, which
    // both constructors set before they call setValue.
    hours = limited(static_cast<signed char>(h), signedMode ? 99 : 23);
    minutes = limited(static_cast<signed char>(m), 59);
    seconds = limited(static_cast<signed char>(s), 59);
}

void Timebox::setValue(int ms)
{
    negative = false;
    // Without a sign a negative time has no form, so it becomes 0:00:00.
    if (ms < 0 && !signedMode) {
        hours = minutes = seconds = 0;
        return;
    }
    negative = ms < 0;
    // Widened before negating, because the lowest int has no positive counterpart in 32 bits.
    const int64_t v = ms < 0 ? -static_cast<int64_t>(ms) : ms;
    // Parts of a second are cut off: 3725999 ms gives 1:02:05. Only the hours are capped, so
    // 91800000 ms (25:30:00) becomes 23:30:00 in unsigned mode.
    seconds = static_cast<int8_t>(v / 1000 % 60);
    minutes = static_cast<int8_t>(v / 60000 % 60);
    hours = static_cast<int8_t>(std::min<int64_t>(v / 3600000, signedMode ? 99 : 23));
}

int Timebox::getValue() const
{
    // The largest value, 99:59:59, is 359999000 ms and fits an int.
    const int v = hours * 3600000 + minutes * 60000 + seconds * 1000;
    return negative ? -v : v;
}

void Timebox::getValue(bool* neg, char* h, char* m, char* s) const
{
    if (neg)
        *neg = negative;
    if (h)
        *h = static_cast<char>(hours);
    if (m)
        *m = static_cast<char>(minutes);
    if (s)
        *s = static_cast<char>(seconds);
}

void Timebox::getFieldText(int which, String& out) const
{
    out.clear();
    if (which == FIELD_SIGN) {
        out.append(negative ? '-' : '+');
        return;
    }
    const int v = which == FIELD_HOURS ? hours : (which == FIELD_MINUTES ? minutes : seconds);
    out.int2string(v, 0, 2, '.', true);
}

// Losing the focus ends the editing, so the next visit starts with no field selected.
bool Timebox::setFocus(bool focus)
{
    if (!focus)
        field = FIELD_NONE;
    return FormComponent::setFocus(focus);
}

void Timebox::leave()
{
    field = FIELD_NONE;
    returnFocus();
}

bool Timebox::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_ENTER:
        if (field == FIELD_SECONDS) {
            leave();
        } else {
            // Signed mode with hidden hours steps through sign, minutes and seconds; the next
            // ENTER leaves.
            field = static_cast<int8_t>(field == FIELD_NONE ? (signedMode ? int(FIELD_SIGN) : int(FIELD_HOURS)) : field + 1);
            if (field == FIELD_HOURS && !showHours())
                field = FIELD_MINUTES;
        }
        return consume();
    case KEY_ESC:
        // With no field selected the key is not consumed, so it stays available to the container
        // or screen.
        if (field == FIELD_NONE)
            return false;
        --field;
        if (field == FIELD_HOURS && !showHours())
            field = FIELD_SIGN;
        // In unsigned mode, stepping back from the first shown field lands on the sign, which
        // cannot be edited there, so editing ends.
        if (field == FIELD_NONE || (field == FIELD_SIGN && !signedMode))
            leave();
        return consume();
    case KEY_UP:
    case KEY_DOWN: {
        if (field == FIELD_NONE)
            return false;
        const int delta = key == KEY_UP ? 1 : -1;
        bool neg = negative;
        int h = hours;
        int m = minutes;
        int s = seconds;
        if (field == FIELD_SIGN)
            neg = !neg;
        else if (field == FIELD_HOURS)
            h += delta;
        else if (field == FIELD_MINUTES)
            m += delta;
        else
            s += delta;
        // The limits apply to each field alone: 59 minutes plus one stays 59, with no wrap and no
        // carry into the hours. The callback runs even when the value stayed at its limit.
        setValue(neg, static_cast<char>(h), static_cast<char>(m), static_cast<char>(s));
        notify(this);
        return consume();
    }
    case KEY_MENU:
        return field == FIELD_NONE ? false : consume();
    default:
        return false;
    }
}

void Timebox::printComponent(DisplayAdapter* view, bool focused)
{
    if (!isVisible())
        return;
    static String text(String::MaxLength + 1);
    const int viewWidth = view->getWidth();
    getFieldText(FIELD_SECONDS, text);
    const int secondsWidth = textWidth(font, text.c_str());
    const int cell = secondsWidth + 2;
    int xs[4];
    // The width of the seconds text serves for all columns. With a view 128 wide, padding 4 and
    // digits 12 wide, the seconds start at 110, the minutes at 92, the hours at 74 and the sign at
    // 70.
    xs[FIELD_SECONDS] = viewWidth - padding - secondsWidth - 2;
    xs[FIELD_MINUTES] = xs[FIELD_SECONDS] - cell - padding;
    xs[FIELD_HOURS] = xs[FIELD_MINUTES] - padding - cell;
    int leftmost = showHours() ? xs[FIELD_HOURS] : xs[FIELD_MINUTES];
    xs[FIELD_SIGN] = leftmost - padding;
    if (signedMode)
        leftmost = xs[FIELD_SIGN];

    const int first = signedMode ? FIELD_SIGN : FIELD_HOURS;
    for (int i = first; i <= FIELD_SECONDS; ++i) {
        if (i == FIELD_HOURS && !showHours())
            continue;
        getFieldText(i, text);
        const int x = std::max(0, xs[i]);
        if (i == field)
            editedField(view, x, i == FIELD_SIGN ? cell / 2 : cell, height, text.c_str(), font);
        else
            view->string(x, 0, text, useTextRole(view, font, focused));
    }
    // Set again for the colons and the frame, because editedField leaves its own text colour in
    // the view.
    const Font_Enum f = useTextRole(view, font, focused);
    view->string(std::max(0, xs[FIELD_SECONDS] - padding), 0, ":", f);
    if (showHours())
        view->string(std::max(0, xs[FIELD_MINUTES] - padding), 0, ":", f);
    // While a field is edited its box marks the place, so the frame around the whole time is left
    // out.
    if (focused && field == FIELD_NONE) {
        const int left = std::max(0, leftmost - 2);
        view->rectangle(left, 0, static_cast<unsigned>(std::max(0, viewWidth - padding - left)),
                        static_cast<unsigned>(std::max<int>(0, height)));
    }
}
