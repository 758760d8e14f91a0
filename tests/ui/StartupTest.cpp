#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/support/FirmwareHarness.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/main/FormLoad.h"
#include "ui/main/FormStartup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const cMODEL_FILE = "0001Test.jsn";

class StartUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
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
    void writeModel(const char* name)
    {
        Model model(config.getChannels());
        model.name.assign(name);
        std::strcpy(model.fileName, cMODEL_FILE);
        model.state = 1;
        ASSERT_EQ(model.save(true), 0);
    }
    void forgetModel()
    {
        harness.runOnFirmware([] {
            Model fresh(config.getChannels());
            Model::startEditing();
            config.model = fresh;
            config.model.finishEditing(false);
        });
    }

    // Runs the start-up screen to its end: F5 answers the start-up question and escape closes
    // every screen with a title it opens.
    void runStartUp()
    {
        harness.open(new FormLoad());
        Form* question = nullptr;
        std::string last = Form::getStatusMessage();
        const auto note = [&] {
            const std::string message = Form::getStatusMessage();
            if (message != last && !message.empty())
                messages.push_back(message);
            last = message;
        };
        for (int i = 0; i < 400 && harness.manager()->getFormsCount() > 1; ++i) {
            note();
            Form* top = harness.manager()->getActiveForm();
            if (dynamic_cast<FormStartup*>(top)) {
                if (top != question)
                    ++questions;
                question = top;
                harness.press(KEY_5);
                harness.step();
                harness.release();
            } else if (top->getTitle()) {
                screens.push_back(top->getTitle()->c_str());
                harness.press(KEY_ESC);
                harness.step();
                harness.release();
            }
            harness.step();
        }
        note();
        ASSERT_EQ(harness.manager()->getFormsCount(), 1) << "the start-up screen closes";
    }
    bool shown(int message) const
    {
        return std::find(messages.begin(), messages.end(), locale.get(message)->c_str()) != messages.end();
    }

    FirmwareHarness harness;
    std::vector<std::string> messages;
    std::vector<std::string> screens;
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
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(screens.empty()) << screens.front();
    EXPECT_EQ(startCaught.load(), 1);
    EXPECT_FALSE(powerFormDisabled);
}

TEST_F(StartUp, MissingModelIsMadeSavedAndLoadedAtTheNextStart)
{
    writeSettings();
    runStartUp();
    EXPECT_TRUE(shown(334)) << (messages.empty() ? std::string("none") : messages.front());
    EXPECT_STREQ(config.model.name.c_str(), "Test");
    EXPECT_TRUE(harness.dataDir().exists("Model/0001Test.jsn"));
    EXPECT_STREQ(config.getModelFile(), cMODEL_FILE);

    forgetModel();
    messages.clear();
    runStartUp();
    EXPECT_FALSE(shown(334));
    EXPECT_STREQ(config.model.name.c_str(), "Test");
    EXPECT_NE(config.model.state, 0);
    EXPECT_FALSE(harness.dataDir().exists("Model/0002Test.jsn"));
}

TEST_F(StartUp, CorruptModelIsKeptAndTheNewOneTakesTheNextName)
{
    writeSettings();
    const std::string bad = "{\"Global\": [1, 2";
    harness.dataDir().write("Model/0001Test.jsn", bad);
    runStartUp();
    EXPECT_TRUE(shown(334)) << (messages.empty() ? std::string("none") : messages.front());
    EXPECT_EQ(harness.dataDir().read("Model/0001Test.jsn"), bad);
    EXPECT_TRUE(harness.dataDir().exists("Model/0002Test.jsn"));
    EXPECT_STREQ(config.getModelFile(), "0002Test.jsn");
    EXPECT_STREQ(config.model.name.c_str(), "Test");
}

TEST_F(StartUp, UnreadableSettingsOpenTheConfigurationAndRunOn)
{
    struct Case
    {
        const char* content;
        int message;
    };
    const Case cases[] = {{nullptr, 448}, {"[1, 2", 332}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        writeSettings();
        writeModel("Glider");
        if (c.content)
            harness.dataDir().write("Config.jsn", c.content);
        else
            ASSERT_EQ(std::remove((harness.dataDir().path() + "/Config.jsn").c_str()), 0);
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
    harness.press(KEY_ENTER);
    runStartUp();
    harness.release();
    EXPECT_EQ(questions, 1);
    config.setFastStartup(false);
}

TEST_F(StartUp, WaitScreenPaintsOnceAndCloses)
{
    String text("Loading");
    harness.open(new FormWaitLoad(nullptr, &text));
    harness.step();
    EXPECT_EQ(harness.manager()->getFormsCount(), 1);
}

} // namespace
