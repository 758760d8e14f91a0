// More ordinary actions while the data folder's share stops answering: the calibration's save, the
// data analyser's save when it closes, the timer sound lists' repair at load, the applications'
// reload, the file chooser's delete, the viewers' own files, the helicopter menu's look for a
// device description and a voice command's reset. The step keeps
// its pace, the status line says that the folder does not answer, and a save that could not land
// is said once the folder answers (the share is read-only). The worst step is printed beside a
// bound far below the hang.

#include "base/FileWork.h"
#include "lua/screens/FormLuaSettings.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "screens/devices/FormDataAnalyzer.h"
#include "screens/system/FormConfig.h"
#include "screens/devices/FormDeviceEdit.h"
#include "screens/setup/FormSelectModel.h"
#include "screens/system/FormInputs.h"
#include "screens/tuning/FormWizard.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "settings/TimerAudio.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/HeldShareSteps.h"
#include "tests/support/HoldingShare.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/main/FormMainPage.h"
#include "ui/dialogs/FormSelectFile.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Selectbox.h"
#include "tests/support/ModelApps.h"
#include "devices/DeviceStruct.h"
#include "model/Model.h"
#include "viewers/FormFMRadio.h"
#include "viewers/FormImageData.h"
#include "voicerec/VoiceRecognitionData.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr int cHOLD_MS = 5000;
constexpr const char* cNOT_SAVED = "Unable to save configuration";

class HungFolderStepMore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TResetMenu();
        harness.start(new FormMainPage());
        page = harness.manager()->getActiveForm();
        ASSERT_TRUE(folder.copyIn());
    }
    void TearDown() override
    {
        folder.leave();
        harness.runOnFirmware([] {
            config.timerAudio.load();
            locale.getLanguages();
        });
        TResetMenu();
    }
    // The firmware works in the share from now on. keepNames: the kernel keeps what it looked up,
    // as a network share's does, so that a name looked up before is not asked again.
    bool mount(bool keepNames, bool writable = false)
    {
        HoldingShare::Options options;
        options.keepsNames = keepNames;
        options.writable = writable;
        return folder.mount(options);
    }
    // The firmware's pace in real time (see StepWatch).
    void beat() { watch.beat(); }
    void onFirmware(std::function<void()> action) { watch.onFirmware(std::move(action)); }
    bool beatUntil(int ms, const std::function<bool()>& done) { return watch.beatUntil(ms, done); }
    bool beatUntil(const std::function<bool()>& done) { return watch.beatUntil(done); }
    void tap(uint32_t key) { watch.tap(key); }
    // Runs act while the share holds for cHOLD_MS, goes on stepping until the work ended, and
    // prints the worst step.
    void hang(const char* what, const std::function<void()>& act)
    {
        SCOPED_TRACE(what);
        runHeld(watch, *share, {what, [] {}, act, [] {}}, cHOLD_MS);
    }
    // Presses Yes until the question is gone.
    void answerYes()
    {
        for (int i = 0; i < 50 && dynamic_cast<FormYesNo*>(harness.manager()->getActiveForm()); ++i)
            tap(KEY_5);
    }
    void putFile(const std::string& name, const std::string& bytes) { folder.putFile(name, bytes); }
    bool sourceHas(const std::string& name) const { return folder.sourceHas(name); }
    std::string sourceText(const std::string& name) const
    {
        std::ifstream in(source.path().toStdString() + "/" + name);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    template <class T> T* top() { return dynamic_cast<T*>(harness.manager()->getActiveForm()); }
    void open(std::function<Form*()> make)
    {
        onFirmware([make] { FormManager::instance(nullptr)->addForm(make(), true); });
    }
    // Closes the screens above the main page.
    // Model/0001Hung.jsn and Model/0002Other.jsn, in the current folder.
    void writeTwoModels()
    {
        for (const char* name : {"Hung", "Other"}) {
            Model listed(config.getChannels());
            listed.name.assign(name);
            std::snprintf(listed.fileName, sizeof listed.fileName, "000%d%s.jsn", name[0] == 'H' ? 1 : 2, name);
            listed.state = 1;
            EXPECT_EQ(listed.save(true), 0);
        }
    }

    void backToPage()
    {
        for (int i = 0; i < 10 && harness.manager()->getActiveForm() != page; ++i)
            tap(KEY_ESC);
    }

    FirmwareHarness harness;
    SharedDataFolder folder{harness};
    QTemporaryDir& source = folder.source;
    std::unique_ptr<HoldingShare>& share = folder.share;
    Form* page = nullptr;
    StepWatch watch{harness};
};

} // namespace

