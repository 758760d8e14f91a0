#include "lua/state/Lua.h"
#include "tests/lua/HeldState.h"
#include "lua/state/LuaAppCfg.h"
#include "screens/system/FormInfo.h"
#include "screens/system/FormUsb.h"
#include "settings/Config.h"
#include "tests/graphics/PictureWriters.h"
#include "tests/support/FolderSwapper.h"
#include "tests/support/HeavyPages.h"
#include "tests/support/PageSettle.h"
#include "tests/support/ProcessCensus.h"
#include "tests/ui/DialogFixture.h"
#include "ui/Form.h"
#include "viewers/FormHtmlViewer.h"
#include "viewers/FormImageData.h"

#include "lua/state/LuaApi.h"

#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// An application on the running firmware that asks for the screen named in its global "ext".
class LuaExternalTest : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        harness.dataDir().write("Apps/ext.lua", "return { loop = function()\n"
                                                "  if ext then local e = ext; ext = nil; system.openExternal(e) end\n"
                                                "end }");
        harness.runOnFirmware([] {
            config.model.luaApps.clear();
            LuaAppCfg app;
            app.appId = Lua::getIdFromString("ext.lua");
            config.model.luaApps.append(app);
            Lua::loadApps(&config.model.luaApps, false);
            Lua::runStep(Lua::APP_INIT, 1);
        });
        base = formsOpen();
    }

    void TearDown() override
    {
        harness.runOnFirmware([] {
            Lua::close();
            Lua::luaState = 0;
            config.model.luaApps.clear();
        });
    }

    // The application asks for name in its next loop; the step after that serves it.
    void request(const std::string& name)
    {
        harness.runOnFirmware([name] {
            lua_pushlstring(heldState(), name.data(), name.size());
            lua_setglobal(heldState(), "ext");
        });
        harness.step(3);
    }

    int base = 0;
};

TEST_F(LuaExternalTest, ScreenNamesOpenTheirScreens)
{
    request(":info");
    ASSERT_EQ(formsOpen(), base + 1);
    EXPECT_NE(dynamic_cast<FormInfo*>(harness.manager()->getActiveForm()), nullptr);
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), base);

    request(":nothing");
    EXPECT_EQ(formsOpen(), base);
    request(":" + std::string(256, 'i'));
    EXPECT_EQ(formsOpen(), base) << "257 bytes are ignored";
}

TEST_F(LuaExternalTest, PathsKeepTheirCaseAndStayInTheDataFolder)
{
    harness.dataDir().write("Img/a.png", "x");
    request("Img/a.png");
    ASSERT_EQ(formsOpen(), base + 1);
    FormImageData* viewer = dynamic_cast<FormImageData*>(harness.manager()->getActiveForm());
    ASSERT_NE(viewer, nullptr);
    EXPECT_STREQ(viewer->path.c_str(), "Img/a.png");
    // The first key brings the soft keys back, the second closes.
    tap(KEY_ESC);
    tap(KEY_ESC);

    for (const char* path : {"../a.png", "/tmp/a.png", "Img/a.bmp", "Audio/a.wav", "Img/noext"}) {
        request(path);
        EXPECT_EQ(formsOpen(), base) << path;
    }
}

TEST_F(LuaExternalTest, LinksOpenOnlyWhenTheyStayInTheDataFolder)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    QFile picture(outside.filePath("a.png"));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write("x");
    picture.close();
    harness.dataDir().write("Img/a.png", "x");
    ASSERT_EQ(symlink(outside.path().toLocal8Bit().constData(), "Out"), 0);
    ASSERT_EQ(symlink(outside.filePath("gone.png").toLocal8Bit().constData(), "Gone.png"), 0);
    ASSERT_EQ(symlink("Img", "In"), 0);
    for (const char* path : {"Out/a.png", "Gone.png"}) {
        request(path);
        EXPECT_EQ(formsOpen(), base) << path;
    }
    request("In/a.png");
    EXPECT_EQ(formsOpen(), base + 1);
    tap(KEY_ESC);
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), base);
}

// The picture viewer an application opens, while another program swaps the folder it names with a
// link out: the check finds the file beneath the data folder in one step and the viewer opens each
// picture the same way, so no outside picture is shown; an application's own picture shows each time.
TEST_F(LuaExternalTest, TheViewerShowsNoOutsidePictureWhileAFolderIsSwappedWithALinkOut)
{
    // 5 x 3 inside, 9 x 9 outside: a width of 9 is the outside picture's.
    FolderSwapper swap(harness.dataDir());
    swap.also("secret.png", pictures::png(5, 3), pictures::png(9, 9));
    harness.dataDir().write("Img/mine.png", pictures::png(4, 2));
    swap.start();
    // The width of the picture the viewer shows for path (0: none; -1: no viewer).
    const auto shown = [this](const std::string& path) {
        request(path);
        if (formsOpen() == base)
            return -1;
        auto* viewer = dynamic_cast<FormImageData*>(harness.manager()->getActiveForm());
        int width = -1;
        if (viewer) {
            for (int i = 0; i < 3000 && !viewer->image.pixels && viewer->loading.pending(); ++i)
                harness.step();
            width = viewer->image.pixels ? static_cast<int>(viewer->image.width) : 0;
        }
        for (int i = 0; i < 4 && formsOpen() > base; ++i)
            tap(KEY_ESC);
        return width;
    };
    std::string seen;
    for (int i = 0; i < 40; ++i) {
        seen += std::to_string(shown("swap/secret.png")) + ",";
        ASSERT_EQ(shown("Img/mine.png"), 4) << "the application's own picture";
        ASSERT_EQ(formsOpen(), base);
    }
    EXPECT_EQ(seen.find('9'), std::string::npos) << seen;
    swap.end();
}

