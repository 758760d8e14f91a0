/*
 * Checks the date, time and channel boxes: how values are limited, how keys walk from field to
 * field and what text is shown. In the date and time boxes Enter goes forward, Escape goes back,
 * and the arrow keys change the open field without wrapping or carrying. Past the last field, or
 * back from the first, the field becomes -1 and the focus returns to the frame. Tests that follow
 * the focus use a WidgetHarness; the others call the boxes directly.
 */
#include "tests/ui/widgets/WidgetScreen.h"
#include "ui/widgets/Channelbox.h"
#include "ui/widgets/Datebox.h"
#include "ui/widgets/Timebox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts the field texts together as year-month-day. The year is field 0, so it gets no dash in
// front.
std::string dateOf(const Datebox& box)
{
    String text;
    std::string out;
    for (int field = Datebox::FIELD_YEAR; field <= Datebox::FIELD_DAY; ++field) {
        box.getFieldText(field, text);
        out += (field ? "-" : "") + std::string(text.c_str());
    }
    return out;
}

// Sign, hours, minutes and seconds are fields 0 to 3. Colons start at field 2, which gives
// "+23:01:01" with none after the sign.
std::string timeOf(const Timebox& box)
{
    String text;
    std::string out;
    for (int field = Timebox::FIELD_SIGN; field <= Timebox::FIELD_SECONDS; ++field) {
        box.getFieldText(field, text);
        out += (field > 1 ? ":" : "") + std::string(text.c_str());
    }
    return out;
}

struct DateCase
{
    int year, month, day;
    ButtonCode key;
    int field;
    const char* expected;
};

TEST(DateboxKeys, TheEditedFieldHoldsAtItsEndsAndTheDayFollowsTheMonth)
{
    // Two limits meet here. The edited field stops at its end, so December plus one stays
    // December; then the day is cut to the month's length, so 31 March minus one month gives 29
    // February in 2024 but 28 in 2023.
    const DateCase cases[] = {
        {2024, 3, 31, KEY_DOWN, Datebox::FIELD_MONTH, "2024-02-29"},
        {2023, 3, 31, KEY_DOWN, Datebox::FIELD_MONTH, "2023-02-28"},
        {2000, 2, 29, KEY_DOWN, Datebox::FIELD_YEAR, "2000-02-29"},
        {2100, 6, 1, KEY_UP, Datebox::FIELD_YEAR, "2100-06-01"},
        {2024, 2, 29, KEY_UP, Datebox::FIELD_YEAR, "2025-02-28"},
        {2024, 12, 31, KEY_UP, Datebox::FIELD_MONTH, "2024-12-31"},
        {2024, 1, 1, KEY_DOWN, Datebox::FIELD_DAY, "2024-01-01"},
        {2024, 4, 30, KEY_UP, Datebox::FIELD_DAY, "2024-04-30"},
    };
    for (const DateCase& c : cases) {
        WidgetHarness ui;
        auto* box = ui.add(new Datebox(static_cast<unsigned short>(c.year), static_cast<unsigned char>(c.month),
                                       static_cast<unsigned char>(c.day), FONT_NORMAL));
        CallbackRecorder recorder;
        recorder.attach<Datebox>(box, [](Datebox* b) { return static_cast<long>(b->month); });
        ui.start();
        // The first Enter opens field 0, so reaching field n takes n + 1 presses.
        for (int i = 0; i <= c.field; ++i)
            ui.tap(KEY_ENTER);
        EXPECT_EQ(box->field, c.field);
        ui.tap(c.key);
        EXPECT_EQ(dateOf(*box), c.expected) << c.year << "-" << c.month << "-" << c.day;
        // Called back even when the field could not move.
        EXPECT_EQ(recorder.seen.size(), 1u);
    }
}

TEST(DateboxKeys, EnterWalksTheFieldsAndEscapeWalksBack)
{
    WidgetHarness ui;
    auto* box = ui.add(new Datebox(2024, 5, 6, FONT_NORMAL));
    ui.start();
    // Escape from field 0 gives -1, and the next Enter starts again at the year. The last Enter
    // leaves from the day.
    std::vector<int> fields;
    for (ButtonCode key : {KEY_ENTER, KEY_ENTER, KEY_ESC, KEY_ESC, KEY_ENTER, KEY_ENTER, KEY_ENTER, KEY_ENTER}) {
        ui.tap(key);
        fields.push_back(box->field);
    }
    EXPECT_EQ(fields, (std::vector<int>{0, 1, 0, -1, 0, 1, 2, -1}));
    EXPECT_TRUE(ui.screen->frame->isFocused());
    EXPECT_FALSE(ui.screen->saw(KEY_ESC));
    // Now that no field is open, the same key passes the box and reaches the screen.
    ui.tap(KEY_ESC);
    EXPECT_TRUE(ui.screen->saw(KEY_ESC));
}

TEST(DateboxValues, SetValueLimitsEveryField)
{
    Datebox box(1999, 0, 40, FONT_NORMAL);
    EXPECT_EQ(dateOf(box), "2000-01-31");
    // Values are cut to the nearest end and nothing carries over: month 13 becomes 12 in the same
    // year, and day 0 becomes 1.
    box.setValue(2200, 13, 0);
    EXPECT_EQ(dateOf(box), "2100-12-01");
    // 2100 is divisible by 100 but not by 400, so it has no 29 February; 2000 below has one.
    box.setValue(2100, 2, 29);
    EXPECT_EQ(dateOf(box), "2100-02-28");
    box.setValue(2000, 2, 29);
    EXPECT_EQ(dateOf(box), "2000-02-29");
}

