/*
 * Drives the list of device commands and its editor with simulated key presses, then checks the
 * rows, focus, key types and model fields that result. The fixture registers two devices and
 * empties the command list before a test, so a test adds what it needs with append, opens the list
 * with openOverview and acts through tap. Rows and commands are counted differently, because the
 * list form puts a header row above a run of commands of one device; commandIndex translates
 * between the two. The fixture's own model edits run on the firmware side, between startEditing
 * and finishEditing.
 */
#include "screens/devices/FormInputDevicebox.h"
#include "screens/devices/FormInputDeviceboxEdit.h"
#include "tests/screens/devices/DeviceScreensFixture.h"
#include "ui/dialogs/FormSelectbox.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Selectbox.h"

#include <string>
#include <vector>

namespace {

constexpr uint32_t A = FormDevices::cSIM_RECEIVER_1;
constexpr uint32_t B = FormDevices::cSIM_RECEIVER_2;
// SetUp registers no device under this id, so a command that carries it ends up under the "..."
// header.
constexpr uint32_t GONE = 0x00C0FFEEu;

class DeviceCommandScreens : public DeviceScreensFixture
{
protected:
    void SetUp() override
    {
        DeviceScreensFixture::SetUp();
        harness.runOnFirmware([] {
            Model::startEditing();
            // The name given here is what the rows show as the group header, and the expected row
            // lists below repeat it.
            deviceSettings.addDevice(A, 0, 0x06A1, 0, 0, 1, 6, "K4 QV", 1, 1, 5);
            deviceSettings.addDevice(B, 0, 0x0675, 0, 0, 1, 4, "TORN QV", 1, 1, 0);
            model().deviceCommands.clear();
            model().finishEditing(false);
        });
    }
    void TearDown() override
    {
        harness.runOnFirmware([] {
            Model::startEditing();
            model().deviceCommands.clear();
            // The channel test ends its last pass with the 24 channel flag set, so the flags are
            // cleared here along with the commands.
            model().outputFlags = 0;
            model().finishEditing(false);
        });
        DeviceScreensFixture::TearDown();
    }

