/*
 * Checks the firmware's menus from three sides: the tables that map a menu code to text, icon and
 * screen, the rows each menu form builds from the loaded model, and the remembered row of each
 * menu level. Some tests build a form on the stack and read its link labels; others open it
 * through the harness and drive it with key taps. Both rest on the global config.model, the
 * user-menu flag in config and the global menu state, so these must be set before a form is built.
 * The fixture resets the menu state around each test, but a test that changes the user-menu flag
 * has to put it back itself.
 */
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/screens/support/WizardKeys.h"
#include "tests/support/FirmwareHarness.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/main/FormFineTuningMenu.h"
#include "ui/main/FormMainMenu.h"
#include "ui/main/FormModelMenu.h"
#include "ui/main/FormSystemMenu.h"
#include "ui/main/MenuState.h"
#include "ui/main/MenuTable.h"
#include "ui/widgets/Link.h"
#include "viewers/FormHtmlViewer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// A message without a string in the locale gives an empty text, so a comparison fails instead of
// dereferencing null.
std::string text(int message)
{
    String* s = locale.get(message);
    return s ? s->c_str() : "";
}

// The cast to Link is unchecked, so this may only be used on forms whose content holds nothing but
// links. The labels are copied in component order.
std::vector<std::string> rowsOf(Form* form)
{
    std::vector<std::string> rows;
    Frame* frame = form->getComponent();
    for (int i = 0; i < frame->getComponentsCount(); ++i)
        rows.push_back(static_cast<Link*>(frame->getComponent(i))->label.c_str());
    return rows;
}

class Menus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TResetMenu();
        harness.start();
        // Each test begins without a model; those that need one call setModel again with a
        // non-zero state.
        setModel(0, MODEL_AERO);
    }
    void TearDown() override { TResetMenu(); }

    // state 0: no model loaded.
    void setModel(int32_t state, uint32_t type, std::vector<signed char> userMenu = {})
    {
        // Assigning a fresh Model first keeps tail, wing and flag values of an earlier case from
        // leaking into the next one. State, type and user menu come after it because the
        // assignment overwrites them.
        harness.runOnFirmware([&] {
            Model fresh(24);
            Model::startEditing();
            config.model = fresh;
            config.model.modelType = type;
            config.model.state = state;
            config.model.userMenu.clear();
            for (signed char code : userMenu)
                config.model.userMenu.append(code);
            config.model.finishEditing(false);
        });
    }
    void tap(uint32_t key)
    {
        harness.press(key);
        harness.step();
        harness.release();
        harness.step();
    }
    Form* top() { return harness.manager()->getActiveForm(); }
    // The main menu need not be on top afterwards: when level 1 still holds a row, the remembered
    // sub-menu opens over it.
    void openMainMenu()
    {
        harness.runOnFirmware([this] { harness.manager()->addForm(new FormMainMenu(), true); });
        harness.step();
    }
    FirmwareHarness harness;
};

TEST_F(Menus, TableGivesEachCodeItsTextAndScreen)
{
    for (int code = 0; code < cMENU_CODE_COUNT; ++code) {
        SCOPED_TRACE(code);
        // Codes 0 and 54 have no screen, and all three tables must agree on that.
        const bool empty = code == 0 || code == 54;
        EXPECT_EQ(MenuLabels[code] == cMENU_EMPTY_MESSAGE, empty);
        EXPECT_EQ(MenuCodes[code] == nullptr, empty);
        EXPECT_EQ(MenuIcons[code] == nullptr, empty);
        // The new-model wizard is walked through by keys below; every other screen shows the row's text.
        if (empty || code == 2)
            continue;
        // The screen is never handed to the form manager, so the pointer frees it at the end of
        // each pass.
        std::unique_ptr<Form> screen(MenuCodes[code](nullptr));
        ASSERT_NE(screen, nullptr);
        // The trim overview is a picture without a title.
        if (code == 35) {
            EXPECT_EQ(screen->getTitle(), nullptr);
            continue;
        }
        ASSERT_NE(screen->getTitle(), nullptr);
        EXPECT_EQ(std::string(screen->getTitle()->c_str()), text(MenuLabels[code]));
    }
    // The heli tuning menu asked to close on this aeroplane; nothing was opened to close.
    harness.manager()->closeRequested = false;
    EXPECT_EQ(text(MenuLabels[0]), "...");
    EXPECT_EQ(text(MenuLabels[1]), "Select Model");
    EXPECT_EQ(text(MenuLabels[56]), "Telemetry Controls");
    // Codes outside the table, such as -1, 57 and 127, must be mapped to an entry without a
    // screen, like 0 and 54.
    for (int code : {-1, 0, 54, 57, 127})
        EXPECT_EQ(MenuCodes[menuCodeIndex(code)], nullptr) << code;
}

