/*
 * Runs the file browser of a device against a scripted peer on the firmware's device link and
 * checks listing, download, delete, cancel and failure. Each test scripts the listing or file
 * before the key that requests it, presses through the question and keyboard dialogs, then steps
 * until the browser shows its list again. Results are read from the rows, the status message, the
 * packets sent and the Export folder on disk. What an Export file held before a download must
 * survive each way the transfer can fail.
 */
#include "devices/DeviceStruct.h"
#include "model/Model.h"
#include "screens/devices/FormFileTransferDialog.h"
#include "settings/Config.h"
#include "tests/support/DevicePeer.h"
#include "tests/support/FtpDevice.h"
#include "tests/ui/DialogFixture.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormTextbox.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

constexpr uint32_t cID = 0x00C0FFEEu;

// The browser of one scripted device on the firmware's device link.
class FileBrowser : public DialogFixture
{
protected:
    void SetUp() override
    {
        std::strcpy(config.language, "en");
        deviceSettings.reset(true);
        DialogFixture::SetUp();
        harness.runOnFirmware([this] {
            peer.add(cID, "FILES").features = 0x04;
            deviceSettings.addDevice(cID, 0, 0x0100, 0, 0, 1, 0, "FILES", 0, 1, 0x04);
            // The state is set by hand right after adding the device, so the browser can be opened
            // without a detection run first.
            deviceSettings.getDeviceById(cID)->state = 1;
            device.id = cID;
            // Requests the peer passes to this hook are answered by the scripted FtpDevice, which
            // must carry the same id as the table entry.
            peer.onOther = [this](const DevicePacket& request) { return device(request); };
            harness.manager()->setDeviceLink(&link);
        });
    }
    void TearDown() override
    {
        // The link, the peer and the device are members of the fixture and die with it, so the
        // manager has to let go of the link first. The steps after it run with no link before the
        // table is cleared.
        harness.runOnFirmware([this] { harness.manager()->setDeviceLink(nullptr); });
        harness.step(2);
        deviceSettings.reset(true);
        EXPECT_EQ(modelEditing, 0);
    }

    FormFileTransferDialog* openBrowser()
    {
        // The form is built and added on the firmware thread. The cast gives null if another form
        // ended up on top, which callers can assert on.
        harness.runOnFirmware([] {
            FormManager::instance(nullptr)->addForm(
                new FormFileTransferDialog(&config.model, &deviceSettings, cID), true);
        });
        return dynamic_cast<FormFileTransferDialog*>(harness.manager()->getActiveForm());
    }
    Form* top() { return harness.manager()->getActiveForm(); }
    bool stepUntil(const std::function<bool()>& done, int limit = 300)
    {
        for (int i = 0; i < limit; ++i) {
            if (done())
                return true;
            harness.step();
        }
        return done();
    }
    // Waits until the browser shows its list again.
    bool settled(FormFileTransferDialog* browser)
    {
        // The list frame is hidden while the progress view is up. Both conditions are needed,
        // because a dialog can lie over a browser whose list is visible.
        return stepUntil([&] { return top() == browser && browser->rootFrame->isVisible(); });
    }
    std::vector<std::string> rows(FormFileTransferDialog* browser)
    {
        std::vector<std::string> out;
        Frame* frame = browser->rootFrame;
        for (int i = 0; i < frame->getComponentsCount(); ++i) {
            auto* row = dynamic_cast<Row*>(frame->getComponent(i));
            std::string text;
            // A component that is no Row gives an empty text, yet still takes its place in the
            // result, so indexes match the screen rows.
            for (int k = 0; row && k < row->getComponentsCount(); ++k) {
                // Label texts are joined with a bar, which makes a row read like "new.txt|0.0KB".
                if (auto* label = dynamic_cast<Label*>(row->getComponent(k)))
                    text += (text.empty() ? "" : "|") + std::string(label->text.c_str());
            }
            out.push_back(text);
        }
        return out;
    }
    std::string status()
    {
        const char* text = Form::getStatusMessage();
        // A missing status becomes an empty string, since std::string cannot be built from null.
        return text ? text : "";
    }
    // Download of the focused row up to the keyboard, which shows the proposed path.
    FormTextbox* askDownload()
    {
        // KEY_2 asks first and KEY_5 confirms, after which the keyboard opens. Null means that one
        // of the two dialogs did not appear.
        tap(KEY_2);
        if (!dynamic_cast<FormYesNo*>(top()))
            return nullptr;
        tap(KEY_5);
        return dynamic_cast<FormTextbox*>(top());
    }
    void moveTo(Form* form, int row)
    {
        // KEY_UP raises the row index. The guard ends the loop when the row cannot be reached, and
        // the assertion then fails instead of the test hanging.
        for (int guard = 0; guard < 50 && form->rootFrame->getFocusIndex() < row; ++guard)
            tap(KEY_UP);
        for (int guard = 0; guard < 50 && form->rootFrame->getFocusIndex() > row; ++guard)
            tap(KEY_DOWN);
        ASSERT_EQ(form->rootFrame->getFocusIndex(), row);
    }

