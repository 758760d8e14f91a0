/*
 * Drives the USB screen with key taps and checks what it leaves behind: the online flag, the block
 * on the power form, the model file and the stored modes. The fixture first writes a model file
 * with placeholder text, so a test can tell from the file's content whether the screen saved.
 * Changes to firmware state go through harness.runOnFirmware, while taps and most checks are made
 * from the test itself. Config and locale are global, so TearDown or the test puts changed
 * settings back.
 */
#include "base/FileStamp.h"
#include "model/Model.h"
#include "model/file/ModelList.h"
#include "screens/system/FormUsb.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/screens/support/ScreenKeys.h"
#include "ui/FormManager.h"
#include "ui/dialogs/FormPassword.h"
#include "ui/dialogs/FormSelectbox.h"
#include "ui/widgets/Selectbox.h"

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

namespace {

constexpr uid_t cNOBODY = 65534;
const char* const cMODEL_FILE = "Model/0001Usb.jsn";

class UsbScreen : public ScreenKeys
{
protected:
    // A loaded model with a file of its own, which saving rewrites.
    void SetUp() override
    {
        ScreenKeys::SetUp();
        // The text is only a marker: a test that still reads "old" knows that nothing was saved.
        harness.dataDir().write(cMODEL_FILE, "old");
        harness.runOnFirmware([] {
            Model::startEditing();
            config.model.state = 4;
            std::strcpy(config.model.fileName, "0001Usb.jsn");
            // Taken after the write above, so the record is made from the file that holds the
            // marker.
            config.model.savedFile = FileRecord::of(cMODEL_FILE);
            config.model.finishEditing(false);
        });
    }
    void TearDown() override
    {
        // The modes and the lock would otherwise carry over into the next test. Unlocking uses
        // config's own lockCode, so it works for whatever code a test has set.
        harness.runOnFirmware([] {
            config.setUsbMode(0);
            config.setJoyMode(0);
            if (config.isLocked())
                config.setLocked(config.lockCode, false);
        });
    }

    // The screen opens dialogs while it is built, so it is built where a menu would build it.
    void openUsb()
    {
        harness.runOnFirmware([] { FormManager::instance(nullptr)->addForm(new FormUsb(), true); });
    }
    // Gives null when another form is on top, such as a question or password dialog, so tests
    // assert on the result before using it.
    FormUsb* usb() { return dynamic_cast<FormUsb*>(harness.manager()->getActiveForm()); }
    std::string modelFile() const { return harness.dataDir().read(cMODEL_FILE); }
};

TEST_F(UsbScreen, ConnectingGoesOfflineAndSavesTheModel)
{
    ASSERT_TRUE(Config::isOnline());
    openUsb();
    FormUsb* form = usb();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(std::string(form->getTitle()->c_str()), "USB");
    EXPECT_FALSE(Config::isOnline());
    EXPECT_TRUE(powerFormDisabled);
    EXPECT_FALSE(form->panelShown());
    // This key cannot come from the marker text, so finding it proves that the file was rewritten
    // on connecting.
    EXPECT_NE(modelFile().find("Mnu-lft"), std::string::npos) << modelFile();
    EXPECT_STREQ(config.getModelFile(), "0001Usb.jsn");

    tap(KEY_1);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_TRUE(Config::isOnline());
    EXPECT_FALSE(powerFormDisabled);
}

TEST_F(UsbScreen, LanguageFileChangedWhileConnectedIsReadOnLeaving)
{
    openUsb();
    ASSERT_NE(usb(), nullptr);
    // Language files count their messages from 1.
    harness.dataDir().write("Lang/en/lang.jsn", "[\n  {\n    \"id\": 311,\n    \"text\": \"Computer\"\n  }\n]\n");
    // Id 311 in the file is index 310 here. The old text still shows, because the changed file is
    // not read until the screen is left.
    EXPECT_STREQ(locale.get(310)->c_str(), "USB");
    tap(KEY_ESC);
    EXPECT_STREQ(locale.get(310)->c_str(), "Computer");
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_TRUE(Config::isOnline());
    EXPECT_FALSE(powerFormDisabled);

    // The locale outlives the test, so the file is removed and the same language loaded again. The
    // check below shows that the changed text is gone.
    harness.runOnFirmware([] {
        std::remove("Lang/en/lang.jsn");
        locale.setLocale("en", true);
    });
    EXPECT_STREQ(locale.get(310)->c_str(), "USB");
}

TEST_F(UsbScreen, AlwaysAskChoosesTheModeOrGoesBack)
{
    // choice is the row picked in the question, connected tells whether the screen stays, and mode
    // is the usbMode it then holds. Rows 1 and 2 give modes 0 and 1. Row 0 goes back, so its mode
    // is not compared.
    struct Case
    {
        int choice;
        bool connected;
        uint16_t mode;
    };
    for (const Case& c : {Case{0, false, 2}, Case{1, true, 0}, Case{2, true, 1}}) {
        SCOPED_TRACE(c.choice);
        harness.runOnFirmware([] { config.setUsbMode(FormUsb::MODE_ASK); });
        openUsb();
        auto* question = dynamic_cast<FormSelectbox*>(harness.manager()->getActiveForm());
        ASSERT_NE(question, nullptr);
        EXPECT_FALSE(Config::isOnline()) << "offline before the question";
        focusRow(question->getComponent(), c.choice);
        tap(KEY_5);
        harness.step(2);
        if (!c.connected) {
            EXPECT_EQ(formsOpen(), 1) << "Back closes the screen at once";
            EXPECT_TRUE(Config::isOnline());
            // No screen is left to inspect or to close in this case.
            continue;
        }
        FormUsb* form = usb();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->usbMode, c.mode);
        EXPECT_EQ(config.getUsbMode(), FormUsb::MODE_ASK) << "the setting keeps asking";
        tap(KEY_ESC);
        EXPECT_EQ(formsOpen(), 1);
        EXPECT_TRUE(Config::isOnline());
    }
}

