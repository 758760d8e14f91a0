/*
 * Opens the list dialogs over the fixture's base screen, drives them with key taps and checks how
 * many screens stay open, which number is answered and what is left in the box the dialog was
 * opened on. A dialog opened on a box answers 1 for a confirmed change and 0 otherwise, and writes
 * the choice into the box. The scope dialog has no box and answers the chosen row itself. Option
 * and file lists sit in helper structs built before the boxes, because the boxes are given raw
 * pointers into them.
 */
#include "base/String.h"
#include "settings/Locale.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/ui/DialogFixture.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormFilebox.h"
#include "ui/dialogs/FormGlobalSingleSelect.h"
#include "ui/dialogs/FormSelectbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The rotary keys: KEY_UP moves the focus to the next row.
constexpr uint32_t KEY_NEXT = KEY_UP;
constexpr uint32_t KEY_PREV = KEY_DOWN;

class SelectionDialogs : public DialogFixture
{
protected:

    // Both casts are unchecked: the component must be a Row and the slot must hold a Label. The
    // scope dialog's text is read from slot 1, the others from slot 0.
    static std::string rowText(Frame* frame, int row, int slot = 0)
    {
        auto* r = static_cast<Row*>(frame->getComponent(row));
        return static_cast<Label*>(r->getComponent(slot))->text.c_str();
    }
    static bool rowShown(Frame* frame, int row) { return frame->getComponent(row)->isVisible(); }

};

// Owns the strings the boxes are given pointers to, so it is declared before the boxes and
// destroyed after them.
struct Options
{
    Options()
    {
        for (const char* t : {"Alpha", "Beta", "Gamma"})
            strings.push_back(new String(t));
    }
    ~Options()
    {
        for (String* s : strings)
            delete s;
    }
    std::vector<String*> strings;
};

TEST_F(SelectionDialogs, SelectboxOpensOnTheSelectionAndWritesAChangeOnly)
{
    struct Case
    {
        int selected;
        // Negative moves are taps of KEY_PREV, positive ones taps of KEY_NEXT.
        int moves;
        uint32_t key;
        int focusAtOpen;
        int64_t answer;
        // Expected in both index and savedIndex once the dialog has closed.
        int after;
    };
    const Case cases[] = {
        {-1, 0, KEY_5, 0, 1, 0},     // none selected: row 0, confirming it is a change
        {1, 0, KEY_ENTER, 1, 0, 1},  // the same option: no change
        {0, 2, KEY_5, 0, 1, 2},      // moved down twice
        {2, -1, KEY_1, 2, 0, 2},     // F1 leaves it
        {2, -2, KEY_ESC, 2, 0, 2},   // escape leaves it
    };
    Options options;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "selected " << c.selected << " moves " << c.moves);
        Selectbox box(options.strings.data(), 3, FONT_NORMAL, false);
        // Both fields start equal, so no change is pending when the dialog opens. With 0 selected
        // and two moves, F5 on row 2 answers 1 and leaves both at 2; with 2 selected and two moves
        // back, escape on row 0 answers 0 and both are still 2.
        box.index = box.savedIndex = static_cast<int16_t>(c.selected);
        harness.open(new FormSelectbox(&box));
        auto* dialog = top<FormSelectbox>();
        ASSERT_EQ(formsOpen(), 2);
        EXPECT_EQ(dialog->rootFrame->getFocusIndex(), c.focusAtOpen);
        EXPECT_EQ(*dialog->getTitle(), *locale.get(464));
        for (int i = 0; i < (c.moves < 0 ? -c.moves : c.moves); ++i)
            tap(c.moves < 0 ? KEY_PREV : KEY_NEXT);
        tap(c.key);
        EXPECT_EQ(formsOpen(), 1);
        EXPECT_EQ(result(), c.answer);
        EXPECT_EQ(box.index, c.after);
        EXPECT_EQ(box.savedIndex, c.after);
    }
}

