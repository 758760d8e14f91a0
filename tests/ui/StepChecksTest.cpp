/*
 * Checks what the firmware does in each step beside normal operation: screenshots by switch,
 * questions about receivers, antennas and device commands, and the alarm, sound and trim checks.
 * The tests set the globals that the firmware reads, such as rxIdentifier1 or config.model, step
 * the harness and look at the top form or the status message. These globals outlive a harness, so
 * they are put back after each test. The last test records 3900 steps twice, with the quiet checks
 * on and off, and requires both records to be equal.
 */
#include "base/String.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/ScratchMount.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/dialogs/FormYesNo.h"

#include <gtest/gtest.h>

#include <QImage>

#include <sys/fsuid.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The input slot that plays the switch: hostSwitch builds an item that reads it and setSwitch
// moves it.
constexpr int cSWITCH_SLOT = 4;

SwitchItem hostSwitch(int slot)
{
    SwitchItem item(true, false);
    // Switches are numbered from 1 and slots from 0, so slot 4 is loaded as number 5.
    item.loadSwitch(static_cast<short>(slot + 1), -1, false, false, true, false, 0, true);
    return item;
}

class StepChecks : public ::testing::Test
{
protected:
    // Runs after a failed ASSERT too, so a test that stops halfway does not hand its receiver,
    // option or trainer mode to the next one.
    void TearDown() override
    {
        config.screenshotSwitch.reset();
        rxIdentifier1 = 0;
        rxIdentifier2 = 0;
        receiverDifferent = 0;
        // A rejected receiver asks for the model selection, which outlives the harness.
        config.model.selectModelRequest = false;
        config.model.optionFlags &= static_cast<uint8_t>(~Model::OPTION_PAIRING_TX1);
        txAntenna3 = 0;
        config.setTrainerMode(TRAINER_OFF);
        // These two values are the opposite of what the weak antenna test sets, so that its
        // question does not come up elsewhere.
        config.bindSignalReported = 1;
        config.rxVoltHold = 200;
        powerFormDisabled = false;
    }

    // One step with the key down and one with it up, so two taps in a row are seen as two presses.
    void tap(uint32_t key)
    {
        harness.press(key);
        harness.step();
        harness.release();
        harness.step();
    }
    // Gives the form above the main page, or null when there is none. The cast is unchecked, so it
    // may be used only while that form is a FormYesNo.
    FormYesNo* question()
    {
        FormManager* manager = harness.manager();
        return manager->getFormsCount() > 1 ? static_cast<FormYesNo*>(manager->getActiveForm()) : nullptr;
    }
    // Counts the files directly in the data folder that start with "Screen" and end with ".png":
    // Screen001.png counts, Config.jsn does not.
    int screenshots() const
    {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(harness.dataDir().path())) {
            const std::string name = entry.path().filename().string();
            n += name.rfind("Screen", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".png";
        }
        return n;
    }
    void setSwitch(bool on) { harness.inputs().set(cSWITCH_SLOT, on ? 4000 : -4000); }
    // The running model asks to pair module 1 and the radio side hears another receiver.
    void hearReceiver(uint32_t id)
    {
        config.model.state = 4;
        config.model.optionFlags |= Model::OPTION_PAIRING_TX1;
        rxIdentifier1 = id;
        receiverDifferent = 1;
    }

    FirmwareHarness harness;
};

TEST_F(StepChecks, ScreenshotSwitchTakesOneShotPerOffToOnChange)
{
    config.screenshotSwitch = hostSwitch(cSWITCH_SLOT);
    // On before the harness starts, to show that a shot needs a change from off to on and not just
    // the on position.
    setSwitch(true);
    harness.start();
    harness.step(5);
    EXPECT_EQ(screenshots(), 0) << "a switch on at start takes none until it was off";
    for (int round = 1; round <= 2; ++round) {
        setSwitch(false);
        harness.step(3);
        setSwitch(true);
        // The switch stays on for five steps and still gives one shot, so the count equals the
        // round.
        harness.step(5);
        EXPECT_EQ(screenshots(), round);
    }
    const std::string message = Form::getStatusMessage();
    // rfind with position 0 can match only at the start of the text.
    EXPECT_EQ(message.rfind("Screenshot: Screen", 0), 0u) << message;
    EXPECT_NE(message.find(".png  Ok"), std::string::npos) << message;
}