// The calibration is stored on the worker: the sticks keep their pace while the folder holds,
// the new ranges are in force at once, and the failed save is said once the folder answers.
TEST_F(HungFolderStepMore, StoringTheCalibrationDoesNotWaitForTheFolder)
{
    if (!mount(false))
        GTEST_SKIP() << share->reason();
    onFirmware([] { FormManager::instance(nullptr)->addForm(new FormInputs(), true); });
    auto* inputs = dynamic_cast<FormInputs*>(harness.manager()->getActiveForm());
    ASSERT_NE(inputs, nullptr);
    onFirmware([inputs] { inputs->calibrating = 1; });
    hang("calibration stored", [&] { tap(KEY_1); });
    EXPECT_EQ(inputs->calibrating, 0) << "the calibration ended at once";
    EXPECT_STREQ(Form::getStatusMessage(), cNOT_SAVED);
    tap(KEY_ESC);
    EXPECT_EQ(harness.manager()->getActiveForm(), page);
}

// Closing the analyser after a change saves its settings on the worker; the failure is said even
// though the screen is gone by then.
TEST_F(HungFolderStepMore, ClosingTheDataAnalyserDoesNotWaitForTheFolder)
{
    if (!mount(false))
        GTEST_SKIP() << share->reason();
    onFirmware([] { FormManager::instance(nullptr)->addForm(FormDataAnalyzer::instance(nullptr), true); });
    auto* analyzer = dynamic_cast<FormDataAnalyzer*>(harness.manager()->getActiveForm());
    ASSERT_NE(analyzer, nullptr);
    onFirmware([analyzer] {
        analyzer->units[UNIT_SPEED] = 1;
        analyzer->modified = 1;
    });
    hang("data analyser closed after a change", [&] { tap(KEY_ESC); });
    EXPECT_EQ(harness.manager()->getActiveForm(), page) << "closed at once";
    EXPECT_STREQ(Form::getStatusMessage(), cNOT_SAVED);
    EXPECT_FALSE(sourceHas("Analyzer.jsn"));
}

// A missing timer sound list reads as the built-in one, which is then written; the writes run on
// the worker. The share keeps names, so the missing files are known without asking it and only
// the writes would wait.
TEST_F(HungFolderStepMore, RepairingTheTimerSoundListsDoesNotWaitForTheFolder)
{
    for (const char* name : {"TimerB1.jsn", "TimerB2.jsn", "TimerV.jsn", "TimerV2.jsn"})
        ::unlink((source.path().toStdString() + "/" + name).c_str());
    if (!mount(true))
        GTEST_SKIP() << share->reason();
    // Looked up once while the share answers; its writes fail, read-only.
    onFirmware([] { config.timerAudio.load(); });
    EXPECT_TRUE(beatUntil([] { return !FileWork::busy(); }));
    ASSERT_FALSE(sourceHas("TimerB1.jsn"));
    hang("timer sound lists repaired at load", [&] { onFirmware([] { config.timerAudio.load(); }); });
    EXPECT_EQ(config.timerAudio.timerBeep1.count(), 16u) << "the built-in list is in force";
    EXPECT_FALSE(sourceHas("TimerB1.jsn"));
}

// The system settings open at once with the languages as last listed; the folders are listed again
// on the worker, and what it found shows once the folder answers.
TEST_F(HungFolderStepMore, OpeningTheSystemSettingsDoesNotWaitForTheFolder)
{
    putFile("Lang/de/lang.jsn", "[{\"id\": 1, \"text\": \"Deutsch\"}]");
    if (!mount(false))
        GTEST_SKIP() << share->reason();
    hang("system settings opened",
         [&] { onFirmware([] { FormManager::instance(nullptr)->addForm(new FormConfig(), true); }); });
    auto* settings = dynamic_cast<FormConfig*>(harness.manager()->getActiveForm());
    ASSERT_NE(settings, nullptr);
    std::vector<std::string> shown;
    for (String* name : locale.names)
        shown.push_back(name->c_str());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Deutsch"), shown.end()) << "listed once the folder answered";
    EXPECT_EQ(static_cast<size_t>(settings->languageList->optionCount), shown.size());
    tap(KEY_ESC);
    EXPECT_TRUE(beatUntil([this] { return harness.manager()->getActiveForm() == page; }));
}