TEST_F(SelectionDialogs, SelectboxBoldensTheSelectedRowAndCharBoxTakesTheText)
{
    const char* texts[] = {"one", "zwei", "trois"};
    CharSelectbox box(texts, 3, FONT_NORMAL);
    box.setIndex(1);
    harness.open(new FormSelectbox(&box));
    Frame* frame = top<FormSelectbox>()->rootFrame;
    ASSERT_EQ(frame->getComponentsCount(), 3);
    auto label = [frame](int i) {
        return static_cast<Label*>(static_cast<Row*>(frame->getComponent(i))->getComponent(0));
    };
    EXPECT_EQ(label(1)->font, FONT_BOLD);
    EXPECT_EQ(label(0)->font, FONT_NORMAL);
    EXPECT_EQ(std::string(label(2)->text.c_str()), "trois");
    tap(KEY_NEXT);
    tap(KEY_5);
    EXPECT_EQ(result(), 1);
    EXPECT_EQ(box.index, 2);
    EXPECT_EQ(std::string(box.text.c_str()), "trois");

    Options options;
    short keys[] = {10, 20, 30};
    KeyValueSelectbox kv(options.strings.data(), keys, 3, FONT_NORMAL);
    // The value is looked up among the keys: 30 is entry 2, so one row back and enter choose entry
    // 1, whose key is 20.
    kv.setValue(30);
    harness.open(new FormSelectbox(&kv));
    tap(KEY_PREV);
    tap(KEY_ENTER);
    EXPECT_EQ(result(), 1);
    EXPECT_EQ(kv.selectedValue(), 20);
}

struct FileList
{
    explicit FileList(int count)
    {
        // All names are stored before a pointer is taken: a growing vector moves its strings,
        // which would leave earlier pointers dangling.
        for (int i = 0; i < count; ++i)
            names.push_back("file" + std::to_string(i));
        for (const std::string& n : names)
            pointers.push_back(n.c_str());
    }
    std::vector<std::string> names;
    std::vector<const char*> pointers;
};

TEST_F(SelectionDialogs, FileboxPagesOfTwentyFromTheSelection)
{
    FileList list(50);
    FileSelectbox box(list.pointers.data(), 50, FONT_NORMAL);
    box.setIndex(45);
    harness.open(new FormFilebox(&box));
    auto* dialog = top<FormFilebox>();
    Frame* frame = dialog->rootFrame;
    // Pages begin at multiples of 20, so entry 45 is on the page from 40. Row 0 turns to the
    // previous page and the files start at row 1, which puts file45 on row 45 - 40 + 1 = 6. Ten
    // files and two page rows make 12 components; a page row that leads nowhere is hidden but
    // still counted.
    EXPECT_EQ(dialog->pageStart, 40);
    EXPECT_TRUE(rowShown(frame, 0));
    EXPECT_EQ(frame->getFocusIndex(), 6);
    EXPECT_EQ(rowText(frame, 6), "file45");
    EXPECT_EQ(frame->getComponentsCount(), 12);
    EXPECT_FALSE(rowShown(frame, 11)) << "no next row on the last page";
    EXPECT_EQ(dialog->buttons[0].type, BUTTON_ICON);

    for (int i = 0; i < 6; ++i)
        tap(KEY_PREV);
    ASSERT_EQ(frame->getFocusIndex(), 0);
    // The button is read after a few more steps, which give the dialog time to run with the new
    // focus.
    harness.step(5);
    EXPECT_EQ(dialog->buttons[0].type, BUTTON_ICON_ALT) << "F1 greyed off a file row";
    tap(KEY_ENTER);
    EXPECT_EQ(dialog->pageStart, 20);
    // A full page has 20 files between its page rows, so its next row is 21. With the focus there,
    // a second enter goes straight back to the page from 40, which opens on its previous row.
    EXPECT_EQ(frame->getFocusIndex(), 21) << "the previous page opens on its next row";
    EXPECT_EQ(rowText(frame, 1), "file20");
    tap(KEY_ENTER);
    EXPECT_EQ(dialog->pageStart, 40);
    EXPECT_EQ(frame->getFocusIndex(), 0);
    tap(KEY_NEXT);
    tap(KEY_NEXT);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(result(), 1);
    // Two rows down from row 0 is row 2, and 40 + 2 - 1 = 41.
    EXPECT_EQ(box.index, 41);
    EXPECT_EQ(std::string(box.shownText()), "file41");
}

