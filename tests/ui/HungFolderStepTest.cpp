// Ordinary actions while the data folder's share stops answering (the tests' own FUSE share that
// holds every request): the firmware's step keeps its pace, the status line says that the folder
// does not answer, and a save that could not land stays the pilot's to retry. Files are written on
// the file worker as in the program. The worst step is printed beside a bound far below the hang.

#include "base/FileWork.h"
#include "lua/state/Lua.h"
#include "model/Model.h"
#include "screens/devices/FormDataSelectLog.h"
#include "model/file/ModelList.h"
#include "screens/setup/FormSelectModel.h"
#include "screens/system/FormUsb.h"
#include "settings/Config.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/HeldShareSteps.h"
#include "tests/support/HoldingShare.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/main/FormMainPage.h"
#include "ui/main/FormPower.h"
#include "ui/main/MenuState.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormSelectFile.h"
#include "ui/dialogs/FormFileWait.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/dialogs/ModelReplacement.h"
#include "ui/widgets/Intbox.h"
#include "viewers/FormFMRadio.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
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
        timerButtonState = 0;
        savedLogStatus = config.logStatus;
        TResetMenu();
        harness.start(new FormMainPage());
        page = static_cast<FormMainPage*>(harness.manager()->getActiveForm());
        ASSERT_TRUE(folder.copyIn());
        folder.mount();
    }
    void TearDown() override
    {
        folder.leave();
        timerButtonState = 0;
        config.screenshotSwitch.reset();
        // The settings outlive the test in this process.
        config.logStatus = savedLogStatus;
        TResetMenu();
    }

    // The firmware's pace in real time (see StepWatch).
    void beat() { watch.beat(); }
    void onFirmware(std::function<void()> action) { watch.onFirmware(std::move(action)); }
    void putFile(const std::string& name, const std::string& bytes) { folder.putFile(name, bytes); }
    bool sourceHas(const std::string& name) const { return folder.sourceHas(name); }
    // The active model, loaded from a file of the share and changed since.
    void activeModelWithChanges()
    {
        putFile("Model/0001Hung.jsn", "{}");
        harness.runOnFirmware([] {
            Model::startEditing();
            config.model.state = 1;
            config.model.name.assign("Hung");
            std::strcpy(config.model.fileName, "0001Hung.jsn");
            config.setModelFile("0001Hung.jsn");
            config.model.finishEditing(false);
        });
        ASSERT_TRUE(config.model.holdsUnsavedChanges());
    }
    template <class T> T* top() { return dynamic_cast<T*>(harness.manager()->getActiveForm()); }
    bool beatUntil(int ms, const std::function<bool()>& done) { return watch.beatUntil(ms, done); }
    bool beatUntil(const std::function<bool()>& done) { return watch.beatUntil(done); }
    void tap(uint32_t key) { watch.tap(key); }

    FirmwareHarness harness;
    SharedDataFolder folder{harness};
    QTemporaryDir& source = folder.source;
    std::unique_ptr<HoldingShare>& share = folder.share;
    FormMainPage* page = nullptr;
    StepWatch watch{harness};
    double& worstMs = watch.worstMs;
    std::set<std::string>& said = watch.said;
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
    share->forgetCallers();
    share->hold();
    const auto held = Clock::now();
    std::string askedByStep;
    {
        ShareReleaser releaser(*share, watch.stepThreads());
        worstMs = 0;
        tap(KEY_1);
        EXPECT_FALSE(page->getComponent()->isVisible()) << "closed at once";
        watch.beatThroughHang(releaser, held, cHOLD_MS);
        askedByStep = watch.askedByStepThreads(*share);
        share->release();
        EXPECT_TRUE(said.count("Data folder not answering")) << "said while the folder holds";
        EXPECT_TRUE(beatUntil([] { return !FileWork::busy(); }));
        beat();
    }
    std::printf("quick settings closed on a hung folder: worst step %.1f ms during a %.0f ms hang\n", worstMs,
                msSince(held));
    EXPECT_EQ(askedByStep, "") << "no step waits for the share";
    EXPECT_STREQ(Form::getStatusMessage(), "Unable to save configuration");
    EXPECT_EQ(config.modified, 1) << "a save that did not land is tried again";
}

