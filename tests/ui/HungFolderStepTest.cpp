// Ordinary actions while the data folder's share stops answering (the tests' own FUSE share that
// holds every request): the firmware's step keeps its pace, the status line says that the folder
// does not answer, and a save that could not land stays the pilot's to retry. Files are written on
// the file worker as in the program. The worst step is printed beside a bound far below the hang.

#include "base/FileWork.h"
#include "lua/Lua.h"
#include "model/Model.h"
#include "screens/devices/FormDataSelectLog.h"
#include "screens/setup/FormSelectModel.h"
#include "settings/Config.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/HoldingShare.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/main/FormMainPage.h"
#include "ui/main/FormPower.h"
#include "ui/main/MenuState.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormSelectFile.h"
#include "ui/widgets/Intbox.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// How long the share holds in each case; a step that waited for it would be this long.
constexpr int cHOLD_MS = 5000;
constexpr double cSTEP_BOUND_MS = 1000.0;

// A host switch on the window's slot 4, as the tests of the step's checks use.
constexpr int cSWITCH_SLOT = 4;

SwitchItem hostSwitch(int slot)
{
    SwitchItem item(true, false);
    item.loadSwitch(static_cast<short>(slot + 1), -1, false, false, true, false, 0, true);
    return item;
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class HungFolderStep : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(source.isValid());
        timerButtonState = 0;
        savedLogStatus = config.logStatus;
        TResetMenu();
        harness.start(new FormMainPage());
        page = static_cast<FormMainPage*>(harness.manager()->getActiveForm());
        // The data folder as it stands, shown on the share; the firmware works in the share.
        const std::string copy = "cp -a '" + harness.dataDir().path() + "/.' '" + source.path().toStdString() + "/'";
        ASSERT_EQ(std::system(copy.c_str()), 0);
        share.reset(new HoldingShare(source.path().toStdString(), harness.dataDir().path() + "/share"));
        if (share->mounted())
            ASSERT_EQ(::chdir((harness.dataDir().path() + "/share").c_str()), 0);
        harness.saveFilesInline(false);
    }
    void TearDown() override
    {
        if (share)
            share->release();
        FileWork::finishAll();
        EXPECT_EQ(::chdir(harness.dataDir().path().c_str()), 0);
        share.reset();
        harness.saveFilesInline(true);
        timerButtonState = 0;
        config.screenshotSwitch.reset();
        // The settings outlive the test in this process.
        config.logStatus = savedLogStatus;
        TResetMenu();
    }

    // One step, timed, then a short pause: the firmware's pace in real time. What the status
    // line said goes into said.
    void beat()
    {
        const auto start = Clock::now();
        harness.step();
        worstMs = std::max(worstMs, msSince(start));
        if (const char* text = Form::getStatusMessage())
            said.insert(text);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bool beatUntil(int ms, const std::function<bool()>& done)
    {
        const auto start = Clock::now();
        while (!done() && msSince(start) < ms)
            beat();
        return done();
    }
    void tap(uint32_t key)
    {
        harness.press(key);
        beat();
        harness.release();
        beat();
    }

    QTemporaryDir source;
    FirmwareHarness harness;
    std::unique_ptr<HoldingShare> share;
    FormMainPage* page = nullptr;
    double worstMs = 0;
    std::set<std::string> said;
    uint32_t savedLogStatus = 0;
    String chosenPath;
};

} // namespace

