/*
 * Shows a date as year/month/day at the right edge of its view and lets the keys change one field
 * at a time. The member field says which part is being edited: buttonClicked moves it, and
 * printComponent reads it to pick the part to highlight. Each rotary step goes through setValue,
 * which keeps the date within the calendar and is followed by a callback. No earlier date is kept,
 * so leaving with KEY_ESC does not undo the steps.
 */
#include "ui/widgets/Datebox.h"

#include "graphics/DisplayAdapter.h"
#include "ui/widgets/WidgetPaint.h"

#include <algorithm>

using namespace WidgetPaint;

Datebox::Datebox(unsigned short y, unsigned char m, unsigned char d, Font_Enum f)
    : FormComponent(true), year(2000), month(1), day(1), font(f), field(FIELD_NONE)
{
    setDimensions(-1, static_cast<short>(Font::getFontHeight(font)), 10);
    setValue(y, m, d);
}

Datebox::~Datebox() = default;

// A month outside 1 to 12 is pulled to the nearer end before the table is read. The century rule
// matters within the box's own range: 2000 has a 29 February, 2100 does not.
int Datebox::daysInMonth(int y, int m)
{
    static const uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        return 29;
    return days[std::max(1, std::min(m, 12)) - 1];
}

void Datebox::setValue(unsigned short y, unsigned char m, unsigned char d)
{
    // Year and month must be settled before the day, because they decide its limit. With 29
    // February 2024 set, a step down to 2023 stores day 28, and the step back up leaves it at 28.
    year = static_cast<uint16_t>(std::max(2000, std::min<int>(y, 2100)));
    int limit;
    if (m == 0) {
        month = 1;
        limit = 31;
    } else {
        month = static_cast<uint8_t>(std::min<int>(m, 12));
        limit = daysInMonth(year, month);
    }
    day = static_cast<uint8_t>(d == 0 ? 1 : std::min<int>(d, limit));
}

void Datebox::getValue(unsigned short* y, unsigned char* m, unsigned char* d) const
{
    if (y)
        *y = year;
    if (m)
        *m = month;
    if (d)
        *d = day;
}

void Datebox::getFieldText(int which, String& out) const
{
    out.clear();
    if (which == FIELD_YEAR)
        out.int2string(year, 0, 4, '.', true);
    else
        out.int2string(which == FIELD_MONTH ? month : day, 0, 2, '.', true);
}

bool Datebox::setFocus(bool focus)
{
    // Dropping the field here makes the next KEY_ENTER start at the year, however the focus was
    // lost.
    if (!focus)
        field = FIELD_NONE;
    return FormComponent::setFocus(focus);
}

bool Datebox::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_ENTER:
        if (field == FIELD_DAY) {
            field = FIELD_NONE;
            returnFocus();
        } else {
            // Relies on the consecutive enum values: FIELD_NONE is -1, so the first press gives
            // FIELD_YEAR.
            ++field;
        }
        return consume();
    case KEY_ESC:
        if (field == FIELD_NONE)
            return false;
        // Steps back one field; from the year this reaches FIELD_NONE and the edit ends.
        if (--field == FIELD_NONE)
            returnFocus();
        return consume();
    case KEY_UP:
    case KEY_DOWN: {
        if (field == FIELD_NONE)
            return false;
        const int delta = key == KEY_UP ? 1 : -1;
        int y = year;
        int m = month;
        int d = day;
        if (field == FIELD_YEAR)
            y += delta;
        else if (field == FIELD_MONTH)
            m += delta;
        else
            d += delta;
        // Below the range holds at the lower end, as setValue turns 0 into the first.
        setValue(static_cast<unsigned short>(std::max(y, 0)), static_cast<unsigned char>(std::max(m, 1)),
                 static_cast<unsigned char>(std::max(d, 1)));
        // Called even when the step was held at an end and the date stayed the same.
        notify(this);
        return consume();
    }
    case KEY_MENU:
        // KEY_MENU is swallowed during an edit and left to others when no field is active.
        return field == FIELD_NONE ? false : consume();
    default:
        return false;
    }
}

void Datebox::printComponent(DisplayAdapter* view, bool focused)
{
    if (!isVisible())
        return;
    // One buffer serves all boxes, and each getFieldText call overwrites it, so the day's width is
    // taken before the loop reuses it.
    static String text(String::MaxLength + 1);
    const int viewWidth = view->getWidth();
    getFieldText(FIELD_DAY, text);
    const int dayWidth = textWidth(font, text.c_str());
    // Positions are worked out from the right edge, with the year two cells wide. For a view of
    // 100, padding 4 and a day text of 16, the cell is 18 and the fields start at 78, 56 and 16.
    const int cell = dayWidth + 2;
    const int d = viewWidth - padding - dayWidth - 2;
    const int m = d - cell - padding;
    const int y = m - padding - 2 * cell;
    const int xs[3] = {y, m, d};
    const int cells[3] = {2 * cell, cell, cell};
    for (int i = FIELD_YEAR; i <= FIELD_DAY; ++i) {
        getFieldText(i, text);
        const int x = std::max(0, xs[i]);
        if (i == field)
            editedField(view, x, cells[i], height, text.c_str(), font);
        else
            view->string(x, 0, text, useTextRole(view, font, focused));
    }
    const Font_Enum f = useTextRole(view, font, focused);
    view->string(std::max(0, d - padding), 0, "/", f);
    view->string(std::max(0, m - padding), 0, "/", f);
    if (focused && field == FIELD_NONE) {
        // The frame reaches two pixels past the fields on both sides: in the example above it
        // starts at 14 and is 84 wide, ending at 98.
        const int left = std::max(0, y - 2);
        useRole(view, CR_HIGHLIGHT);
        view->rectangle(left, 0, static_cast<unsigned>(std::max(0, viewWidth - y - padding + 4)),
                        static_cast<unsigned>(std::max<int>(0, height)));
    }
}
