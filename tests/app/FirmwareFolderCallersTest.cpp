// Who calls into the data folder: the firmware's data folder on the tests' own share, which records
// the thread of every request it is asked. A pilot's ordinary actions are walked one after the
// other; each must reach the folder only from the file worker (or another thread of its own),
// never from the firmware thread, whose 20 ms step would wait as long as a share does not answer.

#include "base/FileWork.h"
#include "base/Threads.h"
#include "graphics/PictureLoader.h"
#include "lua/screens/FormLuaApp.h"
#include "lua/screens/FormLuaDebug.h"
#include "lua/screens/FormLuaSettings.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "model/Model.h"
#include "model/Timer.h"
#include "screens/devices/FormDataAnalyzer.h"
#include "screens/devices/FormDataGraph.h"
#include "screens/devices/FormDataSelectLog.h"
#include "screens/devices/FormDevices.h"
#include "screens/setup/FormSelectModel.h"
#include "screens/sound/FormSoundVolume.h"
#include "screens/devices/FormDeviceEdit.h"
#include "screens/system/FormConfig.h"
#include "screens/system/FormInputs.h"
#include "screens/tuning/FormWizard.h"
#include "screens/system/FormUsb.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "settings/TimerAudio.h"
#include "devices/DeviceStruct.h"
#include "voicerec/VoiceRecognitionData.h"
#include "tests/graphics/PictureWriters.h"
#include "tests/support/BuiltInLanguageFile.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/HeldShareSteps.h"
#include "tests/support/HoldingShare.h"
#include "tests/support/MachineQueue.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormFileWait.h"
#include "ui/dialogs/FormPassword.h"
#include "ui/dialogs/FormSelectFile.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/dialogs/ModelReplacement.h"
#include "ui/main/FormMainPage.h"
#include "ui/main/FormPower.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Bitmapbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Selectbox.h"
#include "viewers/FormExplorer.h"
#include "viewers/FormFMRadio.h"
#include "viewers/FormImageData.h"
#include "tests/support/ModelApps.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// Expected for now: calls the firmware thread still makes into the data folder, known faults
// still to be moved to the file worker; each leaves this list once it is (none are left). An action's call
// matches when the request's path contains `path` (empty: any).
struct KnownCall
{
    const char* action;
    const char* path;
    const char* why;
};
const std::vector<KnownCall> cKNOWN_FIRMWARE_CALLS = {};

const KnownCall* knownCall(const std::string& action, const HoldingShare::Call& call)
{
    for (const KnownCall& known : cKNOWN_FIRMWARE_CALLS)
        if (action == known.action && call.path.find(known.path) != std::string::npos)
            return &known;
    return nullptr;
}

SwitchItem hostSwitch(int slot)
{
    SwitchItem item(true, false);
    item.loadSwitch(static_cast<short>(slot + 1), -1, false, false, true, false, 0, true);
    return item;
}

constexpr int cSWITCH_SLOT = 4;
constexpr const char* cWALK_APP = "return { name = 'Walk', version = '1', init = function() end, loop = function() end }";

