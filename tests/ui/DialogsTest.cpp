/*
 * Tests the yes/no dialog and the on-screen text editor by tapping keys on a running firmware. A
 * dialog is opened above the bottom screen, so two open forms mean it is still there and one means
 * it has closed; its answer is then read from the manager's last return value. The editor works on
 * its own text and writes to the caller's string when the change is confirmed, so tests check
 * both. Timed behaviour is measured in harness steps, five to a dialog tick of 100 ms.
 */
#include "base/String.h"
#include "settings/Locale.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/ui/DialogFixture.h"
#include "ui/FormManager.h"
#include "ui/dialogs/FormTextbox.h"
#include "ui/dialogs/FormYesNo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Steps per 100 ms dialog tick.
constexpr int cSTEPS_PER_TICK = 5;

class Dialogs : public DialogFixture
{
protected:
    String question{"Go?"};
};

// Walks through a table of keys with and without the ok-only option. ESC closes both kinds with 0,
// while KEY_1, the no key, does nothing in an ok-only dialog.
TEST_F(Dialogs, YesNoKeysGiveTheirAnswers)
{
    struct Case
    {
        bool okOnly;
        uint32_t key;
        bool closes;
        // Used just for keys that close the dialog.
        int64_t answer;
    };
    const Case cases[] = {
        {false, KEY_5, true, 1},  {false, KEY_ENTER, true, 1}, {false, KEY_1, true, 0}, {false, KEY_ESC, true, 0},
        {true, KEY_5, true, 1},   {true, KEY_ESC, true, 0},    {true, KEY_1, false, 0}, {false, KEY_3, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ok only " << c.okOnly << " key " << c.key);
        harness.open(new FormYesNo(&question, nullptr, nullptr, 10000, c.okOnly, 0));
        ASSERT_EQ(formsOpen(), 2);
        tap(c.key);
        EXPECT_EQ(formsOpen(), c.closes ? 1 : 2);
        if (c.closes)
            EXPECT_EQ(result(), c.answer);
        else
            tap(KEY_ESC);
    }
}

TEST_F(Dialogs, YesNoSoftKeysFollowOkOnly)
{
    harness.open(new FormYesNo(&question, nullptr, nullptr, 0, false, 0));
    auto* dialog = top<FormYesNo>();
    // Button 0 belongs to KEY_1 and button 4 to KEY_5. With ok-only the first is empty and the
    // second has another text.
    EXPECT_EQ(dialog->buttons[0].type, BUTTON_TEXT);
    EXPECT_EQ(dialog->buttons[0].content, locale.get(9));
    EXPECT_EQ(dialog->buttons[4].content, locale.get(8));
    tap(KEY_ESC);
    harness.open(new FormYesNo(&question, nullptr, nullptr, 0, true, 0));
    dialog = top<FormYesNo>();
    EXPECT_EQ(dialog->buttons[0].type, BUTTON_NONE);
    EXPECT_EQ(dialog->buttons[4].content, locale.get(10));
    tap(KEY_ESC);
}

TEST_F(Dialogs, YesNoLeftAloneClosesWithNoAfterItsTimeCountingDownTheLastSeconds)
{
    harness.open(new FormYesNo(&question, nullptr, nullptr, 10000, true, 0));
    auto* dialog = top<FormYesNo>();
    std::string shown;
    int lastDigit = 0;
    int steps = 1;
    // The form count is tested before the dialog is read, as the pointer must not be used once it
    // has closed. The limit of 600 ends the loop if it stays open.
    while (formsOpen() == 2 && steps < 600) {
        const int remaining = dialog->autoClose;
        // The digit is the started second: 2900 gives 3, 2000 still gives 3, 1900 gives 2 and 900
        // gives 1. At 3000 and above, and at 0, there is none.
        const int digit = remaining > 0 && remaining < 3000 ? remaining / 1000 + 1 : 0;
        // Added when it changes, so a digit that stands for many steps is noted once.
        if (digit != lastDigit && digit != 0)
            shown += std::to_string(digit);
        lastDigit = digit;
        harness.step();
        ++steps;
    }
    EXPECT_EQ(formsOpen(), 1);
    // 10000 ms are 100 ticks of 100 ms, at five steps a tick 500 steps.
    EXPECT_EQ(steps, 100 * cSTEPS_PER_TICK);
    EXPECT_EQ(shown, "321");
    EXPECT_EQ(result(), 0);
}

TEST_F(Dialogs, YesNoKeyDelayHidesSoftKeysIgnoresKeysAndHoldsTheAutoClose)
{
    harness.open(new FormYesNo(&question, nullptr, nullptr, 1000, false, 2000));
    auto* dialog = top<FormYesNo>();
    // The key is held from the start of the delay of 2000 ms, which is 20 ticks. Through the first
    // 19 it neither answers the question nor brings up the soft keys.
    harness.press(KEY_5);
    for (int tick = 0; tick < 19; ++tick) {
        harness.step(cSTEPS_PER_TICK);
        ASSERT_EQ(formsOpen(), 2);
        ASSERT_EQ(dialog->buttons[4].type, BUTTON_NONE);
        ASSERT_EQ(dialog->buttons[0].type, BUTTON_NONE);
    }
    harness.release();
    harness.step(cSTEPS_PER_TICK);
    EXPECT_EQ(dialog->buttons[4].type, BUTTON_TEXT) << "the soft keys appear on the tick that ends the delay";
    EXPECT_EQ(dialog->autoClose, 1000) << "the auto-close time waits for the delay";
    // The 1000 ms begin after the delay, so nine more ticks leave the dialog open and the tenth
    // closes it with 0.
    harness.step(9 * cSTEPS_PER_TICK);
    EXPECT_EQ(formsOpen(), 2);
    harness.step(cSTEPS_PER_TICK);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(result(), 0);
}

TEST_F(Dialogs, YesNoPutsThePowerScreenBlockBackAsFound)
{
    // Both earlier values are tried, because a dialog that simply cleared the flag on closing
    // would pass with false alone.
    for (bool before : {false, true}) {
        powerFormDisabled = before;
        harness.open(new FormYesNo(&question, nullptr, nullptr, 0, false, 0));
        EXPECT_TRUE(powerFormDisabled);
        tap(KEY_5);
        EXPECT_EQ(powerFormDisabled, before);
    }
    // The flag is global, so it is put back for the tests that follow.
    powerFormDisabled = false;
}

// Adds the text editor to the dialog fixture. The string being edited lives in the fixture, so it
// can still be checked after the editor has closed.
class Keyboard : public Dialogs
{
protected:
    FormTextbox* open(const char* initial, int maximum, bool twoCase = false)
    {
        // Set before the editor is created, which starts from this text.
        target.assign(initial);
        harness.open(new FormTextbox(&target, maximum, twoCase));
        return top<FormTextbox>();
    }
    std::string text(FormTextbox* box) const { return box->text.c_str(); }

    String target;
};

TEST_F(Keyboard, EmptyTextStartsInCapitalsAndShiftsBackAfterTheFirstLetter)
{
    struct Case
    {
        bool twoCase;
        // Taps of KEY_3 before typing. They step through plain lower case, capitals, accented
        // lower case and accented capitals; the first entry of the label is the current mode. Two
        // taps from capitals thus give accented capitals.
        int presses3;
        const char* label;
        const char* entered;
        const char* afterLabel;
    };
    const Case cases[] = {
        {false, 0, "A/á/Á", "A", "a/A/á"},
        {true, 0, "A/a", "A", "a/A"},
        {false, 2, "Á/a/A", "À", "á/Á/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FormTextbox* box = open("", 10, c.twoCase);
        // An empty text starts in mode 1, capitals.
        EXPECT_EQ(box->caseMode, 1);
        for (int i = 0; i < c.presses3; ++i)
            tap(KEY_3);
        EXPECT_STREQ(box->modeLabel.c_str(), c.label);
        tap(KEY_ENTER);
        EXPECT_EQ(text(box), c.entered);
        // The cursor counts characters: it is 1 after "À" as well, which takes two bytes.
        EXPECT_EQ(box->cursor, 1);
        // The shift drops back within its own set, so accented capitals become accented lower case
        // and not plain.
        EXPECT_STREQ(box->modeLabel.c_str(), c.afterLabel);
        tap(KEY_ENTER);
        EXPECT_EQ(box->text.utfSize(), 2);
        // The text was changed with ENTER, so ESC asks before closing, and the question needs its
        // own key.
        tap(KEY_ESC);
        tap(KEY_1); // no to "Apply changes?"
        EXPECT_EQ(formsOpen(), 1);
    }
}

TEST_F(Keyboard, MaximumCountsBytesAndBlocksConfirmingPastIt)
{
    FormTextbox* box = open("", 8);
    // One capital and seven small letters fill the 8 bytes exactly, and the text can still be
    // confirmed.
    for (int i = 0; i < 8; ++i)
        tap(KEY_ENTER);
    EXPECT_EQ(text(box), "Aaaaaaaa");
    EXPECT_EQ(box->maximum - box->text.length(), 0);
    EXPECT_EQ(box->buttons[4].type, BUTTON_TEXT);
    tap(KEY_ENTER);
    EXPECT_EQ(text(box), "Aaaaaaaa") << "nothing is added at the maximum";
    EXPECT_EQ(box->cursor, 8);

    // Steps back onto the last letter, so that the rotary key replaces it instead of adding one.
    tap(KEY_1);
    tap(KEY_3);
    tap(KEY_3); // accented lower case
    tap(KEY_UP);
    EXPECT_EQ(text(box), "Aaaaaaaá") << "replacing a letter is not limited";
    // "á" takes two bytes, so seven letters and it make 9 against a maximum of 8. The soft key
    // changes its look and confirming is refused until the text is shorter.
    EXPECT_EQ(box->maximum - box->text.length(), -1);
    EXPECT_EQ(box->buttons[4].type, BUTTON_TEXT_ALT);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 2) << "F5 is refused past the maximum";
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1) << "escape asks nothing and drops the edit";
    EXPECT_EQ(result(), 0);
    EXPECT_STREQ(target.c_str(), "");
}

