/*
 * Drives the main page with key presses, switch positions and the USB power state, then checks
 * which form is on top, what the soft keys show and what reaches the configuration. One fixture
 * starts the harness with the page as its form; a second one builds on it with helpers that
 * rebuild the displayed items and move two switches. Model edits run through runOnFirmware between
 * startEditing and finishEditing, and the page needs a few steps afterwards to pick them up. The
 * timer button state, the power status and the menu rows are globals, so they are reset around the
 * tests.
 */
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/Timer.h"
#include "screens/tuning/FormTrim.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/support/FirmwareHarness.h"
#include "ui/FormManager.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/FormMainMenu.h"
#include "ui/main/FormMainPage.h"
#include "ui/main/FormPower.h"
#include "ui/main/MenuState.h"
#include "ui/Frame.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Selectbox.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The page is handed to the harness and never deleted here; the pointer kept in the fixture is
// just a view of it, for reading its buttons, boxes and page numbers.
class MainPageKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        timerButtonState = 0;
        txPowerStatus = 0;
        TResetMenu();
        harness.start(new FormMainPage());
        page = static_cast<FormMainPage*>(harness.manager()->getActiveForm());
    }
    void TearDown() override
    {
        timerButtonState = 0;
        txPowerStatus = 0;
        TResetMenu();
    }
    // One step runs with the key down and one after its release, so the page sees both edges.
    // Tests that look at the state in between call press and step themselves.
    void tap(uint32_t key)
    {
        harness.press(key);
        harness.step();
        harness.release();
        harness.step();
    }
    Form* top() { return harness.manager()->getActiveForm(); }
    // The content pointer is untyped and the button's type says what it points to. It is read as a
    // String only for a text button; an icon gives an empty string.
    std::string f5Text() const
    {
        const SoftKey& key = page->buttons[4];
        return key.type == BUTTON_TEXT ? static_cast<const String*>(key.content)->c_str() : "";
    }

    FirmwareHarness harness;
    FormMainPage* page = nullptr;
};

TEST_F(MainPageKeys, F4StartsAndStopsTheTimers)
{
    // Soft keys count from zero, so F4 is buttons[3]. Its label is compared with the locale entry,
    // 226 while the timers run and 225 once they stop, not with a literal text.
    tap(KEY_4);
    EXPECT_EQ(timerButtonState, 1);
    EXPECT_STREQ(static_cast<const String*>(page->buttons[3].content)->c_str(), locale.get(226)->c_str());
    tap(KEY_4);
    EXPECT_EQ(timerButtonState, 0);
    EXPECT_STREQ(static_cast<const String*>(page->buttons[3].content)->c_str(), locale.get(225)->c_str());
}

TEST_F(MainPageKeys, F5ClearsThenShowsTheGraphUntilEscape)
{
    // Pressed without tap, because the checks fall between the two edges: the clearing happens on
    // the press, while the button still reads Clr and turns into the graph icon only after the
    // release.
    harness.press(KEY_5);
    harness.step();
    EXPECT_STREQ(Form::getStatusMessage(), "Cleared");
    EXPECT_EQ(f5Text(), "Clr");
    harness.release();
    harness.step(2);
    EXPECT_EQ(page->buttons[4].type, BUTTON_ICON);
    EXPECT_EQ(page->buttons[4].content, &Images::Graph);
    tap(KEY_ESC);
    EXPECT_EQ(f5Text(), "Clr");
}

TEST_F(MainPageKeys, LateYesToAnUnansweredShutdownQuestionDoesNotClearTheTimers)
{
    tap(KEY_POWER);
    ASSERT_NE(dynamic_cast<FormPower*>(top()), nullptr);
    // The bound of 400 steps makes a question that stays open fail at the assert below instead of
    // looping forever.
    for (int i = 0; i < 400 && top() != page; ++i)
        harness.step();
    ASSERT_EQ(top(), page) << "closes by itself and stays on";
    // Empties the status message, so that the comparison after F5 sees what that key wrote.
    Form::setStatusMessage(static_cast<const char*>(nullptr), 0);
    harness.step(10);
    // Shortly after the question closed by itself, F5 may still be meant as its answer, so it
    // neither clears the timers nor turns the radio off. After 50 more steps the same key clears
    // again.
    tap(KEY_5);
    EXPECT_EQ(top(), page);
    EXPECT_STRNE(Form::getStatusMessage(), "Cleared");
    EXPECT_FALSE(Config::isTurningOff());
    harness.step(50);
    tap(KEY_5);
    EXPECT_STREQ(Form::getStatusMessage(), "Cleared");
}

TEST_F(MainPageKeys, HeldF5WaitsForAllKeysReleased)
{
    harness.press(KEY_5);
    // Sixty steps are long enough for the held key to put the manager into waitRelease; it drops
    // the flag within two steps of the release.
    harness.step(60);
    EXPECT_TRUE(harness.manager()->waitRelease);
    harness.release();
    harness.step(2);
    EXPECT_FALSE(harness.manager()->waitRelease);
}

