/*
 * Tests the option boxes in three ways: with keys on a running screen, through their setters
 * alone, and by their painted pixels. The key tests rest on the difference between the option
 * shown, which moves and calls back while scrolling, and savedIndex, which changes on a commit and
 * is what KEY_ESC restores. In dialog mode a separate pick list takes the place of scrolling, and
 * only a changed choice calls back. The paint tests read the display back to see that a value in
 * edit mode lies wholly on its background and that two kinds of box draw a text alike.
 */
#include "graphics/ColorProfiles.h"
#include "graphics/Images.h"
#include "tests/ui/widgets/PaintProbe.h"
#include "tests/ui/widgets/WidgetScreen.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/WidgetPaint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Five options "A" ... "E".
struct Options
{
    Options()
    {
        for (int i = 0; i < 5; ++i) {
            texts.emplace_back(std::string(1, static_cast<char>('A' + i)).c_str());
        }
        // The pointers are taken in a second loop, after the last text is in place: while texts
        // grows it may move its elements, which would leave earlier pointers dangling.
        for (String& s : texts)
            pointers.push_back(&s);
    }
    std::vector<String> texts;
    std::vector<String*> pointers;
};

class SelectboxKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        box = ui.add(new Selectbox(options.pointers.data(), 5, FONT_NORMAL, true));
        recorder.attach<Selectbox>(box, [](Selectbox* b) { return static_cast<long>(b->selectedIndex()); });
        // Every test starts at option 2, "C". The recorder is attached already, yet the expected
        // lists do not begin with 2: setIndex does not call back.
        box->setIndex(2);
        ui.start();
    }

    // Declared before ui, so the texts are destroyed after the harness whose box points to them.
    Options options;
    WidgetHarness ui;
    Selectbox* box = nullptr;
    CallbackRecorder recorder;
};

TEST_F(SelectboxKeys, ScrollingCallsBackEveryOptionAndEscapeRestoresTheCommittedOne)
{
    ui.tap(KEY_ENTER);
    EXPECT_TRUE(box->editing);
    for (int i = 0; i < 3; ++i)
        ui.tap(KEY_UP);
    // From 2 the keys give 3, 4 and 4 again; the third press changes nothing and is not recorded.
    // The final 2 in the list comes from KEY_ESC.
    EXPECT_EQ(box->selectedIndex(), 4);
    EXPECT_EQ(box->savedIndex, 2);
    ui.tap(KEY_ESC);
    EXPECT_EQ(recorder.seen, (std::vector<long>{3, 4, 2}));
    EXPECT_FALSE(box->editing);
    EXPECT_EQ(box->selectedIndex(), 2);
    EXPECT_TRUE(ui.screen->frame->isFocused());
    EXPECT_FALSE(ui.screen->saw(KEY_ESC));
}

TEST_F(SelectboxKeys, TheReleaseOfASecondEnterCommits)
{
    ui.tap(KEY_ENTER);
    ui.tap(KEY_DOWN);
    // The press alone must not commit, because the same key held down means something else (option
    // 0). Only the release stores 1 in savedIndex, and it adds no call, since scrolling has
    // already reported 1.
    ui.harness.press(KEY_ENTER);
    ui.harness.step();
    EXPECT_TRUE(box->editing);
    EXPECT_EQ(box->savedIndex, 2);
    ui.harness.release();
    ui.harness.step();
    EXPECT_FALSE(box->editing);
    EXPECT_EQ(box->savedIndex, 1);
    EXPECT_TRUE(ui.screen->frame->isFocused());
    // Idle again: the rotary keys move the list's focus, not the option.
    ui.tap(KEY_UP);
    EXPECT_EQ(box->selectedIndex(), 1);
    EXPECT_EQ(recorder.seen, (std::vector<long>{1}));
}

TEST_F(SelectboxKeys, HeldEnterShowsOptionZeroOnceAndWaitsForTheRelease)
{
    ui.tap(KEY_ENTER);
    ui.hold(KEY_ENTER, 45);
    // Option 0 is only shown, not committed: savedIndex stays 2, so KEY_ESC can still go back.
    // Until the key is released the manager holds other keys off, and KEY_UP does not move to
    // option 1.
    EXPECT_EQ(box->selectedIndex(), 0);
    EXPECT_EQ(recorder.seen, (std::vector<long>{0}));
    EXPECT_TRUE(ui.manager()->waitRelease);
    ui.harness.press(KEY_UP);
    ui.harness.step(3);
    EXPECT_EQ(box->selectedIndex(), 0);
    ui.harness.release();
    ui.harness.step();
    EXPECT_TRUE(box->editing);
    EXPECT_EQ(box->savedIndex, 2);
    ui.tap(KEY_ESC);
    EXPECT_EQ(box->selectedIndex(), 2);
    EXPECT_EQ(recorder.seen, (std::vector<long>{0, 2}));
}