// Reloading the applications from their settings screen reads their files on the worker: the
// steps go on meanwhile, and the list is built again once they loaded.
TEST_F(HungFolderStepMore, ReloadingTheApplicationsDoesNotWaitForTheFolder)
{
    putFile("Apps/hung.lua", "return { name = 'Hung', version = '2', init = function() end, loop = function() end }");
    if (!mount(false))
        GTEST_SKIP() << share->reason();
    onFirmware([] {
        LuaAppCfg app;
        app.appId = Lua::getIdFromString("hung.lua");
        config.model.luaApps.append(app);
        FormManager::instance(nullptr)->addForm(new FormLuaSettings(), true);
    });
    auto* screen = dynamic_cast<FormLuaSettings*>(harness.manager()->getActiveForm());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->rootFrame->getComponentsCount(), 0);
    hang("applications reloaded", [&] {
        tap(KEY_2);
        answerYes();
    });
    ASSERT_NE(Lua::getApp(0), nullptr);
    EXPECT_STREQ(Lua::getApp(0)->name, "Hung");
    EXPECT_EQ(screen->rootFrame->getComponentsCount(), 1) << "the list built again once loaded";
    onFirmware([] {
        endModelApps();
    });
}

// The file chooser deletes on the worker behind a wait screen (a read-only share would refuse the
// delete without asking, so this one is writable); the list is read again once the delete landed.
TEST_F(HungFolderStepMore, DeletingAFileInTheChooserDoesNotWaitForTheFolder)
{
    putFile("Doomed.txt", "bytes");
    if (!mount(false, true))
        GTEST_SKIP() << share->reason();
    String chosen;
    onFirmware([&chosen] {
        FormManager::instance(nullptr)->addForm(new FormSelectFile(&chosen, nullptr, true, false, true, true), true);
    });
    auto* chooser = dynamic_cast<FormSelectFile*>(harness.manager()->getActiveForm());
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(beatUntil([chooser] { return chooser->entries.count() > 1; }));
    auto listed = [chooser] {
        for (unsigned i = 0; i < chooser->entries.count(); ++i)
            if (std::strcmp(chooser->entries[i].name, "Doomed.txt") == 0)
                return static_cast<int>(i);
        return -1;
    };
    ASSERT_GE(listed(), 0);
    onFirmware([chooser, &listed] { chooser->rootFrame->setFocus(true, listed() - chooser->pageStart + 1); });
    hang("file chooser's delete", [&] {
        tap(KEY_4);
        answerYes();
    });
    EXPECT_FALSE(sourceHas("Doomed.txt"));
    EXPECT_TRUE(beatUntil([this, chooser] { return harness.manager()->getActiveForm() == chooser; }))
        << "the wait screen closed once the delete landed";
    EXPECT_TRUE(beatUntil([&listed] { return listed() == -1; })) << "the list read again after the delete";
    tap(KEY_ESC);
}

