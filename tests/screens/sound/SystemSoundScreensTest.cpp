/*
 * Drives the system-sound and sound-volume screens with key presses and checks what reaches the
 * global config and the configuration file. A test puts config into a known state, opens a screen,
 * edits its boxes and closes it. A second Config loaded from disk then shows what was really
 * written, as opposed to what is held in memory. The tests share the one global config, so they
 * set the values they depend on before opening a screen.
 */
#include "graphics/Images.h"
#include "screens/sound/FormSoundVolume.h"
#include "screens/sound/FormSystemSound.h"
#include "tests/screens/sound/SoundScreenFixture.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Selectbox.h"

#include <memory>
#include <string>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Row indexes in the list of FormSystemSound. The voltage row's number also indexes the screen's
// fileBoxes.
constexpr int cVOLTAGE_ROW = 2;
constexpr int cSIGNAL_ROW = 3;
constexpr int cINACTIVITY_ROW = 9;

class SystemSoundScreens : public SoundScreenFixture
{
protected:
    void SetUp() override
    {
        SoundScreenFixture::SetUp();
        configFile = harness.dataDir().path() + "/Config.jsn";
    }
    // The lock is part of the global config, so it is taken back here even when the locking test
    // ends early on a failed ASSERT.
    void TearDown() override { config.lockCode = -1; }

    // Edits the value box of a system-sound row with two boxes.
    void editValue(Form* form, int row, int steps)
    {
        // Goes to the row, then Enter and one Up reach its second box. The closing Esc leaves the
        // row, so that the next focusRow moves between rows and not between boxes.
        focusRow(form, row);
        enterRow(1);
        editBy(steps);
        tap(KEY_ESC);
    }
    std::string fileBytes() { return harness.dataDir().read("Config.jsn"); }

    std::string configFile;
};

TEST_F(SystemSoundScreens, ThresholdsSetByKeysAreSavedOnClose)
{
    onFirmware([] {
        config.setWarningVoltage(330);
        config.setWarningSignal(1);
        config.setInactivityValue(5);
        ASSERT_EQ(config.save(), 0);
    });
    auto* form = open<FormSystemSound>();
    ASSERT_NE(form, nullptr);
    EXPECT_STREQ(form->getTitle()->c_str(), "System Sound");
    EXPECT_EQ(form->rootFrame->getComponentsCount(), FormSystemSound::cROWS);

    // Four clicks take 330 to 350, so a click is worth 5. Five clicks on the signal would take 1
    // to 6 but end at the upper limit 3.
    editValue(form, cVOLTAGE_ROW, 4);
    EXPECT_EQ(config.getWarningVoltage(), 350);
    editValue(form, cSIGNAL_ROW, 5);
    EXPECT_EQ(config.getWarningSignal(), 3) << "stops at 3";

    // Written while the screen is open. Its boxes still hold 350 and 3, and committing the
    // inactivity time writes all three boxes, so 360 and 0 are overwritten.
    config.setWarningVoltage(360);
    config.setWarningSignal(0);
    editValue(form, cINACTIVITY_ROW, -5);
    EXPECT_EQ(config.getInactivityValue(), 0);
    String shown;
    form->inactivityBox->getValueText(shown);
    EXPECT_EQ(std::string(shown.c_str()), "Off");
    EXPECT_EQ(config.getWarningVoltage(), 350) << "the inactivity time also writes the voltage box";
    EXPECT_EQ(config.getWarningSignal(), 3) << "and the signal box";

    tap(KEY_5);
    EXPECT_NE(top(), form);
    // Loaded from the file into an object of its own, since the global config would show the edits
    // even without a save.
    Config fresh;
    ASSERT_EQ(fresh.load(), 0);
    EXPECT_EQ(fresh.getWarningVoltage(), 350);
    EXPECT_EQ(fresh.getWarningSignal(), 3);
    EXPECT_EQ(fresh.getInactivityValue(), 0);
}