TEST_F(MainPageKeys, EscapeForgetsTheMenuRows)
{
    // Plants a row for two menu levels, so that the negative values read after escape show that
    // both were forgotten.
    TSetMenu(0, 2);
    TSetMenu(1, 3);
    tap(KEY_ESC);
    EXPECT_LT(TGetMenu(0), 0);
    EXPECT_LT(TGetMenu(1), 0);
}

TEST_F(MainPageKeys, EnterOpensTheTrimOverview)
{
    tap(KEY_ENTER);
    ASSERT_NE(top(), page);
    EXPECT_NE(dynamic_cast<FormTrim*>(top()), nullptr);
}

TEST_F(MainPageKeys, MenuKeyOpensTheMainMenuAndNewModelAsksForPairing)
{
    tap(KEY_MENU);
    ASSERT_NE(dynamic_cast<FormMainMenu*>(top()), nullptr);
    // Marks the model as copied and leaves it without a receiver while the main menu covers the
    // page. The question then comes up as the menu closes.
    harness.runOnFirmware([] {
        Model::startEditing();
        config.model.newModelFlags |= Model::NEW_MODEL_COPIED;
        config.model.receiverId1 = 0;
        config.model.finishEditing(false);
    });
    tap(KEY_ESC);
    auto* question = dynamic_cast<FormYesNo*>(top());
    ASSERT_NE(question, nullptr);
    EXPECT_STREQ(question->question->c_str(), "Pair the receiver(s) now?");
    // Escape declines the pairing, yet the copied flag is cleared too, so the question is not left
    // pending.
    tap(KEY_ESC);
    EXPECT_EQ(top(), page);
    EXPECT_EQ(config.model.newModelFlags & Model::NEW_MODEL_COPIED, 0);
}

TEST_F(MainPageKeys, UsbAppearingAsksButPresentAfterTheMenuDoesNot)
{
    // The bit going from clear to set while the page is on top is what raises the question.
    txPowerStatus = 0x02;
    harness.step(2);
    auto* question = dynamic_cast<FormYesNo*>(top());
    ASSERT_NE(question, nullptr);
    EXPECT_STREQ(question->question->c_str(), "Connect USB?");
    tap(KEY_ESC);
    EXPECT_EQ(top(), page);

    // The page first runs two steps with the bit clear. The bit is then set while the menu is on
    // top, so the page finds USB already there on its return and stays quiet.
    txPowerStatus = 0;
    harness.step(2);
    tap(KEY_MENU);
    txPowerStatus = 0x02;
    tap(KEY_ESC);
    harness.step(3);
    EXPECT_EQ(top(), page);
}

TEST_F(MainPageKeys, QuickSettingsReachTheSettingsAndSaveOnCloseWhileUnlocked)
{
    const std::string file = harness.dataDir().path() + "/Config.jsn";
    // With the old file gone, its presence after the panel closes proves that closing wrote it.
    std::remove(file.c_str());
    tap(KEY_1);
    ASSERT_TRUE(page->getComponent()->isVisible());
    EXPECT_EQ(page->buttons[0].type, BUTTON_ICON_ALT);
    // The boxes pass their values on to the configuration at once, before the panel closes. Index
    // 2 of the backlight box stands for BACKLIGHT_60S.
    harness.runOnFirmware([this] {
        page->volumeBox->setValue(9, true);
        page->backlightBox->setIndex(2);
        page->brightnessBox->setValue(300, true);
    });
    EXPECT_EQ(config.getVolume(), 9);
    EXPECT_EQ(config.getBacklightMode(), BACKLIGHT_60S);
    EXPECT_EQ(config.getBacklightVal(), 300);
    tap(KEY_1);
    EXPECT_FALSE(page->getComponent()->isVisible());
    EXPECT_EQ(access(file.c_str(), F_OK), 0);

    std::remove(file.c_str());
    // A lock code of 3 counts as locked and -1 as unlocked. While locked, the panel still opens,
    // takes a value and closes, but no file appears.
    config.lockCode = 3;
    tap(KEY_1);
    harness.runOnFirmware([this] { page->volumeBox->setValue(4, true); });
    tap(KEY_ESC);
    config.lockCode = -1;
    EXPECT_FALSE(page->getComponent()->isVisible());
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "locked: nothing saved";
}

