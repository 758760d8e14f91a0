/*
 * Opens the device options screen for two simulated receivers and for an id with no table entry,
 * then checks its rows and the choice it hands back. Devices are put into the global table first,
 * since heading, version row and row count are read from there. Keys then move the focus or close
 * the screen, and result() gives the choice for comparison.
 */
#include "screens/devices/FormDeviceOptions.h"
#include "tests/screens/devices/DeviceScreensFixture.h"

namespace {

using DeviceOptions = DeviceScreensFixture;

TEST_F(DeviceOptions, RowsFollowTheDeviceAndOkReturnsTheFocusedChoice)
{
    harness.runOnFirmware([] {
        Model::startEditing();
        deviceSettings.addDevice(FormDevices::cSIM_RECEIVER_1, 0, 0x06A1, 0, 0, 1, 6, "K4 QV", 1, 1, 5);
        deviceSettings.addDevice(FormDevices::cSIM_RECEIVER_2, 0, 0x0675, 0, 0, 1, 4, "TORN QV", 1, 1, 0);
        model().finishEditing(false);
    });
    struct Case
    {
        uint32_t id;
        const char* heading;
        int rows;
    };
    // The File Browser row exists for the first receiver alone; it sits at index 4 and pushes the
    // version row from 5 to 6.
    const Case cases[] = {
        {FormDevices::cSIM_RECEIVER_1, "K4 QV [ 4369: 4369]", 7},
        {FormDevices::cSIM_RECEIVER_2, "TORN QV [65280:65280]", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        harness.open(new FormDeviceOptions(&model(), c.id));
        auto* options = dynamic_cast<FormDeviceOptions*>(top());
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->rootFrame->getComponentsCount(), c.rows);
        EXPECT_EQ(rowLabels(options, 0), c.heading);
        EXPECT_EQ(rowLabels(options, 2), "Export settings|>>");
        EXPECT_EQ(rowLabels(options, 3), "Import settings|>>");
        EXPECT_EQ(rowLabels(options, c.rows - 1), "1980/00/00 | Version  FW  1.01, CFG 0");
        if (c.rows == 7) {
            EXPECT_EQ(rowLabels(options, 4), "File Browser|>>");
        }
        // Focus starts on Export, row 2, so one KEY_UP lands on Import, row 3.
        EXPECT_EQ(options->rootFrame->getFocusIndex(), 2);
        tap(KEY_UP);
        tap(KEY_5);
        EXPECT_EQ(result(), FormDeviceOptions::CHOICE_IMPORT);
    }

    // Two steps up from row 2 reach row 4, the File Browser row, which ENTER chooses directly.
    harness.open(new FormDeviceOptions(&model(), FormDevices::cSIM_RECEIVER_1));
    tap(KEY_UP);
    tap(KEY_UP);
    tap(KEY_ENTER);
    EXPECT_EQ(result(), FormDeviceOptions::CHOICE_FILES);
    harness.open(new FormDeviceOptions(&model(), FormDevices::cSIM_RECEIVER_1));
    tap(KEY_ENTER);
    EXPECT_EQ(result(), FormDeviceOptions::CHOICE_EXPORT);
    harness.open(new FormDeviceOptions(&model(), FormDevices::cSIM_RECEIVER_1));
    tap(KEY_UP);
    tap(KEY_1);
    EXPECT_EQ(result(), FormDeviceOptions::CHOICE_NONE) << "Back chooses nothing";
}

TEST_F(DeviceOptions, DeviceNoLongerInTheTableStillOffersExportAndImport)
{
    // With no table entry the heading shows zeros rather than numbers from the requested id, and
    // the File Browser row is left out.
    harness.open(new FormDeviceOptions(&model(), 0x12345678u));
    auto* options = dynamic_cast<FormDeviceOptions*>(top());
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(rowLabels(options, 0), " [    0:    0]");
    EXPECT_EQ(options->rootFrame->getComponentsCount(), 6);
    EXPECT_EQ(rowLabels(options, 5), "1980/00/00 | Version  FW  0.00, CFG 0");
    tap(KEY_UP);
    tap(KEY_ESC);
    EXPECT_EQ(result(), FormDeviceOptions::CHOICE_NONE);
}

} // namespace