class FirmwareFolderCallers : public ::testing::Test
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
        HoldingShare::Options options;
        options.writable = true;
        options.recordsCallers = true;
        folder.mount(options);
        harness.loadPicturesInline(false);
    }
    void TearDown() override
    {
        folder.leave();
        harness.loadPicturesInline(true);
        timerButtonState = 0;
        config.screenshotSwitch.reset();
        config.logStatus = savedLogStatus;
        TResetMenu();
    }

    void beat()
    {
        harness.step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool beatUntil(int steps, const std::function<bool()>& done)
    {
        for (int i = 0; i < steps && !done(); ++i)
            beat();
        return done();
    }
    // Steps until the file worker and the picture loaders are idle and what they gave back was
    // taken, then a second more of steps: what an action leads to has happened.
    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            beatUntil(5000, [] { return !FileWork::busy(); });
            harness.step(50);
        }
    }
    void tap(uint32_t key)
    {
        harness.press(key);
        beat();
        harness.release();
        beat();
    }
    void onFirmware(std::function<void()> action) { harness.runOnFirmware(std::move(action)); }
    void open(Form* form)
    {
        onFirmware([form] { FormManager::instance(nullptr)->addForm(form, true); });
    }
    template <class T> T* top() { return dynamic_cast<T*>(harness.manager()->getActiveForm()); }
    // Back to the main page, every screen above it closed.
    void backToMainPage()
    {
        for (int i = 0; i < 10 && harness.manager()->getActiveForm() != page; ++i)
            tap(KEY_ESC);
        settle();
        ASSERT_EQ(harness.manager()->getActiveForm(), page);
    }
    // Presses Yes until the question is gone.
    void answerYes()
    {
        for (int i = 0; i < 50 && top<FormYesNo>(); ++i)
            tap(KEY_5);
    }
    // The model names the walk's application.
    void listWalkApp()
    {
        onFirmware([] {
            LuaAppCfg app;
            app.appId = Lua::getIdFromString("walk.lua");
            config.model.luaApps.append(app);
        });
    }
    void putFile(const std::string& name, const std::string& bytes) { folder.putFile(name, bytes); }
    // A whole model file, written beside the share.
    void putModel(const char* fileName, const char* name)
    {
        ASSERT_EQ(std::system(("mkdir -p '" + source.path().toStdString() + "/Model'").c_str()), 0);
        ASSERT_EQ(::chdir(source.path().toUtf8().constData()), 0);
        Model model(config.getChannels());
        model.name.assign(name);
        std::strcpy(model.fileName, fileName);
        model.state = 1;
        EXPECT_EQ(model.save(true), 0);
        ASSERT_EQ(::chdir((harness.dataDir().path() + "/share").c_str()), 0);
    }
    // The active model, loaded from a file of the share and changed since.
    void activeModelWithChanges()
    {
        putModel("0009Active.jsn", "Active");
        onFirmware([] {
            Model::startEditing();
            config.model.state = 1;
            config.model.name.assign("Active");
            std::strcpy(config.model.fileName, "0009Active.jsn");
            config.setModelFile("0009Active.jsn");
            config.model.finishEditing(false);
        });
    }

    // Select Model opened and a model file of the share chosen in the window's dialog, loaded
    // and every screen closed.
    void loadChosenModel(const std::string& fileName)
    {
        open(new FormSelectModel(true));
        auto* screen = top<FormSelectModel>();
        ASSERT_NE(screen, nullptr);
        beatUntil(5000, [screen] { return !screen->firstBuild; });
        tap(KEY_5);
        const std::string chosen = harness.dataDir().path() + "/share/Model/" + fileName;
        bool answered = false;
        EXPECT_TRUE(beatUntil(100, [&] { return answered = answered || harness.answerFileOpen(chosen.c_str()); }));
        EXPECT_TRUE(beatUntil(2000, [this] {
            return harness.manager()->getActiveForm() == page && !harness.manager()->closeAllRequested;
        }));
    }

    // Runs one action and what it leads to, then names every request the firmware thread made
    // into the folder meanwhile (but the known ones). The action must have reached the folder
    // from some thread: else the walk proved nothing.
    void walk(const std::string& action, const std::function<void()>& act)
    {
        SCOPED_TRACE(action);
        settle();
        share->forgetCallers();
        act();
        settle();
        bool reached = false;
        // Each request once, in the order first made.
        std::vector<std::string> firmware;
        for (const HoldingShare::Call& call : share->callers()) {
            reached = true;
            if (call.thread != threadName(ThreadKind::Firmware))
                continue;
            const std::string what = call.request + " " + call.path;
            if (const KnownCall* known = knownCall(action, call))
                knownSeen.insert(action + ": " + what + " (" + known->why + ")");
            else if (std::find(firmware.begin(), firmware.end(), what) == firmware.end())
                firmware.push_back(what);
        }
        std::string named;
        for (const std::string& what : firmware)
            named += "\n  " + what;
        EXPECT_TRUE(firmware.empty()) << action << ": the firmware thread asked the folder" << named;
        EXPECT_TRUE(reached) << action << ": nothing reached the folder";
    }

    FirmwareHarness harness;
    SharedDataFolder folder{harness};
    QTemporaryDir& source = folder.source;
    std::unique_ptr<HoldingShare>& share = folder.share;
    FormMainPage* page = nullptr;
    uint32_t savedLogStatus = 0;
    String chosenPath;
    std::set<std::string> knownSeen;
};

} // namespace