TEST_F(SystemSoundScreens, StoredSoundSurvivesThresholdEditsUntilDotsArePicked)
{
    onFirmware([] {
        config.setSystemSound("LowBat.wav", SYSTEM_SOUND_LOW_TX_VOLTAGE);
        config.setSystemSound("hello.wav", SYSTEM_SOUND_STARTUP);
        ASSERT_EQ(config.save(), 0);
    });
    {
        Config fresh;
        ASSERT_EQ(fresh.load(), 0);
        ASSERT_STREQ(fresh.getSystemSound(SYSTEM_SOUND_LOW_TX_VOLTAGE), "LowBat.wav");
    }
    auto* form = open<FormSystemSound>();
    EXPECT_STREQ(form->fileBoxes[cVOLTAGE_ROW]->shownText(), "LowBat.wav");
    EXPECT_STREQ(form->fileBoxes[0]->shownText(), "hello.wav");
    EXPECT_EQ(form->fileBoxes[1]->index, 0);

    editValue(form, cVOLTAGE_ROW, 1);
    EXPECT_STREQ(config.getSystemSound(SYSTEM_SOUND_LOW_TX_VOLTAGE), "LowBat.wav");
    harness.step(5);
    EXPECT_EQ(form->buttons[0].type, BUTTON_ICON);
    tap(KEY_ESC);
    {
        Config fresh;
        ASSERT_EQ(fresh.load(), 0);
        EXPECT_STREQ(fresh.getSystemSound(SYSTEM_SOUND_LOW_TX_VOLTAGE), "LowBat.wav");
        EXPECT_STREQ(fresh.getSystemSound(SYSTEM_SOUND_STARTUP), "hello.wav");
    }

    form = open<FormSystemSound>();
    focusRow(form, cVOLTAGE_ROW);
    enterRow(0);
    clearFile();
    EXPECT_EQ(top(), form);
    EXPECT_STREQ(config.getSystemSound(SYSTEM_SOUND_LOW_TX_VOLTAGE), "");
    EXPECT_STREQ(config.getSystemSound(SYSTEM_SOUND_STARTUP), "hello.wav");
}

TEST_F(SystemSoundScreens, ClosedWhileLockedKeepsChangesInMemoryOnly)
{
    onFirmware([] { ASSERT_EQ(config.save(), 0); });
    config.modified = 1;
    onFirmware([] { ASSERT_EQ(config.save(), 0); });
    const std::string before = fileBytes();
    ASSERT_FALSE(before.empty());
    config.lockCode = 2;

    auto* system = open<FormSystemSound>();
    const short voltage = config.getWarningVoltage();
    editValue(system, cVOLTAGE_ROW, 1);
    tap(KEY_ESC);
    auto* volume = open<FormSoundVolume>();
    const int beep = config.getVolumeValue(VOLUME_BEEP);
    // The focus starts on row 1, the master volume, and one Up leads to the beep volume. Two
    // clicks down take 10 off it, 5 each.
    ASSERT_EQ(volume->rootFrame->getFocusIndex(), 1);
    tap(KEY_UP);
    enterRow(0);
    editBy(-2);
    tap(KEY_ESC);
    tap(KEY_5);

    EXPECT_EQ(config.getWarningVoltage(), voltage + 5);
    EXPECT_EQ(config.getVolumeValue(VOLUME_BEEP), beep - 10);
    EXPECT_EQ(fileBytes(), before) << "locked: the file is left alone";
}

TEST_F(SystemSoundScreens, FailedSaveIsReportedAndTriedAgain)
{
    const std::string folder = harness.dataDir().path();
    onFirmware([] { config.setVolumeValue(VOLUME_MASTER, 10); });
    auto* form = open<FormSoundVolume>();
    enterRow(0);
    editBy(-1);
    tap(KEY_ESC);
    // Without write permission on the folder no file can be created or renamed in it, which makes
    // the save fail.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    // Root passes the permission check regardless, so the close runs under an unprivileged
    // file-access id. That id belongs to a thread and not to the process, which is why it is set
    // through onFirmware.
    const bool root = geteuid() == 0;
    if (root)
        onFirmware([] { setfsuid(65534); });
    tap(KEY_5);
    if (root)
        onFirmware([] { setfsuid(0); });
    chmod(folder.c_str(), 0755);
    EXPECT_NE(top(), form) << "the screen closes";
    EXPECT_STREQ(Form::getStatusMessage(), "Unable to save configuration");
    EXPECT_EQ(config.modified, 1) << "the settings stay changed";
    const int volume = config.getVolume();

    // Nothing is edited this time: modified is still 1 from the failed save, and that is enough
    // for the close to write the file.
    open<FormSoundVolume>();
    tap(KEY_ESC);
    Config fresh;
    ASSERT_EQ(fresh.load(), 0);
    EXPECT_EQ(fresh.getVolume(), volume) << "the next close saves";
}