TEST_F(StepChecks, UnassignedScreenshotSwitchNeverTakesOne)
{
    config.screenshotSwitch.reset();
    harness.start();
    // Two changes from off to on, which would give two shots if the switch were assigned to this
    // slot.
    for (int value : {-4000, 4000, -4000, 4000}) {
        harness.inputs().set(cSWITCH_SLOT, value);
        harness.step(3);
    }
    EXPECT_EQ(screenshots(), 0);
}

// Each case makes the write fail in another way, turns the switch on once and takes the obstacle
// away again before checking, so the next case starts from a folder that can be written.
TEST_F(StepChecks, ScreenshotThatTheDiskRefusesSaysNotWrittenAndWhy)
{
    enum class Refusal { Permissions, FullDisk, ReadOnlyDisk };
    struct Case
    {
        const char* name;
        Refusal refusal;
        const char* reason;
    } cases[] = {
        {"a folder the user may not write", Refusal::Permissions, "Permission denied"},
        {"a full disk", Refusal::FullDisk, "No space left on device"},
        {"a read-only disk", Refusal::ReadOnlyDisk, "Read-only file system"},
    };
    config.screenshotSwitch = hostSwitch(cSWITCH_SLOT);
    setSwitch(false);
    harness.start();
    const std::string home = harness.dataDir().path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchMount disk(64);
        std::string folder = home;
        if (c.refusal == Refusal::Permissions) {
            // 0555 lets everyone list and enter the folder, but write nothing into it.
            ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
            // Root writes anywhere; as another user on the firmware thread the folder is read-only.
            harness.runOnFirmware([] { setfsuid(65534); });
        } else {
            // Mounting needs rights that the test run may not have, so such a case is reported and
            // passed over, not failed.
            if (!disk.mounted()) {
                std::printf("skipped, no tmpfs of its own: %s\n", disk.reason().c_str());
                continue;
            }
            folder = disk.path();
            ASSERT_TRUE(c.refusal == Refusal::FullDisk ? disk.fill() : disk.setReadOnly(true)) << disk.reason();
            // The screenshot goes to the working directory, so this puts it on the scratch disk.
            ASSERT_EQ(chdir(folder.c_str()), 0);
        }
        setSwitch(true);
        harness.step(2);
        // Off again, or the next case would have no change from off to on.
        setSwitch(false);
        harness.step(2);
        // setfsuid acts on the calling thread alone, so it has to be undone on the firmware
        // thread, where it was set.
        harness.runOnFirmware([] { setfsuid(0); });
        chmod(home.c_str(), 0755);
        ASSERT_EQ(chdir(home.c_str()), 0);
        // The disk has to be writable again before unfill can take anything off it.
        if (c.refusal == Refusal::ReadOnlyDisk)
            disk.setReadOnly(false);
        disk.unfill();

        EXPECT_FALSE(std::filesystem::exists(folder + "/Screen001.png"));
        // The name is Screen001 in each case: nothing was written, so the number is not used up.
        EXPECT_EQ(std::string(Form::getStatusMessage()),
                  std::string("Screenshot: Screen001.png\nNot written: ") + c.reason);
    }
}

TEST_F(StepChecks, UnknownReceiverIsAskedAboutAfterTheKeyDelay)
{
    harness.start();
    // Two 16-bit numbers in one id, 4660 in the upper half and 22136 in the lower. The box shows
    // the lower one first, as "RX1: 22136: 4660".
    hearReceiver((4660u << 16) | 22136u);
    harness.step();
    FormYesNo* asked = question();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->question, locale.get(438));
    EXPECT_EQ(asked->upperLine, locale.get(439));
    ASSERT_NE(asked->secondLine, nullptr);
    EXPECT_STREQ(asked->secondLine->c_str(), "RX1: 22136: 4660");
    harness.press(KEY_5);
    // At 20 ms a step, the 99 steps stay just within the 2 s, so the held key has answered
    // nothing. The key is then let go and pressed anew to give the answer.
    harness.step(99);
    EXPECT_NE(question(), nullptr) << "keys are refused for 2 s";
    harness.release();
    harness.step(2);
    tap(KEY_5);
    EXPECT_EQ(question(), nullptr);
    // Yes stores the heard id in the model, which is why the question does not return.
    EXPECT_EQ(config.model.receiverId1, (4660u << 16) | 22136u);
    harness.step(5);
    EXPECT_EQ(question(), nullptr) << "the adopted receiver is not asked about again";
}

