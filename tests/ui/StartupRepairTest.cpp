/*
 * Damages or removes one settings file, runs the start-up from its load screen and checks that the
 * repair screen it opens writes a good file again. SetUp first stores a valid configuration,
 * control table and model, then the test spoils its one file. After that runStartUp taps through
 * the screens and hands the first one of the expected type to the test's own function, and the
 * written files are read back.
 */
#include "model/Model.h"
#include "screens/system/FormConfig.h"
#include "screens/system/FormInputs.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "tests/screens/system/ControlTableGuard.h"
#include "tests/support/FirmwareHarness.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/FormLoad.h"
#include "ui/main/FormStartup.h"
#include "ui/widgets/Selectbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const char* const cMODEL_FILE = "0001Test.jsn";

// The start-up with good files but one: the repair screen it opens is handled by the test, every
// other screen is answered with F5 (the start-up question) or escape.
class StartupRepair : public ::testing::Test
{
protected:
    void SetUp() override
    {
        config.setFastStartup(false);
        config.setModelFile(cMODEL_FILE);
        config.setRolloverNavigation(false);
        harness.start();
        config.modified = 1;
        ASSERT_EQ(config.save(), 0);
        ASSERT_EQ(config.control.save(), 0);
        ASSERT_EQ(config.load(), 0);
        config.control.detectControls();
        Model model(config.getChannels());
        model.name.assign("Glider");
        std::strcpy(model.fileName, cMODEL_FILE);
        model.state = 1;
        ASSERT_EQ(model.save(true), 0);
        // Puts a fresh model in memory, so that a later "Glider" there shows that the start-up has
        // read the saved file.
        harness.runOnFirmware([] {
            Model fresh(config.getChannels());
            Model::startEditing();
            config.model = fresh;
            config.model.finishEditing(false);
        });
    }
    void TearDown() override
    {
        // The configuration is global and outlives the fixture, so a calibration made by a test is
        // overwritten here for the whole control table.
        for (int i = 0; i < cMAX_CONTROLS; ++i)
            config.control.getItem(i)->setCalibrationData(-4000, 4000, 0);
    }

    void tap(uint32_t key)
    {
        harness.press(key);
        harness.step();
        harness.release();
        harness.step();
    }
    // Runs the start-up; `repair` acts once on the first screen of type T.
    template <typename T> void runStartUp(std::function<void(T*)> repair)
    {
        harness.open(new FormLoad());
        // One form left means the start-up has closed what it opened; the limit of 400 passes ends
        // the loop if a screen never closes.
        for (int i = 0; i < 400 && harness.manager()->getFormsCount() > 1; ++i) {
            Form* top = harness.manager()->getActiveForm();
            if (auto* screen = dynamic_cast<T*>(top)) {
                if (repair) {
                    repair(screen);
                    // Cleared so that a second pass on the same screen falls through to the
                    // ordinary answers. The top form is asked for again after this, since the
                    // repair may have closed the screen.
                    repair = nullptr;
                    ++repaired;
                    continue;
                }
            }
            if (dynamic_cast<FormStartup*>(top))
                tap(KEY_5);
            else if (top->getTitle())
                tap(KEY_ESC);
            else
                harness.step();
        }
        // A failure here leaves only this helper and the test body runs on. The tests also check
        // the repaired count, which stays 0 if the screen never opened.
        ASSERT_EQ(harness.manager()->getFormsCount(), 1) << "the start-up screen closes";
    }

    // Declared before the harness, so it is built first and destroyed after it.
    ControlTableGuard guard;
    FirmwareHarness harness;
    int repaired = 0;
};

TEST_F(StartupRepair, ChangeInTheOpenedConfigurationReplacesACorruptFileAndKeepsIt)
{
    const std::string bad = "[1, 2";
    harness.dataDir().write("Config.jsn", bad);
    runStartUp<FormConfig>([this](FormConfig* form) {
        harness.runOnFirmware([form] {
            form->rolloverList->show(1);
            FormConfig::valueChangedCallback(form, form->rolloverList);
        });
        tap(KEY_5);
    });
    EXPECT_EQ(repaired, 1);
    EXPECT_EQ(harness.dataDir().read("Config.jsn.bad"), bad);
    EXPECT_NE(harness.dataDir().read("Config.jsn").find("\"rol-Navig\":1"), std::string::npos);
    EXPECT_STREQ(config.model.name.c_str(), "Glider") << "the start-up runs on";
    ASSERT_EQ(config.load(), 0);
    EXPECT_TRUE(config.getRolloverNavigation());
    config.setRolloverNavigation(false);
}

TEST_F(StartupRepair, MissingCalibrationIsWrittenByTheOpenedInputsScreen)
{
    // The relative name needs the harness's data folder as the working directory; a result of 0
    // also proves that SetUp had written the file.
    ASSERT_EQ(std::remove("Calib.jsn"), 0);
    runStartUp<FormInputs>([this](FormInputs* form) {
        tap(KEY_1);
        tap(KEY_5);
        ASSERT_EQ(form->calibrating, 1);
        // Sweeps input 0 to both ends and back to the centre, five steps at each value. The stored
        // range lies one percent inside the raw one: 2000 becomes 1980.
        for (int raw : {0, -2000, 2000, 0}) {
            harness.inputs().set(0, raw);
            harness.step(5);
        }
        tap(KEY_1);
        tap(KEY_5);
    });
    EXPECT_EQ(repaired, 1);
    EXPECT_NE(harness.dataDir().read("Calib.jsn").find("{\"control-Id\":1,\"Min\":-1980,\"Max\":1980,\"Center\":0}"),
              std::string::npos);
    harness.inputs().set(0, 0);
}

} // namespace
