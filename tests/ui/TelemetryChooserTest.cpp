/*
 * Drives the two-level telemetry chooser with simulated keys and checks how entries are grouped,
 * which rows a level shows and which entry ends up chosen. Entries and texts are parallel lists,
 * and the select box reports its choice as their shared index. Dialog tests open a form over a box
 * and compare form result and box index; the last test goes through the widget on a screen, which
 * also covers the callback.
 */
#include "base/String.h"
#include "model/TimerTelemList.h"
#include "settings/Locale.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/ui/DialogFixture.h"
#include "tests/ui/widgets/WidgetScreen.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormInputTelemetry.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"
#include "ui/widgets/TelemetrySelectBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The no-value entry, two timers, three sensors, a system item, the servo-telemetry item.
struct Lists
{
    // The order fixes the indexes used below: None 0, T01 1, T02 2, Volt 3, Curr 4, Alt 5. Entries
    // added by a test start at 6.
    Lists()
    {
        add("None", TimerTelemList(DISPLAYED_EMPTY, 0, 0));
        add("T01", TimerTelemList(DISPLAYED_TIMER, 1));
        add("T02", TimerTelemList(DISPLAYED_TIMER, 2));
        add("Volt", TimerTelemList(DISPLAYED_TELEMETRY, 5, 1));
        add("Curr", TimerTelemList(DISPLAYED_TELEMETRY, 5, 2));
        add("Alt", TimerTelemList(DISPLAYED_TELEMETRY, 6, 1));
    }
    // The vector holds plain pointers, so the strings made in add are freed here. Tests declare
    // Lists before the box or harness, so it is destroyed after them.
    ~Lists()
    {
        for (String* s : texts)
            delete s;
    }
    void add(const char* text, const TimerTelemList& e)
    {
        texts.append(new String(text));
        entries.append(e);
    }
    Vector<String*> texts;
    Vector<TimerTelemList> entries;
};

class TelemetryChooser : public DialogFixture
{
protected:
    FormInputTelemetry* open(TelemetrySelectBox* box)
    {
        harness.open(new FormInputTelemetry(box));
        return static_cast<FormInputTelemetry*>(harness.manager()->getActiveForm());
    }
    // The second cast is unchecked: a component 1 that is neither LinkSmall nor Label needs its
    // own branch.
    static std::string rowText(FormInputTelemetry* f, int row)
    {
        auto* r = static_cast<Row*>(f->rootFrame->getComponent(row));
        FormComponent* c = r->getComponent(1);
        if (auto* link = dynamic_cast<LinkSmall*>(c))
            return link->text.c_str();
        return static_cast<Label*>(c)->text.c_str();
    }

};