TEST_F(MainPageKeys, QuickSettingsCloseEvenWhenTheSaveFails)
{
    const std::string folder = harness.dataDir().path();
    tap(KEY_1);
    harness.runOnFirmware([this] { page->volumeBox->setValue(5, true); });
    // Without write permission on the folder, the save cannot create files in it.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    // Permission bits do not hold root back, so for root the file system user is changed during
    // the save. setfsuid acts on the calling thread alone, which is why both calls go through
    // runOnFirmware.
    const bool root = geteuid() == 0;
    if (root)
        harness.runOnFirmware([] { setfsuid(65534); });
    tap(KEY_1);
    if (root)
        harness.runOnFirmware([] { setfsuid(0); });
    // The folder becomes writable again before the checks, so that it can be used and emptied
    // afterwards.
    chmod(folder.c_str(), 0755);
    EXPECT_STREQ(Form::getStatusMessage(), "Unable to save configuration");
    EXPECT_FALSE(page->getComponent()->isVisible());
}

// The two constants are harness input indexes; loadSwitch takes a number one higher, hence the + 1
// wherever a switch is loaded.
class MainPageChecks : public MainPageKeys
{
protected:
    static constexpr int cLEFT = 4;
    static constexpr int cRIGHT = 5;

    // Fills flight mode 0 with single-slot tiles, six to a page: 13 items give pages 0 to 2, and 8
    // items give pages 0 and 1. Both inputs start low, so that a later 4000 is a fresh switching
    // on.
    void setPages(int items)
    {
        harness.runOnFirmware([items] {
            Model& model = config.model;
            Model::startEditing();
            model.flightModes[0].displayedItems.clear();
            for (int i = 0; i < items; ++i)
                model.addDisplayedItem(0, DISPLAYED_BUILT_IN, 1);
            model.menuLeftSwitch.loadSwitch(cLEFT + 1, -1, false, false, true, false, 0, true);
            model.menuRightSwitch.loadSwitch(cRIGHT + 1, -1, false, false, true, false, 0, true);
            model.finishEditing(false);
        });
        harness.inputs().set(cLEFT, -4000);
        harness.inputs().set(cRIGHT, -4000);
        harness.step(3);
    }
    // The page shows only that built-in item (none for -1).
    void showOnly(short builtIn)
    {
        harness.runOnFirmware([builtIn] {
            Model::startEditing();
            config.model.flightModes[0].displayedItems.clear();
            if (builtIn >= 0)
                config.model.addDisplayedItem(0, DISPLAYED_BUILT_IN, builtIn);
            config.model.finishEditing(false);
        });
        harness.step(3);
    }
    // Both inputs are set before the first step, so the page sees them change together.
    void setSwitches(bool left, bool right)
    {
        harness.inputs().set(cLEFT, left ? 4000 : -4000);
        harness.inputs().set(cRIGHT, right ? 4000 : -4000);
        harness.step(3);
    }
};

TEST_F(MainPageChecks, HeldMenuSwitchMovesOnePageWithThreePages)
{
    setPages(13);
    ASSERT_EQ(page->lastPage, 2);
    setSwitches(false, true);
    EXPECT_EQ(page->currentPage, 1);
    harness.step(20);
    EXPECT_EQ(page->currentPage, 1) << "held: one page only";
    // A switch has to go off before it can turn another page. With three pages it is the switching
    // on that counts, not the position.
    setSwitches(false, false);
    setSwitches(false, true);
    EXPECT_EQ(page->currentPage, 2);
    setSwitches(false, false);
    setSwitches(true, false);
    EXPECT_EQ(page->currentPage, 1);
}

TEST_F(MainPageChecks, WithTwoPagesThePageFollowsTheSwitches)
{
    setPages(8);
    ASSERT_EQ(page->lastPage, 1);
    setSwitches(false, true);
    EXPECT_EQ(page->currentPage, 1);
    // With both switches on, the left one wins and shows page 0. Once it goes off, the right one
    // shows page 1 again without having been moved, so here the position counts.
    setSwitches(true, true);
    EXPECT_EQ(page->currentPage, 0);
    setSwitches(false, true);
    EXPECT_EQ(page->currentPage, 1);
}

TEST_F(MainPageChecks, AutotrimSwitchOpensTheTrimOverviewAgainAfterEscape)
{
    harness.runOnFirmware([] {
        Model::startEditing();
        config.model.autotrimSwitch.loadSwitch(cLEFT + 1, -1, false, false, true, false, 0, true);
        config.model.finishEditing(false);
    });
    harness.inputs().set(cLEFT, 4000);
    harness.step(3);
    ASSERT_NE(top(), page);
    EXPECT_NE(dynamic_cast<FormTrim*>(top()), nullptr);
    tap(KEY_ESC);
    ASSERT_EQ(top(), page);
    // The overview stays closed after 40 steps and is back after 52, at 20 ms a step 0.8 and 1.04
    // seconds.
    harness.step(40);
    EXPECT_EQ(top(), page);
    harness.step(12);
    EXPECT_NE(top(), page) << "opens again about a second after it closed";
    tap(KEY_ESC);
    // With the switch off, 60 steps reach past that delay and the overview stays closed.
    harness.inputs().set(cLEFT, -4000);
    harness.step(60);
    EXPECT_EQ(top(), page);
}