TEST_F(UsbScreen, F2TogglesThePanelAndEscapeHidesItFirst)
{
    openUsb();
    FormUsb* form = usb();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->buttons[1].type, BUTTON_ICON);
    tap(KEY_2);
    EXPECT_TRUE(form->panelShown());
    EXPECT_EQ(form->buttons[1].type, BUTTON_ICON_ACTIVE);
    tap(KEY_2);
    EXPECT_FALSE(form->panelShown());
    EXPECT_EQ(form->buttons[1].type, BUTTON_ICON);

    tap(KEY_2);
    tap(KEY_ESC);
    // Compared by pointer, so a different form on top would fail here too.
    ASSERT_EQ(usb(), form) << "escape only hid the panel";
    EXPECT_FALSE(form->panelShown());
    EXPECT_EQ(form->buttons[1].type, BUTTON_ICON);
    EXPECT_FALSE(Config::isOnline());
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_TRUE(Config::isOnline());
}

TEST_F(UsbScreen, LockedWithAWrongCodeNeverGoesOffline)
{
    harness.runOnFirmware([] { config.setLocked(14, true); });
    openUsb();
    // The password dialog covers the screen, so usb() would give null at this point.
    ASSERT_NE(dynamic_cast<FormPassword*>(harness.manager()->getActiveForm()), nullptr);
    tap(KEY_1);
    tap(KEY_1);
    tap(KEY_2);
    tap(KEY_5);
    ASSERT_NE(dynamic_cast<FormPassword*>(harness.manager()->getActiveForm()), nullptr) << "24 is wrong";
    EXPECT_TRUE(Config::isOnline());
    tap(KEY_ESC);
    harness.step(2);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_TRUE(Config::isOnline());
    EXPECT_TRUE(config.isLocked());
    EXPECT_FALSE(powerFormDisabled);
    // The marker is still there: the save belongs to connecting, which the lock held back.
    EXPECT_EQ(modelFile(), "old");
}

TEST_F(UsbScreen, FailedSaveShowsItsMessageAndCloses)
{
    // Root passes any permission check, so the firmware thread writes as an ordinary user.
    harness.runOnFirmware([] { setfsuid(cNOBODY); });
    const std::string folder = harness.dataDir().path();
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    int expected = 0;
    // A direct save first finds out which error code this failure gives, so none is written into
    // the test. The status message is then cleared, so the text read later must come from the
    // screen.
    harness.runOnFirmware([&] {
        expected = saveAll();
        Form::setStatusMessage(static_cast<const char*>(nullptr), 0);
    });
    ASSERT_NE(expected, 0) << "the data folder is writable";

    openUsb();
    harness.step(2);
    const std::string shown = Form::getStatusMessage();
    // setfsuid acts on the calling thread alone, so it has to be undone on the firmware thread as
    // well.
    harness.runOnFirmware([] { setfsuid(0); });
    chmod(folder.c_str(), 0755);

    EXPECT_EQ(shown, std::string(locale.get(cRESULT_MESSAGE_BASE + expected)->c_str()) + "\nModel/" + config.model.fileName)
        << "the file is named";
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_TRUE(Config::isOnline());
    EXPECT_FALSE(powerFormDisabled);
}

TEST_F(UsbScreen, PanelChoicesAreStoredAtOnce)
{
    openUsb();
    FormUsb* form = usb();
    ASSERT_NE(form, nullptr);
    tap(KEY_2);
    Frame* panel = form->getComponent();
    focusRow(panel, 1);
    choose(0, 1);
    EXPECT_EQ(config.getUsbMode(), 1);
    EXPECT_EQ(form->usbMode, 0) << "the new mode is for the next connection";
    focusRow(panel, 2);
    choose(0, 1);
    EXPECT_EQ(config.getJoyMode(), 1);
    // The first escape hides the panel and the second closes the screen.
    tap(KEY_ESC);
    tap(KEY_ESC);
    ASSERT_EQ(formsOpen(), 1);

    // The choices are already in config. Saving here shows that they also reach the file.
    harness.runOnFirmware([] { config.save(); });
    const std::string saved = harness.dataDir().read("Config.jsn");
    EXPECT_NE(saved.find("\"USB\":1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"Joy\":1"), std::string::npos) << saved;
}

} // namespace
