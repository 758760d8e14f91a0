/*
 * Works the applications screen through its keys and compares three things: the rows shown, the
 * list in the model and the applications really loaded. openWith fills the model, loads the files
 * and runs their init before the screen opens, as the rows and registered forms come from that.
 * Model access between key presses is handed to the firmware side. The script files are written to
 * a temporary data folder, and TearDown ends the applications so that the next test starts without
 * them.
 */
#include "lua/screens/FormLuaApp.h"
#include "tests/lua/HeldState.h"
#include "lua/screens/FormLuaSettings.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "settings/Config.h"
#include "tests/ui/ChooserKeys.h"
#include "tests/ui/DialogFixture.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "tests/support/StandInScreen.h"
#include "ui/dialogs/FormSelectFile.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Label.h"

#include "lua/state/LuaApi.h"
#include "tests/support/ModelApps.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Its loop fails as soon as the global boom is set, which lets a test break a running application
// at a chosen moment.
const char* const cALPHA = "return { name = 'Alpha', version = '1.2',\n"
                           "  init = function() system.registerForm(1, 1, 'Alpha form', function() end) end,\n"
                           "  loop = function() if boom then error('boom') end end }";
const char* const cPLAIN = "return { init = function() end, loop = function() end }";

class FormLuaSettingsTest : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        harness.dataDir().write("Apps/alpha.lua", cALPHA);
        harness.dataDir().write("Apps/plain.lua", cPLAIN);
        // The controls live in the global config and would otherwise keep what an earlier test put
        // there.
        harness.runOnFirmware([] {
            for (LuaControl& control : config.model.luaControls)
                control.reset();
        });
    }
    void TearDown() override
    {
        harness.runOnFirmware([] {
            endModelApps(true);
        });
    }

    static unsigned id(const char* file) { return Lua::getIdFromString(file); }

    // Lists the files in the model, loads them and opens the screen over a menu screen.
    void openWith(const std::vector<std::string>& files)
    {
        harness.runOnFirmware([files] {
            config.model.luaApps.clear();
            for (const std::string& file : files) {
                LuaAppCfg app;
                app.appId = Lua::getIdFromString(file.c_str());
                config.model.luaApps.append(app);
            }
            Lua::loadApps(&config.model.luaApps, false);
            Lua::runStep(Lua::APP_INIT, 0);
            // Cleared last, so that a flag found set later comes from the screen and not from this
            // preparation.
            config.model.modified = 0;
        });
        harness.open(new StandInScreen(549, 0, false));
        harness.open(new FormLuaSettings());
        screen = top<FormLuaSettings>();
        ASSERT_EQ(formsOpen(), 3);
    }
    int rows() { return screen->rootFrame->getComponentsCount(); }
    // Slots are 0 for the number, 1 for the name, 2 for the version and 3 for the status. The
    // casts are unchecked, so the row must exist.
    std::string cell(int row, int slot)
    {
        auto* r = static_cast<Row*>(screen->rootFrame->getComponent(row));
        return static_cast<Label*>(r->getComponent(slot))->text.c_str();
    }
    // Tests look rows up by name, so they don't depend on the order in which the screen lists the
    // files. Gives -1 when no row has the name.
    int rowOf(const char* name)
    {
        for (int i = 0; i < rows(); ++i)
            if (cell(i, 1) == name)
                return i;
        return -1;
    }
    void focusRow(int row)
    {
        harness.runOnFirmware([this, row] { screen->rootFrame->setFocus(true, row); });
    }
    void chooseApp(const char* name)
    {
        tap(KEY_3);
        auto* chooser = dynamic_cast<FormSelectFile*>(harness.manager()->getActiveForm());
        ASSERT_NE(chooser, nullptr);
        auto focused = [chooser] { return focusedEntry(chooser); };
        // Moves through the chooser until the wanted file has the focus. The limit of 20 keeps a
        // missing file from looping forever; the check after it then reports the entry reached.
        for (int i = 0; i < 20 && focused() != name; ++i)
            tap(KEY_UP);
        ASSERT_EQ(focused(), name);
        tap(KEY_ENTER);
    }

    FormLuaSettings* screen = nullptr;
};

TEST_F(FormLuaSettingsTest, WithoutAppsRemoveAndEnterDoNothing)
{
    openWith({});
    EXPECT_STREQ(screen->getTitle()->c_str(), "User Applications");
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(screen->buttons[3].type, BUTTON_ICON_ALT);
    EXPECT_EQ(screen->buttons[2].type, BUTTON_ICON);
    tap(KEY_4);
    tap(KEY_ENTER);
    EXPECT_EQ(formsOpen(), 3);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 2) << "no change: back to the menu";
}

TEST_F(FormLuaSettingsTest, AddingTheSameFileTwiceListsItOnce)
{
    openWith({});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Reset in both rounds, so that the 1 found below shows that the second, repeated choice
        // saves the model too.
        harness.runOnFirmware([] { config.model.modified = 0; });
        chooseApp("alpha.lua");
        ASSERT_EQ(formsOpen(), 3);
        ASSERT_EQ(config.model.luaApps.count(), 1u);
        EXPECT_EQ(config.model.luaApps[0].appId, id("alpha.lua"));
        EXPECT_EQ(config.model.modified, 1) << "the model is saved";
        EXPECT_TRUE(screen->reloaded);
        ASSERT_EQ(rows(), 1);
        EXPECT_EQ(cell(0, 0), "1");
        EXPECT_EQ(cell(0, 1), "Alpha");
        EXPECT_EQ(cell(0, 2), "1.2");
        EXPECT_EQ(screen->buttons[3].type, BUTTON_ICON);
    }
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1) << "after a change: down to the main page";
}

