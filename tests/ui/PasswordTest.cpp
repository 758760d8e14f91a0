/*
 * Taps keys on the password screen and checks the digits it shows, the lock state in the shared
 * config and the files on disk. Tests move time forward in steps, so the key timeout can be hit
 * closely. With one password screen in play, the number of open forms tells where a test stands:
 * one is the main page, two adds the password screen, three the question after an accepted code.
 */
#include "base/String.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/ui/DialogFixture.h"
#include "ui/FormManager.h"
#include "ui/dialogs/FormPassword.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const char* const cMODEL_FILE = "0001Test.jsn";
// Steps per 100 ms tick.
constexpr int cTICK = 5;

class Password : public DialogFixture
{
protected:
    void SetUp() override
    {
        // The reload test stores its model under this same name, so the configured file is the one
        // it expects back.
        config.setModelFile(cMODEL_FILE);
        DialogFixture::SetUp();
    }
    void TearDown() override
    {
        // config outlives the fixture, so a test that ends locked would hand its lock to the next
        // one.
        if (config.isLocked())
            config.setLocked(config.lockCode, false);
    }

    FormPassword* open(bool allowSave = true)
    {
        harness.open(new FormPassword(allowSave));
        return static_cast<FormPassword*>(harness.manager()->getActiveForm());
    }
    // Takes exactly two characters; a place without a digit holds a space, as in "3 " while the
    // first digit is pending.
    std::string shown(FormPassword* form) { return std::string(form->chars, 2); }
    static std::string readFile(const char* name)
    {
        // A missing file gives an empty string, which the save test reads as not saved.
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

};

TEST_F(Password, MultiTapStepsThroughItsGroupAndCommitsAfterEightHundredMs)
{
    FormPassword* form = open();
    EXPECT_EQ(*form->getTitle(), *locale.get(575));
    EXPECT_EQ(form->buttons[4].type, BUTTON_TEXT_ALT);
    // F1 runs through 1, 2 and 3, so the third tap shows 3 and the fourth wraps to 1.
    tap(KEY_1);
    tap(KEY_1);
    tap(KEY_1);
    EXPECT_EQ(shown(form), "3 ");
    tap(KEY_1);
    EXPECT_EQ(shown(form), "1 ");
    EXPECT_EQ(form->committed, 0);
    tap(KEY_2);
    EXPECT_EQ(form->committed, 1) << "another group commits the pending digit";
    EXPECT_EQ(shown(form), "14");
    EXPECT_EQ(form->buttons[4].type, BUTTON_TEXT) << "F5 is active with one committed and one pending";
    EXPECT_EQ(form->buttons[0].type, BUTTON_TEXT);
    // 800 ms without a key commits the second digit.
    harness.step(6 * cTICK);
    EXPECT_EQ(form->committed, 1);
    harness.step(3 * cTICK);
    EXPECT_EQ(form->committed, 2);
    EXPECT_EQ(form->pending, 0);
    EXPECT_EQ(form->buttons[0].type, BUTTON_TEXT_ALT);
    EXPECT_EQ(form->buttons[2].type, BUTTON_TEXT_ALT);
    EXPECT_EQ(form->buttons[4].type, BUTTON_TEXT);
    tap(KEY_3);
    EXPECT_EQ(shown(form), "14") << "a third digit is not shown";
    tap(KEY_4);
    EXPECT_EQ(shown(form), "  ");
    EXPECT_EQ(form->committed, 0);
    EXPECT_EQ(form->buttons[4].type, BUTTON_TEXT_ALT);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 2) << "F5 with nothing entered does nothing";
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_FALSE(config.isLocked());
}