// The viewers read their own files on the worker as they open (made on the firmware thread, as a
// menu makes them), the helicopter menu looks for the Spirit's description there and a voice
// command's samples are removed there. A viewer left before its file came leaves that file alone.
TEST_F(HungFolderStepMore, ViewersAndLookUpsDoNotWaitForTheFolder)
{
    constexpr const char* cRADIO = "{\"Region\": 2}";
    constexpr const char* cKEPT = "{\"Path\": \"./Img/b.png\"}";
    putFile("FMRadio.jsn", cRADIO);
    putFile("Images.jsn", cKEPT);
    putFile("Devices/SPIRIT.jsn", "[]");
    putFile("Voice/Samples/VC03-1.bin", "x");
    putFile("Voice/Samples/VC03-2.bin", "x");
    {
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        ASSERT_EQ(std::system(("mkdir -p '" + source.path().toStdString() + "/Img'").c_str()), 0);
        ASSERT_TRUE(picture.save(source.path() + "/Img/a.png"));
        ASSERT_TRUE(picture.save(source.path() + "/Img/b.png"));
    }
    if (!mount(false, true))
        GTEST_SKIP() << share->reason();
    const ModelType savedType = static_cast<ModelType>(config.model.modelType);
    const HeldAction cases[] = {
        {"FM tuner opened", [] {}, [&] { open([] { return new FormFMRadio(); }); },
         [&] {
             ASSERT_NE(top<FormFMRadio>(), nullptr);
             EXPECT_EQ(top<FormFMRadio>()->region, 2) << "read once the folder answered";
             tap(KEY_ESC);
             tap(KEY_5);
             EXPECT_TRUE(beatUntil([] { return !FileWork::busy(); }));
             EXPECT_EQ(sourceText("FMRadio.jsn"), "{\"Region\":2}") << "written back";
             putFile("FMRadio.jsn", cRADIO);
         },
         [&] { EXPECT_EQ(top<FormFMRadio>()->region, 0) << "open at once, the region still to come"; }},
        {"FM tuner left before its file came", [] {},
         [&] {
             open([] { return new FormFMRadio(); });
             tap(KEY_ESC);
             tap(KEY_5);
         },
         [&] {
             EXPECT_EQ(top<FormFMRadio>(), nullptr);
             EXPECT_EQ(sourceText("FMRadio.jsn"), cRADIO) << "a region not read is not written";
         }},
        {"slide show opened where it stopped", [] {}, [&] { open([] { return new FormImageData(nullptr); }); },
         [&] {
             auto* viewer = top<FormImageData>();
             ASSERT_NE(viewer, nullptr);
             EXPECT_TRUE(beatUntil([viewer] { return viewer->image.pixels != nullptr; }));
             EXPECT_STREQ(viewer->path.c_str(), "./Img/b.png") << "the kept picture";
             backToPage();
             EXPECT_TRUE(beatUntil([] { return !FileWork::busy(); }));
             EXPECT_EQ(sourceText("Images.jsn"), "{\"Path\":\"./Img/b.png\"}") << "kept again";
             putFile("Images.jsn", cKEPT);
         },
         [&] { EXPECT_STREQ(top<FormImageData>()->path.c_str(), "./Img") << "the kept path still to come"; }},
        {"slide show left before its file came", [] {},
         [&] {
             open([] { return new FormImageData(nullptr); });
             tap(KEY_ESC);
             tap(KEY_ESC);
         },
         [&] {
             EXPECT_EQ(top<FormImageData>(), nullptr);
             EXPECT_EQ(sourceText("Images.jsn"), cKEPT) << "the kept path is not replaced by the default";
         }},
        {"helicopter menu's Spirit row",
         [&] {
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
             open([] { return new FormWizard(); });
             auto* menu = top<FormWizard>();
             ASSERT_NE(menu, nullptr);
             onFirmware([menu] { menu->getComponent()->setFocus(true, 0); });
         },
         [&] { tap(KEY_ENTER); },
         [&] {
             EXPECT_TRUE(beatUntil([this] { return top<FormDeviceEdit>() != nullptr; })) << "the description was found";
             backToPage();
             onFirmware([savedType] {
                 Model::startEditing();
                 Model::getDeviceStruct()->devices.clear();
                 config.model.modelType = savedType;
                 config.model.finishEditing(false);
             });
         }},
        {"voice command reset", [] {}, [&] { onFirmware([] { config.voiceRecognition.reset(2); }); },
         [&] {
             EXPECT_FALSE(sourceHas("Voice/Samples/VC03-1.bin"));
             EXPECT_FALSE(sourceHas("Voice/Samples/VC03-2.bin"));
         }},
    };
    for (const HeldAction& c : cases) {
        SCOPED_TRACE(c.what);
        runHeld(watch, *share, c, cHOLD_MS);
        backToPage();
        ASSERT_EQ(harness.manager()->getActiveForm(), page);
    }
}

