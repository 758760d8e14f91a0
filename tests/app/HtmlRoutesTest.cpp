// Every route that shows a page, on the running firmware, with the pages that once crashed or
// hung the layout: the help launcher, the file browser's chooser and an application's
// system.openExternal. Each page opens (or shows the viewer's error), paints, scrolls and closes,
// and the firmware steps on.

#include "lua/state/Lua.h"
#include "tests/lua/HeldState.h"
#include "lua/state/LuaApi.h"
#include "lua/state/LuaAppCfg.h"
#include "settings/Config.h"
#include "tests/support/LayoutFindings.h"
#include "tests/support/PageSettle.h"
#include "tests/ui/ChooserKeys.h"
#include "tests/ui/DialogFixture.h"
#include "ui/Form.h"
#include "ui/dialogs/FormSelectFile.h"
#include "viewers/FormExplorer.h"
#include "viewers/FormHtmlViewer.h"
#include "viewers/TxHelp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// Supplies the data folder with the troublesome pages and their style sheets, and gives the three
// routes one common check of an opened page.
class HtmlRoutesTest : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        // The sheets lie beside the pages in both folders: Docs/ serves the application route, the
        // other the help launcher. The file browser test writes its own copies.
        for (const char* folder : {"Docs/", "Help/en/mainmenu/finetun/"})
            for (const findings::Finding& sheet : findings::sheets())
                harness.dataDir().write(folder + std::string(sheet.name), sheet.text);
        for (const findings::Finding& finding : findings::pages())
            harness.dataDir().write("Docs/" + std::string(finding.name), finding.text);
    }

    // Null when another kind of form is active, which showAndClose also uses to see that the page
    // has closed.
    FormHtmlViewer* viewer() { return dynamic_cast<FormHtmlViewer*>(harness.manager()->getActiveForm()); }

    // The viewer on top paints, scrolls to the end and back, and closes; the firmware steps on.
    void showAndClose(const std::string& what, int below)
    {
        SCOPED_TRACE(what);
        FormHtmlViewer* shown = viewer();
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->hasDocument());
        ASSERT_TRUE(settlePage(harness));
        const int steps = harness.steps();
        for (uint32_t key : {uint32_t(KEY_UP), uint32_t(KEY_1), uint32_t(KEY_2), uint32_t(KEY_DOWN)}) {
            tap(key);
            ASSERT_TRUE(harness.step(3));
            ASSERT_TRUE(settlePage(harness));
        }
        // Four keys with three steps each make 12, and the taps and the settling must add more:
        // from a count of 100 it has to pass 112. Firmware stuck in a layout would fall short.
        EXPECT_GT(harness.steps(), steps + 12);
        // VELA_HTML_CAPTURE=<folder> keeps what the pilot sees of each page.
        if (const char* folder = std::getenv("VELA_HTML_CAPTURE")) {
            // A slash in the name would point into a subfolder, so "application Docs/a.htm" is
            // saved as "application_Docs_a.htm.png".
            std::string name = what;
            std::replace(name.begin(), name.end(), '/', '_');
            std::replace(name.begin(), name.end(), ' ', '_');
            harness.savePng(std::string(folder) + "/" + name + ".png");
        }
        EXPECT_GT(shown->viewer.pageHeight(), 0);
        tap(KEY_5);
        ASSERT_TRUE(harness.step(2));
        // After the key the form may be gone, so shown is just compared from here on and no longer
        // dereferenced.
        EXPECT_NE(viewer(), shown);
        // A negative value skips the count, for a caller that checks by itself which form comes
        // back.
        if (below >= 0) {
            EXPECT_EQ(formsOpen(), below);
        }
    }
};

TEST_F(HtmlRoutesTest, HelpLauncherShowsEveryPage)
{
    for (const findings::Finding& finding : findings::pages()) {
        const std::string name = finding.name;
        // The substr call needs a name of at least four characters. Text files are passed over
        // because the launcher opens a fixed .htm name.
        if (name.substr(name.size() - 4) != ".htm")
            continue;
        // Each page in turn overwrites the same help file, the one that number 91 opens, so the
        // launcher needs no entries of its own for these pages.
        harness.dataDir().write("Help/en/mainmenu/finetun/vtailmix.htm", finding.text);
        harness.runOnFirmware([] { TxHelp::RunHelp(91); });
        EXPECT_STREQ(Form::getStatusMessage(), "") << name;
        showAndClose("help " + name, 1);
    }
}