TEST_F(SystemSoundScreens, VolumesAndControls)
{
    onFirmware([] {
        config.setVolumeValue(VOLUME_MASTER, 2);
        config.setVolumeValue(VOLUME_BEEP, 50);
    });
    auto* form = open<FormSoundVolume>();
    ASSERT_NE(form, nullptr);
    EXPECT_STREQ(form->getTitle()->c_str(), "Sound Volume");
    EXPECT_FALSE(form->mutedBox->isVisible());
    enterRow(0);
    // Three clicks of 5 from 2 would give -13; the box stops at 0, and that makes the muted
    // picture appear.
    editBy(-3);
    tap(KEY_ESC);
    EXPECT_EQ(config.getVolumeValue(VOLUME_MASTER), 0) << "stops at 0";
    EXPECT_TRUE(form->mutedBox->isVisible()) << "ReproOff beside a master volume of 0";
    EXPECT_EQ(form->mutedBox->image, &Images::ReproOff);

    tap(KEY_UP);
    ASSERT_EQ(form->rootFrame->getFocusIndex(), 2);
    // The screen learns of the new control through the notify in choose. From then on the volume
    // box takes no focus, so the three Ups below cannot reach it.
    chooseSlider(&form->controlBoxes[VOLUME_BEEP]->item, form->controlBoxes[VOLUME_BEEP], 4);
    EXPECT_TRUE(config.getVolumeControl(VOLUME_BEEP)->isAssigned());
    EXPECT_FALSE(form->volumeBoxes[VOLUME_BEEP]->isFocusable()) << "a control sets this volume";
    tap(KEY_ENTER);
    taps(KEY_UP, 3);
    EXPECT_FALSE(form->volumeBoxes[VOLUME_BEEP]->isFocused());
    tap(KEY_ESC);
    ASSERT_EQ(top(), form);

    // 4000 on input 4, the slider chosen above, gives 100. The steps let the firmware compute the
    // volume and the screen copy it into the box.
    harness.inputs().set(4, 4000);
    harness.step(6);
    EXPECT_EQ(config.getVolumeValue(VOLUME_BEEP), 100);
    EXPECT_EQ(form->volumeBoxes[VOLUME_BEEP]->selectedValue(), 100) << "the box follows within 100 ms";
    harness.inputs().set(4, 0);
    harness.step(6);
    EXPECT_EQ(form->volumeBoxes[VOLUME_BEEP]->selectedValue(), config.getVolumeValue(VOLUME_BEEP));
    EXPECT_LT(config.getVolumeValue(VOLUME_BEEP), 100);

    // Table entry 2 is stored as id 3, since choose passes index + 1.
    chooseSwitch(&form->stopBox->item, form->stopBox, 2);
    EXPECT_EQ(config.playbackStopSwitch.id, 3);
    onFirmware([form] {
        form->controlBoxes[VOLUME_BEEP]->item.reset();
        WidgetPaint::notify(form->controlBoxes[VOLUME_BEEP]);
    });
    EXPECT_TRUE(form->volumeBoxes[VOLUME_BEEP]->isFocusable());

    tap(KEY_5);
    Config fresh;
    ASSERT_EQ(fresh.load(), 0);
    EXPECT_EQ(fresh.getVolumeValue(VOLUME_MASTER), 0);
    EXPECT_EQ(fresh.getVolumeValue(VOLUME_BEEP), config.getVolumeValue(VOLUME_BEEP));
    EXPECT_EQ(fresh.playbackStopSwitch.id, 3);
    EXPECT_FALSE(fresh.getVolumeControl(VOLUME_BEEP)->isAssigned());
}

} // namespace