// Two saves queued while the share holds (the quick settings closed, then Select Model opened with
// the active model changed): the list shows once the folder answers and both saves landed; the
// model chosen then replaces the active one without a question, and the active one's changes are
// in its file.
TEST_F(HungFolderStepMore, SelectModelWithTwoSavesQueuedSwitchesOnceTheyLanded)
{
    {
        ASSERT_EQ(::chdir(source.path().toUtf8().constData()), 0);
        ASSERT_EQ(std::system("mkdir -p Model"), 0);
        writeTwoModels();
        ASSERT_EQ(::chdir(harness.dataDir().path().c_str()), 0);
    }
    if (!mount(false, true))
        GTEST_SKIP() << share->reason();
    auto* mainPage = static_cast<FormMainPage*>(page);
    const short volume = static_cast<short>(config.getVolume() == 5 ? 6 : 5);
    const HeldAction action{
        "Select Model opened behind the quick settings' save",
        [&] {
            onFirmware([] {
                Model::startEditing();
                config.model.state = 1;
                config.model.name.assign("Hung changed");
                std::strcpy(config.model.fileName, "0001Hung.jsn");
                config.setModelFile("0001Hung.jsn");
                config.model.finishEditing(false);
            });
            ASSERT_TRUE(config.model.holdsUnsavedChanges());
        },
        [&] {
            tap(KEY_1);
            onFirmware([mainPage, volume] { mainPage->volumeBox->setValue(volume, true); });
            tap(KEY_1);
            open([] { return new FormSelectModel(true); });
        },
        [&] {
            auto* screen = top<FormSelectModel>();
            ASSERT_NE(screen, nullptr);
            ASSERT_TRUE(beatUntil([screen] { return !screen->firstBuild && screen->list; }));
            EXPECT_FALSE(config.model.holdsUnsavedChanges()) << "the active model's save landed";
            int row = -1;
            for (unsigned i = 0; i < screen->list->count(); ++i)
                if (std::strcmp((*screen->list)[i].fileName, "0002Other.jsn") == 0)
                    row = static_cast<int>(i);
            ASSERT_GE(row, 0);
            onFirmware([screen, row] { screen->getComponent()->setFocus(true, row + 1); });
            tap(KEY_ENTER);
            EXPECT_TRUE(beatUntil([this] {
                return harness.manager()->getActiveForm() == page && !harness.manager()->closeAllRequested;
            })) << "switched without a question";
            EXPECT_STREQ(config.model.name.c_str(), "Other");
            EXPECT_TRUE(beatUntil([] { return !FileWork::busy(); }));
            // Not loaded from its file by this program: saved beside it under the next number.
            bool saved = false;
            for (const auto& entry : std::filesystem::directory_iterator(source.path().toStdString() + "/Model"))
                saved = saved || sourceText("Model/" + entry.path().filename().string()).find("\"Name\":\"Hung changed\"") != std::string::npos;
            EXPECT_TRUE(saved) << "the active model's changes are in a file";
            const std::string settings = sourceText("Config.jsn");
            const size_t key = settings.find("\"sound-Volume\"");
            ASSERT_NE(key, std::string::npos) << settings;
            EXPECT_EQ(std::atoi(settings.c_str() + settings.find_first_of("0123456789", key)), volume);
        },
        [&] {
            auto* screen = top<FormSelectModel>();
            ASSERT_NE(screen, nullptr);
            EXPECT_TRUE(screen->firstBuild) << "the list waits behind the saves";
        }};
    runHeld(watch, *share, action, cHOLD_MS);
}