// Closing the quick settings saves them: on the worker, while the step goes on. The status line
// says the folder does not answer; once it answers (read-only here) the save fails, is said, and
// the settings stay changed, so the next close saves them again.
TEST_F(HungFolderStep, ClosingTheQuickSettingsDoesNotWaitForTheFolder)
{
    SKIP_WITHOUT_SHARE(*share);
    tap(KEY_1);
    ASSERT_TRUE(page->getComponent()->isVisible());
    harness.runOnFirmware([this] { page->volumeBox->setValue(static_cast<short>(config.getVolume() == 5 ? 6 : 5), true); });
    share->hold();
    const auto held = Clock::now();
    {
        ShareReleaser releaser(*share, cHOLD_MS);
        worstMs = 0;
        tap(KEY_1);
        EXPECT_FALSE(page->getComponent()->isVisible()) << "closed at once";
        EXPECT_TRUE(beatUntil(cHOLD_MS + 5000, [&releaser] { return releaser.released(); }));
        EXPECT_TRUE(said.count("Data folder not answering")) << "said while the folder holds";
        EXPECT_TRUE(beatUntil(5000, [] { return !FileWork::busy(); }));
        beat();
    }
    std::printf("quick settings closed on a hung folder: worst step %.1f ms during a %.0f ms hang\n", worstMs,
                msSince(held));
    EXPECT_LT(worstMs, cSTEP_BOUND_MS);
    EXPECT_STREQ(Form::getStatusMessage(), "Unable to save configuration");
    EXPECT_EQ(config.modified, 1) << "a save that did not land is tried again";
}