TEST_F(Menus, MainMenuRowsFollowTheModel)
{
    struct Case
    {
        int32_t state;
        uint32_t type;
        bool user;
        std::vector<signed char> userMenu;
        std::vector<std::string> rows;
    };
    // Without a model the user menu is ignored, even when it is on and holds code 5. With a model
    // it replaces the standard rows: 5, 54, 28 gives three rows, the empty code 54 showing as
    // "...", and an empty list gives no rows.
    const std::vector<Case> cases = {
        {0, MODEL_AERO, false, {}, {"Model", "Applications", "System"}},
        {0, MODEL_AERO, true, {5}, {"Model", "Applications", "System"}},
        {4, MODEL_AERO, false, {},
         {"Model", "Fine Tuning", "Advanced Properties", "Timers/Sensors", "Applications", "System"}},
        {4, MODEL_HELI, false, {},
         {"Model", "Heli Tuning", "Fine Tuning", "Advanced Properties", "Timers/Sensors", "Applications", "System"}},
        {4, MODEL_AERO, true, {5, 54, 28}, {"Functions Assignment", "...", "Configuration"}},
        {4, MODEL_AERO, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows.size());
        setModel(c.state, c.type, c.userMenu);
        config.setUseUserMenu(c.user);
        FormMainMenu menu;
        EXPECT_EQ(rowsOf(&menu), c.rows);
    }
    // The flag lives in config, which neither setModel nor TearDown resets.
    config.setUseUserMenu(false);
}

TEST_F(Menus, UserKeyIsGreyAndInertWithoutAModel)
{
    config.setUseUserMenu(false);
    openMainMenu();
    Form* menu = top();
    ASSERT_NE(dynamic_cast<FormMainMenu*>(menu), nullptr);
    EXPECT_EQ(menu->buttons[2].type, BUTTON_TEXT_ALT);
    tap(KEY_3);
    EXPECT_FALSE(config.getUseUserMenu());

    // The menu is closed and opened again so that its F3 button is built from the new model; the
    // old menu pointer must not be used after this.
    tap(KEY_ESC);
    setModel(4, MODEL_AERO, {28});
    openMainMenu();
    EXPECT_EQ(top()->buttons[2].type, BUTTON_TEXT);
    tap(KEY_3);
    EXPECT_TRUE(config.getUseUserMenu());
    EXPECT_EQ(rowsOf(top()), std::vector<std::string>{"Configuration"});
    config.setUseUserMenu(false);
}

TEST_F(Menus, F1TogglesTheThrottleLockAndItsPicture)
{
    setModel(4, MODEL_AERO);
    openMainMenu();
    Form* menu = top();
    EXPECT_EQ(menu->buttons[0].type, BUTTON_ICON);
    tap(KEY_1);
    EXPECT_TRUE(config.model.statusFlags & Model::STATUS_THROTTLE_LOCK);
    EXPECT_EQ(menu->buttons[0].type, BUTTON_ICON_ACTIVE);
    tap(KEY_1);
    EXPECT_FALSE(config.model.statusFlags & Model::STATUS_THROTTLE_LOCK);
    EXPECT_EQ(menu->buttons[0].type, BUTTON_ICON);
}