// The viewer an application opened moves on within its folder as listed beneath the data folder:
// a folder that is a link out lists nothing, a folder inside lists its pictures.
TEST_F(LuaExternalTest, TheApplicationsViewerListsNoFolderOutside)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    harness.dataDir().write("Img/a.png", pictures::png(4, 2));
    harness.dataDir().write("Img/b.png", pictures::png(4, 2));
    QFile z(outside.path() + "/z.png");
    ASSERT_TRUE(z.open(QIODevice::WriteOnly));
    z.close();
    ASSERT_EQ(::symlink(outside.path().toLocal8Bit().constData(), (harness.dataDir().path() + "/out").c_str()), 0);
    EXPECT_STREQ(FormImageData::nextPicture("Img/a.png", false, true).c_str(), "Img/b.png");
    EXPECT_STREQ(FormImageData::nextPicture("Img/b.png", false, true).c_str(), "Img/a.png");
    EXPECT_STREQ(FormImageData::nextPicture("out/q.png", false, true).c_str(), "");
    EXPECT_STREQ(FormImageData::nextPicture("out/q.png", true, true).c_str(), "");
}

TEST_F(LuaExternalTest, AnApplicationAskingInEveryLoopHasOneViewerAndFewRenderers)
{
    harness.dataDir().write("page.htm", "<html><body><p>asked again and again</p></body></html>");
    harness.dataDir().write("Apps/again.lua", "local n = 0\n"
                                              "return { loop = function()\n"
                                              "  n = n + 1\n"
                                              "  if n <= 400 then system.openExternal('page.htm') end\n"
                                              "end }");
    const int descriptors = census::openDescriptors();
    harness.runOnFirmware([] {
        Lua::close();
        config.model.luaApps.clear();
        LuaAppCfg app;
        app.appId = Lua::getIdFromString("again.lua");
        config.model.luaApps.append(app);
        Lua::loadApps(&config.model.luaApps, false);
        Lua::runStep(Lua::APP_INIT, 1);
    });
    int most = 0;
    for (int i = 0; i < 420; ++i) {
        harness.step();
        most = std::max(most, census::rendererChildren());
    }
    ASSERT_TRUE(settlePage(harness));
    const int renderers = census::rendererChildren();
    const int held = census::openDescriptors() - descriptors;
    std::printf("after 400 requests: %d screens open, %d renderers (at most %d), %d descriptors more\n",
                formsOpen() - base, renderers, most, held);
    EXPECT_EQ(formsOpen(), base + 1) << "one screen for the application, the requests meanwhile dropped";
    EXPECT_LE(most, 2);
    EXPECT_LE(held, 4);
    // One press closes it, and nothing asked while it was open comes after.
    ASSERT_NE(dynamic_cast<FormHtmlViewer*>(harness.manager()->getActiveForm()), nullptr);
    EXPECT_TRUE(dynamic_cast<FormHtmlViewer*>(harness.manager()->getActiveForm())->hasDocument());
    tap(KEY_5);
    harness.step(5);
    EXPECT_EQ(formsOpen(), base);
}

TEST_F(LuaExternalTest, ATooLargePageOpensAsTheViewersError)
{
    harness.dataDir().write("Docs/tables.htm", heavy::nestedTables(5000));
    harness.dataDir().write("Docs/grid.htm", heavy::table(500, 200));
    for (const char* path : {"Docs/tables.htm", "Docs/grid.htm"}) {
        request(path);
        ASSERT_EQ(formsOpen(), base + 1) << path;
        ASSERT_TRUE(settlePage(harness));
        auto* viewer = dynamic_cast<FormHtmlViewer*>(harness.manager()->getActiveForm());
        ASSERT_NE(viewer, nullptr) << path;
        EXPECT_FALSE(viewer->hasDocument()) << path;
        tap(KEY_5);
        EXPECT_EQ(formsOpen(), base) << path;
    }
}

TEST_F(LuaExternalTest, ScreenThatReloadsTheApplicationsEndsTheOldStep)
{
    testing::internal::CaptureStdout();
    request(":usb");
    ASSERT_NE(dynamic_cast<FormUsb*>(harness.manager()->getActiveForm()), nullptr);
    // What a screen that stops the applications does while it is open, and when it closes.
    harness.runOnFirmware([] { Form::disableLuaBackup(); });
    EXPECT_FALSE(Lua::isActive());
    tap(KEY_ESC);
    harness.runOnFirmware([] { Form::enableLuaLoad(0); });
    harness.step(3);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(formsOpen(), base);
    EXPECT_TRUE(Lua::isActive());
    size_t loads = 0;
    for (size_t at = out.find("Loaded app: ./Apps/ext.lua"); at != std::string::npos;
         at = out.find("Loaded app: ./Apps/ext.lua", at + 1))
        ++loads;
    EXPECT_EQ(loads, 1u) << out;

    request(":info");
    EXPECT_NE(dynamic_cast<FormInfo*>(harness.manager()->getActiveForm()), nullptr) << "the new state runs";
    tap(KEY_ESC);
}

} // namespace