TEST_F(SelectboxKeys, LosingTheFocusLeavesTheEditUncommitted)
{
    ui.tap(KEY_ENTER);
    ui.tap(KEY_UP);
    // The box leaves edit mode but goes on showing option 3. The next KEY_ENTER starts its edit
    // from savedIndex, which puts 2 back.
    ui.harness.runOnFirmware([this] { box->setFocus(false); });
    EXPECT_FALSE(box->editing);
    EXPECT_EQ(box->selectedIndex(), 3);
    EXPECT_EQ(box->savedIndex, 2);
    ui.focus(0);
    ui.tap(KEY_ENTER);
    EXPECT_EQ(box->selectedIndex(), 2);
}

TEST_F(SelectboxKeys, IdleKeysGoOnToTheScreen)
{
    ui.tap(KEY_MENU);
    ui.tap(KEY_ESC);
    EXPECT_TRUE(ui.screen->saw(KEY_MENU));
    EXPECT_TRUE(ui.screen->saw(KEY_ESC));
    ui.tap(KEY_ENTER);
    // The idle KEY_MENU is still in the list and would hide whether the second one was swallowed.
    ui.screen->keys.clear();
    ui.tap(KEY_MENU);
    EXPECT_FALSE(ui.screen->saw(KEY_MENU));
    EXPECT_TRUE(box->editing);
}

TEST_F(SelectboxKeys, TheDialogModePickListLeftUnchangedCallsNothing)
{
    box->dialogMode = 1;
    ui.tap(KEY_ENTER);
    EXPECT_NE(ui.manager()->getActiveForm(), ui.screen) << "the pick list is open";
    ui.tap(KEY_ESC);
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_FALSE(box->editing);
    EXPECT_EQ(ui.manager()->getActiveForm(), ui.screen);
    EXPECT_TRUE(ui.screen->frame->isFocused());
    EXPECT_EQ(box->selectedIndex(), 2);
}

TEST_F(SelectboxKeys, TheDialogModePickListChangeCallsOnceWithTheNewOption)
{
    box->dialogMode = 1;
    ui.tap(KEY_ENTER);
    ui.tap(KEY_DOWN);
    // KEY_DOWN moves the pick list from 2 to 1 and KEY_5 accepts it. The box hears of the result
    // only, hence a single call.
    ui.tap(KEY_5);
    EXPECT_EQ(ui.manager()->getActiveForm(), ui.screen);
    EXPECT_EQ(recorder.seen, std::vector<long>{1});
    EXPECT_EQ(box->selectedIndex(), 1);
}

TEST(SelectboxEmpty, ShowsNoneAndIgnoresTheRotaryKeys)
{
    WidgetHarness ui;
    auto* box = ui.add(new Selectbox(nullptr, 0, FONT_NORMAL, false));
    CallbackRecorder recorder;
    recorder.attach<Selectbox>(box, [](Selectbox* b) { return static_cast<long>(b->selectedIndex()); });
    ui.start();
    EXPECT_EQ(box->selectedIndex(), -1);
    EXPECT_STREQ(box->shownText(), "...");
    ui.tap(KEY_ENTER);
    ui.tap(KEY_UP);
    ui.tap(KEY_DOWN);
    // Held KEY_ENTER must not select option 0 here, as there is none.
    ui.hold(KEY_ENTER, 45);
    EXPECT_EQ(box->selectedIndex(), -1);
    EXPECT_TRUE(recorder.seen.empty());
}