    // The link is built from the peer, so the peer has to be declared before it.
    DevicePeer peer{deviceSettings};
    PeerDeviceLink link{peer};
    FtpDevice device;
    const std::string cOLD = "old bytes\n";
};

TEST_F(FileBrowser, EmptyDeviceGreysDownloadAndDelete)
{
    device.listing({});
    FormFileTransferDialog* browser = openBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_STREQ(browser->titleText.c_str(), "File Browser (FILES)");
    ASSERT_TRUE(settled(browser));
    EXPECT_EQ(browser->rootFrame->getComponentsCount(), 0);
    EXPECT_EQ(browser->buttons[1].type, BUTTON_ICON_ALT);
    EXPECT_EQ(browser->buttons[2].type, BUTTON_ICON);
    EXPECT_EQ(browser->buttons[3].type, BUTTON_ICON_ALT);
    // Greyed keys must do nothing: with no row to act on, neither a question nor a request may
    // follow, and the browser stays on top.
    tap(KEY_2);
    tap(KEY_4);
    EXPECT_EQ(top(), browser);

    device.listing({{"new.txt", 5}});
    tap(KEY_3);
    ASSERT_TRUE(settled(browser));
    // One list request came from opening the browser and one from KEY_3, which fetches the list
    // again.
    EXPECT_EQ(peer.sentWith(CMD_LST).size(), 2u);
    EXPECT_EQ(rows(browser), std::vector<std::string>({"new.txt|0.0KB"}));
    tap(KEY_5);
    EXPECT_NE(top(), browser);
}

TEST_F(FileBrowser, FoldersFirstThenNamesWithoutCase)
{
    // A size of -1 marks a folder, which is shown as 0.0KB and sorted ahead of the files. For
    // files the bytes are divided by 1024: 2048 gives 2.0KB and 100 gives 0.1KB.
    device.listing({{"b.txt", 100}, {"A.TXT", 2048}, {"logs", -1}});
    FormFileTransferDialog* browser = openBrowser();
    ASSERT_TRUE(settled(browser));
    EXPECT_EQ(rows(browser), std::vector<std::string>({"logs|0.0KB", "A.TXT|2.0KB", "b.txt|0.1KB"}));
    EXPECT_EQ(browser->buttons[1].type, BUTTON_ICON);
    EXPECT_EQ(browser->buttons[3].type, BUTTON_ICON);
}

TEST_F(FileBrowser, DownloadProposesTheExportPathAndAsksBeforeOverwriting)
{
    harness.dataDir().write("Export/a.txt", cOLD);
    device.listing({{"a.txt", 45}});
    FormFileTransferDialog* browser = openBrowser();
    ASSERT_TRUE(settled(browser));
    FormTextbox* keyboard = askDownload();
    ASSERT_NE(keyboard, nullptr);
    EXPECT_STREQ(keyboard->text.c_str(), "./Export/a.txt");
    // The reply is scripted here because the transfer starts once the overwrite question is
    // answered.
    device.file(std::string(45, 'n'));
    tap(KEY_5);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr) << "File exists. Overwrite?";
    // Declining goes back to the keyboard with the path still there, so KEY_5 brings up the same
    // question a second time.
    tap(KEY_1);
    ASSERT_NE(dynamic_cast<FormTextbox*>(top()), nullptr) << "No returns to the keyboard";
    tap(KEY_5);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    tap(KEY_5);
    ASSERT_EQ(top(), browser);
    EXPECT_STREQ(browser->localPath.c_str(), "./Export/a.txt");
    EXPECT_FALSE(browser->rootFrame->isVisible()) << "the progress view";
    ASSERT_TRUE(settled(browser));
    EXPECT_EQ(status(), "Stored  \"Ok\"");
    EXPECT_EQ(harness.dataDir().read("Export/a.txt"), std::string(45, 'n'));
    // The folder holds the finished file and nothing else, so a download may not leave a working
    // file behind.
    EXPECT_EQ(folderEntries("Export"), std::vector<std::string>({"a.txt"}));
}

