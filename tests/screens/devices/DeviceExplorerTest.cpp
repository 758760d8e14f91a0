/*
 * Drives the device explorer against the simulated receivers and checks its rows, keys and effect
 * on the model. The explorer fills an empty device table by itself, while a table that already has
 * an entry is taken as it is, so some tests add a device first to keep the simulated ones out.
 * Rows are found through rowMap, whose index is also the position in the frame that moveTo() uses.
 * Whether a device answers is read from the picture in its row, and this takes some steps, so most
 * tests wait for it before they press keys.
 */
#include "base/Random.h"
#include "graphics/Images.h"
#include "settings/Locale.h"
#include "screens/devices/FormDeviceEdit.h"
#include "screens/devices/FormInputDevicebox.h"
#include "screens/system/FormPowerSwitchSetting.h"
#include "screens/devices/FormFileTransferDialog.h"
#include "tests/screens/devices/DeviceScreensFixture.h"
#include "ui/dialogs/FormPassword.h"
#include "ui/dialogs/FormSelectbox.h"

#include <string>
#include <vector>

namespace {

constexpr uint32_t K4 = FormDevices::cSIM_RECEIVER_1;
constexpr uint32_t TORN = FormDevices::cSIM_RECEIVER_2;
constexpr uint32_t LUN3 = FormDevices::cSIM_RECEIVER_900;

class DeviceExplorer : public DeviceScreensFixture
{
protected:
    // The listed devices' row texts, without the RC Switch row.
    static std::vector<std::string> names(FormDevices* explorer)
    {
        std::vector<std::string> out;
        // The bound leaves out the last component, which is the RC Switch row.
        for (int row = 0; row + 1 < explorer->rootFrame->getComponentsCount(); ++row) {
            std::string labels = rowLabels(explorer, row);
            // Components of a row are joined with a bar. If there is none, find() returns npos and
            // the whole text is kept.
            out.push_back(labels.substr(0, labels.find('|')));
        }
        return out;
    }
    // Returns -1 for a device that is not listed, so a result used as a row needs the device to be
    // there already.
    static int rowOf(FormDevices* explorer, uint32_t id)
    {
        for (unsigned i = 0; i < explorer->rowMap.count(); ++i) {
            if (explorer->rowMap[i].id == id)
                return static_cast<int>(i);
        }
        return -1;
    }
    static bool active(FormDevices* explorer, uint32_t id)
    {
        const int row = rowOf(explorer, id);
        // Compares the picture's address, not its content. The row is checked first because a
        // missing device gives -1, which must not be used as an index.
        return row >= 0 && explorer->rowMap[static_cast<unsigned>(row)].state->image == &Images::ConfirmSmall;
    }
    // Wraps the change in startEditing() and finishEditing(), as the editor tests do for their
    // devices.
    static void addToTable(uint32_t id, uint16_t hw, uint8_t protocol, const char* name, uint8_t features = 0)
    {
        Model::startEditing();
        deviceSettings.addDevice(id, 0, hw, 0, 0, protocol, 2, name, 0, 1, features);
        model().finishEditing(false);
    }
};

TEST_F(DeviceExplorer, ListsTheSimulatedReceiversWithoutTouchingTheModel)
{
    struct Case
    {
        uint8_t statusFlags;
        uint8_t receiverFlags;
        std::vector<uint32_t> ids;
    };
    // With no flags set only the first receiver is expected, and with both flags all three.
    const Case cases[] = {
        {0, 0, {K4}},
        {Model::STATUS_DOUBLE_PATH, Model::RECEIVER_900, {K4, TORN, LUN3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ids.size());
        harness.runOnFirmware([&c] {
            // Clears the table, so the second case has its receivers registered anew instead of
            // finding the first case's entry.
            deviceSettings.reset(true);
            model().statusFlags = c.statusFlags;
            model().receiverFlags = c.receiverFlags;
            model().modified = 0;
        });
        FormDevices* explorer = openExplorer();
        ASSERT_NE(explorer, nullptr);
        ASSERT_TRUE(stepUntil([&] {
            for (uint32_t id : c.ids) {
                if (!active(explorer, id))
                    return false;
            }
            return true;
        }));
        EXPECT_EQ(explorer->rowMap.count(), c.ids.size()) << "no placeholder rows";
        // The name is padded to 14 characters, and the part behind the bar is the row's second
        // component.
        EXPECT_EQ(rowLabels(explorer, rowOf(explorer, K4)), "K4 QV         |>>");
        if (c.ids.size() == 3) {
            EXPECT_EQ(names(explorer)[static_cast<unsigned>(rowOf(explorer, TORN))], "TORN QV       ");
            EXPECT_EQ(names(explorer)[static_cast<unsigned>(rowOf(explorer, LUN3))], "LUN3          ");
        }
        EXPECT_EQ(rowLabels(explorer, explorer->rootFrame->getComponentsCount() - 1), "");
        // The receivers are listed and answer, yet none of their ids may be entered in the model.
        EXPECT_EQ(model().receiverId1, 0u);
        EXPECT_EQ(model().receiverId2, 0u);
        EXPECT_EQ(model().receiverId900, 0u);
        tap(KEY_ESC);
    }
    model().statusFlags = 0;
    model().receiverFlags = 0;
}

// The step loop marks the model modified on its own; the explorer is checked without it.
TEST_F(DeviceExplorer, RegisteringAndRefreshingNeverMarkTheModel)
{
    // Both start with values that fail the checks below, so the test cannot pass if the firmware
    // call does not run.
    uint8_t modified = 1;
    unsigned count = 0;
    harness.runOnFirmware([&] {
        model().modified = 0;
        // The explorer is built, driven and deleted by hand within one firmware call, so no step
        // of the loop comes between. The results are copied out before the call ends.
        auto* explorer = new FormDevices();
        explorer->timerCallback();
        explorer->buttonClicked(KEY_3, 0);
        explorer->timerCallback();
        count = deviceSettings.devices.count();
        modified = model().modified;
        delete explorer;
    });
    EXPECT_EQ(modified, 0);
    EXPECT_GT(count, 0u);
    EXPECT_EQ(model().receiverId1, 0u);
}

TEST_F(DeviceExplorer, UndescribedDeviceShowsItsIdAndCannotBeOpened)
{
    // The id is shown as its two halves, low one first: 0x0023 is 35 and 0x0001 is 1. The entry
    // also makes the table non-empty, so it is the only row.
    addToTable(0x00010023u, 0, 0, nullptr);
    FormDevices* explorer = openExplorer();
    ASSERT_EQ(explorer->rowMap.count(), 1u);
    EXPECT_EQ(rowLabels(explorer, 0), "[   35:    1] |N/A");
    // Counting the open forms catches one opened anywhere in the stack, not just a change of the
    // top one.
    const int forms = formsOpen();
    tap(KEY_ENTER);
    EXPECT_EQ(formsOpen(), forms);
    EXPECT_EQ(top(), explorer);
    EXPECT_EQ(status(), "");
}

TEST_F(DeviceExplorer, EmptyTableListsOnlyTheRcSwitchRow)
{
    harness.runOnFirmware([] { model().receiverId1 = 0; });
    Model::startEditing();
    // A table holding only a vacant placeholder is not empty, so nothing is registered.
    deviceSettings.devices.append(Device());
    model().finishEditing(false);
    FormDevices* explorer = openExplorer();
    EXPECT_EQ(explorer->rootFrame->getComponentsCount(), 1);
    EXPECT_EQ(explorer->buttons[1].type, BUTTON_ICON_ALT);
    // With no device to act on, both keys must leave the explorer on top and the table unchanged.
    tap(KEY_1);
    tap(KEY_2);
    EXPECT_EQ(top(), explorer);
    EXPECT_EQ(deviceSettings.devices.count(), 1u);

    tap(KEY_ENTER);
    EXPECT_NE(dynamic_cast<FormPowerSwitchSetting*>(top()), nullptr) << "the RC Switch row";
    tap(KEY_ESC);
    ASSERT_EQ(top(), explorer);
    tap(KEY_4);
    EXPECT_NE(dynamic_cast<FormInputDevicebox*>(top()), nullptr) << "the command overview";
    tap(KEY_ESC);
    EXPECT_EQ(top(), explorer);
}

TEST_F(DeviceExplorer, AddsADeviceTypeByHandUnderAParent)
{
    FormDevices* explorer = openExplorer();
    ASSERT_TRUE(stepUntil([&] { return active(explorer, K4); }));
    moveTo(explorer, rowOf(explorer, K4));
    // A fixed seed makes the random id repeatable, which the second add below needs.
    seedrnd(7);
    tap(KEY_1);
    auto* list = dynamic_cast<FormSelectbox*>(top());
    ASSERT_NE(list, nullptr) << "the pick list is open";
    EXPECT_EQ(rowLabels(list, 0), "K4 QV           0x06A1 K4 QV");
    EXPECT_EQ(rowLabels(list, 2), "Servo tester    0x012C Servo tester");
    moveTo(list, 2);
    tap(KEY_5);
    ASSERT_EQ(top(), explorer);
    ASSERT_EQ(explorer->rowMap.count(), 2u);
    // The new device is listed directly behind its parent, at index 1.
    const uint32_t first = explorer->rowMap[1].id;
    EXPECT_NE(first, 0u);
    // An id added by hand is not zero and stays below 65535.
    EXPECT_LT(first, 65535u);
    // The number in brackets is 1 for the first device under this parent and 2 for the next one
    // below.
    EXPECT_EQ(rowLabels(explorer, 1), "Servo tester  [1]|>>");
    auto* row = static_cast<Row*>(explorer->rootFrame->getComponent(1));
    // A child row begins with a spacer and the tree picture, so its name comes only after these
    // two.
    EXPECT_NE(dynamic_cast<Spacer*>(row->getComponent(0)), nullptr) << "indented";
    EXPECT_EQ(static_cast<PictureBox*>(row->getComponent(1))->image, &Images::TreeL);
    ASSERT_TRUE(stepUntil([&] { return active(explorer, first); })) << "the simulator answers for it";

    // A second add after the same seed draws another id: one already in the table is never reused.
    seedrnd(7);
    // The new device goes under the one that has the focus, so the focus must return to the parent
    // first.
    moveTo(explorer, rowOf(explorer, K4));
    tap(KEY_1);
    moveTo(static_cast<Form*>(top()), 1);
    tap(KEY_5);
    ASSERT_EQ(explorer->rowMap.count(), 3u);
    const uint32_t second = explorer->rowMap[2].id;
    EXPECT_NE(second, first);
    EXPECT_NE(second, 0u);
    EXPECT_EQ(rowLabels(explorer, 2), "TORN QV       [2]|>>");

    // The hand-added device has no extension ports.
    moveTo(explorer, rowOf(explorer, first));
    tap(KEY_1);
    tap(KEY_5);
    EXPECT_EQ(status(), "Not enough EXT ports of parent device");
    EXPECT_EQ(explorer->rowMap.count(), 3u);

    // Leaving the pick list adds nothing.
    moveTo(explorer, rowOf(explorer, K4));
    tap(KEY_1);
    tap(KEY_ESC);
    EXPECT_EQ(top(), explorer);
    EXPECT_EQ(explorer->rowMap.count(), 3u);
}

TEST_F(DeviceExplorer, UnreadableDatabaseAddsNothing)
{
    // The pick list is built from this file. The simulated receiver is still listed and answers
    // without it, so only adding fails.
    QFile::remove(QString::fromStdString(harness.dataDir().path() + "/Devices/Devices.jsn"));
    FormDevices* explorer = openExplorer();
    ASSERT_TRUE(stepUntil([&] { return active(explorer, K4); }));
    tap(KEY_1);
    EXPECT_EQ(top(), explorer);
    EXPECT_EQ(status(), "Error opening file") << "message 313 + the result code";
    EXPECT_EQ(explorer->rowMap.count(), 1u);
}

TEST_F(DeviceExplorer, SilentDeviceShowsTheCrossWithoutRebuildAndRefreshFindsItAgain)
{
    harness.runOnFirmware([] {
        model().statusFlags = Model::STATUS_DOUBLE_PATH;
        model().receiverFlags = Model::RECEIVER_900;
    });
    FormDevices* explorer = openExplorer();
    ASSERT_TRUE(stepUntil([&] { return active(explorer, K4) && active(explorer, TORN) && active(explorer, LUN3); }));
    const int lunRow = rowOf(explorer, LUN3);
    moveTo(explorer, lunRow);
    // Kept to compare by address later: the same component must still stand in the row after the
    // state has changed.
    FormComponent* rowBefore = explorer->rootFrame->getComponent(lunRow);
    harness.runOnFirmware([] {
        Device* device = deviceSettings.getDeviceById(LUN3);
        // Clearing the state makes the device look silent to the explorer.
        device->state = 0;
    });
    harness.step();
    EXPECT_FALSE(active(explorer, LUN3));
    EXPECT_EQ(explorer->rootFrame->getComponent(lunRow), rowBefore) << "not rebuilt";
    EXPECT_EQ(explorer->rootFrame->getFocusIndex(), lunRow);

    // F2: K4 QV offers file transfer, TORN QV does not.
    moveTo(explorer, rowOf(explorer, K4));
    // The F2 button follows the focused row only after a step.
    harness.step();
    EXPECT_EQ(explorer->buttons[1].type, BUTTON_ICON);
    tap(KEY_2);
    auto* browser = dynamic_cast<FormFileTransferDialog*>(top());
    ASSERT_NE(browser, nullptr) << "the file browser of K4 QV";
    // The browser is left only once its listing is complete, so no transfer is still running when
    // ESC comes.
    ASSERT_TRUE(stepUntil([&] { return browser->rootFrame->isVisible(); })) << "its listing done";
    tap(KEY_ESC);
    EXPECT_EQ(top(), explorer);
    moveTo(explorer, rowOf(explorer, TORN));
    harness.step();
    EXPECT_EQ(explorer->buttons[1].type, BUTTON_ICON_ALT);

    tap(KEY_3);
    EXPECT_EQ(explorer->rootFrame->getFocusIndex(), rowOf(explorer, TORN)) << "focus kept by index";
    // The device whose state was cleared above has to answer again too.
    ASSERT_TRUE(stepUntil([&] { return active(explorer, K4) && active(explorer, TORN) && active(explorer, LUN3); }));
    EXPECT_EQ(explorer->rowMap.count(), 3u);
    EXPECT_EQ(model().receiverId1, 0u);
    model().statusFlags = 0;
    model().receiverFlags = 0;
}

TEST_F(DeviceExplorer, EnterOpensTheEditorOnlyForADescriptionInsideTheDevicesFolder)
{
    FormDevices* explorer = openExplorer();
    ASSERT_TRUE(stepUntil([&] { return active(explorer, K4); }));
    moveTo(explorer, rowOf(explorer, K4));
    tap(KEY_ENTER);
    EXPECT_NE(dynamic_cast<FormDeviceEdit*>(top()), nullptr);
    tap(KEY_ESC);
    ASSERT_EQ(top(), explorer);

    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
    };
    // The names are used as file names. "../x" would lead from the Devices folder to x.jsn beside
    // it, a file that does exist, so a refusal cannot come from a missing file. The Lua files hold
    // broken code and must not be picked up instead of a description.
    const Case cases[] = {
        {"Plain", {}},
        {"Empty", {{"Devices/Empty.jsn", ""}, {"Apps/Empty.lua", "this is not lua ("}}},
        {"../x", {{"x.jsn", "{}"}}},
        {"../Apps/y", {{"Apps/y.lua", "return {"}}},
    };
    uint32_t id = 0x100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& file : c.files)
            harness.dataDir().write(file.first, file.second);
        addToTable(++id, 0x0200, 1, c.name);
        // The explorer needs to list the new entry before its row can be looked up.
        harness.step(2);
        moveTo(explorer, rowOf(explorer, id));
        // Clears the message, because the cases expect the same text and an old one would pass for
        // the new.
        Form::setStatusMessage(static_cast<const char*>(nullptr), 0);
        const int forms = formsOpen();
        tap(KEY_ENTER);
        EXPECT_EQ(formsOpen(), forms);
        EXPECT_EQ(status(), "Unable to open configuration");
    }
    // None of the Lua files written above may have been started as an app.
    EXPECT_TRUE(model().luaApps.count() == 0);
}

TEST_F(DeviceExplorer, UserLockKeepsTheExplorerClosed)
{
    config.lockCode = 11;
    const int forms = formsOpen();
    // The explorer is requested through instance(), and with a lock code set the password form
    // appears in its place.
    openOnFirmware([] { return FormDevices::instance(nullptr); });
    ASSERT_NE(dynamic_cast<FormPassword*>(top()), nullptr) << "the lock screen comes first";
    tap(KEY_ESC);
    harness.step(3);
    // After ESC the count is back at its old value, so neither the password form nor the explorer
    // is left open.
    EXPECT_EQ(formsOpen(), forms);
    // The table has entries although the explorer was not shown.
    EXPECT_EQ(deviceSettings.devices.count() > 0, true);
}

} // namespace
