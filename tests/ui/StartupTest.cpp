/*
 * Runs the start-up screen inside the firmware harness and checks how it ends for good files, a
 * missing or corrupt model, unreadable settings, missing calibration and fast start. A test puts
 * files in the harness's data folder, then runStartUp opens FormLoad and answers whichever form is
 * on top until one form is left. On the way it logs status texts, screen titles and box lines, and
 * the tests compare these logs and config.model with what they expect. The logs grow over several
 * runs in one test, so a test that starts twice clears the ones it compares.
 */
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "screens/setup/FormModelType.h"
#include "tests/screens/support/WizardKeys.h"
#include "tests/support/FirmwareHarness.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/FormLoad.h"
#include "ui/main/FormStartup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Twelve characters, within the limit of 14 for a model file name. strcpy in writeModel checks no
// length, so a longer name must still fit Model::fileName.
const char* const cMODEL_FILE = "0001Test.jsn";

class StartUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // config is global, so both values are set before the harness starts and not left as an
        // earlier test had them.
        config.setFastStartup(false);
        config.setModelFile(cMODEL_FILE);
        harness.start();
    }

    // Writes the settings and reads them back, so a model saved now matches the controls.
    void writeSettings()
    {
        ASSERT_EQ(config.save(), 0);
        ASSERT_EQ(config.control.save(), 0);
        ASSERT_EQ(config.load(), 0);
        config.control.detectControls();
    }
    // Builds a separate model and leaves config.model alone, so the start-up screen has to read
    // the file for this name to appear there.
    void writeModel(const char* name)
    {
        Model model(config.getChannels());
        model.name.assign(name);
        std::strcpy(model.fileName, cMODEL_FILE);
        // The tests take state 0 as "no model", so a saved one needs another value.
        model.state = 1;
        ASSERT_EQ(model.save(true), 0);
    }
    // Puts a new model over config.model between two starts. A name seen after the second start
    // then came from the file and not from memory.
    void forgetModel()
    {
        harness.runOnFirmware([] {
            Model fresh(config.getChannels());
            Model::startEditing();
            config.model = fresh;
            config.model.finishEditing(false);
        });
    }

    // Runs the start-up screen to its end: F5 answers the start-up question, the new-model
    // wizard makes an aeroplane "Aaaa" when asked, and escape closes every other screen with a title.
    void runStartUp(bool makeModel = false)
    {
        harness.open(new FormLoad());
        Form* question = nullptr;
        // The present text counts as seen, which keeps a message left by an earlier run out of the
        // log.
        std::string last = Form::getStatusMessage();
        // Logs a status text when it changes, so one that stands for 50 rounds is logged once. An
        // empty text is not logged but ends the old one, so the same text coming again later is
        // logged again.
        const auto note = [&] {
            const std::string message = Form::getStatusMessage();
            if (message != last && !message.empty())
                messages.push_back(message);
            last = message;
        };
        // One form left means the start-up screen has closed. The limit of 400 rounds turns a
        // screen that never closes into a failed check instead of a hang.
        for (int i = 0; i < 400 && harness.manager()->getFormsCount() > 1; ++i) {
            note();
            Form* top = harness.manager()->getActiveForm();
            if (dynamic_cast<FormStartup*>(top)) {
                // The same form may be on top for several rounds, so a question is counted by its
                // form and not by key presses.
                if (top != question)
                    ++questions;
                question = top;
                harness.press(KEY_5);
                harness.step();
                harness.release();
            } else if (auto* box = dynamic_cast<FormYesNo*>(top)) {
                // A box that tells something: its lines kept, then answered.
                boxes.push_back(std::string(box->upperLine ? box->upperLine->c_str() : "") + "|"
                                + (box->secondLine ? box->secondLine->c_str() : ""));
                // Without this variable in the environment no picture is written.
                if (const char* folder = std::getenv("VELA_SCREENSHOT_DIR"))
                    harness.savePng(std::string(folder) + "/startup-box.png");
                harness.press(KEY_5);
                harness.step();
                harness.release();
            } else if (makeModel && dynamic_cast<FormModelType*>(top)) {
                // The title is logged first, because makeModel walks the wizard to its end within
                // the call and top is not used after it.
                screens.push_back(top->getTitle()->c_str());
                WizardKeys(harness).makeModel(4, 0);
            } else if (top->getTitle()) {
                screens.push_back(top->getTitle()->c_str());
                harness.press(KEY_ESC);
                harness.step();
                harness.release();
            }
            // A form of no known kind and without a title gets no key, just this step to go on by
            // itself.
            harness.step();
        }
        // The last round may have changed the text after its own note, so it is read once more.
        note();
        ASSERT_EQ(harness.manager()->getFormsCount(), 1) << "the start-up screen closes";
    }
    // The whole message has to equal the locale text with this number; a message that merely
    // contains it does not count.
    bool shown(int message) const
    {
        return std::find(messages.begin(), messages.end(), locale.get(message)->c_str()) != messages.end();
    }

    FirmwareHarness harness;
    std::vector<std::string> messages;
    std::vector<std::string> screens;
    std::vector<std::string> boxes;
    // Counts over all runs of a test and is not cleared between them.
    int questions = 0;
};