TEST_F(FirmwareFolderCallers, OrdinaryActionsReachTheFolderOnlyFromOtherThreads)
{
    SKIP_WITHOUT_SHARE(*share);
    config.lockCode = -1;
    putModel("0001Alfa.jsn", "Alfa");
    putModel("0002Beta.jsn", "Beta");
    putModel("0003Gamma.jsn", "Gamma");

    walk("quick settings closed", [&] {
        tap(KEY_1);
        ASSERT_TRUE(page->getComponent()->isVisible());
        onFirmware([this] { page->volumeBox->setValue(static_cast<short>(config.getVolume() == 5 ? 6 : 5), true); });
        tap(KEY_1);
    });

    walk("timer started and stopped with logging on", [&] {
        config.logStatus = LOGGING_ON;
        Config::setOnline(true);
        onFirmware([] { Lua::init(); });
        tap(KEY_4);
        EXPECT_EQ(timerButtonState, 1);
        harness.step(300);
        tap(KEY_4);
        settle();
        onFirmware([] { Lua::close(); });
        config.logStatus = savedLogStatus;
    });

    walk("screenshot switch", [&] {
        config.screenshotSwitch = hostSwitch(cSWITCH_SLOT);
        harness.inputs().set(cSWITCH_SLOT, -4000);
        beat();
        beat();
        harness.inputs().set(cSWITCH_SLOT, 4000);
        beat();
        settle();
        harness.inputs().set(cSWITCH_SLOT, -4000);
        beat();
        config.screenshotSwitch.reset();
    });

    FormSelectModel* select = nullptr;
    walk("Select Model opened", [&] {
        open(new FormSelectModel(true));
        select = top<FormSelectModel>();
        ASSERT_NE(select, nullptr);
        EXPECT_TRUE(beatUntil(5000, [select] { return !select->firstBuild; }));
        ASSERT_TRUE(select->list && select->list->count() >= 3);
    });

    walk("Select Model: model moved down", [&] {
        onFirmware([select] { select->getComponent()->setFocus(true, 1); });
        tap(KEY_1);
        settle();
    });

    walk("Select Model: model deleted", [&] {
        onFirmware([select] { select->getComponent()->setFocus(true, 3); });
        tap(KEY_4);
        ASSERT_NE(top<FormYesNo>(), nullptr);
        beatUntil(100, [this] { harness.press(KEY_5); beat(); harness.release(); beat(); return top<FormYesNo>() == nullptr; });
        settle();
        EXPECT_FALSE(std::ifstream(source.path().toStdString() + "/Model/0003Gamma.jsn").good());
    });

    walk("Select Model: listed model loaded", [&] {
        onFirmware([select] { select->getComponent()->setFocus(true, 1); });
        tap(KEY_ENTER);
        EXPECT_TRUE(beatUntil(2000, [this] {
            return harness.manager()->getActiveForm() == page && !harness.manager()->closeAllRequested;
        }));
        // The first row, after the move above.
        EXPECT_STREQ(config.getModelFile(), "0001Beta.jsn");
    });

    walk("Select Model: a file from the window's dialog", [&] {
        loadChosenModel("0002Alfa.jsn"); // moved down above
        EXPECT_STREQ(config.model.name.c_str(), "Alfa");
    });

    walk("active model replaced, its changes saved first", [&] {
        activeModelWithChanges();
        onFirmware([] { Model::startEditing(); config.model.name.assign("Changed"); config.model.finishEditing(true); });
        auto replaced = std::make_shared<int>(-1);
        onFirmware([replaced] { *replaced = mayReplaceActiveModel() ? 1 : 0; });
        settle();
        backToMainPage();
    });

    walk("file chooser's listing", [&] {
        open(new FormSelectFile(&chosenPath, nullptr, true, false, true, true));
        auto* chooser = top<FormSelectFile>();
        ASSERT_NE(chooser, nullptr);
        EXPECT_TRUE(beatUntil(2000, [chooser] { return chooser->entries.count() > 1; }));
        tap(KEY_ESC);
    });

    walk("file chooser: a file deleted", [&] {
        putFile("Doomed.txt", "bytes");
        open(new FormSelectFile(&chosenPath, nullptr, true, false, true, true));
        auto* chooser = top<FormSelectFile>();
        ASSERT_NE(chooser, nullptr);
        ASSERT_TRUE(beatUntil(2000, [chooser] { return chooser->entries.count() > 1; }));
        onFirmware([chooser] {
            for (unsigned i = 0; i < chooser->entries.count(); ++i)
                if (std::strcmp(chooser->entries[i].name, "Doomed.txt") == 0)
                    chooser->rootFrame->setFocus(true, static_cast<int>(i) - chooser->pageStart + 1);
        });
        tap(KEY_4);
        ASSERT_NE(top<FormYesNo>(), nullptr);
        answerYes();
        settle();
        EXPECT_FALSE(std::ifstream(source.path().toStdString() + "/Doomed.txt").good());
        bool listed = false;
        for (const FileEntry& entry : chooser->entries)
            listed = listed || std::strcmp(entry.name, "Doomed.txt") == 0;
        EXPECT_FALSE(listed) << "the list read again after the delete";
        tap(KEY_ESC);
    });

    walk("applications reloaded from their settings screen", [&] {
        putFile("Apps/walk.lua", cWALK_APP);
        listWalkApp();
        open(new FormLuaSettings());
        auto* screen = top<FormLuaSettings>();
        ASSERT_NE(screen, nullptr);
        tap(KEY_2);
        ASSERT_NE(top<FormYesNo>(), nullptr);
        answerYes();
        settle();
        ASSERT_NE(Lua::getApp(0), nullptr);
        EXPECT_STREQ(Lua::getApp(0)->name, "Walk");
        EXPECT_EQ(screen->rootFrame->getComponentsCount(), 1) << "the list built again once loaded";
        backToMainPage();
    });

    walk("applications reloaded from the console", [&] {
        open(new FormLuaDebug());
        tap(KEY_3);
        ASSERT_NE(top<FormYesNo>(), nullptr);
        answerYes();
        settle();
        ASSERT_NE(Lua::getApp(0), nullptr);
        EXPECT_STREQ(Lua::getApp(0)->name, "Walk");
        backToMainPage();
        onFirmware([] {
            endModelApps();
        });
    });

    walk("log list", [&] {
        putFile("Log/2026-01-01/10-00-00.csv", "Time,A1\n0,1\n");
        open(new FormDataSelectLog(&chosenPath));
        auto* list = top<FormDataSelectLog>();
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(beatUntil(2000, [list] { return list->total >= 1; }));
        tap(KEY_ESC);
    });

    walk("picture viewer", [&] {
        QImage picture(32, 24, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_EQ(std::system(("mkdir -p '" + source.path().toStdString() + "/Img'").c_str()), 0);
        ASSERT_TRUE(picture.save(source.path() + "/Img/a.png"));
        ASSERT_TRUE(picture.save(source.path() + "/Img/b.png"));
        putFile("Images.jsn", "{\"Path\": \"./Img/b.png\"}");
        // Made on the firmware thread, as a menu does: its constructor reads.
        onFirmware([] { FormManager::instance(nullptr)->addForm(new FormImageData(nullptr), true); });
        settle();
        auto* viewer = top<FormImageData>();
        ASSERT_NE(viewer, nullptr);
        EXPECT_STREQ(viewer->path.c_str(), "./Img/b.png") << "where it stopped";
        harness.step(400);
        settle();
        backToMainPage();
    });

    walk("file browser's card", [&] {
        open(new FormExplorer());
        tap(KEY_ENTER);
        settle();
        backToMainPage();
    });

    walk("FM radio left", [&] {
        putFile("FMRadio.jsn", "{\"Region\": 2}");
        onFirmware([] { FormManager::instance(nullptr)->addForm(new FormFMRadio(), true); });
        settle();
        ASSERT_NE(top<FormFMRadio>(), nullptr);
        EXPECT_EQ(top<FormFMRadio>()->region, 2);
        tap(KEY_ESC);
        tap(KEY_5);
        settle();
        backToMainPage();
    });

    walk("calibration stored", [&] {
        onFirmware([] { FormManager::instance(nullptr)->addForm(new FormInputs(), true); });
        auto* inputs = top<FormInputs>();
        ASSERT_NE(inputs, nullptr);
        onFirmware([inputs] { inputs->calibrating = 1; });
        tap(KEY_1);
        settle();
        EXPECT_TRUE(std::ifstream(source.path().toStdString() + "/Calib.jsn").good());
        backToMainPage();
    });

    walk("timer sound lists repaired at load", [&] {
        for (const char* name : {"TimerB1.jsn", "TimerB2.jsn", "TimerV.jsn", "TimerV2.jsn"})
            ::unlink((source.path().toStdString() + "/" + name).c_str());
        // Read as a load reads them (not on the firmware thread); the missing ones are written anew.
        const TimerAudioBytes lists = TimerAudioBytes::readAll();
        onFirmware([&lists] { config.timerAudio.load(lists); });
        settle();
        EXPECT_TRUE(std::ifstream(source.path().toStdString() + "/TimerB1.jsn").good());
    });

    walk("voice command reset", [&] {
        putFile("Voice/Samples/VC03-1.bin", "x");
        onFirmware([] { config.voiceRecognition.reset(2); });
        settle();
        EXPECT_FALSE(std::ifstream(source.path().toStdString() + "/Voice/Samples/VC03-1.bin").good());
    });

    walk("helicopter menu's Spirit row", [&] {
        putFile("Devices/SPIRIT.jsn", "[]");
        const uint32_t savedType = config.model.modelType;
        onFirmware([] {
            Model::startEditing();
            config.model.modelType = MODEL_HELI;
            config.model.heli = 1;
            DeviceStruct* table = Model::getDeviceStruct();
            table->devices.clear();
            Device device;
            device.id = 77;
            device.state = 1;
            std::strncpy(device.name, "SPIRIT", sizeof device.name - 1);
            table->devices.append(device);
            config.model.finishEditing(false);
        });
        onFirmware([] { FormManager::instance(nullptr)->addForm(new FormWizard(), true); });
        auto* menu = top<FormWizard>();
        ASSERT_NE(menu, nullptr);
        onFirmware([menu] { menu->getComponent()->setFocus(true, 0); });
        tap(KEY_ENTER);
        EXPECT_TRUE(beatUntil(2000, [this] { return top<FormDeviceEdit>() != nullptr; }));
        backToMainPage();
        onFirmware([savedType] {
            Model::startEditing();
            Model::getDeviceStruct()->devices.clear();
            config.model.modelType = savedType;
            config.model.finishEditing(false);
        });
    });

    walk("settings screen closed", [&] {
        open(new FormConfig());
        tap(KEY_ESC);
        backToMainPage();
    });

    walk("sound volume screen closed", [&] {
        open(new FormSoundVolume());
        // As after a change: what the screen closes with is saved.
        onFirmware([] { config.modified = 1; });
        tap(KEY_ESC);
        backToMainPage();
    });

    walk("USB screen connected", [&] {
        open(new FormUsb());
        settle();
        backToMainPage();
    });

    // English, listed beside German, as the walk starts from.
    putFile("Lang/en/lang.jsn", "[{\"id\": 1, \"text\": \"English\"}]");
    putFile("Lang/de/lang.jsn", "[{\"id\": 1, \"text\": \"Deutsch\"}]");
    const auto english = [] {
        String code("en");
        config.setLanguage(code);
    };
    onFirmware(english);
    walk("language chosen in the system settings", [&] {
        open(new FormConfig());
        auto* settings = top<FormConfig>();
        ASSERT_NE(settings, nullptr);
        settle();
        const int german = locale.getIndexByCode("de");
        ASSERT_GE(german, 0) << "listed on the worker";
        onFirmware([settings, german] {
            settings->languageList->show(german);
            FormConfig::valueChangedCallback(settings, settings->languageList);
        });
        settle();
        EXPECT_STREQ(config.getLanguage(), "de");
        EXPECT_STREQ(locale.get(static_cast<LocaleMessages>(0))->c_str(), "Deutsch");
        backToMainPage();
    });
    onFirmware(english);

    walk("unlocked, changes dropped", [&] {
        onFirmware([] { config.model.name.assign("Dropped"); });
        config.setLocked(57, true);
        open(new FormPassword(false));
        for (uint32_t key : {KEY_2, KEY_2, KEY_3, KEY_5})
            tap(key);
        ASSERT_FALSE(config.isLocked());
        tap(KEY_1);
        settle();
        EXPECT_STRNE(config.model.name.c_str(), "Dropped");
        backToMainPage();
    });

    // A model set up in German: its default flight mode has the German name the program gave.
    onFirmware(english);
    putFile("Lang/de/lang.jsn", builtInLanguageFile("de"));
    putModel("0004Deutsch.jsn", "Deutsch");
    {
        const std::string path = source.path().toStdString() + "/Model/0004Deutsch.jsn";
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const auto& change : {std::make_pair(std::string("\"Names-Lang\":\"en\""), std::string("\"Names-Lang\":\"de\"")),
                                   std::make_pair(std::string("\"Label\":\"Default\""), std::string("\"Label\":\"Standard\""))}) {
            const size_t at = text.find(change.first);
            ASSERT_NE(at, std::string::npos) << change.first;
            text.replace(at, change.first.size(), change.second);
        }
        putFile("Model/0004Deutsch.jsn", text);
    }
    ASSERT_GE(locale.getIndexByCode("de"), 0);
    walk("Select Model: a model set up in another language loaded", [&] {
        loadChosenModel("0004Deutsch.jsn");
        EXPECT_STREQ(config.model.name.c_str(), "Deutsch");
        EXPECT_STREQ(config.model.flightModes[0].label.c_str(), "Default") << "the given name in the language in use";
    });

    walk("power-off answered Yes", [&] {
        onFirmware([] { Model::startEditing(); config.model.name.assign("Last"); config.model.finishEditing(true); });
        open(new FormPower(0, false));
        tap(KEY_5);
        beatUntil(2000, [this] { return harness.finished() || Config::isTurningOff(); });
    });

    for (const std::string& known : knownSeen)
        std::printf("still on the firmware thread (known): %s\n", known.c_str());
}