TEST_F(Keyboard, RotaryShowsTheSymbolAtOnceAndEnterKeepsIt)
{
    FormTextbox* box = open("ab", 10);
    // The cursor stands behind "ab" and the first symbol is selected, so one step shows "b" there
    // without an ENTER.
    tap(KEY_UP);
    EXPECT_EQ(text(box), "abb");
    tap(KEY_UP);
    EXPECT_EQ(text(box), "abc");
    tap(KEY_ENTER);
    EXPECT_EQ(text(box), "abc");
    EXPECT_EQ(box->cursor, 3);
    tap(KEY_5);
    EXPECT_STREQ(target.c_str(), "abc");

    box = open("", 10);
    // Backwards from symbol 0 wraps to the last of the forty, index 39, which is "9".
    tap(KEY_DOWN);
    EXPECT_EQ(box->selectedSymbol, 39);
    EXPECT_EQ(text(box), "9");
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1) << "changes only by the rotary control are dropped without a question";
    EXPECT_EQ(result(), 0);
    EXPECT_STREQ(target.c_str(), "");
}

// A Portuguese pilot types "Aproximação": ç and ã from the accented lower-case mode, whose letters
// after the forty the rotary control reaches backwards from its first symbol.
TEST_F(Keyboard, AccentedModeTypesAproximacao)
{
    FormTextbox* box = open("Aproxima", 20);
    tap(KEY_3);
    tap(KEY_3);
    ASSERT_EQ(box->caseMode, 2);
    EXPECT_EQ(box->symbolCount(), FormTextbox::ACCENTED_COUNT);
    // Backwards from the first accented symbol comes "ß", the last one, and before it "ç".
    tap(KEY_DOWN);
    EXPECT_EQ(text(box), "Aproxima\xc3\x9f");
    tap(KEY_DOWN);
    tap(KEY_ENTER);
    EXPECT_EQ(text(box), "Aproxima\xc3\xa7");
    // From "ç", second from the end, five steps forward pass "ß", "à", "á" and "â" and stop on
    // "ã", index 3.
    for (int i = 0; i < 5; ++i)
        tap(KEY_UP);
    tap(KEY_ENTER);
    EXPECT_EQ(text(box), "Aproxima\xc3\xa7\xc3\xa3");
    tap(KEY_3);
    tap(KEY_3);
    ASSERT_EQ(box->caseMode, 0);
    // The index is kept when the mode changes, so 3 now means "d"; eleven steps further is 14, the
    // letter "o".
    EXPECT_EQ(box->selectedSymbol, 3);
    for (int i = 0; i < 11; ++i)
        tap(KEY_UP);
    tap(KEY_ENTER);
    tap(KEY_5);
    EXPECT_STREQ(target.c_str(), "Aproxima\xc3\xa7\xc3\xa3o");

    box = open("a", 10);
    for (int i = 0; i < 2; ++i)
        tap(KEY_3);
    tap(KEY_DOWN);
    EXPECT_EQ(box->selectedSymbol, FormTextbox::ACCENTED_COUNT - 1);
    tap(KEY_3);
    EXPECT_EQ(box->selectedSymbol, FormTextbox::SYMBOL_COUNT + 1) << "the capitals have as many";
    // The selected index lies beyond the shorter plain grid, so it is pulled back to that grid's
    // last symbol, from which one step up wraps to 0.
    tap(KEY_3);
    EXPECT_EQ(box->selectedSymbol, FormTextbox::SYMBOL_COUNT - 1) << "the plain grid keeps its last symbol";
    tap(KEY_UP);
    EXPECT_EQ(box->selectedSymbol, 0);
    tap(KEY_ESC);
}