TEST_F(MainPageChecks, TrimActivityOpensTheTrimOverview)
{
    harness.step(3);
    ASSERT_EQ(top(), page);
    // The trim state is written straight into the model, so the page has to react to it without a
    // key press.
    harness.runOnFirmware([] { config.model.trimKeyState = 5; });
    harness.step(2);
    EXPECT_NE(dynamic_cast<FormTrim*>(top()), nullptr);
}

TEST_F(MainPageChecks, TrimKeyIsLeftToTheTrimsOnAPageWithATrimTile)
{
    constexpr short cBUILT_IN_TRIM = 8;
    showOnly(cBUILT_IN_TRIM);
    ASSERT_TRUE(page->pageFlags & FormMainPage::FLAG_TRIM_TILE);
    tap(KEY_TRIM1_UP);
    EXPECT_EQ(top(), page);
    tap(KEY_ENTER);
    EXPECT_NE(top(), page) << "enter still opens the overview";
    tap(KEY_ESC);

    // With no tile on the page, the same trim key opens the overview.
    showOnly(-1);
    tap(KEY_TRIM1_UP);
    ASSERT_NE(top(), page);
    EXPECT_NE(dynamic_cast<FormTrim*>(top()), nullptr);
}

TEST_F(MainPageChecks, EscapeTogglesTheTerminalBoxKeyMode)
{
    constexpr short cTERMINAL_BOX = 7;
    showOnly(cTERMINAL_BOX);
    tap(KEY_ESC);
    ASSERT_TRUE(page->kbMode);
    EXPECT_EQ(f5Text(), "Ok");
    EXPECT_EQ(page->buttons[2].content, &Images::ButtonDown);
    harness.press(KEY_1);
    harness.step(2);
    // The mask keeps the top and the lowest bit. A held key clears its bit, so F1 turns 0x81 into
    // 0x01; after the release the upper four bits are set again.
    EXPECT_EQ(KBButtons.load() & 0x81, 0x01) << "F1 held clears its bit";
    harness.release();
    harness.step(2);
    EXPECT_EQ(KBButtons.load() & 0xF1, 0xF1);
    tap(KEY_5);
    EXPECT_FALSE(page->kbMode);
    EXPECT_EQ(f5Text(), "Clr");
}

// The terminal box's key byte carries bit 2 only for box 2 of a two-receiver model.
TEST_F(MainPageChecks, TerminalBoxKeyBitFollowsTheTwoReceiverFlag)
{
    constexpr short cTERMINAL_BOX = 7;
    struct Case {
        bool twoReceivers;
        uint8_t doubleMode;
        bool secondBox;
        uint8_t keyByte;
    };
    // The byte is 0xF1 with no key held, and box 2 adds the value 2 to make 0xF3. Double modes 1
    // and 3 without the two-receiver flag still give 0xF1, so the mode itself plays no part.
    const Case cases[] = {
        {true, 0, true, 0xF3},  {true, 1, true, 0xF3},  {true, 0, false, 0xF1},
        {false, 1, true, 0xF1}, {false, 3, true, 0xF1}, {false, 0, false, 0xF1},
    };
    for (const Case& c : cases) {
        harness.runOnFirmware([c] {
            Model& model = config.model;
            Model::startEditing();
            // The cases share one model, so the flag is explicitly set or cleared each time and
            // nothing carries over from the case before.
            model.statusFlags = static_cast<uint8_t>(c.twoReceivers ? model.statusFlags | Model::STATUS_DOUBLE_PATH
                                                                    : model.statusFlags & ~Model::STATUS_DOUBLE_PATH);
            model.outputFlags = static_cast<uint8_t>((model.outputFlags & ~Model::OUTPUT_DOUBLE_MODE_MASK) | c.doubleMode);
            model.flightModes[0].displayedItems.clear();
            model.addDisplayedItem(0, DISPLAYED_BUILT_IN, cTERMINAL_BOX);
            // The double-size flag on the tile is what makes it box 2.
            if (c.secondBox)
                model.getDisplayedItem(0, 0)->kind |= TimerTelemList::FLAG_DOUBLE_SIZE;
            model.finishEditing(false);
        });
        harness.step(3);
        tap(KEY_ESC);
        ASSERT_TRUE(page->kbMode);
        harness.step(2);
        EXPECT_EQ(KBButtons.load(), c.keyByte)
            << "HF-Double " << c.twoReceivers << ", Dbl-Mode " << int(c.doubleMode) << ", box 2 " << c.secondBox;
        // Leaves the key mode, so that the escape of the next case enters it again.
        tap(KEY_5);
        ASSERT_FALSE(page->kbMode);
    }
}

} // namespace