TEST(ChoiceSetters, FollowEachClassRules)
{
    Options options;
    String** list = options.pointers.data();

    Selectbox select(list, 5, FONT_NORMAL, false);
    select.setIndex(4);
    // Index 4 does not fit three options, so a Selectbox falls back to 0. An index too large for
    // setIndex is ignored, while -1 is accepted and means no option.
    select.setOptions(list, 3);
    EXPECT_EQ(select.selectedIndex(), 0);
    select.setIndex(2);
    select.setIndex(7);
    EXPECT_EQ(select.selectedIndex(), 2);
    select.setIndex(-1);
    EXPECT_EQ(select.selectedIndex(), -1);
    select.setOptions(nullptr, 3);
    EXPECT_EQ(select.selectedIndex(), -1);

    short keys[] = {10, 20, 30};
    KeyValueSelectbox keyed(list, keys, 3, FONT_NORMAL);
    keyed.setIndex(2);
    keyed.setOptions(list, keys, 2);
    // In the same situation a KeyValueSelectbox drops to -1 rather than 0, and its setIndex also
    // goes to -1 when out of range instead of keeping the old index.
    EXPECT_EQ(keyed.selectedIndex(), -1);
    EXPECT_EQ(keyed.setIndex(1), 2);
    EXPECT_EQ(keyed.setIndex(2), -1);
    EXPECT_EQ(keyed.savedIndex, -1);

    keyed.setOptions(list, keys, 3);
    keyed.setValue(20);
    EXPECT_EQ(keyed.selectedIndex(), 1);
    keyed.setValue(25);
    EXPECT_EQ(keyed.selectedIndex(), -1);
    EXPECT_STREQ(keyed.shownText(), "...");
    // Reading the value changes the box: with no option chosen, selectedValue moves to option 0
    // and returns its key 10. The checks for -1 and "..." therefore have to come first.
    EXPECT_EQ(keyed.selectedValue(), 10);
    EXPECT_EQ(keyed.selectedIndex(), 0);

    // Without a key table the index itself is the value, so 2 is found and 3, one past the end, is
    // not.
    KeyValueSelectbox plain(list, nullptr, 3, FONT_NORMAL);
    plain.setValue(2);
    EXPECT_EQ(plain.selectedValue(), 2);
    plain.setValue(3);
    EXPECT_EQ(plain.selectedIndex(), -1);
    KeyValueSelectbox none(nullptr, nullptr, 0, FONT_NORMAL);
    EXPECT_EQ(none.selectedValue(), -1);

    // The literal is split before "e" because e is a hexadecimal digit and would otherwise be read
    // as part of the escape \x9F.
    const char* const texts[] = {"Eins", "Gr\xC3\xBC\xC3\x9F" "e", "Ol\xC3\xA1!"};
    CharSelectbox chars(texts, 3, FONT_NORMAL);
    EXPECT_STREQ(chars.shownText(), "Eins");
    chars.setIndex(1);
    EXPECT_STREQ(chars.shownText(), "Gr\xC3\xBC\xC3\x9F" "e");
    chars.setOptions(texts, 1);
    EXPECT_STREQ(chars.shownText(), "Eins");

    const char* files[] = {"none", "a.bmp"};
    FileSelectbox filebox(files, 2, FONT_NORMAL);
    filebox.setIndex(1);
    EXPECT_STREQ(filebox.selectedValue(), "a.bmp");
    filebox.setIndex(-1);
    EXPECT_STREQ(filebox.selectedValue(), "");
}

TEST(CharSelectboxKeys, TheShownTextFollowsTheOption)
{
    WidgetHarness ui;
    const char* const texts[] = {"Eins", "Zw\xC3\xB6lf"};
    auto* box = ui.add(new CharSelectbox(texts, 2, FONT_NORMAL));
    ui.start();
    ui.tap(KEY_ENTER);
    ui.tap(KEY_UP);
    EXPECT_STREQ(box->text.c_str(), "Zw\xC3\xB6lf");
    ui.tap(KEY_ESC);
    EXPECT_STREQ(box->text.c_str(), "Eins");
}

TEST(FileSelectboxKeys, APickListLeftUnchangedCallsNothingAndReturnsTheFocus)
{
    WidgetHarness ui;
    const char* files[] = {"none", "a.bmp"};
    auto* box = ui.add(new FileSelectbox(files, 2, FONT_NORMAL));
    CallbackRecorder recorder;
    recorder.attach<FileSelectbox>(box, [](FileSelectbox* b) { return static_cast<long>(b->index); });
    ui.start();
    ui.tap(KEY_ENTER);
    ui.tap(KEY_ESC);
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_TRUE(ui.screen->frame->isFocused());
    ui.tap(KEY_UP);
    EXPECT_EQ(box->index, 0);
}

} // namespace

namespace {

// Paints the widget in edit mode over a focused row (role 2) and finds the first column left of
// the list icon in which the value's edit background is broken: a column that shows both the
// row colour and something else holds text or box edge outside the box. -1 when there is none.
int brokenEditColumn(FormComponent& widget, int viewWidth, int* drawnColumns)
{
    PaintProbe probe;
    // The row is filled by hand before the widget is drawn, which PaintProbe::paint has no place
    // for: it clears the display and draws at once.
    const int h = widget.getHeight();
    {
        DisplayAdapter root(probe.display.get());
        root.clear();
        DisplayAdapter view(&root);
        view.setDimensions(PaintProbe::X, PaintProbe::Y, static_cast<unsigned short>(viewWidth),
                           static_cast<unsigned short>(h));
        WidgetPaint::useRole(&view, CR_HIGHLIGHT);
        view.filledRectangle(0, 0, static_cast<unsigned>(viewWidth), static_cast<unsigned>(h));
        widget.printComponent(&view, true);
    }
    const QImage image = probe.image();
    const int iconX = viewWidth - Images::ListIcon.width - widget.padding;
    *drawnColumns = 0;
    for (int x = 0; x < iconX; ++x) {
        // A column still wholly in the row colour was not drawn on and is skipped; one with no row
        // colour left is fully covered. With h = 20, a count of 5 means 15 covered pixels and a
        // gap, so that column is returned.
        const int row = PaintProbe::countIn(image, x, 0, 1, h, CR_HIGHLIGHT);
        if (row == h)
            continue;
        ++*drawnColumns;
        if (row != 0)
            return x;
    }
    return -1;
}

} // namespace