// Select Model's load when the model file arrived just before the share stopped answering: taking
// it, closing every screen and starting the applications again holds no step, and the
// applications start once the share answers.
TEST_F(FirmwareFolderCallers, ALoadTakenWhileTheShareHangsHoldsNoStep)
{
    SKIP_WITHOUT_SHARE(*share);
    constexpr int cHOLD_MS = 5000;
    putModel("0001Alfa.jsn", "Alfa");
    open(new FormSelectModel(false));
    auto* screen = top<FormSelectModel>();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(beatUntil(5000, [screen] { return !screen->firstBuild; }));
    onFirmware([screen] { screen->getComponent()->setFocus(true, 1); });
    harness.press(KEY_ENTER);
    beat();
    harness.release();
    // The file is read, not yet taken: the firmware takes it at its next steps.
    for (int i = 0; i < 5000 && FileWork::busy(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    share->forgetCallers();
    share->hold();
    double worstMs = 0;
    // Steps that returned while the share held: one that waits for it, by a request of its own or
    // through another thread's, returns only once the share answers.
    int heldSteps = 0;
    const auto held = std::chrono::steady_clock::now();
    {
        ShareReleaser releaser(*share, cHOLD_MS);
        while (!releaser.released()) {
            beat();
            worstMs = std::max(worstMs, harness.lastTurnMs());
            if (!releaser.released())
                ++heldSteps;
        }
        EXPECT_EQ(harness.manager()->getActiveForm(), page) << "closed while the share held";
        EXPECT_STREQ(config.model.name.c_str(), "Alfa");
    }
    // A request is recorded before it is answered: one a step waited for is there once the step
    // has returned.
    const std::string askedByStep = share->askedBy({harness.firmwareTid(), currentTid()});
    settle();
    std::printf("Select Model's load taken while the share hangs: worst step %.1f ms, %d steps during a %.0f ms hang\n",
                worstMs, heldSteps, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - held).count());
    EXPECT_EQ(askedByStep, "") << "no step waits for the share: asked by the firmware or the window's thread";
    EXPECT_GT(heldSteps, 8) << "the steps went on while the share held";
    EXPECT_TRUE(Lua::isActive()) << "the applications started once the share answered";
}

namespace {

// A page showing one picture file.
class PictureScreen : public Form
{
public:
    explicit PictureScreen(const char* path)
    {
        setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
        box = new Bitmapbox(path, false, FONT_NORMAL);
        rootFrame->addComponent(box);
    }
    bool buttonClicked(ButtonCode key, int) override
    {
        if (key != KEY_ESC)
            return false;
        removeForm();
        return true;
    }
    int64_t returnValue() override { return 0; }

    Bitmapbox* box;
};

} // namespace

// Pages that read as they open: the data analyser and its graph, a BMP picture, a device's
// application.
TEST_F(FirmwareFolderCallers, PagesReachTheFolderOnlyFromOtherThreads)
{
    SKIP_WITHOUT_SHARE(*share);
    config.lockCode = -1;
    std::string log = "# Walk\n000000000;0000700002;0;Vario;\n000000000;0000700002;1;Altitude;m\n";
    for (unsigned t = 1; t <= 300; ++t)
        log += std::to_string(1000000000u + t * 1000).substr(1) + ";0000700002;1;1;0;" + std::to_string(t % 50) + "\n";
    putFile("Log/20260101/10-00-00.log", log);
    putFile("Analyzer.jsn", "{\"Path\": \"./Log/20260101/10-00-00.log\"}");

    FormDataAnalyzer* analyzer = nullptr;
    walk("data analyser opened with its last log", [&] {
        // Made on the firmware thread, as a menu does: its constructor reads.
        onFirmware([] { FormManager::instance(nullptr)->addForm(FormDataAnalyzer::instance(nullptr), true); });
        analyzer = top<FormDataAnalyzer>();
        ASSERT_NE(analyzer, nullptr);
        EXPECT_TRUE(beatUntil(2000, [analyzer] { return analyzer->isLogOpen() && analyzer->options.count() == 2; }));
    });

    walk("data analyser closed after a change", [&] {
        ASSERT_NE(analyzer, nullptr);
        onFirmware([analyzer] {
            analyzer->units[UNIT_SPEED] = analyzer->units[UNIT_SPEED] == 1 ? 0 : 1;
            analyzer->modified = 1;
        });
        backToMainPage();
        onFirmware([] { FormManager::instance(nullptr)->addForm(FormDataAnalyzer::instance(nullptr), true); });
        analyzer = top<FormDataAnalyzer>();
        ASSERT_NE(analyzer, nullptr);
        EXPECT_TRUE(beatUntil(2000, [this] { return top<FormDataAnalyzer>()->isLogOpen(); }));
    });

    walk("data graph opened and moved on", [&] {
        ASSERT_NE(analyzer, nullptr);
        onFirmware([analyzer] { analyzer->boxes[0]->setIndex(1); });
        tap(KEY_4);
        auto* graph = top<FormDataGraph>();
        ASSERT_NE(graph, nullptr);
        EXPECT_TRUE(beatUntil(2000, [graph] { return graph->counts[0] > 0; }));
        tap(KEY_2);
        EXPECT_TRUE(beatUntil(2000, [graph] { return graph->windowStart == 60 && graph->counts[0] > 0; }));
        backToMainPage();
    });

    walk("page with a BMP picture", [&] {
        putFile("Img/tree.bmp", pictures::bmp(16, 2, {"\xF0\x0F", "\x0F\xF0"}, true));
        onFirmware([] { FormManager::instance(nullptr)->addForm(new PictureScreen("Img/tree.bmp"), true); });
        auto* screen = top<PictureScreen>();
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(beatUntil(2000, [screen] { return screen->box->image != nullptr; }));
        backToMainPage();
    });

    walk("device application opened", [&] {
        putFile("Apps/Pager.lua", "return { name = 'Pager', version = '1', init = function()\n"
                                  "  system.registerForm(1, 1, 'Pager', function() end) end,\n"
                                  "  loop = function() end }");
        constexpr uint32_t cPAGER = 0x00000300u;
        onFirmware([] {
            Model::startEditing();
            Model::getDeviceStruct()->addDevice(cPAGER, 0, 0x0200, 0, 0, 1, 2, "Pager", 0, 1, 0);
            config.model.finishEditing(false);
        });
        onFirmware([] { FormManager::instance(nullptr)->addForm(FormDevices::instance(nullptr), true); });
        auto* explorer = top<FormDevices>();
        ASSERT_NE(explorer, nullptr);
        int row = -1;
        for (unsigned i = 0; i < explorer->rowMap.count(); ++i)
            if (explorer->rowMap[i].id == cPAGER)
                row = static_cast<int>(i);
        ASSERT_GE(row, 0);
        onFirmware([explorer, row] { explorer->rootFrame->setFocus(true, row); });
        tap(KEY_ENTER);
        EXPECT_TRUE(beatUntil(2000, [this] { return top<FormLuaApp>() != nullptr; }));
        backToMainPage();
        onFirmware([] {
            endModelApps();
            Model::startEditing();
            Model::getDeviceStruct()->reset(true);
            config.model.finishEditing(false);
        });
    });

    const bool vocabularyLoaded = locale.voice.loaded;
    walk("status message with a sound", [&] {
        putFile(std::string("Voice/") + Locale::pathCode(config.getLanguage()) + "/msg.jsn", "[{\"Class\": 3, \"ID\": 2, \"Type\": 1, \"Vib\": 2}]");
        onFirmware([] {
            const std::string vocabulary = "[{\"Type\": 0, \"Groups\": \"1\"}]";
            locale.voice.setLocaleBytes(&vocabulary);
            Form::setStatusMessage("Probe", 3, 2, 3);
        });
        EXPECT_TRUE(beatUntil(2000, [] { return Form::getStatusMessage() == std::string("On"); }))
            << "the message's sound played";
    });
    if (!vocabularyLoaded)
        onFirmware([] { locale.voice.setLocaleBytes(nullptr); });
}