TEST(TelemetryMask, CategoryOfEachKind)
{
    struct Case
    {
        TimerTelemList entry;
        unsigned short bit;
    };
    // A timer with item 0 counts as no value (16), while timer 3 gives 2. Built-in item 14 has a
    // bit of its own, 4, apart from 13 with 8. Kind 5 gives 0, no category.
    const Case cases[] = {
        {TimerTelemList(DISPLAYED_EMPTY, 0, 0), 16},     {TimerTelemList(DISPLAYED_TIMER, 0, 0), 16},
        {TimerTelemList(DISPLAYED_EMPTY, 3, 0), 16},     {TimerTelemList(DISPLAYED_TIMER, 3), 2},
        {TimerTelemList(DISPLAYED_TELEMETRY, 3, 1), 1},  {TimerTelemList(DISPLAYED_BUILT_IN, 14), 4},
        {TimerTelemList(DISPLAYED_BUILT_IN, 13), 8},     {TimerTelemList(DISPLAYED_LUA, 2), 64},
        {TimerTelemList(static_cast<DisplayedType>(5), 2), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getMaskType(c.entry), c.bit) << int(c.entry.kind) << " " << c.entry.itemId;
}

TEST_F(TelemetryChooser, FirstLevelListsThePresentCategoriesInOrder)
{
    Lists lists;
    TelemetrySelectBox box(lists.entries, lists.texts, FONT_NORMAL, false);
    FormInputTelemetry* f = open(&box);
    ASSERT_EQ(f->shown, 0);
    ASSERT_EQ(f->rootFrame->getComponentsCount(), 3);
    EXPECT_EQ(rowText(f, 0), "None");
    EXPECT_EQ(rowText(f, 1), std::string(locale.get(71)->c_str()) + " ");
    EXPECT_EQ(rowText(f, 2), std::string(locale.get(45)->c_str()) + " ");
    // One step goes from None to the timers row; shown then holds their mask bit, 2. The three
    // rows are a leading row plus T01 and T02, so two more steps reach T02, index 2.
    tap(KEY_UP);
    tap(KEY_ENTER);
    EXPECT_EQ(f->shown, 2);
    EXPECT_EQ(f->rootFrame->getComponentsCount(), 3);
    tap(KEY_UP);
    tap(KEY_UP);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(result(), 1);
    EXPECT_EQ(box.selectedIndex(), 2);
    EXPECT_EQ(box.savedIndex, 2);

    // The first form has closed, so f must be taken again.
    f = open(&box);
    EXPECT_EQ(f->shown, 2) << "opens on the category of the choice";
    tap(KEY_ESC);
    EXPECT_EQ(f->shown, 0);
    tap(KEY_5);
    EXPECT_EQ(result(), 1) << "the no-value row takes option 0";
    EXPECT_EQ(box.selectedIndex(), 0);
}

TEST_F(TelemetryChooser, ASensorChoiceOpensOnItsCategoryFocusedAndTheSameEntryGivesZero)
{
    Lists lists;
    TelemetrySelectBox box(lists.entries, lists.texts, FONT_NORMAL, false);
    box.setIndex(4);
    FormInputTelemetry* f = open(&box);
    EXPECT_EQ(f->shown, 1);
    EXPECT_EQ(std::string(f->getTitle()->c_str()), std::string(locale.get(464)->c_str()) + ": " + locale.get(45)->c_str());
    ASSERT_EQ(f->rootFrame->getComponentsCount(), 4);
    // Row 0 is not an entry, so Volt, Curr and Alt take rows 1 to 3 and index 4 sits in row 2.
    EXPECT_EQ(f->rootFrame->getFocusIndex(), 2);
    auto* label = static_cast<Label*>(static_cast<Row*>(f->rootFrame->getComponent(2))->getComponent(1));
    EXPECT_EQ(label->font, FONT_BOLD);
    EXPECT_STREQ(label->text.c_str(), "Curr");
    tap(KEY_ENTER);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(result(), 0);

    f = open(&box);
    tap(KEY_1);
    EXPECT_EQ(f->shown, 0);
    EXPECT_EQ(f->rootFrame->getFocusIndex(), 0);
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(box.selectedIndex(), 4);
}

TEST_F(TelemetryChooser, ServoTelemetryIsNotSystem)
{
    Lists lists;
    // These get indexes 6, 7 and 8. Sys has mask bit 8 and Servo 4, so the first level below has
    // five rows: None and four categories, with no row for Bad.
    lists.add("Sys", TimerTelemList(DISPLAYED_BUILT_IN, 3));
    lists.add("Servo", TimerTelemList(DISPLAYED_BUILT_IN, 14));
    lists.add("Bad", TimerTelemList(static_cast<DisplayedType>(6), 1));
    TelemetrySelectBox box(lists.entries, lists.texts, FONT_NORMAL, false);
    box.setIndex(6);
    FormInputTelemetry* f = open(&box);
    EXPECT_EQ(f->shown, 8);
    EXPECT_EQ(f->rootFrame->getComponentsCount(), 2);
    tap(KEY_ESC);
    ASSERT_EQ(f->rootFrame->getComponentsCount(), 5);
    EXPECT_EQ(rowText(f, 1), std::string(locale.get(57)->c_str()) + " ");
    EXPECT_EQ(rowText(f, 3), std::string(locale.get(693)->c_str()) + " ");
    for (int i = 0; i < 3; ++i)
        tap(KEY_UP);
    tap(KEY_ENTER);
    EXPECT_EQ(f->shown, 4);
    ASSERT_EQ(f->rootFrame->getComponentsCount(), 2);
    tap(KEY_UP);
    tap(KEY_5);
    EXPECT_EQ(box.selectedIndex(), 7);
}

TEST(TelemetrySelectBoxKeys, RotaryKeysChangeNothingAndEnterOpensTheChooser)
{
    Lists lists;
    WidgetHarness ui;
    auto* box = ui.add(new TelemetrySelectBox(lists.entries, lists.texts, FONT_NORMAL, false));
    box->setIndex(3);
    CallbackRecorder recorder;
    recorder.attach<TelemetrySelectBox>(box, [](TelemetrySelectBox* b) { return static_cast<long>(b->selectedIndex()); });
    ui.start();
    ui.tap(KEY_UP);
    ui.tap(KEY_DOWN);
    EXPECT_EQ(box->selectedIndex(), 3);
    ui.tap(KEY_ENTER);
    ASSERT_EQ(ui.manager()->getFormsCount(), 2);
    // The chooser opens on Volt, so one step and ENTER take Curr, and the callback runs once with
    // 4.
    ui.tap(KEY_UP);
    ui.tap(KEY_ENTER);
    EXPECT_EQ(ui.manager()->getFormsCount(), 1);
    EXPECT_EQ(box->selectedIndex(), 4);
    EXPECT_EQ(recorder.seen, std::vector<long>{4});
    ui.tap(KEY_ENTER);
    // The first ESC returns to the categories and the second closes the form.
    ui.tap(KEY_ESC);
    ui.tap(KEY_ESC);
    EXPECT_EQ(recorder.seen.size(), 1u) << "left unchanged: no callback";
}

} // namespace
