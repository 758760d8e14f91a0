/*
 * Walks through the file browser by key presses, from the device list to a stored file, while the
 * simulated K4 answers over the device link. Each wait runs the harness until a condition holds,
 * because lists and blocks arrive over several steps.
 */
#include "graphics/Images.h"
#include "screens/devices/FormFileTransferDialog.h"
#include "tests/screens/devices/DeviceScreensFixture.h"
#include "ui/dialogs/FormTextbox.h"
#include "ui/dialogs/FormYesNo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using FileBrowserEndToEnd = DeviceScreensFixture;

// The host's simulated receiver as the device link: it lists two files and sends 200 blocks of
// 20 bytes for any file, far more than the 1000 bytes it announces for File2.bin.
TEST_F(FileBrowserEndToEnd, ListsAndDownloadsFromTheSimulatedReceiver)
{
    FormDevices* explorer = openExplorer();
    ASSERT_NE(explorer, nullptr);
    // Gives the row of the K4 once it also shows the ConfirmSmall image, or -1 until then, which
    // keeps the wait below going.
    const auto k4Row = [&] {
        for (unsigned i = 0; i < explorer->rowMap.count(); ++i) {
            if (explorer->rowMap[i].id == DeviceSimulate::cID_K4
                && explorer->rowMap[i].state->image == &Images::ConfirmSmall)
                return static_cast<int>(i);
        }
        return -1;
    };
    ASSERT_TRUE(stepUntil([&] { return k4Row() >= 0; }));
    moveTo(explorer, k4Row());
    tap(KEY_2);
    auto* browser = dynamic_cast<FormFileTransferDialog*>(top());
    ASSERT_NE(browser, nullptr);
    EXPECT_STREQ(browser->titleText.c_str(), "File Browser (K4 QV)");
    ASSERT_TRUE(stepUntil([&] { return browser->rootFrame->isVisible(); }));
    ASSERT_EQ(browser->list.count(), 2u);
    // The simulator sends Filename1.txt first; the browser shows the names sorted, and '2' comes
    // before 'n'.
    EXPECT_STREQ(browser->list[0].name.c_str(), "File2.bin");
    EXPECT_EQ(browser->list[0].size, 1000u);
    EXPECT_STREQ(browser->list[1].name.c_str(), "Filename1.txt");

    tap(KEY_2);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    tap(KEY_5);
    auto* keyboard = dynamic_cast<FormTextbox*>(top());
    ASSERT_NE(keyboard, nullptr);
    EXPECT_STREQ(keyboard->text.c_str(), "./Export/File2.bin");
    tap(KEY_5);
    ASSERT_EQ(top(), browser);
    // The browser hides its frame during the transfer, so the frame's return marks the end.
    ASSERT_FALSE(browser->rootFrame->isVisible());
    const int before = harness.steps();
    ASSERT_TRUE(stepUntil([&] { return browser->rootFrame->isVisible(); }, 2000));
    // The limit of 450 steps allows two per block and 50 to spare.
    EXPECT_LT(harness.steps() - before, 2 * 200 + 50) << "about one block per step";
    EXPECT_EQ(status(), "Stored  \"Ok\"");
    EXPECT_EQ(harness.dataDir().read("Export/File2.bin"), std::string(200 * 20, 'A'));
    tap(KEY_5);
    EXPECT_EQ(top(), explorer);
    EXPECT_EQ(deviceSettings.detectionEnabled, 1);
}

} // namespace