TEST_F(SelectionDialogs, FileboxWithTwentyOneEntries)
{
    FileList list(21);
    FileSelectbox box(list.pointers.data(), 21, FONT_NORMAL);
    box.setIndex(0);
    harness.open(new FormFilebox(&box));
    auto* dialog = top<FormFilebox>();
    Frame* frame = dialog->rootFrame;
    // Entries 0 to 19 fill rows 1 to 20, between page rows 0 and 21. Entry 0 shows a locale text
    // instead of its own name, and F1 is greyed on it as on a page row.
    ASSERT_EQ(frame->getComponentsCount(), 22);
    EXPECT_FALSE(rowShown(frame, 0));
    EXPECT_EQ(rowText(frame, 1), locale.get(16)->c_str());
    EXPECT_EQ(frame->getFocusIndex(), 1);
    EXPECT_EQ(dialog->buttons[0].type, BUTTON_ICON_ALT);
    EXPECT_EQ(rowText(frame, 20), "file19");
    EXPECT_TRUE(rowShown(frame, 21));
    for (int i = 0; i < 20; ++i)
        tap(KEY_NEXT);
    ASSERT_EQ(frame->getFocusIndex(), 21);
    tap(KEY_ENTER);
    // One file and two page rows. Turning the page chooses nothing, so the escape below answers 0
    // and the index stays 0.
    EXPECT_EQ(frame->getComponentsCount(), 3);
    EXPECT_TRUE(rowShown(frame, 0));
    EXPECT_EQ(rowText(frame, 1), "file20");
    EXPECT_FALSE(rowShown(frame, 2));
    tap(KEY_ESC);
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(box.index, 0);
}

TEST_F(SelectionDialogs, FileboxClearThenEscapeKeepsTheOpeningFile)
{
    FileList list(30);
    FileSelectbox box(list.pointers.data(), 30, FONT_NORMAL);
    box.setIndex(25);
    harness.open(new FormFilebox(&box));
    auto* dialog = top<FormFilebox>();
    // F3 writes index 0 into the box at once and keeps the dialog open, so escape has to put back
    // the entry the dialog opened with, here 25.
    tap(KEY_3);
    EXPECT_EQ(formsOpen(), 2);
    EXPECT_EQ(dialog->pageStart, 0);
    EXPECT_EQ(dialog->rootFrame->getFocusIndex(), 1) << "the None row takes the focus";
    EXPECT_EQ(box.index, 0);
    tap(KEY_ESC);
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(box.index, 25);
    EXPECT_EQ(std::string(box.shownText()), "file25");

    // The box is back at 25, so confirming the cleared row counts as a change.
    harness.open(new FormFilebox(&box));
    tap(KEY_3);
    tap(KEY_5);
    EXPECT_EQ(result(), 1) << "Clr confirmed with Ok chooses None";
    EXPECT_EQ(box.index, 0);

    // Without entries F5 has nothing to confirm, and the dialog stays open until escape closes it.
    FileSelectbox empty(nullptr, 0, FONT_NORMAL);
    harness.open(new FormFilebox(&empty));
    tap(KEY_3);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 2) << "no row to choose";
    tap(KEY_ESC);
    EXPECT_EQ(result(), 0);
}

TEST_F(SelectionDialogs, GlobalSingleSelectAnswersTheScope)
{
    struct Case
    {
        int initial;
        int moves;
        uint32_t key;
        // A row number, not a changed flag. F1 and escape give back the initial row: {2, 1, KEY_1,
        // 2} answers 2 although the focus has moved to row 3.
        int64_t answer;
    };
    const Case cases[] = {
        {2, 0, KEY_ESC, 2}, {2, 1, KEY_1, 2}, {0, 3, KEY_5, 3}, {3, -2, KEY_ENTER, 1}, {1, 0, KEY_5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "initial " << c.initial << " moves " << c.moves);
        harness.open(new FormGlobalSingleSelect(c.initial));
        auto* dialog = top<FormGlobalSingleSelect>();
        ASSERT_EQ(dialog->rootFrame->getFocusIndex(), c.initial);
        for (int i = 0; i < (c.moves < 0 ? -c.moves : c.moves); ++i)
            tap(c.moves < 0 ? KEY_PREV : KEY_NEXT);
        tap(c.key);
        EXPECT_EQ(formsOpen(), 1);
        EXPECT_EQ(result(), c.answer);
    }
    harness.open(new FormGlobalSingleSelect(0));
    std::string third = rowText(top<FormGlobalSingleSelect>()->rootFrame, 2, 1);
    EXPECT_EQ(third, std::string(locale.get(532)->c_str()) + " A");
    tap(KEY_MENU);
    EXPECT_EQ(formsOpen(), 2) << "the menu key neither closes nor opens help";
    tap(KEY_ESC);
}

} // namespace