TEST_F(Menus, ModelMenuGainsTheModelRowsAfterANewModel)
{
    harness.runOnFirmware([this] { harness.manager()->addForm(new FormModelMenu(), true); });
    harness.step();
    EXPECT_EQ(rowsOf(top()), (std::vector<std::string>{"Select Model", "New Model"}));
    // KEY_UP raises the row index, here from 0, "Select Model", to 1, "New Model".
    tap(KEY_UP);
    tap(KEY_ENTER);
    WizardKeys(harness).makeModel(1, 0);
    ASSERT_EQ(harness.manager()->getFormsCount(), 1) << "the wizard closes every screen";
    harness.runOnFirmware([this] { harness.manager()->addForm(new FormModelMenu(), true); });
    harness.step();
    ASSERT_NE(dynamic_cast<FormModelMenu*>(top()), nullptr);
    const std::vector<std::string> rows = rowsOf(top());
    // Guards the fixed index and back() below; rows 0 and 1 are the two present without a model.
    ASSERT_GT(rows.size(), 2u);
    EXPECT_EQ(rows[2], "Basic Properties");
    EXPECT_EQ(rows.back(), "Device Explorer");
}

TEST_F(Menus, FineTuningRowsFollowTypeTailWingAndFlags)
{
    struct Case
    {
        uint32_t type;
        uint32_t tail;
        uint32_t wing;
        uint8_t heliFlags;
        std::vector<std::string> extra;
    };
    // Only the rows between the fixed first five and the closing "Free Mixes" are listed. A gyro
    // flag adds "Gyro Settings" to an aeroplane or copter, while a helicopter has that row with no
    // flag set.
    const std::vector<Case> cases = {
        {MODEL_AERO, 0, 0, 0, {"Snap Roll"}},
        {MODEL_AERO, 1, 1, Model::HELI_GYRO2, {"Aileron Differential", "V-Tail Mix", "Butterfly", "Gyro Settings"}},
        {MODEL_AERO, 2, 0, 0, {"Ailevator", "Snap Roll"}},
        {MODEL_AERO, 3, 0, 0, {"Snap Roll"}},
        {MODEL_AERO, 4, 0, 0, {"Delta/Elevon Mix"}},
        {MODEL_HELI, 0, 0, 0, {"Gyro Settings", "Throttle Limit (Heli)"}},
        {MODEL_HELI, 0, 0, Model::HELI_GOVERNOR, {"Gyro Settings", "Governor Settings", "Throttle Limit (Heli)"}},
        {MODEL_COPTER, 0, 0, 0, {}},
        {MODEL_COPTER, 0, 0, Model::HELI_GYRO3, {"Gyro Settings"}},
    };
    const std::vector<std::string> first = {"Flight Modes", "Digital Trim", "Flight Mode Trim", "Dual Rate/Exponential",
                                            "Function Curves"};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.tail << " " << c.wing << " " << int(c.heliFlags));
        setModel(4, c.type);
        // These follow setModel, which would otherwise replace them with a fresh model's values.
        config.model.tailType = c.tail;
        config.model.wingType = c.wing;
        config.model.heliFlags = c.heliFlags;
        std::vector<std::string> expected = first;
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        expected.push_back("Free Mixes");
        FormFineTuningMenu menu;
        EXPECT_EQ(rowsOf(&menu), expected);
    }
}

