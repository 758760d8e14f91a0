/*
 * Checks that the quiet checking of device commands behaves the same as the full checking. One
 * scripted run of 700 steps is played twice, with the quiet mode off and then on, and after each
 * step the visible state is written into a string. The two lists of strings must match step by
 * step. Since two equal but empty runs would also match, the test then looks for the expected
 * questions at their places in the script. The model, the device settings and the quiet mode are
 * global, so a run sets them up at its start and tidies them at its end.
 */
#include "devices/DeviceStruct.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "tests/support/FirmwareHarness.h"
#include "ui/FormManager.h"
#include "ui/dialogs/FormYesNo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int cSWITCH_SLOT = 4;
constexpr int cSECOND_SLOT = 5;

// Builds a command worked by one switch. The id also sets the address and the value, 40, 80 and
// 120 for ids 1 to 3, so the commands stay distinguishable in the queued packets. The flags decide
// whether switching on asks first.
DeviceControlCommand switchCommand(const char* label, uint8_t id, int slot, uint8_t flags, uint8_t interval)
{
    DeviceControlCommand command;
    command.deviceId = 0x1234;
    command.id = id;
    command.addr = id;
    command.flags = flags;
    command.control = SwitchItem(true, false);
    // The switch number is one higher than the input slot, so slot 4 is loaded as 5.
    command.control.loadSwitch(static_cast<short>(slot + 1), -1, false, false, true, false, 0, true);
    command.interval = interval;
    command.value = 40 * id;
    command.text.assign(label);
    return command;
}

// What the pilot and the device link see after a step: the question on top, every command's
// working state and the requests queued for the devices.
std::string observe(FirmwareHarness& harness)
{
    std::string seen;
    FormManager* manager = harness.manager();
    seen += "forms " + std::to_string(manager->getFormsCount());
    if (manager->getFormsCount() > 1) {
        // The cast is unchecked. It holds because the forms this script brings up over the bottom
        // screen are FormYesNo dialogs; a script that opens another kind must change this line.
        const FormYesNo* asked = static_cast<FormYesNo*>(manager->getActiveForm());
        seen += " asks " + std::string(asked->upperLine ? asked->upperLine->c_str() : "");
    }
    for (unsigned i = 0; i < config.model.deviceCommands.count(); ++i) {
        const DeviceControlCommand& c = config.model.deviceCommands[i];
        // Four flags as digits and then the value: a latched command with the other flags clear
        // and a value of 40 reads "0100:40".
        seen += " cmd " + std::to_string(c.confirmRequest) + std::to_string(c.latched) + std::to_string(c.due)
                + std::to_string(c.wasOn) + ":" + std::to_string(c.currentValue);
    }
    // The packet bytes are included, so a request with the right state but other contents also
    // counts as a difference.
    for (const DeviceRequest& slot : deviceSettings.requests) {
        seen += " slot " + std::to_string(slot.state) + ":";
        for (int i = 0; i < slot.length; ++i)
            seen += std::to_string(slot.packet[i]) + ",";
    }
    return seen;
}