    static Command command(uint32_t device, uint8_t id, uint8_t flags, const char* text)
    {
        Command c;
        c.deviceId = device;
        // The address follows from the id, so commands of one device with different ids also
        // differ in address: id 7 gives 0x17.
        c.addr = static_cast<uint16_t>(0x10 + id);
        c.id = id;
        c.size = 1;
        c.flags = flags;
        c.text.assign(text);
        return c;
    }
    // Appends in the given order, as the model file loader does.
    void append(std::vector<DeviceControlCommand> list)
    {
        // The lambda captures its own copy of the list, so it does not depend on the caller's
        // vector.
        harness.runOnFirmware([list] {
            Model::startEditing();
            for (const DeviceControlCommand& c : list)
                model().deviceCommands.append(c);
            model().finishEditing(false);
        });
    }
    static DeviceControlCommand listed(uint32_t device, uint8_t id, uint8_t flags, const char* text)
    {
        return DeviceControlCommand(command(device, id, flags, text));
    }
    // With null the form just lists what the model holds; with a command it adds the command if it
    // is missing and focuses its row. The result is null when another type of form is on top,
    // which callers check before relying on the rows.
    FormInputDevicebox* openOverview(Command* given = nullptr)
    {
        openOnFirmware([given] { return new FormInputDevicebox(given); });
        return dynamic_cast<FormInputDevicebox*>(top());
    }
    // Header rows are included, so a position in the result is also the row index that moveTo and
    // commandIndex take.
    static std::vector<std::string> rows(Form* form)
    {
        std::vector<std::string> out;
        for (int i = 0; i < form->rootFrame->getComponentsCount(); ++i)
            out.push_back(rowLabels(form, i));
        return out;
    }
    static bool shown(Row* row) { return row->isVisible(); }
};

// A header starts whenever the device differs from that of the command before, so commands are not
// collected per device: A, A, B, A gives K4 QV, TORN QV and K4 QV again. The numbers run on
// through the whole list and skip the headers.
TEST_F(DeviceCommandScreens, OverviewGroupsCommandsByDeviceInListOrder)
{
    const uint8_t proportional = Command::FLAG_ENABLE_SWITCH | Command::FLAG_PROPORTIONAL;
    DeviceControlCommand constant = listed(A, 2, proportional, "Gain");
    constant.sourceType = DeviceControlCommand::SOURCE_CONSTANT;
    constant.constant = 50;
    append({listed(A, 1, 0, "Reset"), constant, listed(B, 1, 0, "Mode"), listed(A, 3, 0, "Beep"),
            listed(GONE, 1, 0, "Lost")});
    FormInputDevicebox* overview = openOverview();
    ASSERT_NE(overview, nullptr);
    const std::vector<std::string> expected = {"K4 QV", "1|Reset|>>", "2|Gain|>>", "TORN QV", "3|Mode|>>",
                                               "K4 QV", "4|Beep|>>",  "...",       "5|Lost|>>"};
    EXPECT_EQ(rows(overview), expected);
    // Row 0 is a header and takes no focus, so the first command row gets it.
    EXPECT_EQ(overview->rootFrame->getFocusIndex(), 1);
    EXPECT_EQ(overview->buttons[2].type, BUTTON_ICON);
    EXPECT_EQ(overview->buttons[3].type, BUTTON_TEXT);

    // Command 1, "Gain", sits in row 2 below the first header. A few steps later its box has taken
    // over the raw value, while the description still shows the configured constant of 50.
    harness.runOnFirmware([] { model().deviceCommands[1].currentValue = 2000; });
    harness.step(6);
    InputDevicebox* box = overview->rowBoxes[2];
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->description, "X:  50%");
    EXPECT_EQ(box->rawValue, 2000);
    EXPECT_EQ(overview->rowBoxes[3], nullptr) << "header rows have no box";
    EXPECT_EQ(overview->commandIndex(3), -1);
    // Row 4 has two headers above it, rows 0 and 3, so its command index is 4 - 2 = 2.
    EXPECT_EQ(overview->commandIndex(4), 2);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
}

// With no command in focus both keys get their ALT types, and neither the delete key nor Enter
// opens another form.
TEST_F(DeviceCommandScreens, OverviewWithoutCommandsGreysItsKeys)
{
    FormInputDevicebox* overview = openOverview();
    EXPECT_EQ(overview->rootFrame->getComponentsCount(), 0);
    EXPECT_EQ(overview->buttons[2].type, BUTTON_ICON_ALT);
    EXPECT_EQ(overview->buttons[3].type, BUTTON_TEXT_ALT);
    tap(KEY_3);
    tap(KEY_ENTER);
    EXPECT_EQ(top(), overview);
}

TEST_F(DeviceCommandScreens, OpeningWithACommandAddsItOnceAndFocusesIt)
{
    append({listed(A, 1, 0, "Reset"), listed(B, 1, 0, "Mode")});
    // This equals the entry already listed for B, so the count stays at two and the focus goes to
    // the existing row.
    Command known = command(B, 1, 0, "Mode");
    FormInputDevicebox* overview = openOverview(&known);
    EXPECT_EQ(model().deviceCommands.count(), 2u);
    EXPECT_EQ(overview->commandIndex(overview->rootFrame->getFocusIndex()), 1);
    tap(KEY_ESC);

    // The new command is placed behind A's "Reset" and ahead of B's "Mode", not at the end, which
    // makes its index 1.
    Command fresh = command(A, 7, 0, "Light");
    model().modified = 0;
    overview = openOverview(&fresh);
    ASSERT_EQ(model().deviceCommands.count(), 3u);
    EXPECT_EQ(model().deviceCommands[1].text, "Light") << "added in list order";
    EXPECT_EQ(overview->commandIndex(overview->rootFrame->getFocusIndex()), 1);
    EXPECT_EQ(rowLabels(overview, overview->rootFrame->getFocusIndex()), "2|Light|>>");
    tap(KEY_ESC);

    std::vector<DeviceControlCommand> many;
    // Three commands are listed by now, so this fills the list exactly to its limit. The ids start
    // at 10 to stay clear of B's id 1.
    for (uint8_t i = 0; i < cMAX_DEVICE_COMMANDS - 3; ++i)
        many.push_back(listed(B, static_cast<uint8_t>(10 + i), 0, "More"));
    append(many);
    ASSERT_EQ(model().deviceCommands.count(), static_cast<unsigned>(cMAX_DEVICE_COMMANDS));
    // A full list turns the command down: the count stays, the status line tells why, and the
    // focus falls back to the first command row.
    Command extra = command(A, 99, 0, "Extra");
    overview = openOverview(&extra);
    EXPECT_EQ(model().deviceCommands.count(), static_cast<unsigned>(cMAX_DEVICE_COMMANDS));
    EXPECT_EQ(status(), "Limit reached. All slots are full.");
    EXPECT_EQ(overview->rootFrame->getFocusIndex(), 1) << "no new row to focus";
}

