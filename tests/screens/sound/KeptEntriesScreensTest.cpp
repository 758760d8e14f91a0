/*
 * Checks how two screens present model entries that the user did not pick there: an alarm stored
 * ahead of the receiver's, and an announcement file that the selection list lacks. Each test runs
 * once per language, writes its entries into the global model, opens the screen and then reads its
 * buttons or boxes. Screenshots are optional and affect no other check.
 */
#include "model/Model.h"
#include "screens/sound/FormAlarms.h"
#include "screens/tuning/FormFlightModeOptions.h"
#include "settings/Config.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/LanguageHarness.h"
#include "tests/tools/GlyphFileReset.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/widgets/Selectbox.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The alarm list and a flight mode's options with entries a model file brought, in a language:
// what a pilot sees of them (pictures with VELA_SCREENSHOT_DIR).
class KeptEntriesScreens : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        installBuiltInLanguages(harness);
        harness.start();
        useLanguage(harness, GetParam());
    }
    // Puts English and the glyph files back, so a run in another language does not carry over into
    // later tests.
    void TearDown() override
    {
        useLanguage(harness, "en");
        resetGlyphFiles();
    }
    // Does nothing unless the variable is set. A German run of the second test writes
    // kept-de-mode-options.png.
    void keep(const std::string& name)
    {
        const char* folder = std::getenv("VELA_SCREENSHOT_DIR");
        if (!folder)
            return;
        QDir().mkpath(folder);
        EXPECT_TRUE(harness.savePng(std::string(folder) + "/kept-" + GetParam() + "-" + name + ".png"));
    }
    // The release gets a step of its own, so that two taps of the same key count as two presses.
    void tap(uint32_t key)
    {
        harness.press(key);
        harness.step();
        harness.release();
        harness.step();
    }
    // By the rotary control, as a pilot moves there.
    void focusRow(int row)
    {
        const Frame* frame = top()->rootFrame;
        // The limit of 50 turns a focus that cannot reach the row into a failed assertion instead
        // of an endless loop.
        for (int guard = 0; guard < 50 && frame->getFocusIndex() < row; ++guard)
            tap(KEY_UP);
        for (int guard = 0; guard < 50 && frame->getFocusIndex() > row; ++guard)
            tap(KEY_DOWN);
        ASSERT_EQ(frame->getFocusIndex(), row);
    }
    Form* top() { return harness.manager()->getActiveForm(); }

    FirmwareHarness harness;
};

} // namespace

TEST_P(KeptEntriesScreens, APilotsAlarmBeforeTheReceiverAlarm)
{
    // The order of insertion matters: the own alarm comes first and is focused as row 2, the
    // receiver alarm follows as row 3.
    harness.runOnFirmware([] {
        Model::startEditing();
        config.model.alarms.clear();
        AlarmSound own;
        own.sensorId = 7;
        own.param = 2;
        config.model.addAlarmSound(own);
        config.model.addDefaultAlarm();
        config.model.finishEditing(false);
    });
    harness.open(new FormAlarms());
    harness.step(2);
    focusRow(2);
    EXPECT_EQ(top()->buttons[2].type, BUTTON_ICON);
    keep("alarms-own-first");
    // The third button depends on the focused row, so its icon type has to change with this move.
    focusRow(3);
    EXPECT_EQ(top()->buttons[2].type, BUTTON_ICON_ALT);
    keep("alarms-receiver-second");
}

TEST_P(KeptEntriesScreens, AFlightModesAnnouncementTheListLacks)
{
    harness.runOnFirmware([] {
        Model::startEditing();
        std::strcpy(config.model.flightModes[0].announcement, "gone.wav");
        config.model.finishEditing(false);
    });
    auto* options = new FormFlightModeOptions(&config.model, 0);
    harness.open(options);
    harness.step(2);
    // The box must still show the stored name, although it is not among the choices.
    EXPECT_STREQ(options->fileBox->selectedValue(), "gone.wav");
    keep("mode-options");
}

// The language becomes the end of the test name, where gtest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Languages, KeptEntriesScreens, ::testing::Values("en", "de"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