// Confirmed and plain switch commands switched on and off, questions answered yes and no, a
// question left to close on its own, a dialog keeping questions back, and a raised request
// coming back with a copy of its command; quiet stretches in between.
std::vector<std::string> scriptedRun(bool quiet)
{
    // Set before the harness starts, so that the whole run uses one mode.
    FormManager::setQuietDeviceChecks(quiet);
    deviceSettings.reset(true);
    deviceSettings.detectionEnabled = 0;
    // Both runs must begin from the same link state, or equal behaviour could still give different
    // strings.
    deviceSettings.packetIndex = 0;
    std::vector<std::string> steps;
    {
        // The inner scope ends the firmware before the commands are cleared from the model below.
        FirmwareHarness harness;
        // Both switches are off before the start, so the first change to on happens at a step the
        // script chooses.
        harness.inputs().set(cSWITCH_SLOT, -4000);
        harness.inputs().set(cSECOND_SLOT, -4000);
        const uint8_t confirm = Command::FLAG_ENABLE_SWITCH | Command::FLAG_CONFIRM;
        // Changes to the model are made between startEditing() and finishEditing(), here and
        // further down.
        Model::startEditing();
        // Gear and Lights share a switch and both ask, so one movement raises two questions, one
        // after the other. Horn has its own switch and does not ask.
        config.model.deviceCommands.append(switchCommand("Gear", 1, cSWITCH_SLOT, confirm, 0));
        config.model.deviceCommands.append(switchCommand("Lights", 2, cSWITCH_SLOT, confirm, 100));
        config.model.deviceCommands.append(switchCommand("Horn", 3, cSECOND_SLOT, Command::FLAG_ENABLE_SWITCH, 0));
        config.model.finishEditing(false);
        harness.start();

        DeviceControlCommand saved;
        for (int step = 0; step < 700; ++step) {
            // Inputs change before the step is run, so an action listed under 10 can already show
            // in entry 10 of the result. Keys are pressed in one step and released in the next.
            switch (step) {
            case 10:
            case 100:
                harness.inputs().set(cSWITCH_SLOT, 4000);
                break;
            case 14:
            case 470:
            case 610:
                harness.press(KEY_5);
                break;
            case 15:
            case 21:
            case 361:
            case 471:
            case 481:
            case 611:
                harness.release();
                break;
            case 20:
            case 360:
            case 480:
                harness.press(KEY_ESC);
                break;
            case 40:
                harness.inputs().set(cSECOND_SLOT, 4000);
                break;
            case 60:
                harness.inputs().set(cSWITCH_SLOT, -4000);
                harness.inputs().set(cSECOND_SLOT, -4000);
                break;
            case 400:
                // The switch goes off as the dialog opens and on again one step later, so the
                // commands become due while the dialog is on top.
                harness.inputs().set(cSWITCH_SLOT, -4000);
                harness.runOnFirmware([] {
                    String text("Busy");
                    FormManager::instance(nullptr)->addForm(new FormYesNo(&text, nullptr, nullptr, 1000, false, 0), true);
                });
                break;
            case 401:
                harness.inputs().set(cSWITCH_SLOT, 4000);
                break;
            case 102:
                // Taken two steps after the switch went on, while Gear is asking, so the copy
                // carries the state of an open question.
                saved = config.model.deviceCommands[0];
                break;
            case 600:
                // A copy taken while its question was open comes back, as a model reverted to
                // an earlier state brings it.
                Model::startEditing();
                config.model.deviceCommands[0] = saved;
                config.model.finishEditing(false);
                break;
            default:
                break;
            }
            harness.step();
            // One entry per step, so the index in the list is the step number used in the switch
            // above.
            steps.push_back(observe(harness));
        }
    }
    Model::startEditing();
    config.model.deviceCommands.clear();
    config.model.finishEditing(false);
    deviceSettings.reset(true);
    // Leaves the quiet mode on, whichever mode this run used.
    FormManager::setQuietDeviceChecks(true);
    return steps;
}

TEST(DeviceCommandQuietStepTest, QuietStepsAskWhatTheFullStepsAsk)
{
    const std::vector<std::string> full = scriptedRun(false);
    const std::vector<std::string> quiet = scriptedRun(true);
    ASSERT_EQ(full.size(), quiet.size());
    // Stops at the first difference, because later steps would mostly differ as a result of it.
    for (size_t i = 0; i < full.size(); ++i)
        ASSERT_EQ(quiet[i], full[i]) << "step " << i;

    // The script did reach the questions it is about.
    const auto asked = [&](int from, int to, const char* label) {
        for (int i = from; i < to; ++i) {
            if (full[i].find(std::string("asks ") + label) != std::string::npos)
                return true;
        }
        return false;
    };
    // KEY_5 at step 14 says yes to Gear, and Lights then takes its place until ESC at step 20 says
    // no.
    EXPECT_TRUE(asked(10, 15, "Gear"));
    EXPECT_TRUE(asked(15, 21, "Lights"));
    EXPECT_TRUE(asked(100, 110, "Gear"));
    EXPECT_TRUE(asked(350, 360, "Lights")) << "after the first question closed by itself";
    // From 402 to 444 the "Busy" dialog is on top. Gear must not ask over it, but must not be
    // forgotten either, as the next check shows.
    EXPECT_FALSE(asked(402, 445, "Gear")) << "held back by the dialog";
    EXPECT_TRUE(asked(445, 470, "Gear"));
    EXPECT_TRUE(asked(472, 480, "Lights"));
    EXPECT_TRUE(asked(600, 610, "Gear"));
}

} // namespace