TEST_F(DeviceCommandScreens, DeleteAsksFirst)
{
    append({listed(A, 1, 0, "Reset"), listed(A, 2, 0, "Beep"), listed(B, 1, 0, "Mode")});
    FormInputDevicebox* overview = openOverview();
    // Row 2 is "Beep", command 1. Answering No with KEY_1 leaves the focus there, so the second
    // KEY_3 asks about the same command.
    moveTo(overview, 2);
    tap(KEY_3);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    tap(KEY_1);
    EXPECT_EQ(model().deviceCommands.count(), 3u);
    tap(KEY_3);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    tap(KEY_5);
    ASSERT_EQ(top(), overview);
    ASSERT_EQ(model().deviceCommands.count(), 2u);
    EXPECT_EQ(model().deviceCommands[1].text, "Mode");
    const std::vector<std::string> expected = {"K4 QV", "1|Reset|>>", "TORN QV", "2|Mode|>>"};
    EXPECT_EQ(rows(overview), expected);
    // After the delete, row 2 is the TORN QV header, which cannot hold the focus, so it moves up
    // to row 1.
    EXPECT_EQ(overview->rootFrame->getFocusIndex(), 1) << "the nearest command row before";
}

// A delete that fails shows its result code's own text (message 313 + the code).
TEST_F(DeviceCommandScreens, FailedDeleteShowsTheResultText)
{
    append({listed(A, 1, 0, "Reset"), listed(B, 1, 0, "Mode")});
    FormInputDevicebox* overview = openOverview();
    moveTo(overview, 3);
    tap(KEY_3);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    // The list is emptied behind the open question, so the index the delete was asked for no
    // longer exists when Yes is pressed.
    harness.runOnFirmware([] { model().deviceCommands.clear(); });
    tap(KEY_5);
    ASSERT_EQ(top(), overview);
    EXPECT_EQ(status(), "Index out of range");
}