TEST(ChoiceEditPaint, TheWholeValueStandsOnItsEditBackground)
{
    const char* texts[] = {"A", "Flaperon", "2 Ail 2 Flap + 2 Brake 2 Elev"};
    const Font_Enum faces[] = {FONT_NORMAL, FONT_BOLD, FONT_BIG, FONT_MINI, FONT_MAXI};
    for (unsigned char profile : {0, 4}) {
        SetColorProfile(profile);
        for (Font_Enum face : faces) {
            for (const char* text : texts) {
                String option(text);
                String* list[] = {&option};
                const char* const plain[] = {text};
                Selectbox left(list, 1, face, false);
                Selectbox right(list, 1, face, true);
                CharSelectbox chars(plain, 1, face);
                KeyValueSelectbox keyed(list, nullptr, 1, face);
                // The text lengths 1, 8 and 29 give -37, -296 and -1073, so the number grows from
                // two digits to four.
                Intbox number(-1000, 1000, static_cast<short>(std::string(text).size()) * -37, 1, 3, nullptr, face);
                left.editing = right.editing = chars.editing = keyed.editing = number.editing = 1;
                struct Case {
                    const char* name;
                    FormComponent& widget;
                } cases[] = {{"Selectbox", left}, {"Selectbox right", right}, {"CharSelectbox", chars},
                             {"KeyValueSelectbox", keyed}, {"Intbox", number}};
                for (const Case& c : cases) {
                    int drawn = 0;
                    const int column = brokenEditColumn(c.widget, 200, &drawn);
                    // The profile is cast because an unsigned char would be printed as a
                    // character.
                    EXPECT_EQ(column, -1) << c.name << " face " << face << " profile " << int(profile) << " \""
                                          << text << "\"";
                    // A widget that drew nothing would also give -1, so the touched columns must
                    // at least span the text. The limit of 150 allows for texts wider than the
                    // view; the number box is measured by its shortest value, -37.
                    EXPECT_GE(drawn, std::min(WidgetPaint::textWidth(face, &c.widget == &number ? "-37" : text), 150))
                        << c.name << " face " << face << " \"" << text << "\": the value is drawn";
                }
            }
        }
    }
    SetColorProfile(0);
}

// The colour profiles' names are the one translated list a CharSelectbox shows: each is drawn as
// its language writes it ("Ljusr\xC3\xB6d", "Rouge fonc\xC3\xA9"), exactly as a list of texts draws it.
TEST(CharSelectboxPaint, ColourProfileNamesAreDrawnAsTheirLanguageWritesThem)
{
    for (const char* code : {"cz", "de", "en", "es", "fr", "it", "pt", "se", "zh"}) {
        const char* const* names = ColorProfileNames(code);
        CharSelectbox chars(names, COLOR_PROFILE_COUNT, FONT_NORMAL);
        for (int i = 0; i < COLOR_PROFILE_COUNT; ++i) {
            SCOPED_TRACE(std::string(code) + " " + names[i]);
            chars.setIndex(i);
            EXPECT_STREQ(chars.shownText(), names[i]);
            String option(names[i]);
            String* list[] = {&option};
            Selectbox texts(list, 1, FONT_NORMAL, true);
            texts.setIndex(0);
            // Each box gets a display of its own, and the whole displays are compared. The
            // Selectbox is the right-aligned kind, as that is where a CharSelectbox puts its text.
            PaintProbe charsProbe;
            PaintProbe textsProbe;
            const QImage drawn = charsProbe.paint(chars, 200, chars.getHeight());
            EXPECT_EQ(drawn, textsProbe.paint(texts, 200, texts.getHeight()));
            // With VELA_SCREENSHOT_DIR set, the dark red of each language is kept for a person to look at.
            if (const char* folder = std::getenv("VELA_SCREENSHOT_DIR"); folder && i == 9)
                drawn.save(QString("%1/colour-%2.png").arg(folder, code));
        }
    }
}