TEST_F(HtmlRoutesTest, FileBrowserShowsEveryPageAndTextFile)
{
    harness.open(new FormExplorer());
    // The same browser serves the whole loop, so each turn has to end with it active again.
    auto* explorer = dynamic_cast<FormExplorer*>(harness.manager()->getActiveForm());
    ASSERT_NE(explorer, nullptr);
    int n = 0;
    for (const findings::Finding& finding : findings::pages()) {
        SCOPED_TRACE(finding.name);
        // One page at a time beside the style sheets' folder, so the chooser holds a single screen.
        const std::string folder = "One/p" + std::to_string(n++) + "/";
        for (const findings::Finding& sheet : findings::sheets())
            harness.dataDir().write(folder + sheet.name, sheet.text);
        harness.dataDir().write(folder + finding.name, finding.text);
        // The trailing slash is cut off, which gives "./One/p0" for the first page; the chooser
        // opened by the next key starts in that folder.
        explorer->lastPath.assign(("./" + folder.substr(0, folder.size() - 1)).c_str());
        tap(KEY_ENTER);
        auto* chooser = dynamic_cast<FormSelectFile*>(harness.manager()->getActiveForm());
        ASSERT_NE(chooser, nullptr);
        // The focus may start on either side of the wanted entry. Up to 40 taps go one way, then
        // up to 80 the other, enough to undo the first 40 and go as far again. Both loops stop at
        // the entry, and the check after them catches a name that was not found.
        for (int i = 0; i < 40 && focusedEntry(chooser) != finding.name; ++i)
            tap(KEY_UP);
        for (int i = 0; i < 80 && focusedEntry(chooser) != finding.name; ++i)
            tap(KEY_DOWN);
        ASSERT_EQ(focusedEntry(chooser), finding.name);
        tap(KEY_ENTER);
        // The viewer returns to the chooser.
        showAndClose(std::string("browser ") + finding.name, -1);
        EXPECT_NE(dynamic_cast<FormSelectFile*>(harness.manager()->getActiveForm()), nullptr);
        // Back in the chooser: ESC climbs to the browser.
        for (int i = 0; i < 4 && dynamic_cast<FormSelectFile*>(harness.manager()->getActiveForm()); ++i)
            tap(KEY_ESC);
        // The next turn sets lastPath on this form and presses ENTER, which would reach the wrong
        // form if a chooser were still open.
        ASSERT_EQ(harness.manager()->getActiveForm(), explorer);
    }
}

TEST_F(HtmlRoutesTest, ApplicationsOpenEveryPageAndTextFile)
{
    // The script opens whatever path the test puts into the global ext. It clears ext before the
    // call, so one path opens one page, however often loop runs afterwards.
    harness.dataDir().write("Apps/ext.lua", "return { loop = function()\n"
                                            "  if ext then local e = ext; ext = nil; system.openExternal(e) end\n"
                                            "end }");
    // The script file has to exist before loadApps, and the application has to be loaded before
    // the init step runs it.
    harness.runOnFirmware([] {
        config.model.luaApps.clear();
        LuaAppCfg app;
        app.appId = Lua::getIdFromString("ext.lua");
        config.model.luaApps.append(app);
        Lua::loadApps(&config.model.luaApps, false);
        Lua::runStep(Lua::APP_INIT, 1);
    });
    // Counted with the application running but no page open, so each page must add exactly one
    // form and take it away again.
    const int base = formsOpen();
    for (const findings::Finding& finding : findings::pages()) {
        const std::string path = "Docs/" + std::string(finding.name);
        // The path is captured by value, so the lambda has its own copy. lua_setglobal pops the
        // pushed string, which leaves the Lua stack as it was.
        harness.runOnFirmware([path] {
            lua_pushlstring(heldState(), path.data(), path.size());
            lua_setglobal(heldState(), "ext");
        });
        // Gives the application's loop time to run, notice ext and open the viewer.
        harness.step(3);
        ASSERT_EQ(formsOpen(), base + 1) << path;
        showAndClose("application " + path, base);
    }
    // The Lua state and config are global and would carry the application into later tests. The
    // state is closed first and its pointer cleared afterwards, so nothing is left pointing at a
    // closed state.
    harness.runOnFirmware([] {
        Lua::close();
        Lua::luaState = 0;
        config.model.luaApps.clear();
    });
}

} // namespace