// Each ordinary action that reads or writes the data folder, while it holds: the step keeps its
// pace, the screen says the folder does not answer, and the action ends once it answers.
TEST_F(HungFolderStep, OrdinaryActionsDoNotWaitForTheFolder)
{
    SKIP_WITHOUT_SHARE(*share);
    const HeldAction cases[] = {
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
             EXPECT_TRUE(beatUntil([screen] { return !screen->firstBuild; })) << "the list shows once it came";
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
             ASSERT_TRUE(beatUntil([screen] { return !screen->firstBuild; }));
             ASSERT_TRUE(screen->list && screen->list->count() == 1);
         },
         [&] { tap(KEY_ENTER); },
         [&] {
             EXPECT_TRUE(beatUntil([this] {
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
             EXPECT_TRUE(beatUntil([chooser] { return chooser->entries.count() > 1; })) << "the folder's entries";
             tap(KEY_ESC);
         }},
        {"log list",
         [&] { ASSERT_EQ(std::system(("mkdir -p '" + source.path().toStdString() + "/Log/2026-01-01'").c_str()), 0); },
         [&] { harness.runOnFirmware([this] { FormManager::instance(nullptr)->addForm(new FormDataSelectLog(&chosenPath), true); }); },
         [&] {
             auto* list = dynamic_cast<FormDataSelectLog*>(harness.manager()->getActiveForm());
             ASSERT_NE(list, nullptr);
             EXPECT_TRUE(beatUntil([list] { return list->total == 1; })) << "the day folder";
             tap(KEY_ESC);
         }},
        {"FM radio left",
         [&] { onFirmware([] { FormManager::instance(nullptr)->addForm(new FormFMRadio(), true); }); },
         [&] {
             tap(KEY_ESC);
             tap(KEY_5);
         },
         [&] { EXPECT_EQ(top<FormFMRadio>(), nullptr) << "closed at once"; }},
        {"USB screen connected",
         [] {},
         [&] { onFirmware([] { FormManager::instance(nullptr)->addForm(new FormUsb(), true); }); },
         [&] {
             // The save could not land: the screen closes, as on any failed save, once it came back.
             EXPECT_TRUE(beatUntil([this] { return top<FormUsb>() == nullptr; })) << "closed on the failure";
             EXPECT_TRUE(Config::isOnline());
         }},
        {"model moved down in Select Model",
         [&] {
             ASSERT_EQ(std::system(("mkdir -p '" + source.path().toStdString() + "/Model'").c_str()), 0);
             putFile("Model/0001Alfa.jsn", "{}");
             putFile("Model/0002Beta.jsn", "{}");
             onFirmware([] { FormManager::instance(nullptr)->addForm(new FormSelectModel(false), true); });
             auto* screen = top<FormSelectModel>();
             ASSERT_NE(screen, nullptr);
             EXPECT_TRUE(beatUntil([screen] { return !screen->firstBuild; }));
             onFirmware([screen] { screen->getComponent()->setFocus(true, 1); });
         },
         [&] { tap(KEY_1); },
         [&] {
             EXPECT_TRUE(beatUntil([this] { return top<FormSelectModel>() != nullptr; })) << "the wait ended";
             // The share is read-only: the move failed, is said, and the files stand as they were.
             const std::string message = Form::getStatusMessage() ? Form::getStatusMessage() : "";
             EXPECT_FALSE(message.empty());
             EXPECT_TRUE(sourceHas("Model/0001Alfa.jsn"));
             EXPECT_TRUE(sourceHas("Model/0002Beta.jsn"));
             // A key right after the wait closed by itself is taken as aimed at the wait.
             beatUntil([this] { return harness.manager()->lateAnswerTime <= 0; });
             tap(KEY_ESC);
         }},
        {"power-off screen left with No",
         [] {},
         [&] {
             harness.runOnFirmware([] { FormManager::instance(nullptr)->addForm(new FormPower(0, false), true); });
             tap(KEY_1);
         },
         [&] {
             EXPECT_TRUE(beatUntil([this] { return dynamic_cast<FormPower*>(harness.manager()->getActiveForm()) == nullptr; }))
                 << "closed once the save came back";
         }},
    };
    for (const HeldAction& c : cases) {
        SCOPED_TRACE(c.what);
        runHeld(watch, *share, c, cHOLD_MS);
        ASSERT_EQ(harness.manager()->getActiveForm(), page);
    }
}

// The active model gives way to another only once its changes are saved: the save runs on the
// worker while the steps go on, the screen says so, and when it fails the pilot is asked "Save
// again?"; a second try waits the same way, and escape keeps the model with its changes.
TEST_F(HungFolderStep, ReplacingAModelWaitsForItsSaveWithTheStepsGoingOn)
{
    SKIP_WITHOUT_SHARE(*share);
    activeModelWithChanges();
    // Set on the firmware thread by the wait below, read once it is over.
    auto replaced = std::make_shared<int>(-1);
    const auto hang = [&](const char* what, const std::function<void()>& act) {
        said.clear();
        share->forgetCallers();
        share->hold();
        const auto held = Clock::now();
        std::string askedByStep;
        {
            ShareReleaser releaser(*share, watch.stepThreads());
            // The share takes its word to hold by a signal: a few steps let it arrive first.
            beat();
            beat();
            worstMs = 0;
            act();
            watch.beatThroughHang(releaser, held, cHOLD_MS);
            askedByStep = watch.askedByStepThreads(*share);
            share->release();
            std::string heard;
            for (const std::string& text : said)
                heard += "[" + text + "]";
            EXPECT_TRUE(said.count("Data folder not answering")) << what << ": " << heard;
            EXPECT_TRUE(beatUntil([this] { return top<FormYesNo>() != nullptr; })) << what << ": asked";
        }
        std::printf("%s on a hung folder: worst step %.1f ms during a %.0f ms hang\n", what, worstMs, msSince(held));
        EXPECT_EQ(askedByStep, "") << what << ": no step waits for the share";
    };
    hang("model replaced, its save waiting",
         [&] { onFirmware([replaced] { *replaced = mayReplaceActiveModel() ? 1 : 0; }); });
    hang("\"Save again?\" answered Save", [&] { tap(KEY_5); });
    tap(KEY_ESC);
    beat();
    EXPECT_EQ(*replaced, 0) << "kept";
    EXPECT_EQ(harness.manager()->getActiveForm(), page);
    EXPECT_TRUE(config.model.holdsUnsavedChanges()) << "the changes are still the pilot's";
    EXPECT_STREQ(config.model.fileName, "0001Hung.jsn");
}

// Esc leaves the wait: the model stays active with its changes, no question is asked, and the save
// goes on and says its failure when it comes back.
TEST_F(HungFolderStep, EscapeLeavesTheWaitAndKeepsTheModel)
{
    SKIP_WITHOUT_SHARE(*share);
    activeModelWithChanges();
    auto replaced = std::make_shared<int>(-1);
    share->hold();
    {
        ShareReleaser releaser(*share, 2000);
        onFirmware([replaced] { *replaced = mayReplaceActiveModel() ? 1 : 0; });
        ASSERT_NE(top<FormFileWait>(), nullptr);
        tap(KEY_ESC);
        EXPECT_EQ(*replaced, 0) << "kept at once";
        EXPECT_EQ(harness.manager()->getActiveForm(), page);
        EXPECT_TRUE(FileWork::busy()) << "the save goes on";
        EXPECT_TRUE(beatUntil([&releaser] { return releaser.released() && !FileWork::busy(); }));
        beat();
    }
    EXPECT_EQ(harness.manager()->getActiveForm(), page) << "nothing asked";
    const std::string message = Form::getStatusMessage() ? Form::getStatusMessage() : "";
    EXPECT_NE(message.find("Model/0001Hung.jsn"), std::string::npos) << message;
    EXPECT_TRUE(config.model.holdsUnsavedChanges());
}

// A flat battery saves and switches off: the save runs on the worker and the steps go on until it
// came back; the transmitter then switches off whatever it gave.
TEST_F(HungFolderStep, AFlatBatterySavesWithoutHoldingTheStep)
{
    SKIP_WITHOUT_SHARE(*share);
    activeModelWithChanges();
    const int16_t savedVoltage = txVoltage;
    config.lockCode = -1;
    share->forgetCallers();
    share->hold();
    const auto held = Clock::now();
    bool offDuringHang = false;
    std::string askedByStep;
    {
        ShareReleaser releaser(*share, watch.stepThreads());
        worstMs = 0;
        // Past five seconds of a flat battery by the step clock.
        for (int i = 0; i < 300 && !Config::isTurningOff() && !releaser.released(); ++i) {
            txVoltage = 300;
            beat();
        }
        // Through the hang: at least its length, and until the status line said the folder does
        // not answer.
        watch.beatUntil([&] {
            offDuringHang = offDuringHang || Config::isTurningOff();
            txVoltage = 300;
            return releaser.released() || harness.finished()
                   || (msSince(held) >= cHOLD_MS && said.count("Data folder not answering"));
        });
        askedByStep = watch.askedByStepThreads(*share);
        share->release();
        EXPECT_TRUE(said.count("Data folder not answering"));
        EXPECT_FALSE(offDuringHang) << "switched off before the save came back";
        EXPECT_TRUE(beatUntil([this] { return harness.finished(); })) << "switched off once it came back";
    }
    std::printf("flat battery's save on a hung folder: worst step %.1f ms during a %.0f ms hang\n", worstMs,
                msSince(held));
    EXPECT_EQ(askedByStep, "") << "no step waits for the share";
    EXPECT_TRUE(Config::isTurningOff());
    txVoltage = savedVoltage;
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