TEST_F(StartUp, GoodFilesLoadTheModelAfterTheQuestion)
{
    writeSettings();
    writeModel("Glider");
    runStartUp();
    EXPECT_STREQ(config.model.name.c_str(), "Glider");
    EXPECT_NE(config.model.state, 0);
    EXPECT_EQ(questions, 1);
    // The streamed part runs only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(screens.empty()) << screens.front();
    EXPECT_EQ(startCaught.load(), 1);
    EXPECT_FALSE(powerFormDisabled);
}

TEST_F(StartUp, MissingModelIsMadeSavedAndLoadedAtTheNextStart)
{
    writeSettings();
    runStartUp(true);
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(screens[0], locale.get(60)->c_str()) << "the new-model wizard";
    EXPECT_STREQ(config.model.name.c_str(), "Aaaa");
    EXPECT_TRUE(harness.dataDir().exists("Model/0001Aaaa.jsn"));
    EXPECT_STREQ(config.getModelFile(), "0001Aaaa.jsn");

    forgetModel();
    messages.clear();
    // This run does not fill in the wizard, so the name "Aaaa" can come only from the file that
    // the first run saved.
    runStartUp();
    EXPECT_FALSE(shown(334));
    EXPECT_STREQ(config.model.name.c_str(), "Aaaa");
    EXPECT_NE(config.model.state, 0);
    EXPECT_FALSE(harness.dataDir().exists("Model/0002Aaaa.jsn"));
}

TEST_F(StartUp, CorruptModelIsKeptAndTheNewOneTakesTheNextName)
{
    writeSettings();
    // The JSON breaks off inside an array, so the file is there but cannot be parsed. The new
    // model gets number 0001 as well; the two files differ in the name after the number.
    const std::string bad = "{\"Global\": [1, 2";
    harness.dataDir().write("Model/0001Test.jsn", bad);
    runStartUp(true);
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(screens[0], locale.get(60)->c_str()) << "the new-model wizard";
    EXPECT_EQ(harness.dataDir().read("Model/0001Test.jsn"), bad);
    EXPECT_TRUE(harness.dataDir().exists("Model/0001Aaaa.jsn"));
    EXPECT_STREQ(config.getModelFile(), "0001Aaaa.jsn");
    EXPECT_STREQ(config.model.name.c_str(), "Aaaa");
}

TEST_F(StartUp, SettingsNamingAModelFileTooLongSayWhichAndLeaveIt)
{
    writeSettings();
    // "0003Wechsel.jsn" has 15 characters, one over the limit.
    const std::string wechsel = "{\"Global\":{\"Type\":\"Global\",\"Name\":\"Wechsel\"}}";
    harness.dataDir().write("Model/0003Wechsel.jsn", wechsel);
    std::string settings = harness.dataDir().read("Config.jsn");
    const std::string named = "\"model-File\":\"0001Test.jsn\"";
    const size_t at = settings.find(named);
    // replace throws for a position of npos, so the test stops here if the settings write this key
    // in another form.
    ASSERT_NE(at, std::string::npos);
    settings.replace(at, named.size(), "\"model-File\":\"0003Wechsel.jsn\"");
    harness.dataDir().write("Config.jsn", settings);
    testing::internal::CaptureStderr();
    runStartUp(true);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(boxes, std::vector<std::string>{"File name over 14 characters|Model/0003Wechsel.jsn"});
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(screens[0], locale.get(60)->c_str()) << "then the new-model wizard";
    EXPECT_NE(said.find("Model/0003Wechsel.jsn, whose name is longer than 14 characters"), std::string::npos) << said;
    EXPECT_EQ(harness.dataDir().read("Model/0003Wechsel.jsn"), wechsel) << "left as it is";
    EXPECT_STREQ(config.getModelFile(), "0001Aaaa.jsn");
}

