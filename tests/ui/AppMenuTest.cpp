/*
 * Tests the applications menu by sending key taps through the dialog harness and looking at which
 * form is active afterwards. The menu remembers its row in slot 1 of the menu state, which tests
 * preset with TSetMenu and read with TGetMenu. That state and the configured language are global,
 * so the fixture resets them around each test.
 */
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/ui/DialogFixture.h"
#include "ui/Frame.h"
#include "ui/main/FormAppMenu.h"
#include "ui/main/FormMainMenu.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Link.h"
#include "viewers/FormHtmlViewer.h"
#include "viewers/FormImageData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The order matters: positions are used as menu rows, and position 7, "Help", is the one removed
// for Chinese. Except for "Image Slideshow" and "Help", the names are also the expected titles of
// the opened screens.
const std::vector<std::string> cROWS = {"Data Analyzer", "Audio Player", "Velabox",      "Games",
                                        "Image Slideshow", "Microphone", "FM Tuner",     "Help",
                                        "File Browser",  "User Applications"};

class AppMenu : public DialogFixture
{
protected:
    void SetUp() override
    {
        // Clears the remembered row before the base fixture sets up, so a row left by another test
        // cannot move the focus.
        TResetMenu();
        DialogFixture::SetUp();
    }
    void TearDown() override
    {
        std::strcpy(config.language, "en");
        TResetMenu();
    }

    FormAppMenu* openMenu()
    {
        harness.open(new FormAppMenu());
        // Null if some other form ended up on top.
        return dynamic_cast<FormAppMenu*>(harness.manager()->getActiveForm());
    }
    // The cast is unchecked, so this works only for a menu whose components are all Link objects.
    static std::vector<std::string> rows(Form* menu)
    {
        std::vector<std::string> out;
        Frame* frame = menu->getComponent();
        for (int i = 0; i < frame->getComponentsCount(); ++i)
            out.push_back(static_cast<Link*>(frame->getComponent(i))->label.c_str());
        return out;
    }
};

TEST_F(AppMenu, ListsTheApplicationsInOrderWithoutSoftKeys)
{
    FormAppMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(std::string(menu->getTitle()->c_str()), "Applications");
    EXPECT_FALSE(menu->buttonsShown());
    EXPECT_EQ(rows(menu), cROWS);
    for (int i = 0; i < menu->getComponent()->getComponentsCount(); ++i)
        EXPECT_NE(static_cast<Link*>(menu->getComponent()->getComponent(i))->icon, nullptr) << i;
    EXPECT_EQ(menu->getComponent()->getFocusIndex(), 0);
    EXPECT_EQ(TGetMenu(1), 0) << "no remembered row: row 0 becomes the memory";
}

TEST_F(AppMenu, ChineseHasNoHelpRowAndTheRememberedRowShifts)
{
    TSetMenu(1, 8);
    FormAppMenu* menu = openMenu();
    EXPECT_STREQ(static_cast<Link*>(menu->getComponent()->getComponent(8))->label.c_str(), "File Browser");
    // Closes the English menu first; the list is built anew when the menu is opened again.
    tap(KEY_ESC);

    // Set directly: selecting "zh" needs glyph files the test folder does not have.
    std::strcpy(config.language, "zh");
    menu = openMenu();
    std::vector<std::string> expected = cROWS;
    expected.erase(expected.begin() + 7);
    EXPECT_EQ(rows(menu), expected);
    // The memory holds a position, not an application. With row 7 gone, position 8 means "User
    // Applications" instead of "File Browser", and it is the last of the nine rows.
    EXPECT_EQ(menu->getComponent()->getFocusIndex(), 8);
    EXPECT_STREQ(static_cast<Link*>(menu->getComponent()->getComponent(8))->label.c_str(), "User Applications");
}

TEST_F(AppMenu, MovingRemembersTheRowAndEscapeKeepsIt)
{
    openMenu();
    // KEY_UP moves to the next higher index, so three taps lead from row 0 to row 3.
    for (int i = 0; i < 3; ++i)
        tap(KEY_UP);
    EXPECT_EQ(TGetMenu(1), 3);
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(TGetMenu(1), 3);
    FormAppMenu* menu = openMenu();
    EXPECT_EQ(menu->getComponent()->getFocusIndex(), 3);
}

TEST_F(AppMenu, EnterOpensTheScreenOfEachRow)
{
    for (int row = 0; row < static_cast<int>(cROWS.size()); ++row) {
        SCOPED_TRACE(cROWS[row]);
        // Presetting the memory opens the menu with this row focused, so one KEY_ENTER is enough.
        TSetMenu(1, row);
        FormAppMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        tap(KEY_ENTER);
        // Gives the chosen screen a few steps to become the active form.
        harness.step(5);
        Form* screen = harness.manager()->getActiveForm();
        ASSERT_NE(screen, menu);
        if (cROWS[row] == "Image Slideshow") {
            auto* viewer = dynamic_cast<FormImageData*>(screen);
            ASSERT_NE(viewer, nullptr);
            EXPECT_TRUE(viewer->folderMode);
        } else if (cROWS[row] == "Help") {
            EXPECT_NE(dynamic_cast<FormHtmlViewer*>(screen), nullptr);
        } else {
            ASSERT_NE(screen->getTitle(), nullptr);
            EXPECT_EQ(std::string(screen->getTitle()->c_str()), cROWS[row]);
        }
        // Some screens take a few steps to close.
        for (int i = 0; i < 5 && harness.manager()->getActiveForm() != menu; ++i) {
            tap(KEY_ESC);
            harness.step(20);
        }
        ASSERT_EQ(harness.manager()->getActiveForm(), menu);
        tap(KEY_ESC);
        // Back to the single base form, so the next row starts from the same state.
        EXPECT_EQ(formsOpen(), 1);
    }
}

TEST_F(AppMenu, MainMenuOpensIt)
{
    harness.open(new FormMainMenu());
    Frame* frame = harness.manager()->getActiveForm()->getComponent();
    int row = -1;
    for (int i = 0; i < frame->getComponentsCount(); ++i) {
        if (static_cast<Link*>(frame->getComponent(i))->label == "Applications")
            row = i;
    }
    // Must hold before the loop below, which taps until the focus reaches this row and could not
    // end with -1.
    ASSERT_GE(row, 0);
    while (frame->getFocusIndex() != row)
        tap(KEY_UP);
    tap(KEY_ENTER);
    EXPECT_NE(dynamic_cast<FormAppMenu*>(harness.manager()->getActiveForm()), nullptr);
}

} // namespace
