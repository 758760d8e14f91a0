/*
 * Checks the form that edits the user menu, a list of entry codes kept in config.model.userMenu.
 * The fixture fills that list before it builds the form, and codes() reads it back after the test
 * has acted. Tests act through key taps, direct buttonClicked calls or a list box callback, then
 * look at results such as the codes, the greyed buttons and the focus.
 */
#include "model/Model.h"
#include "model/file/ModelList.h"
#include "screens/system/FormUserMenu.h"
#include "settings/Config.h"
#include "tests/ui/DialogFixture.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Selectbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class UserMenuSetup : public DialogFixture
{
protected:
    // The codes are stored as signed char, so a test must pass values that fit, 127 at most.
    FormUserMenu* open(const std::vector<int>& codes)
    {
        Vector<signed char>& menu = config.model.userMenu;
        menu.clear();
        for (int code : codes)
            menu.append(static_cast<signed char>(code));
        harness.open(new FormUserMenu());
        return top<FormUserMenu>();
    }
    std::vector<int> codes()
    {
        std::vector<int> result;
        for (signed char code : config.model.userMenu)
            result.push_back(code);
        return result;
    }
    // Gives one flag per soft key in button order, so index 0 belongs to KEY_1. Icon and text
    // buttons have separate grey types and both count.
    std::vector<bool> greyed(FormUserMenu* form)
    {
        std::vector<bool> result;
        for (const SoftKey& key : form->buttons)
            result.push_back(key.type == BUTTON_ICON_ALT || key.type == BUTTON_TEXT_ALT);
        return result;
    }
    Selectbox* list(FormUserMenu* form, int row)
    {
        // The casts are unchecked and rely on the row layout, with the list box as component 1.
        return static_cast<Selectbox*>(static_cast<Row*>(form->rootFrame->getComponent(row))->getComponent(1));
    }
    bool press(FormUserMenu* form, ButtonCode key)
    {
        bool result = false;
        // Called directly because the tests need the return value.
        harness.runOnFirmware([&] { result = form->buttonClicked(key, 1); });
        return result;
    }
    void focus(FormUserMenu* form, int row)
    {
        harness.runOnFirmware([form, row] {
            form->rootFrame->setFocus(true, row);
            // Run by hand so that the greyed buttons match the newly focused row before a test
            // reads them.
            form->checkButtons();
        });
    }
};

TEST_F(UserMenuSetup, EmptyMenuOffersOnlyAddAndAll)
{
    FormUserMenu* form = open({});
    EXPECT_EQ(form->rootFrame->getComponentsCount(), 0);
    EXPECT_EQ(greyed(form), (std::vector<bool>{true, true, false, true, false}));
    // With no rows the two move keys return false, while KEY_4 returns true although there is
    // nothing to delete.
    EXPECT_FALSE(press(form, KEY_1));
    EXPECT_FALSE(press(form, KEY_2));
    EXPECT_TRUE(press(form, KEY_4));
    EXPECT_TRUE(codes().empty());
    tap(KEY_3);
    // A new row starts with code 0, which its box shows as "...".
    EXPECT_EQ(codes(), std::vector<int>{0});
    EXPECT_STREQ(list(form, 0)->shownText(), "...");
}

TEST_F(UserMenuSetup, AllTakesEveryEntryInCodeOrder)
{
    FormUserMenu* form = open({7});
    tap(KEY_5);
    std::vector<int> expected;
    // Codes 1 to 56 without 54 make 55 rows. Row 20 holds code 21, but past the gap the offset
    // grows by one, so row 54 holds code 56.
    for (int code = 1; code <= 56; ++code)
        if (code != 54)
            expected.push_back(code);
    EXPECT_EQ(codes(), expected);
    EXPECT_EQ(form->rootFrame->getComponentsCount(), 55);
    EXPECT_STREQ(list(form, 20)->shownText(), "Sticks/Switches Setup");
    EXPECT_STREQ(list(form, 54)->shownText(), "Telemetry Controls");
}

TEST_F(UserMenuSetup, AFullMenuTakesNoMore)
{
    // Repeated codes count towards the limit like different ones.
    FormUserMenu* form = open(std::vector<int>(57, 3));
    EXPECT_TRUE(greyed(form)[2]);
    EXPECT_TRUE(press(form, KEY_3));
    EXPECT_EQ(codes().size(), 57u);
}

TEST_F(UserMenuSetup, UnofferedCodeShowsEmptyUntilChanged)
{
    FormUserMenu* form = open({9, 54});
    EXPECT_STREQ(list(form, 0)->shownText(), "Digital Trim");
    // Code 54 has no entry in the box, so the row looks like an empty one while the list still
    // holds 54.
    EXPECT_STREQ(list(form, 1)->shownText(), "...");
    focus(form, 0);
    tap(KEY_1);
    EXPECT_EQ(codes(), (std::vector<int>{54, 9})) << "the code is kept while the rows move";
    int modified = -1;
    harness.runOnFirmware([&] {
        // Cleared first, so the 0 checked at the end shows that the callback left it alone. Index
        // 2 turns the 9 in row 1 into code 2, and the 54 in row 0 stays.
        config.model.modified = 0;
        Selectbox* box = list(form, 1);
        box->setIndex(2);
        FormUserMenu::changedCallback(form, box);
        modified = config.model.modified;
    });
    EXPECT_EQ(codes(), (std::vector<int>{54, 2}));
    EXPECT_EQ(modified, 0);
}

TEST_F(UserMenuSetup, MovingPastEitherEndDoesNothing)
{
    FormUserMenu* form = open({1, 2, 3});
    focus(form, 0);
    EXPECT_EQ(greyed(form), (std::vector<bool>{false, true, false, false, false}));
    EXPECT_FALSE(press(form, KEY_2));
    EXPECT_TRUE(press(form, KEY_1));
    EXPECT_EQ(codes(), (std::vector<int>{2, 1, 3}));
    // The focus follows the moved entry, so pressing the key again would move the same one on.
    EXPECT_EQ(form->rootFrame->getFocusIndex(), 1);
    focus(form, 2);
    EXPECT_TRUE(greyed(form)[0]);
    EXPECT_FALSE(press(form, KEY_1));
    EXPECT_TRUE(press(form, KEY_4));
    EXPECT_EQ(codes(), (std::vector<int>{2, 1}));
    // After the last of three rows is deleted, the focus falls back to the new last row.
    EXPECT_EQ(form->rootFrame->getFocusIndex(), 1);
}

TEST_F(UserMenuSetup, SaveWritesTheList)
{
    open({});
    // Two additions give codes 0 and 0. Only the first is changed below, so "[36,0]" also shows
    // that an empty row is written.
    tap(KEY_3);
    tap(KEY_3);
    harness.runOnFirmware([] {
        config.model.userMenu[0] = 36;
        config.model.name.assign("Menus");
        config.model.state = 1;
    });
    int saved = -1;
    harness.runOnFirmware([&saved] { saved = saveAll(); });
    ASSERT_EQ(saved, 0);
    const std::string text = harness.dataDir().read(std::string("Model/") + config.model.fileName);
    const size_t at = text.find("\"User-Menu\"");
    ASSERT_NE(at, std::string::npos);
    // White space is dropped so that the check does not depend on how the file is laid out. Eighty
    // characters from the key are enough for a list of two codes.
    std::string compact;
    for (char c : text.substr(at, 80))
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            compact += c;
    EXPECT_NE(compact.find("[36,0]"), std::string::npos) << compact;
}

} // namespace