TEST(TimeboxValues, NegativeTimesNeedTheSignedMode)
{
    // Without the signed mode a negative time becomes 0 and not its positive counterpart.
    Timebox plain(false, -5000, FONT_NORMAL);
    EXPECT_EQ(timeOf(plain), "+00:00:00");
    EXPECT_EQ(plain.getValue(), 0);
    Timebox sign(true, -5000, FONT_NORMAL);
    EXPECT_TRUE(sign.negative);
    EXPECT_EQ(timeOf(sign), "-00:00:05");
    EXPECT_EQ(sign.getValue(), -5000);

    // Hours are cut, not taken modulo a day: 100 hours show as 23, where the remainder would be 4.
    // The 61 seconds still give 01:01. The signed mode below allows up to 99 hours.
    Timebox day(false, 100 * 3600000 + 61000, FONT_NORMAL);
    EXPECT_EQ(timeOf(day), "+23:01:01");
    Timebox longest(true, -(120 * 3600000), FONT_NORMAL);
    EXPECT_EQ(timeOf(longest), "-99:00:00");
    // Each part is limited by itself: -3 minutes become 0, and 75 seconds become 59 without adding
    // a minute.
    longest.setValue(true, 120, -3, 75);
    EXPECT_EQ(timeOf(longest), "-99:00:59");
    // The box keeps the mode it was built with, so the negative flag is dropped and the hours end
    // at 23.
    plain.setValue(true, 30, 5, 6);
    EXPECT_EQ(timeOf(plain), "+23:05:06");
}

TEST(TimeboxKeys, WithoutHoursEnterSkipsThemAndEscapeGoesBackToTheSign)
{
    WidgetHarness ui;
    auto* box = ui.add(new Timebox(true, false, 1, 2, 3, FONT_NORMAL));
    // Hides the hours, so the walk goes from the sign (0) straight to the minutes (2), and back
    // the same way.
    box->allowFormat(false);
    CallbackRecorder recorder;
    recorder.attach<Timebox>(box, [](Timebox* b) { return static_cast<long>(b->getValue()); });
    ui.start();
    std::vector<int> fields;
    for (ButtonCode key : {KEY_ENTER, KEY_ENTER, KEY_ENTER, KEY_ESC, KEY_ESC, KEY_ESC}) {
        ui.tap(key);
        fields.push_back(box->field);
    }
    EXPECT_EQ(fields, (std::vector<int>{0, 2, 3, 2, 0, -1}));

    ui.tap(KEY_ENTER);
    ui.tap(KEY_UP);
    ui.tap(KEY_DOWN);
    // An arrow key on the sign field flips it. The hidden hour still counts: 3600000 + 120000 +
    // 3000 = 3723000.
    EXPECT_EQ(recorder.seen, (std::vector<long>{-3723000, 3723000}));

    // With neither sign nor hours to edit, the minutes are the first field, and Escape from there
    // leaves the box.
    Timebox plain(false, 0, FONT_NORMAL);
    plain.allowFormat(false);
    plain.buttonClicked(KEY_ENTER, 1);
    EXPECT_EQ(plain.field, Timebox::FIELD_MINUTES);
    plain.buttonClicked(KEY_ESC, 1);
    EXPECT_EQ(plain.field, Timebox::FIELD_NONE);
}

TEST(TimeboxKeys, FieldsHoldAtTheirEnds)
{
    // Each field starts at the end it is pushed against. A wrap or a carry would show up in the
    // joined text, for example as 00 hours.
    Timebox box(false, false, 23, 59, 0, FONT_NORMAL);
    box.buttonClicked(KEY_ENTER, 1);
    box.buttonClicked(KEY_UP, 1);
    box.buttonClicked(KEY_ENTER, 1);
    box.buttonClicked(KEY_UP, 1);
    box.buttonClicked(KEY_ENTER, 1);
    box.buttonClicked(KEY_DOWN, 1);
    EXPECT_EQ(timeOf(box), "+23:59:00");
}

TEST(ChannelboxText, LabelsFollowTheWidth)
{
    struct Case
    {
        short width;
        signed char channel;
        const char* label;
    };
    // The long label needs width: 79 still gives the short form and 100 the long one, while a
    // width of -1 counts as narrow. Channel 0 and negative channels have texts of their own.
    const Case cases[] = {
        {60, 3, "3)"}, {79, 12, "12)"}, {100, 3, "Ch.3"}, {-1, 3, "3)"}, {100, 0, "N/A"}, {100, -1, "..."},
    };
    String text;
    for (const Case& c : cases) {
        Channelbox box(c.channel, FONT_NORMAL);
        box.width = c.width;
        box.getLabelText(text);
        EXPECT_STREQ(text.c_str(), c.label) << c.width << " " << int(c.channel);
    }
}

TEST(ChannelboxKeys, EnterOnlyReturnsTheFocus)
{
    WidgetHarness ui;
    auto* box = ui.add(new Channelbox(4, FONT_NORMAL));
    CallbackRecorder recorder;
    recorder.attach<Channelbox>(box, [](Channelbox* b) { return static_cast<long>(b->getValue()); });
    ui.start();
    ui.tap(KEY_ENTER);
    // The focus has already left the box, so this key cannot change the channel.
    ui.tap(KEY_UP);
    EXPECT_TRUE(ui.screen->frame->isFocused());
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_EQ(box->getValue(), 4);
}

} // namespace