TEST_F(StartUp, FastStartFromAFreshFolderWalksThroughTheWizard)
{
    config.setFastStartup(true);
    writeSettings();
    runStartUp(true);
    EXPECT_EQ(questions, 0);
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0], locale.get(60)->c_str());
    EXPECT_STREQ(config.model.name.c_str(), "Aaaa");
    EXPECT_NE(config.model.state, 0);
    EXPECT_TRUE(harness.dataDir().exists("Model/0001Aaaa.jsn"));
    // Reading the settings again replaces the name held in memory, so the next check sees what the
    // file holds.
    ASSERT_EQ(config.load(), 0);
    EXPECT_STREQ(config.getModelFile(), "0001Aaaa.jsn") << "the settings file names it";

    forgetModel();
    screens.clear();
    runStartUp();
    EXPECT_TRUE(screens.empty()) << screens.front();
    EXPECT_STREQ(config.model.name.c_str(), "Aaaa");
    config.setFastStartup(false);
}

TEST_F(StartUp, EscapeInTheWizardWritesNothingAndTheNextStartAsksAgain)
{
    config.setFastStartup(true);
    writeSettings();
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        screens.clear();
        runStartUp();
        ASSERT_FALSE(screens.empty());
        // The wizard is logged once for each round it is on top, so the titles are checked and not
        // their number.
        for (const std::string& title : screens)
            EXPECT_EQ(title, locale.get(60)->c_str()) << "only the new-model wizard, closed with escape";
        EXPECT_EQ(config.model.state, 0) << "no model";
        const std::filesystem::path folder = harness.dataDir().path() + "/Model";
        // A folder that was never made is as good as an empty one. is_empty throws for a missing
        // path, so exists is asked first.
        EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder)) << "no file written";
        EXPECT_STREQ(config.getModelFile(), cMODEL_FILE);
    }
    config.setFastStartup(false);
}

TEST_F(StartUp, UnreadableSettingsOpenTheConfigurationAndRunOn)
{
    struct Case
    {
        const char* content;
        int message;
    };
    // Null content stands for a removed file and gives message 448; broken JSON gives 332. Both
    // open the screen titled with text 74.
    const Case cases[] = {{nullptr, 448}, {"[1, 2", 332}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        writeSettings();
        writeModel("Glider");
        if (c.content)
            harness.dataDir().write("Config.jsn", c.content);
        else
            ASSERT_EQ(std::remove((harness.dataDir().path() + "/Config.jsn").c_str()), 0);
        // Without this the second case could find "Glider" still in memory from the first.
        forgetModel();
        messages.clear();
        screens.clear();
        runStartUp();
        EXPECT_TRUE(shown(c.message));
        ASSERT_EQ(screens.size(), 1u);
        EXPECT_EQ(screens[0], locale.get(74)->c_str());
        EXPECT_STREQ(config.model.name.c_str(), "Glider") << "the program runs on";
        EXPECT_FALSE(Config::isTurningOff());
    }
}

TEST_F(StartUp, MissingCalibrationOpensTheInputsScreen)
{
    writeSettings();
    writeModel("Glider");
    ASSERT_EQ(std::remove((harness.dataDir().path() + "/Calib.jsn").c_str()), 0);
    runStartUp();
    // The same text as for broken settings, but the screen that opens is the one titled with text
    // 232.
    EXPECT_TRUE(shown(332));
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0], locale.get(232)->c_str());
    EXPECT_STREQ(config.model.name.c_str(), "Glider");
}

TEST_F(StartUp, FastStartAsksNothingUnlessEnterIsHeld)
{
    config.setFastStartup(true);
    writeSettings();
    writeModel("Glider");
    runStartUp();
    EXPECT_EQ(questions, 0);
    EXPECT_STREQ(config.model.name.c_str(), "Glider");

    forgetModel();
    // Pressed before FormLoad opens, so the key is already down when the start begins.
    harness.press(KEY_ENTER);
    runStartUp();
    harness.release();
    EXPECT_EQ(questions, 1);
    config.setFastStartup(false);
}

TEST_F(StartUp, WaitScreenPaintsOnceAndCloses)
{
    String text("Loading");
    // The form gets the address of text, so text has to outlive it.
    harness.open(new FormWaitLoad(nullptr, &text));
    harness.step();
    EXPECT_EQ(harness.manager()->getFormsCount(), 1);
}

} // namespace