TEST_F(StepChecks, RejectedReceiverRequestsTheModelSelection)
{
    harness.start();
    hearReceiver(0x12345678u);
    harness.step();
    ASSERT_NE(question(), nullptr);
    // 110 steps are 2.2 s, past the 2 s in which keys are refused.
    harness.step(110);
    tap(KEY_1);
    EXPECT_EQ(rxIdentifier1, 0u);
    EXPECT_EQ(config.model.receiverId1, 0u);
    EXPECT_TRUE(config.model.selectModelRequest);
    config.model.selectModelRequest = false;
    // The rejection cleared the heard id, so it has to be set again for a second question.
    hearReceiver(0x12345678u);
    // 300 steps are 6 s and fall within the rest of 8 s; the 120 after them bring it to 8.4 s.
    harness.step(300);
    EXPECT_EQ(question(), nullptr) << "receiver checks rest for 8 s after a rejection";
    harness.step(120);
    EXPECT_NE(question(), nullptr);
    // With the id cleared before the box is closed, there is no receiver left to ask about.
    rxIdentifier1 = 0;
    harness.step(110);
    tap(KEY_ESC);
}

TEST_F(StepChecks, WeakAntennaAfterBindingShowsItsReceiver)
{
    harness.start();
    config.setTrainerMode(TRAINER_DOUBLE_PATH);
    config.setCheckRxStrength(true);
    // Both at 0 let the check report once after binding. The 5 in txAntenna3 is under the limit of
    // 8 named in the box, which calls this antenna Rx2.
    config.rxVoltHold = 0;
    config.bindSignalReported = 0;
    txAntenna3 = 5;
    harness.step();
    FormYesNo* asked = question();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->question, locale.get(433));
    ASSERT_NE(asked->upperLine, nullptr);
    EXPECT_STREQ(asked->upperLine->c_str(), "Rx2 Antenna < 8");
    EXPECT_EQ(asked->secondLine, locale.get(581));
    EXPECT_TRUE(asked->okOnly);
    // This box takes the key at once, unlike the question about an unknown receiver.
    tap(KEY_5);
    harness.step(3);
    EXPECT_EQ(question(), nullptr) << "reported once";
}

TEST_F(StepChecks, PowerSwitchDiscoveryRestartsOnlyWithTheFeatureOn)
{
    Model& model = config.model;
    model.rcSwitchId = 0x4242;
    rxPowerStatus = 0;
    harness.start();
    const std::string inactive = locale.get(642)->c_str();
    // Discovery restarts every 150 steps; every sixth one shows the notice.
    const auto notices = [&](int steps) {
        int n = 0;
        std::string last;
        for (int i = 0; i < steps; ++i) {
            harness.step();
            const std::string message = Form::getStatusMessage();
            // A notice that stands for several steps counts once. Each call starts with an empty
            // last text, so a notice already on show in its first step would count too.
            n += message == inactive && message != last;
            last = message;
        }
        return n;
    };
    EXPECT_EQ(notices(1000), 0) << "feature off";
    model.optionFlags |= Model::OPTION_RC_SWITCH;
    // The first notice is due after 6 * 150 = 900 steps with the feature on. 890 steps show none,
    // and the next 20 pass the 900 and show one.
    EXPECT_EQ(notices(6 * 150 - 10), 0);
    EXPECT_EQ(notices(20), 1);
    // TearDown does not cover this option or the switch id, so the test clears both itself.
    model.optionFlags &= static_cast<uint8_t>(~Model::OPTION_RC_SWITCH);
    model.rcSwitchId = 0;
}

// Adds device commands to the fixture that wait for the pilot's confirmation from the start,
// without the switch having to ask for it first.
class DeviceCommands : public StepChecks
{
protected:
    void addCommand(const char* label, uint8_t id)
    {
        DeviceControlCommand command;
        command.deviceId = 0x1234;
        command.id = id;
        command.addr = id;
        command.flags = Command::FLAG_ENABLE_SWITCH | Command::FLAG_CONFIRM;
        // Held on and repeated slowly, a confirmed command stays latched until its next repeat.
        command.control = hostSwitch(cSWITCH_SLOT);
        command.interval = 200;
        command.text.assign(label);
        command.confirmRequest = 1;
        // The list is changed between startEditing and finishEditing, because the running firmware
        // uses the same model.
        Model::startEditing();
        ASSERT_EQ(config.model.deviceCommands.append(command), 0);
        config.model.finishEditing(false);
    }
    // A reference into the model's list, so later reads see what the firmware has changed. The
    // index must be below the number of commands added.
    DeviceControlCommand& command(unsigned i) { return config.model.deviceCommands[i]; }
};