// Select Model opened twice while the share holds, the active model (loaded from its own file)
// changed before each, behind the quick settings' save: the wait screen is left with Esc the
// first time, so three saves queue. Once the folder answers they land in the order asked, each
// on its own file: the settings, then the model's file twice, the newest bytes last and no copy
// under another number; the list then shows and the other model is chosen without a question.
TEST_F(HungFolderStepMore, SelectModelTwiceWithSavesQueuedLandsThemInOrderOnTheirFiles)
{
    {
        ASSERT_EQ(::chdir(source.path().toUtf8().constData()), 0);
        ASSERT_EQ(std::system("mkdir -p Model"), 0);
        writeTwoModels();
        harness.runOnFirmware([] { ASSERT_EQ(config.model.load("0001Hung.jsn", false), 0); });
        ASSERT_STREQ(config.model.name.c_str(), "Hung");
        ASSERT_EQ(::chdir(harness.dataDir().path().c_str()), 0);
    }
    const std::string other = sourceText("Model/0002Other.jsn");
    HoldingShare::Options options;
    options.writable = true;
    options.recordsCallers = true;
    if (!folder.mount(options))
        GTEST_SKIP() << share->reason();
    auto* mainPage = static_cast<FormMainPage*>(page);
    const short volume = static_cast<short>(config.getVolume() == 5 ? 6 : 5);
    const auto rename = [this](const char* name) {
        onFirmware([name] {
            Model::startEditing();
            config.model.name.assign(name);
            config.model.finishEditing(false);
        });
    };
    const HeldAction action{
        "Select Model opened twice behind the quick settings' save",
        [&] { share->forgetCallers(); },
        [&] {
            tap(KEY_1);
            onFirmware([mainPage, volume] { mainPage->volumeBox->setValue(volume, true); });
            tap(KEY_1);
            rename("Hung A");
            open([] { return new FormSelectModel(true); });
            beatUntil(500, [] { return false; });
            ASSERT_NE(top<FormSelectModel>(), nullptr);
            backToPage();
            EXPECT_STREQ(config.model.name.c_str(), "Hung A") << "Esc keeps the model";
            rename("Hung B");
            open([] { return new FormSelectModel(true); });
        },
        [&] {
            auto* screen = top<FormSelectModel>();
            ASSERT_NE(screen, nullptr);
            ASSERT_TRUE(beatUntil([screen] { return !screen->firstBuild && screen->list; }));
            EXPECT_FALSE(config.model.holdsUnsavedChanges()) << "the active model's saves landed";
            EXPECT_TRUE(beatUntil([] { return !FileWork::busy(); }));
            const std::string saved = sourceText("Model/0001Hung.jsn");
            EXPECT_NE(saved.find("\"Name\":\"Hung B\""), std::string::npos) << "the newest bytes last";
            std::vector<std::string> models;
            for (const auto& entry : std::filesystem::directory_iterator(source.path().toStdString() + "/Model"))
                models.push_back(entry.path().filename().string());
            std::sort(models.begin(), models.end());
            EXPECT_EQ(models, (std::vector<std::string>{"0001Hung.jsn", "0002Other.jsn"})) << "no copy under another number";
            EXPECT_EQ(sourceText("Model/0002Other.jsn"), other);
            const std::string settings = sourceText("Config.jsn");
            const size_t key = settings.find("\"sound-Volume\"");
            ASSERT_NE(key, std::string::npos) << settings;
            EXPECT_EQ(std::atoi(settings.c_str() + settings.find_first_of("0123456789", key)), volume);
            // Where each save put its file in place (a rename, or a link for a new file), in the
            // order the share was asked: the settings first, then the model's file once per save.
            std::vector<std::string> landed;
            for (const HoldingShare::Call& call : share->callers()) {
                const size_t arrow = call.path.find(" -> ");
                const std::string to = arrow == std::string::npos ? std::string() : call.path.substr(arrow + 4);
                if ((call.request == "rename" || call.request == "link")
                    && (to == "/Config.jsn" || to == "/Model/0001Hung.jsn"))
                    landed.push_back(to);
            }
            ASSERT_FALSE(landed.empty());
            EXPECT_EQ(landed.front(), "/Config.jsn") << "the settings first, as asked";
            EXPECT_EQ(std::count(landed.begin(), landed.end(), "/Model/0001Hung.jsn"), 2) << "each model save";
            int row = -1;
            for (unsigned i = 0; i < screen->list->count(); ++i)
                if (std::strcmp((*screen->list)[i].fileName, "0002Other.jsn") == 0)
                    row = static_cast<int>(i);
            ASSERT_GE(row, 0);
            onFirmware([screen, row] { screen->getComponent()->setFocus(true, row + 1); });
            tap(KEY_ENTER);
            EXPECT_TRUE(beatUntil([this] {
                return harness.manager()->getActiveForm() == page && !harness.manager()->closeAllRequested;
            })) << "switched without a question";
            EXPECT_STREQ(config.model.name.c_str(), "Other");
        },
        [&] {
            auto* screen = top<FormSelectModel>();
            ASSERT_NE(screen, nullptr);
            EXPECT_TRUE(screen->firstBuild) << "the list waits behind the saves";
        }};
    runHeld(watch, *share, action, cHOLD_MS);
}