TEST_F(Menus, LastSubMenuReopensAtItsRow)
{
    openMainMenu();
    EXPECT_EQ(TGetMenu(0), 0);
    EXPECT_LT(TGetMenu(1), 0);
    tap(KEY_UP);
    tap(KEY_UP);
    // Without a model the rows are Model, Applications, System, so two taps from row 0 reach
    // System at 2.
    EXPECT_EQ(TGetMenu(0), 2);
    tap(KEY_ENTER);
    ASSERT_NE(dynamic_cast<FormSystemMenu*>(top()), nullptr);
    EXPECT_EQ(TGetMenu(1), 0);
    for (int i = 0; i < 3; ++i)
        tap(KEY_UP);
    EXPECT_EQ(TGetMenu(1), 3);

    // Holding the menu key closes every screen above the bottom one.
    harness.press(KEY_MENU);
    // The key is held over many steps because a short tap in a sub-menu opens its help page
    // instead.
    harness.step(60);
    harness.release();
    harness.step(3);
    EXPECT_EQ(harness.manager()->getFormsCount(), 1);

    openMainMenu();
    ASSERT_NE(dynamic_cast<FormSystemMenu*>(top()), nullptr);
    EXPECT_EQ(top()->getComponent()->getFocusIndex(), 3);
    // Leaving by ESC forgets the sub-menu level, whereas the held menu key kept it. Level 0 stays
    // at 2 even after the main menu closes.
    tap(KEY_ESC);
    ASSERT_NE(dynamic_cast<FormMainMenu*>(top()), nullptr);
    EXPECT_EQ(top()->getComponent()->getFocusIndex(), 2);
    tap(KEY_ESC);
    EXPECT_EQ(TGetMenu(0), 2);
    EXPECT_LT(TGetMenu(1), 0);
    EXPECT_EQ(harness.manager()->getFormsCount(), 1);
}

TEST_F(Menus, MenuKeyInEachSubMenuOpensItsContentsPage)
{
    struct SubMenu {
        int row;
        const char* title;
        const char* folder;
    };
    // Rows of the main menu with an aeroplane loaded.
    const SubMenu menus[] = {
        {0, "Model", "Help/en/mainmenu/model/"},
        {1, "Fine Tuning", "Help/en/mainmenu/finetun/"},
        {2, "Advanced Properties", "Help/en/mainmenu/advprops/"},
        {3, "Timers/Sensors", "Help/en/mainmenu/tmrsnsr/"},
        {4, "Applications", "Help/en/apps/"},
        {5, "System", "Help/en/mainmenu/system/"},
    };
    // A loaded model is needed for all six rows; without one the row numbers above would not
    // match.
    setModel(1, MODEL_AERO);
    for (const SubMenu& menu : menus)
        harness.dataDir().write(std::string(menu.folder) + "index.htm", "<html><body><p>Contents</p></body></html>");
    for (const SubMenu& menu : menus) {
        SCOPED_TRACE(menu.title);
        // Otherwise the previous pass's row would be remembered and the taps would not count from
        // 0.
        TResetMenu();
        openMainMenu();
        for (int i = 0; i < menu.row; ++i)
            tap(KEY_UP);
        tap(KEY_ENTER);
        // The bottom form, the main menu and the sub-menu.
        ASSERT_EQ(harness.manager()->getFormsCount(), 3);
        ASSERT_NE(top()->getTitle(), nullptr);
        EXPECT_EQ(std::string(top()->getTitle()->c_str()), menu.title);
        tap(KEY_MENU);
        auto* help = dynamic_cast<FormHtmlViewer*>(top());
        ASSERT_NE(help, nullptr);
        EXPECT_STREQ(help->viewer.getFileName(), "index.htm");
        EXPECT_STREQ(help->viewer.getBaseUrl(), menu.folder);
        // One ESC each for the help page, the sub-menu and the main menu.
        for (int i = 0; i < 3; ++i)
            tap(KEY_ESC);
        EXPECT_EQ(harness.manager()->getFormsCount(), 1);
    }
}

TEST(MenuState, UnsetLevelsAreNegativeAndSymmetricSwitchFlips)
{
    // This test has no fixture, so it clears whatever an earlier test left behind.
    TResetMenu();
    for (int level = 0; level < 3; ++level)
        EXPECT_LT(TGetMenu(level), 0);
    TSetMenu(1, 4);
    EXPECT_EQ(TGetMenu(1), 4);
    // Storing 255 marks a level as unset, and it reads back negative, as does level 7, which was
    // never set.
    TSetMenu(1, 255);
    EXPECT_LT(TGetMenu(1), 0);
    EXPECT_LT(TGetMenu(7), 0);
    EXPECT_EQ(SymmetricDisp_Get(), 1);
    // The toggle returns the new value; the second call restores the initial 1.
    EXPECT_EQ(SymmetricDisp_Toggle(), 0);
    EXPECT_EQ(SymmetricDisp_Toggle(), 1);
}

} // namespace