TEST_F(FileBrowser, DeletingFetchesTheListAgain)
{
    device.listing({{"a.txt", 1}, {"b.txt", 1}});
    FormFileTransferDialog* browser = openBrowser();
    ASSERT_TRUE(settled(browser));
    moveTo(browser, 1);
    tap(KEY_4);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr) << "Really delete?";
    // The shorter listing is scripted before the confirmation, so the fetch that follows the
    // delete already finds b.txt gone.
    device.listing({{"a.txt", 1}});
    tap(KEY_5);
    // Waiting for the second list request comes first; the old list could still be visible and
    // would satisfy settled() too early.
    ASSERT_TRUE(stepUntil([&] { return peer.sentWith(CMD_LST).size() == 2; }));
    ASSERT_TRUE(settled(browser));
    const std::vector<DevicePacket> deletes = peer.sentWith(CMD_DEL);
    ASSERT_EQ(deletes.size(), 1u);
    // The file name starts at byte 7 of the packet and is sent with its terminating zero, so
    // "b.txt" takes 6 bytes.
    EXPECT_EQ(std::string(deletes[0].begin() + 7, deletes[0].end()), std::string("b.txt", 6));
    EXPECT_EQ(rows(browser).size(), 1u);
    EXPECT_EQ(browser->rootFrame->getFocusIndex(), 0) << "the nearest row before";
}

TEST_F(FileBrowser, EscDuringADownloadAsksAndYesCancelsLeavingTheOldFile)
{
    harness.dataDir().write("Export/a.txt", cOLD);
    device.listing({{"a.txt", 400}});
    FormFileTransferDialog* browser = openBrowser();
    ASSERT_TRUE(settled(browser));
    FormTextbox* keyboard = askDownload();
    ASSERT_NE(keyboard, nullptr);
    // 400 bytes take more than the three steps below, so the transfer is still running when ESC is
    // pressed.
    device.file(std::string(400, 'n'));
    tap(KEY_5);
    tap(KEY_5); // overwrite
    ASSERT_EQ(top(), browser);
    harness.step(3);
    ASSERT_FALSE(browser->rootFrame->isVisible());

    tap(KEY_ESC);
    // This question is not a form of its own: the browser stays on top, raises a flag and relabels
    // its soft keys to No and Yes.
    EXPECT_TRUE(browser->exitQuestion);
    EXPECT_EQ(browser->buttons[0].type, BUTTON_TEXT);
    EXPECT_STREQ(static_cast<const String*>(browser->buttons[0].content)->c_str(), "No");
    EXPECT_STREQ(static_cast<const String*>(browser->buttons[4].content)->c_str(), "Yes");
    tap(KEY_1);
    EXPECT_FALSE(browser->exitQuestion);
    EXPECT_FALSE(browser->rootFrame->isVisible()) << "back to the progress view";

    // The second time the answer is Yes. The cancelled transfer ends with the same status text as
    // a failed read, and the old file must be unchanged.
    tap(KEY_ESC);
    tap(KEY_5);
    ASSERT_TRUE(settled(browser));
    EXPECT_EQ(status(), "Unable to read parameters");
    EXPECT_EQ(harness.dataDir().read("Export/a.txt"), cOLD);
    EXPECT_EQ(folderEntries("Export"), std::vector<std::string>({"a.txt"}));
}

TEST_F(FileBrowser, FailureOrTheDeviceLeavingKeepsTheOldFile)
{
    harness.dataDir().write("Export/a.txt", cOLD);
    device.listing({{"a.txt", 400}});
    FormFileTransferDialog* browser = openBrowser();
    ASSERT_TRUE(settled(browser));

    // ERR midway.
    ASSERT_NE(askDownload(), nullptr);
    device.file(std::string(400, 'n'));
    // The error is placed after the first three scripted replies, so the transfer breaks off once
    // it is under way.
    device.script.insert(device.script.begin() + 3, FtpDevice::Reply{CMD_ERR});
    // The first press accepts the path, the second agrees to overwrite.
    tap(KEY_5);
    tap(KEY_5);
    ASSERT_TRUE(settled(browser));
    EXPECT_EQ(status(), "Unable to read parameters");
    EXPECT_EQ(harness.dataDir().read("Export/a.txt"), cOLD);
    EXPECT_EQ(folderEntries("Export").size(), 1u);

    // The device leaves the table while the download runs: the screen closes.
    ASSERT_NE(askDownload(), nullptr);
    device.file(std::string(400, 'n'));
    tap(KEY_5);
    tap(KEY_5);
    harness.step(3);
    // Emptying the table on the firmware thread makes the device vanish between two steps of the
    // transfer.
    harness.runOnFirmware([] { deviceSettings.reset(true); });
    harness.step(2);
    EXPECT_NE(top(), browser);
    EXPECT_EQ(harness.dataDir().read("Export/a.txt"), cOLD);
    EXPECT_EQ(folderEntries("Export"), std::vector<std::string>({"a.txt"}));
    // Device detection must be on again even though the screen closed in the middle of a transfer.
    EXPECT_EQ(deviceSettings.detectionEnabled, 1);
}