TEST_F(DeviceCommandScreens, EditorShowsTheRowsTheFlagsAllow)
{
    const uint8_t proportional = Command::FLAG_ENABLE_SWITCH | Command::FLAG_PROPORTIONAL;
    append({listed(A, 1, 0, "Idle"), listed(A, 2, Command::FLAG_ENABLE_SWITCH, "Switch"),
            listed(A, 3, proportional, "Gain")});
    FormInputDevicebox* overview = openOverview();
    struct Case
    {
        int row;
        const char* title;
        int modeOptions;
        bool modeFocusable;
        bool control;
    };
    // The three commands belong to one device, so rows 1 to 3 follow a single header. The mode row
    // takes focus only with more than one option to choose from: a plain switch has one, a
    // proportional command three.
    const Case cases[] = {
        {1, "Idle", 0, false, false},
        {2, "Switch", 1, false, true},
        {3, "Gain", 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        moveTo(overview, c.row);
        tap(KEY_ENTER);
        auto* editor = dynamic_cast<FormInputDeviceboxEdit*>(top());
        ASSERT_NE(editor, nullptr);
        EXPECT_STREQ(editor->getTitle()->c_str(), c.title);
        EXPECT_EQ(rowLabels(editor, 1), "K4 QV [  4369: 4369 ]");
        EXPECT_EQ(editor->modeBox->optionCount, c.modeOptions);
        EXPECT_EQ(editor->modeRow->isFocusable(), c.modeFocusable);
        EXPECT_EQ(shown(editor->controlRow), c.control);
        // None of the three has been set to a channel or a constant, so these rows stay hidden
        // even for "Gain".
        EXPECT_FALSE(shown(editor->channelRow));
        EXPECT_FALSE(shown(editor->valueRow));
        tap(KEY_5);
        ASSERT_EQ(top(), overview);
    }
}

TEST_F(DeviceCommandScreens, SwitchCommandStoresAProportionalControlAsOnOff)
{
    append({listed(A, 2, Command::FLAG_ENABLE_SWITCH, "Switch")});
    FormInputDevicebox* overview = openOverview();
    tap(KEY_ENTER);
    auto* editor = dynamic_cast<FormInputDeviceboxEdit*>(top());
    ASSERT_NE(editor, nullptr);
    (void)overview;
    // Zeroed here so that the 1 expected at the end can come only from storing the new control.
    model().modified = 0;
    harness.runOnFirmware([editor] {
        SwitchItem stick(true, false);
        stick.loadSwitch(1, -1, false, true, true, false, 0, false);
        // The control is put into the box and the change handler called by hand, which spares the
        // test the dialog for picking a control.
        editor->controlBox->item = stick;
        FormInputDeviceboxEdit::selectedIndexChanged(editor, editor->controlBox);
    });
    const SwitchItem& stored = model().deviceCommands[0].control;
    // The chosen control keeps its id, but loses both proportional properties because the command
    // carries FLAG_ENABLE_SWITCH without FLAG_PROPORTIONAL.
    EXPECT_EQ(stored.id, 1);
    EXPECT_FALSE(stored.isProportional());
    EXPECT_FALSE(stored.isProportionalAllowed());
    EXPECT_EQ(model().modified, 1);
}

TEST_F(DeviceCommandScreens, ProportionalCommandSetToChannelListsTheChannels)
{
    const uint8_t proportional = Command::FLAG_ENABLE_SWITCH | Command::FLAG_PROPORTIONAL;
    append({listed(A, 3, proportional, "Gain")});
    for (int outputs : {16, 24}) {
        SCOPED_TRACE(outputs);
        harness.runOnFirmware([outputs] {
            model().outputFlags = outputs == 24 ? Model::OUTPUT_24_CHANNELS : 0;
            // The first pass leaves the command set to a channel, so the source is put back before
            // the editor opens again.
            model().deviceCommands[0].sourceType = DeviceControlCommand::SOURCE_CONTROL;
        });
        FormInputDevicebox* overview = openOverview();
        tap(KEY_ENTER);
        auto* editor = dynamic_cast<FormInputDeviceboxEdit*>(top());
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->rootFrame->getFocusIndex(), editor->rootFrame->getComponentsCount() - 4) << "mode row";
        tap(KEY_ENTER);
        auto* pick = dynamic_cast<FormSelectbox*>(top());
        ASSERT_NE(pick, nullptr);
        // Row 1 of the choice is the channel mode; taking it swaps the control row for the channel
        // row at once, with the editor still open.
        moveTo(pick, 1);
        tap(KEY_5);
        ASSERT_EQ(top(), editor);
        EXPECT_EQ(model().deviceCommands[0].sourceType, DeviceControlCommand::SOURCE_CHANNEL);
        EXPECT_TRUE(shown(editor->modeRow));
        EXPECT_FALSE(shown(editor->controlRow));
        EXPECT_TRUE(shown(editor->channelRow));
        EXPECT_FALSE(shown(editor->valueRow));
        // One option more than there are channels, because the list begins with "..." for no
        // channel: 17 or 25 entries.
        ASSERT_EQ(editor->channelBox->optionCount, outputs + 1);
        EXPECT_STREQ(editor->channelBox->options[0]->c_str(), "...");
        // The first press closes the editor and the second the list, so the next pass opens both
        // anew with the other channel count.
        tap(KEY_5);
        tap(KEY_5);
        (void)overview;
    }
}

} // namespace