TEST_F(FormLuaSettingsTest, RemovingAnAppFreesItsControls)
{
    openWith({"alpha.lua", "plain.lua"});
    ASSERT_EQ(rows(), 2);
    // plain.lua gives neither a name nor a version, so the screen shows placeholders for both.
    const int plain = rowOf("?? N/A ??");
    ASSERT_GE(plain, 0);
    EXPECT_EQ(cell(plain, 2), "N/A");
    harness.runOnFirmware([] {
        LuaControl* controls = config.model.luaControls;
        // Controls 0 and 3 get different owners, so the removal has to go by application id:
        // freeing by position or freeing all of them would be caught below.
        controls[0].appId = Lua::getIdFromString("alpha.lua");
        controls[0].flags = LuaControl::FLAG_REGISTERED;
        controls[0].label.assign("Gear");
        controls[0].value = 0.5f;
        controls[3].appId = Lua::getIdFromString("plain.lua");
        controls[3].flags = LuaControl::FLAG_REGISTERED;
    });
    focusRow(rowOf("Alpha"));
    tap(KEY_4);
    ASSERT_EQ(formsOpen(), 4);
    EXPECT_STREQ(top<FormYesNo>()->question->c_str(), "Really delete?");
    tap(KEY_ESC);
    EXPECT_EQ(config.model.luaApps.count(), 2u) << "no: nothing removed";

    tap(KEY_4);
    tap(KEY_5);
    ASSERT_EQ(formsOpen(), 3);
    ASSERT_EQ(config.model.luaApps.count(), 1u);
    EXPECT_EQ(config.model.luaApps[0].appId, id("plain.lua"));
    // A reference into the live model, not a copy, so the checks see the control as the removal
    // left it.
    const LuaControl& freed = config.model.luaControls[0];
    EXPECT_EQ(freed.appId, 0u);
    EXPECT_FALSE(freed.isRegistered());
    EXPECT_TRUE(freed.label.isEmpty());
    EXPECT_EQ(freed.value, 0.0f);
    EXPECT_EQ(config.model.luaControls[3].appId, id("plain.lua")) << "another app's control stays";
    EXPECT_EQ(config.model.modified, 1);
    EXPECT_EQ(rows(), 1);
}

TEST_F(FormLuaSettingsTest, StatusShowsPlaceholdersAndFailuresWithoutARebuild)
{
    openWith({"alpha.lua", "gone.lua"});
    ASSERT_EQ(rows(), 2);
    const int alpha = rowOf("Alpha");
    // gone.lua was never written, so it has no name to search for; with two rows it is simply the
    // other one.
    const int gone = alpha == 0 ? 1 : 0;
    EXPECT_EQ(cell(gone, 3), "0%, ...");
    harness.step(25);
    EXPECT_NE(cell(alpha, 3).find(", Ok"), std::string::npos) << cell(alpha, 3);
    // The row's address is kept to show later that the status text changed inside the same row
    // object. A rebuilt list would have made new rows.
    FormComponent* before = screen->rootFrame->getComponent(alpha);
    harness.runOnFirmware([] {
        // Makes the application's next loop call raise an error, which the status must then pick
        // up.
        lua_pushboolean(heldState(), 1);
        lua_setglobal(heldState(), "boom");
    });
    harness.step(26);
    EXPECT_NE(cell(alpha, 3).find(", Error"), std::string::npos) << cell(alpha, 3);
    EXPECT_EQ(screen->rootFrame->getComponent(alpha), before) << "refreshed in place";
}

TEST_F(FormLuaSettingsTest, EnterOpensTheFirstForm)
{
    openWith({"alpha.lua", "plain.lua"});
    // plain.lua registers no form, so Enter has nothing to open and the count stays at 3.
    focusRow(rowOf("?? N/A ??"));
    tap(KEY_ENTER);
    EXPECT_EQ(formsOpen(), 3) << "no form registered";
    focusRow(rowOf("Alpha"));
    tap(KEY_ENTER);
    auto* form = dynamic_cast<FormLuaApp*>(harness.manager()->getActiveForm());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->appId, id("alpha.lua"));
    // The index that alpha.lua registered in its init, which openWith has already run.
    EXPECT_EQ(form->formIndex, 1);
    EXPECT_STREQ(form->titleText.c_str(), "Alpha form");
}

TEST_F(FormLuaSettingsTest, TenAppsGreyTheAddKey)
{
    std::vector<std::string> files;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "app" + std::to_string(i) + ".lua";
        harness.dataDir().write("Apps/" + name, cPLAIN);
        files.push_back(name);
    }
    openWith(files);
    EXPECT_EQ(rows(), 10);
    // buttons counts from 0 while the keys count from 1, so entry 2 belongs to KEY_3. The tap
    // below checks that the key is really refused and not merely drawn grey.
    EXPECT_EQ(screen->buttons[2].type, BUTTON_ICON_ALT);
    tap(KEY_3);
    EXPECT_EQ(formsOpen(), 3) << "no chooser";
}

} // namespace