TEST_F(Password, LockingStoresTheCodeAndEscapeKeepsEitherState)
{
    const bool powerWas = powerFormDisabled;
    FormPassword* form = open();
    EXPECT_TRUE(powerFormDisabled);
    tap(KEY_1);
    tap(KEY_2);
    tap(KEY_5);
    ASSERT_EQ(formsOpen(), 3) << "the question";
    tap(KEY_1);
    EXPECT_EQ(formsOpen(), 2) << "no keeps the screen open";
    EXPECT_FALSE(config.isLocked());
    EXPECT_EQ(shown(form), "14");
    tap(KEY_5);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_TRUE(config.isLocked());
    EXPECT_EQ(config.lockCode, 14);
    EXPECT_EQ(powerFormDisabled, powerWas);

    form = open();
    EXPECT_EQ(*form->getTitle(), *locale.get(576));
    tap(KEY_ESC);
    EXPECT_TRUE(config.isLocked()) << "escape on the locked screen leaves it locked";
}

TEST_F(Password, WrongCodeShowsTheMessageAndClears)
{
    config.setLocked(57, true);
    FormPassword* form = open();
    // F2 gives 4 and two taps of F3 give 8, so 48 is tried against 57.
    tap(KEY_2);
    tap(KEY_3);
    tap(KEY_3);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 2);
    EXPECT_TRUE(config.isLocked());
    EXPECT_STREQ(Form::getStatusMessage(), locale.get(579)->c_str());
    EXPECT_EQ(shown(form), "  ");
    EXPECT_EQ(form->committed, 0);
    EXPECT_EQ(form->pending, 0);
}

TEST_F(Password, RightCodeAnsweredNoReloadsSettingsAndModelAndClosesAll)
{
    // The files written here are the state the reload must bring back; the changes further down
    // stay in memory.
    ASSERT_EQ(config.save(), 0);
    {
        Model stored(config.getChannels());
        stored.name.assign("Stored");
        std::strcpy(stored.fileName, cMODEL_FILE);
        stored.state = 1;
        ASSERT_EQ(stored.save(true), 0);
    }
    harness.runOnFirmware([] {
        config.model.name.assign("Changed");
        config.setUserName("Someone else");
    });
    config.setLocked(57, true);
    // Two password screens lie on the main page, so closing just the top one would leave a form
    // too many.
    harness.open(new FormPassword(false));
    harness.open(new FormPassword(true));
    ASSERT_EQ(formsOpen(), 3);
    // F2 twice gives 5 and F3 once gives 7, together the stored 57.
    tap(KEY_2);
    tap(KEY_2);
    tap(KEY_3);
    tap(KEY_5);
    ASSERT_EQ(formsOpen(), 4);
    EXPECT_FALSE(config.isLocked());
    tap(KEY_1);
    harness.step(2 * cTICK);
    EXPECT_EQ(formsOpen(), 1) << "back to the main page";
    EXPECT_STREQ(config.model.name.c_str(), "Stored");
    EXPECT_STRNE(config.getUserName(), "Someone else");
}

TEST_F(Password, RightCodeAnsweredYesSavesOnlyWhenAllowed)
{
    for (bool allowSave : {false, true}) {
        SCOPED_TRACE(allowSave);
        // With the old file gone, a file found at the end was written by this pass.
        std::remove("./Config.jsn");
        config.setLocked(11, true);
        open(allowSave);
        tap(KEY_1);
        // Both digits are on F1, so 900 ms must pass between them; a quick second tap would turn
        // the 1 into 2.
        harness.step(9 * cTICK);
        tap(KEY_1);
        tap(KEY_5);
        tap(KEY_5);
        harness.step(cTICK);
        EXPECT_EQ(formsOpen(), 1);
        EXPECT_FALSE(config.isLocked());
        EXPECT_EQ(!readFile("./Config.jsn").empty(), allowSave);
    }
}

TEST_F(Password, SettingsSavedWhileLockedHoldNoTraceOfTheCode)
{
    ASSERT_EQ(config.save(), 0);
    const std::string unlocked = readFile("./Config.jsn");
    config.setLocked(93, true);
    ASSERT_EQ(config.save(), 0);
    // Comparing the whole files catches a changed value as well as an added entry.
    EXPECT_EQ(readFile("./Config.jsn"), unlocked);
}

} // namespace