TEST_F(DeviceCommands, PendingCommandsAreAskedOnePerStepLowestFirst)
{
    addCommand("Gear", 1);
    addCommand("Lights", 2);
    setSwitch(true);
    harness.start();
    FormYesNo* asked = question();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->question, locale.get(360));
    EXPECT_STREQ(asked->upperLine->c_str(), "Gear");
    EXPECT_STREQ(asked->secondLine->c_str(), "") << "an unknown device leaves the line empty";
    EXPECT_EQ(asked->autoClose, 5000);
    // No key delay here: the first step with F5 down closes the box. Yes latches the command and
    // clears its request.
    harness.press(KEY_5);
    harness.step();
    EXPECT_EQ(question(), nullptr);
    EXPECT_EQ(command(0).latched, 1);
    EXPECT_EQ(command(0).confirmRequest, 0);
    harness.release();
    harness.step();
    asked = question();
    ASSERT_NE(asked, nullptr) << "the second command comes in the next step";
    EXPECT_STREQ(asked->upperLine->c_str(), "Lights");
    // Escape clears the request as well but leaves the command unlatched, so it is neither carried
    // out nor asked again.
    tap(KEY_ESC);
    EXPECT_EQ(command(1).latched, 0);
    EXPECT_EQ(command(1).confirmRequest, 0);
    EXPECT_FALSE(powerFormDisabled);
}

TEST_F(DeviceCommands, NothingIsAskedWhileADialogIsOpen)
{
    harness.start();
    String text("Busy");
    // The box gets the address of text, so text has to stay alive while it is open.
    harness.open(new FormYesNo(&text, nullptr, nullptr, 0, false, 0));
    FormYesNo* busy = question();
    addCommand("Gear", 1);
    hearReceiver(0x00010001u);
    harness.step(20);
    EXPECT_EQ(question(), busy);
    // Two forms are the main page and the busy box, so no question was stacked on it although a
    // command and a receiver are both waiting.
    EXPECT_EQ(harness.manager()->getFormsCount(), 2);
    // The receiver is withdrawn so that the question after closing can only be the command's.
    rxIdentifier1 = 0;
    receiverDifferent = 0;
    tap(KEY_ESC);
    harness.step();
    ASSERT_NE(question(), nullptr);
    EXPECT_STREQ(question()->upperLine->c_str(), "Gear");
    tap(KEY_5);
}

// What the alarm, sound and trim checks of one step leave for the pilot and for other code.
struct CheckSnapshot
{
    std::string status;
    int holdOff, slot, vibration, trimKeyState, extra0, extra1, trim5, redraws;
    // Seconds left and not a point in time, so two runs made at different clock times can be
    // equal.
    long inactivityDue;
    // A hash in place of the picture, since 3900 of them are kept for each run.
    uint64_t frame;

    // Compares all fields. A new field has to be added here and to the output below, or a
    // difference in it goes unseen.
    bool operator==(const CheckSnapshot& o) const
    {
        return status == o.status && holdOff == o.holdOff && slot == o.slot && vibration == o.vibration &&
               trimKeyState == o.trimKeyState && extra0 == o.extra0 && extra1 == o.extra1 && trim5 == o.trim5 &&
               redraws == o.redraws && inactivityDue == o.inactivityDue && frame == o.frame;
    }
};

std::ostream& operator<<(std::ostream& out, const CheckSnapshot& s)
{
    return out << "\"" << s.status << "\" hold-off " << s.holdOff << " slot " << s.slot << " vibration " << s.vibration
               << " trim keys " << s.trimKeyState << " extra " << s.extra0 << "," << s.extra1 << " trim 5 " << s.trim5
               << " paints " << s.redraws << " inactivity in " << s.inactivityDue << " s frame " << s.frame;
}

// Mixes each byte in by xor and then multiplies, so the order of the bytes counts as well as their
// values. It runs over bytesPerLine, which includes padding at the end of a line.
uint64_t frameHash(const QImage& image)
{
    uint64_t hash = 1469598103934665603ull;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.bytesPerLine(); ++x)
            hash = (hash ^ line[x]) * 1099511628211ull;
    }
    return hash;
}