// Each ordinary action that reads or writes the data folder, while it holds: the step keeps its
// pace, the screen says the folder does not answer, and the action ends once it answers.
TEST_F(HungFolderStep, OrdinaryActionsDoNotWaitForTheFolder)
{
    SKIP_WITHOUT_SHARE(*share);
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> act;
        // After the share answered and the work ended: what the pilot sees.
        std::function<void()> check;
    };
    const Case cases[] = {
        {"timer started with logging on",
         [&] {
             config.logStatus = LOGGING_ON;
             config.lockCode = -1;
             Config::setOnline(true);
             harness.runOnFirmware([] { Lua::init(); });
             ASSERT_TRUE(Lua::isActive());
         },
         [&] { tap(KEY_4); },
         [&] {
             EXPECT_EQ(timerButtonState, 1) << "the timer ran while the log waited";
             // The share is read-only: the log could not be made, which is said once it answers.
             const std::string message = Form::getStatusMessage() ? Form::getStatusMessage() : "";
             EXPECT_EQ(message.rfind("Error opening file", 0), 0u) << message;
             tap(KEY_4);
             harness.runOnFirmware([] { Lua::close(); });
         }},
        {"Select Model opened",
         [] {},
         [&] { harness.runOnFirmware([] { FormManager::instance(nullptr)->addForm(new FormSelectModel(true), true); }); },
         [&] {
             auto* screen = dynamic_cast<FormSelectModel*>(harness.manager()->getActiveForm());
             ASSERT_NE(screen, nullptr);
             EXPECT_TRUE(beatUntil(5000, [screen] { return !screen->firstBuild; })) << "the list shows once it came";
             tap(KEY_ESC);
         }},
        {"screenshot switch",
         [&] {
             config.screenshotSwitch = hostSwitch(cSWITCH_SLOT);
             harness.inputs().set(cSWITCH_SLOT, -4000);
             beat();
             beat();
         },
         [&] {
             harness.inputs().set(cSWITCH_SLOT, 4000);
             beat();
         },
         [&] {
             const std::string message = Form::getStatusMessage() ? Form::getStatusMessage() : "";
             EXPECT_EQ(message.rfind("Screenshot: Screen001.png\nNot written", 0), 0u) << message;
             harness.inputs().set(cSWITCH_SLOT, -4000);
             config.screenshotSwitch.reset();
         }},
        {"Select Model's load of a listed model",
         [&] {
             // A model file in the folder the share shows, written beside it.
             ASSERT_EQ(::chdir(source.path().toUtf8().constData()), 0);
             ASSERT_EQ(std::system("mkdir -p Model"), 0);
             Model listed(config.getChannels());
             listed.name.assign("Listed");
             std::strcpy(listed.fileName, "0001Listed.jsn");
             listed.state = 1;
             EXPECT_EQ(listed.save(true), 0);
             ASSERT_EQ(::chdir((harness.dataDir().path() + "/share").c_str()), 0);
             harness.runOnFirmware([] { FormManager::instance(nullptr)->addForm(new FormSelectModel(false), true); });
             auto* screen = dynamic_cast<FormSelectModel*>(harness.manager()->getActiveForm());
             ASSERT_NE(screen, nullptr);
             ASSERT_TRUE(beatUntil(5000, [screen] { return !screen->firstBuild; }));
             ASSERT_TRUE(screen->list && screen->list->count() == 1);
         },
         [&] { tap(KEY_ENTER); },
         [&] {
             EXPECT_TRUE(beatUntil(2000, [this] {
                 return harness.manager()->getActiveForm() == page && !harness.manager()->closeAllRequested;
             })) << "every screen closes once the model came";
             EXPECT_STREQ(config.model.name.c_str(), "Listed") << "the model was made from its file";
         }},
        {"file chooser's listing",
         [] {},
         [&] {
             harness.runOnFirmware([this] {
                 FormManager::instance(nullptr)->addForm(new FormSelectFile(&chosenPath, nullptr, true, false, true, true), true);
             });
         },
         [&] {
             auto* chooser = dynamic_cast<FormSelectFile*>(harness.manager()->getActiveForm());
             ASSERT_NE(chooser, nullptr);
             EXPECT_TRUE(beatUntil(2000, [chooser] { return chooser->entries.count() > 1; })) << "the folder's entries";
             tap(KEY_ESC);
         }},
        {"log list",
         [&] { ASSERT_EQ(std::system(("mkdir -p '" + source.path().toStdString() + "/Log/2026-01-01'").c_str()), 0); },
         [&] { harness.runOnFirmware([this] { FormManager::instance(nullptr)->addForm(new FormDataSelectLog(&chosenPath), true); }); },
         [&] {
             auto* list = dynamic_cast<FormDataSelectLog*>(harness.manager()->getActiveForm());
             ASSERT_NE(list, nullptr);
             EXPECT_TRUE(beatUntil(2000, [list] { return list->total == 1; })) << "the day folder";
             tap(KEY_ESC);
         }},
        {"power-off screen left with No",
         [] {},
         [&] {
             harness.runOnFirmware([] { FormManager::instance(nullptr)->addForm(new FormPower(0, false), true); });
             tap(KEY_1);
         },
         [&] {
             EXPECT_TRUE(beatUntil(2000, [this] { return dynamic_cast<FormPower*>(harness.manager()->getActiveForm()) == nullptr; }))
                 << "closed once the save came back";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        said.clear();
        share->hold();
        const auto held = Clock::now();
        {
            ShareReleaser releaser(*share, cHOLD_MS);
            worstMs = 0;
            c.act();
            EXPECT_TRUE(beatUntil(cHOLD_MS + 5000, [&releaser] { return releaser.released(); }));
            EXPECT_TRUE(said.count("Data folder not answering")) << "said while the folder holds";
            EXPECT_TRUE(beatUntil(5000, [] { return !FileWork::busy(); }));
            beat();
        }
        std::printf("%s on a hung folder: worst step %.1f ms during a %.0f ms hang\n", c.what, worstMs, msSince(held));
        EXPECT_LT(worstMs, cSTEP_BOUND_MS);
        c.check();
        ASSERT_EQ(harness.manager()->getActiveForm(), page);
    }
}

// On a folder that answers, saves handed to the worker land in the order asked: two closes of
// the quick settings leave the newer volume in the file and nothing changed unsaved.
TEST(BackgroundSave, TheNewestSettingsLand)
{
    FirmwareHarness harness;
    TResetMenu();
    harness.start(new FormMainPage());
    auto* page = static_cast<FormMainPage*>(harness.manager()->getActiveForm());
    harness.saveFilesInline(false);
    const auto tap = [&harness](uint32_t key) {
        harness.press(key);
        harness.step();
        harness.release();
        harness.step();
    };
    for (short volume : {5, 7}) {
        tap(KEY_1);
        harness.runOnFirmware([page, volume] { page->volumeBox->setValue(volume, true); });
        tap(KEY_1);
    }
    FileWork::finishAll();
    harness.step();
    harness.saveFilesInline(true);
    const std::string text = harness.dataDir().read("Config.jsn");
    const size_t key = text.find("\"sound-Volume\"");
    ASSERT_NE(key, std::string::npos) << text;
    const size_t digit = text.find_first_of("0123456789", key);
    EXPECT_EQ(std::atoi(text.c_str() + digit), 7);
    EXPECT_EQ(config.modified, 0);
    TResetMenu();
}
