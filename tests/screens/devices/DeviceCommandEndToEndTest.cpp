/*
 * Follows a device command from a switch to the packets sent: the command is set up through the
 * screens, the switch is moved, the question is answered, and the writes are counted in the
 * protocol trace. A command with confirmation asks when its switch turns on, and only "yes" leads
 * to a write. The tests step the firmware between these actions, because switches are read and
 * packets sent as it runs. SetUp() and TearDown() both turn the switch off and empty the model's
 * command list, so tests do not affect each other.
 */
#include "devices/QvLog.h"
#include "screens/devices/FormInputDevicebox.h"
#include "screens/devices/FormInputDeviceboxEdit.h"
#include "tests/screens/devices/DeviceScreensFixture.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Inputbox.h"

#include <set>
#include <sstream>
#include <string>

namespace {

constexpr uint32_t K4 = FormDevices::cSIM_RECEIVER_1;
constexpr int cSLOT = 4;
// The WRI payload after the sequence number: command, length, K4's id, write flags 1 (an answer is
// wanted), address 0x0020, size 2, value 1234.
const char* const cWRITE = "54 0A 11 11 11 11 01 20 00 02 D2 04 ";

// A switch command with confirmation that the device explorer's K4 QV receives, driven by a host
// switch; the packets are read back from the protocol trace.
class DeviceCommandEndToEnd : public DeviceScreensFixture
{
protected:
    void SetUp() override
    {
        DeviceScreensFixture::SetUp();
        // The switch is turned off before anything else, so a later 4000 is a real change from off
        // to on.
        harness.inputs().set(cSLOT, -4000);
        harness.runOnFirmware([] {
            qv_log_init();
            Model::startEditing();
            model().deviceCommands.clear();
            model().finishEditing(false);
        });
    }
    // The fixture's own work comes before the base class's TearDown(), since it still needs the
    // harness and the model.
    void TearDown() override
    {
        harness.inputs().set(cSLOT, -4000);
        harness.runOnFirmware([] {
            qv_log_finish();
            Model::startEditing();
            model().deviceCommands.clear();
            model().finishEditing(false);
        });
        DeviceScreensFixture::TearDown();
    }

    // The values reappear in cWRITE with the low byte first: address 0x20 as 20 00, and 1234,
    // which is 0x04D2, as D2 04. With an interval of 0 the write is not repeated while the switch
    // stays on.
    static Command confirmCommand()
    {
        Command c;
        c.deviceId = K4;
        c.addr = 0x20;
        c.id = 5;
        c.size = 2;
        c.flags = Command::FLAG_ENABLE_SWITCH | Command::FLAG_CONFIRM;
        c.interval = 0;
        c.value = 1234;
        c.text.assign("Lights");
        return c;
    }
    static SwitchItem hostSwitch()
    {
        SwitchItem item(true, false);
        // Switch numbers start at 1 here while the harness's inputs start at 0, hence the + 1.
        item.loadSwitch(cSLOT + 1, -1, false, false, true, false, 0, true);
        return item;
    }

    // Lists K4 QV in the explorer, adds the command through the overview and gives it the host
    // switch through the command editor.
    void setUpThroughTheScreens()
    {
        FormDevices* explorer = openExplorer();
        // The device has to be listed by the explorer before a command for it is added.
        ASSERT_TRUE(stepUntil([&] { return deviceSettings.getDeviceState(K4) == 1; }));
        Command given = confirmCommand();
        openOnFirmware([&given] { return new FormInputDevicebox(&given); });
        ASSERT_EQ(model().deviceCommands.count(), 1u);
        tap(KEY_ENTER);
        auto* editor = dynamic_cast<FormInputDeviceboxEdit*>(top());
        ASSERT_NE(editor, nullptr);
        harness.runOnFirmware([editor] {
            // Assigning the item directly bypasses the control's own input handling, so the change
            // handler is called by hand to let the editor take the switch over.
            editor->controlBox->item = hostSwitch();
            FormInputDeviceboxEdit::selectedIndexChanged(editor, editor->controlBox);
        });
        // The first tap closes the editor and the second the overview, which leads back to the
        // explorer.
        tap(KEY_5);
        tap(KEY_5);
        ASSERT_EQ(top(), explorer);
    }