TEST_F(Keyboard, BackspaceAtTheEndFirstStepsOntoTheLastLetter)
{
    FormTextbox* box = open("abc", 10);
    // The cursor starts behind the last letter, where there is nothing to delete. The first tap
    // therefore moves it from 3 to 2, and the second removes "c" and lands on "b".
    tap(KEY_4);
    EXPECT_EQ(text(box), "abc");
    EXPECT_EQ(box->cursor, 2);
    EXPECT_STREQ(box->currentChar.c_str(), "c");
    tap(KEY_4);
    EXPECT_EQ(text(box), "ab");
    EXPECT_EQ(box->cursor, 1);
    EXPECT_STREQ(box->currentChar.c_str(), "b");
    tap(KEY_5);
    EXPECT_EQ(result(), 1);
    EXPECT_STREQ(target.c_str(), "ab");
}

TEST_F(Keyboard, CursorMovesInCharactersOverAccentedLetters)
{
    FormTextbox* box = open("žab", 10);
    // Three characters, although "ž" makes the text four bytes long.
    EXPECT_EQ(box->cursor, 3);
    tap(KEY_1);
    tap(KEY_1);
    EXPECT_STREQ(box->currentChar.c_str(), "a");
    // One of these two taps moves to the first letter and the other finds no more room, so the
    // cursor stays at 0.
    tap(KEY_1);
    tap(KEY_1);
    EXPECT_EQ(box->cursor, 0);
    EXPECT_STREQ(box->currentChar.c_str(), "ž");
    // Removes both bytes of "ž"; taking just one would leave a broken character.
    tap(KEY_4);
    EXPECT_EQ(text(box), "ab");
    // One tap more than there are letters, to check that the cursor stops at 2, behind the last
    // one.
    tap(KEY_2);
    tap(KEY_2);
    tap(KEY_2);
    EXPECT_EQ(box->cursor, 2);
    tap(KEY_ESC);
    tap(KEY_5); // yes to "Apply changes?"
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(result(), 1);
    EXPECT_STREQ(target.c_str(), "ab");
}