TEST_F(FileBrowser, AListingBeyondItsEntryLimitSaysTheFileIsCorrupted)
{
    // One entry more than the limit. The whole listing is refused, rather than cut at the limit,
    // so no rows are shown.
    std::vector<std::pair<std::string, int32_t>> entries(DeviceFTP::cMaxListEntries + 1, {"same.txt", 1});
    device.listing(entries);
    FormFileTransferDialog* browser = openBrowser();
    // The step budget grows with the entry limit, because a listing this long may need more than
    // the default 300 steps.
    const int limit = static_cast<int>(DeviceFTP::cMaxListEntries) + 200;
    ASSERT_TRUE(stepUntil([&] { return status() == "File corrupted"; }, limit));
    ASSERT_TRUE(settled(browser));
    EXPECT_TRUE(rows(browser).empty()) << "no screen full of rows";
    EXPECT_EQ(deviceSettings.detectionEnabled, 1);
}

TEST_F(FileBrowser, NamesThatWouldLeaveTheExportFolderAreRefused)
{
    // A parent folder, an absolute path, a backslash and an empty name must each be refused before
    // the keyboard opens; "ok" is the control that may pass.
    device.listing({{"../x", 1}, {"/x", 1}, {"a\\b", 1}, {"", 1}, {"ok", 1}});
    FormFileTransferDialog* browser = openBrowser();
    ASSERT_TRUE(settled(browser));
    ASSERT_EQ(browser->rootFrame->getComponentsCount(), 5);
    for (int row = 0; row < 5; ++row) {
        // The browser's list is in the same order as its rows, so the row number finds the name
        // after sorting.
        const std::string name = browser->list[static_cast<unsigned>(row)].name.c_str();
        if (name == "ok")
            continue;
        SCOPED_TRACE(name);
        moveTo(browser, row);
        tap(KEY_2);
        ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
        tap(KEY_5);
        EXPECT_EQ(top(), browser) << "no keyboard";
        EXPECT_EQ(status(), "Error opening file");
    }

    // An edited path that leaves the folder.
    struct stat info {};
    // A file may already exist at that place, so the test records the state before and later
    // expects it to be the same, not absent.
    const bool outsideBefore = stat("../../x", &info) == 0;
    // Sorted, the names are the empty one, "../x", "/x", "a\b" and "ok", which puts the acceptable
    // name on row 4.
    moveTo(browser, 4);
    FormTextbox* keyboard = askDownload();
    ASSERT_NE(keyboard, nullptr);
    // The keyboard's text is replaced on the firmware thread, which owns the form. The proposed
    // path was fine, so the check has to be made again on the edited one.
    harness.runOnFirmware([keyboard] { keyboard->text.assign("../../x"); });
    tap(KEY_5);
    EXPECT_EQ(top(), browser);
    EXPECT_EQ(status(), "Error opening file");
    EXPECT_TRUE(browser->rootFrame->isVisible()) << "nothing started";
    const std::vector<std::string> here = folderEntries(".");
    EXPECT_EQ(std::find(here.begin(), here.end(), "Export"), here.end()) << "no folder is made";
    EXPECT_EQ(stat("../../x", &info) == 0, outsideBefore) << "nothing outside the data folder";
}

TEST_F(FileBrowser, AReadOnlyExportFolderFailsAtTheStart)
{
    // Writing a file creates the folder, which is then made read-only. That same file is the one
    // entry expected at the end.
    harness.dataDir().write("Export/keep", "k");
    ASSERT_EQ(chmod("Export", 0555), 0);
    device.listing({{"a.txt", 1}});
    FormFileTransferDialog* browser = openBrowser();
    ASSERT_TRUE(settled(browser));
    ASSERT_NE(askDownload(), nullptr);
    // Root passes every permission check; the firmware thread acts as a plain user here.
    int previous = 0;
    // setfsuid changes the file access identity of the calling thread alone, so it must run on the
    // firmware thread that opens the file. It returns the previous id, which the second call puts
    // back.
    harness.runOnFirmware([&previous] { previous = setfsuid(65534); });
    tap(KEY_5);
    harness.runOnFirmware([&previous] { setfsuid(static_cast<uid_t>(previous)); });
    // Write permission is given back so that the folder's content can be removed afterwards.
    chmod("Export", 0755);
    EXPECT_EQ(top(), browser);
    EXPECT_EQ(status(), "Error opening file");
    EXPECT_EQ(folderEntries("Export"), std::vector<std::string>({"keep"}));
}

} // namespace