    // Distinct requests (by sequence number) carrying the write so far.
    int writesSent()
    {
        // The log is finished before it is read, then started again for the packets still to come.
        // The text is collected in trace, so the count covers the whole test.
        harness.runOnFirmware([this] {
            qv_log_finish();
            trace += readLog();
            qv_log_init();
        });
        std::istringstream log(trace);
        std::set<std::string> sequences;
        std::string line;
        while (std::getline(log, line)) {
            // In a line such as "WRI 3A 54 0A ..." the sequence number is the two characters at
            // position 4 and the payload starts at 7. The set counts a request once even if its
            // line occurs several times.
            if (line.rfind("WRI ", 0) == 0 && line.find(cWRITE) == 7)
                sequences.insert(line.substr(4, 2));
        }
        return static_cast<int>(sequences.size());
    }
    std::string readLog()
    {
        QFile file(QString::fromStdString(harness.dataDir().path() + "/qv.log"));
        // A file that cannot be opened counts as an empty trace, so the number of writes stays as
        // it was.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll().toStdString();
    }
    bool questionOpen() { return dynamic_cast<FormYesNo*>(top()) != nullptr; }

    std::string trace;
};

TEST_F(DeviceCommandEndToEnd, YesSendsTheValueInThatStepAndTheNext)
{
    setUpThroughTheScreens();
    harness.step(20);
    EXPECT_EQ(writesSent(), 0);
    harness.inputs().set(cSLOT, 4000);
    // The question has to appear within five steps of the switch turning on.
    ASSERT_TRUE(stepUntil([&] { return questionOpen(); }, 5));
    EXPECT_EQ(writesSent(), 0) << "nothing before the answer";
    tap(KEY_5);
    harness.step(20);
    // One "yes" gives two requests with different sequence numbers, one in the step of the answer
    // and one in the next. The further steps show that no third follows.
    EXPECT_EQ(writesSent(), 2);
    harness.inputs().set(cSLOT, -4000);
    harness.step(20);
    EXPECT_EQ(writesSent(), 2) << "turning off sends nothing without an interval";
}

// Goes through three rounds: answered with no, left to time out, and answered with yes. Only the
// last one may send, which also shows that the earlier refusals do not block the command for good.
TEST_F(DeviceCommandEndToEnd, NoOrTimeOutSendsNothingUntilTheSwitchTurnsOnAgain)
{
    setUpThroughTheScreens();
    harness.inputs().set(cSLOT, 4000);
    ASSERT_TRUE(stepUntil([&] { return questionOpen(); }, 5));
    tap(KEY_1);
    harness.step(50);
    EXPECT_FALSE(questionOpen()) << "held on: not asked again";
    EXPECT_EQ(writesSent(), 0);

    // The switch has to be seen off for some steps before it can count as turned on again.
    harness.inputs().set(cSLOT, -4000);
    harness.step(3);
    harness.inputs().set(cSLOT, 4000);
    ASSERT_TRUE(stepUntil([&] { return questionOpen(); }, 5));
    // The question stays for 5000 ms and a step takes 20 ms, which makes 250 steps; ten more are
    // allowed as a margin.
    ASSERT_TRUE(stepUntil([&] { return !questionOpen(); }, 5000 / 20 + 10)) << "the question times out";
    harness.step(50);
    EXPECT_FALSE(questionOpen());
    EXPECT_EQ(writesSent(), 0);

    harness.inputs().set(cSLOT, -4000);
    harness.step(3);
    harness.inputs().set(cSLOT, 4000);
    ASSERT_TRUE(stepUntil([&] { return questionOpen(); }, 5));
    tap(KEY_5);
    harness.step(20);
    EXPECT_EQ(writesSent(), 2);
}

TEST_F(DeviceCommandEndToEnd, SwitchOnWhenTheModelLoadsSendsNothing)
{
    harness.inputs().set(cSLOT, 4000);
    harness.runOnFirmware([] {
        DeviceControlCommand loaded(confirmCommand());
        loaded.control = hostSwitch();
        // Marks the switch as already on, as for a model loaded with it in that position. Only a
        // change from off to on asks, and here there is none.
        loaded.wasOn = 1;
        Model::startEditing();
        model().deviceCommands.append(loaded);
        model().finishEditing(false);
    });
    harness.step(100);
    EXPECT_FALSE(questionOpen());
    EXPECT_EQ(writesSent(), 0);
}

} // namespace