TEST_F(Keyboard, StringLimitLeavesTheTextUnchanged)
{
    // One byte below what a String can hold, with a maximum of 300 so that the string's own limit
    // is reached first.
    FormTextbox* box = open(std::string(String::MaxLength - 1, 'x').c_str(), 300);
    ASSERT_EQ(box->text.length(), String::MaxLength - 1);
    // The first ENTER fills the last free byte and the second is already refused. The text taken
    // afterwards is the reference for the third.
    tap(KEY_ENTER);
    tap(KEY_ENTER);
    const std::string full = text(box);
    ASSERT_LE(static_cast<int>(full.size()), String::MaxLength);
    const int cursor = box->cursor;
    tap(KEY_ENTER);
    EXPECT_EQ(text(box), full);
    EXPECT_EQ(box->cursor, cursor) << "a symbol that does not fit does not move the cursor";
    tap(KEY_1);
    tap(KEY_3);
    tap(KEY_3); // accented: two bytes in place of one would pass 254
    tap(KEY_UP);
    EXPECT_EQ(text(box), full);
    tap(KEY_ESC);
    tap(KEY_1);
}

TEST_F(Keyboard, NegativeMaximumHasNoCounterAndLimitsOnlyByTheString)
{
    // A negative maximum switches the length check off, so the soft key keeps its normal look and
    // KEY_5 confirms, although the text is longer than -1.
    FormTextbox* box = open("ab", -1);
    EXPECT_EQ(box->buttons[4].type, BUTTON_TEXT);
    tap(KEY_ENTER);
    EXPECT_EQ(text(box), "aba");
    tap(KEY_5);
    EXPECT_EQ(result(), 1);
    EXPECT_STREQ(target.c_str(), "aba");
}

TEST_F(Keyboard, MenuKeyIsStoppedAndTheCursorPulses)
{
    FormTextbox* box = open("a", 5);
    harness.press(KEY_MENU);
    // 60 steps are 12 dialog ticks with the key held down, long enough for a long press to show an
    // effect.
    harness.step(60);
    harness.release();
    harness.step();
    EXPECT_EQ(formsOpen(), 2) << "holding the menu key closes nothing";
    // Starts at 255 so that the first sample can lower it. The pulse is sampled for 120 steps, and
    // its lowest point must be close to invisible, at most 29.
    int lowest = 255;
    for (int i = 0; i < 120; ++i) {
        harness.step();
        lowest = std::min(lowest, static_cast<int>(box->cursorAlpha));
    }
    EXPECT_LE(lowest, 29);
    EXPECT_GE(lowest, 0);
    tap(KEY_ESC);
}

} // namespace