// The whole step on the main page, once with the quiet checks and once without: a low battery, the
// range test, autotrim, a gained and a weak signal, a completed pairing, a moved stick, an extra trim
// control, a vibration and, after a minute at rest, the inactivity alarm.
std::vector<CheckSnapshot> recordSteps(bool quietOn)
{
    Config::setQuietChecks(quietOn);
    // Counters and the values set below must start the same in both runs, or the records would
    // differ for reasons other than the quiet checks.
    Config::resetAlarmCounters();
    std::vector<CheckSnapshot> steps;
    {
        // The harness lives in this block only, so it has ended before the quiet checks are
        // switched back on.
        FirmwareHarness harness;
        harness.start();
        Model& model = config.model;
        config.alarmHoldOff = 0;
        config.lastAlarmSlot = 0;
        config.bindSignalReported = 1;
        config.rxVoltHold = 200;
        // 3900 steps of 20 ms are 78 s. The last stick move is at step 840, so the minute at rest
        // ends near step 3840, still inside the run.
        for (int s = 0; s < 3900; ++s) {
            switch (s) {
            case 0:
                config.inactivity = 1;
                startCaught = 1;
                config.resetInactivity();
                break;
            case 50: txVoltage = 320; break;
            case 150: txVoltage = 0; break;
            case 200: Config::setLowPower(); break;
            case 260: Config::setHighPower(); break;
            case 300: model.statusFlags |= Model::STATUS_AUTOTRIM; break;
            case 360: model.statusFlags &= static_cast<uint8_t>(~Model::STATUS_AUTOTRIM); break;
            case 400:
                model.state = 4;
                packetTimeout1 = 0;
                config.warningSignal = 3;
                break;
            case 500: txAntenna2 = 20; break;
            case 560: packetTimeout1 = 2000; break;
            case 600: model.optionFlags |= Model::OPTION_RECEIVERS_CHANGED; break;
            case 700: harness.inputs().set(0, 2000); break;
            case 720: harness.inputs().set(0, 0); break;
            case 800:
                model.flightModes[0].trims[4].code = FUNC_AILERON;
                // Number 2 is input slot 1, counted as in hostSwitch; it is the slot that steps
                // 820 and 840 move.
                model.flightModes[0].trimControl5.loadSwitch(2, -1, false, true, true, false, 0, false);
                break;
            case 820: harness.inputs().set(1, 3500); break;
            case 840: harness.inputs().set(1, 0); break;
            case 860: model.flightModes[0].trimControl5.reset(); break;
            case 900: config.startVibration(3); break;
            default: break;
            }
            harness.step();
            // Taken after the step, so entry s already shows what the event of step s did in that
            // step.
            steps.push_back({Form::getStatusMessage(), config.alarmHoldOff, config.lastAlarmSlot, VibrationPWM,
                             model.trimKeyState, model.extraTrimState[0], model.extraTrimState[1],
                             model.flightModes[0].trims[4].steps,
                             static_cast<int>(harness.manager()->getRedrawCount()),
                             static_cast<long>(config.inactivityTimeout) - static_cast<long>(Config::getTimestamp()),
                             frameHash(harness.frame())});
        }
        harness.inputs().set(0, 0);
        harness.inputs().set(1, 0);
        txAntenna2 = 0;
        startCaught = 0;
    }
    Config::setQuietChecks(true);
    return steps;
}

TEST(StepChecksQuiet, TheSameAlarmsTrimsAndFramesAtEveryStep)
{
    const std::vector<CheckSnapshot> quietRun = recordSteps(true);
    const std::vector<CheckSnapshot> fullRun = recordSteps(false);
    ASSERT_EQ(quietRun.size(), fullRun.size());
    std::vector<int> raised;
    for (size_t i = 0; i < quietRun.size(); ++i) {
        // A hold-off of 1000 is the value of a newly raised alarm before it counts down, so it
        // marks the step of the alarm and the slot tells which one.
        if (quietRun[i].holdOff == 1000)
            raised.push_back(quietRun[i].slot);
        // Stops at the first difference, because steps after it would mostly differ as a result of
        // it.
        ASSERT_TRUE(quietRun[i] == fullRun[i]) << "step " << i << ":\n  " << quietRun[i] << "\n  " << fullRun[i];
    }
    // Two runs in which nothing happened would be equal too, so these checks make sure that the
    // events did raise their alarms.
    for (int slot : {1, 2, 3, 5, 6, 7})
        EXPECT_NE(std::find(raised.begin(), raised.end(), slot), raised.end()) << "slot " << slot << " was raised";
    // Step 820 moves the control to 3500, and the entry after it must show the trim key down.
    EXPECT_EQ(quietRun[821].extra0, 1) << "the extra trim control was switched on";
    EXPECT_EQ(quietRun[821].trimKeyState, 5);
}

} // namespace
