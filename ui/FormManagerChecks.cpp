/*
 * These are the manager's periodic checks: the screenshot switch, device commands that wait for a
 * confirmation, and the receivers with their power and the microphone. A check reads the model
 * between startEditing and finishEditing, opens its question with addForm only after that, and
 * then takes the model again to store the answer found in lastReturnValue. addForm returns only
 * when the screen has closed, so the model may have changed in between. The file-level counters
 * and flags carry the state from one call to the next, and resetReceiverChecks puts the receiver
 * ones back to zero.
 */
#include "ui/FormManager.h"

#include "base/FileWork.h"
#include "base/WriteFailure.h"
#include "devices/DeviceStruct.h"
#include "graphics/MediaFiles.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Form.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/FormPower.h"
#include "ui/main/FormPowerRx.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

bool powerFormRequest = false;

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_APPLY_CHANGES = 360;
constexpr int cMESSAGE_ANTENNA = 377;
constexpr int cMESSAGE_LOW_SIGNAL = 433;
constexpr int cMESSAGE_USE_RECEIVER = 438;
constexpr int cMESSAGE_UNREGISTERED_RX = 439;
constexpr int cMESSAGE_RC_SWITCH_POSITION = 516;
constexpr int cMESSAGE_CHECK_SIGNAL = 581;
constexpr int cMESSAGE_WRONG_MODEL = 612;
constexpr int cMESSAGE_RC_SWITCH_INACTIVE = 642;
constexpr int cMESSAGE_EXTERNAL_MICROPHONE = 645;
constexpr int cMESSAGE_SCREENSHOT = 707;

constexpr uint8_t cRX_POWER_ON = 0x01;
constexpr uint8_t cRX_POWER_SWITCH_MISSING = 0x80;
constexpr uint16_t cPOWER_STATUS_MICROPHONE = 0x01;

// Milliseconds for which checkReceiverBind does nothing at all; it is lowered by dt.
int16_t rejectTimeout = 0;
// Counted in calls of checkReceiverBind, not in milliseconds; it spaces out the messages about a
// switch that disagrees with the receiver's power.
int16_t notifyRXTimeout = 0;
// Calls since the last discovery request of the RC switch block.
int16_t powerRXTimeout = 0;
// How many of those waits have run out since the last inactive-switch message.
uint8_t warningPowerRxTimeout = 0;

// A look for device commands waiting for confirmation is skipped while no request was raised
// since the last look found none (off: every step looks).
bool quietDeviceChecks = true;
// Only compared with the model passed in, never dereferenced, so a stale pointer does no harm
// here.
const Model* noRequestModel = nullptr;
uint32_t noRequestRaises = 0;

// Texts of the questions: they grow once and are reused, so the checks do not allocate per step.
String receiverText;
String commandLabel;
String commandDevice;

// Writes the low 16 bits first, then the high 16. Both are at most 65535, so with a five-character
// prefix the text takes 16 characters and the terminator, which fits the 24 bytes.
void appendReceiver(String& text, const char* prefix, uint32_t id)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%s%5u:%5u", prefix, static_cast<unsigned>(id & 0xFFFFu),
                  static_cast<unsigned>(id >> 16));
    text.append(buffer);
}

void setFlag(uint8_t& flags, uint8_t bit, bool on)
{
    flags = static_cast<uint8_t>(on ? flags | bit : flags & ~bit);
}

} // namespace

// Can only lengthen a running wait: 8000 asked for while 16000 is left keeps 16000.
void FormManager::setReceiverDifferentTimeout(short ms)
{
    rejectTimeout = std::max<int16_t>(rejectTimeout, ms);
}

void FormManager::resetReceiverChecks()
{
    rejectTimeout = 0;
    notifyRXTimeout = 0;
    powerRXTimeout = 0;
    warningPowerRxTimeout = 0;
    powerFormRequest = false;
}

void FormManager::checkScreenshot()
{
    // A switch already on at start-up must not count as switched on once the controls are read.
    if (!inputsRead)
        return;
    // screenshotSwitchOn makes this act on the change to on: a switch that stays on gives one
    // picture, and it must read off while assigned before it can give another.
    SwitchItem& item = config.screenshotSwitch;
    const bool assigned = item.isAssigned();
    if (item.getValue() > 0) {
        if (screenshotSwitchOn)
            return;
        screenshotSwitchOn = true;
        // The flag is set even for an unassigned item that reads as on, so assigning a switch that
        // is already on takes no picture until it has been off.
        if (!assigned)
            return;
        // The frame is taken now; it is numbered and written on the file worker.
        struct Shot
        {
            std::string frame;
            std::string name;
            int error = 0;
        };
        // Shared by the two callbacks below, because this function returns before they are
        // finished.
        auto shot = std::make_shared<Shot>();
        copyFrame(&adapter, &shot->frame);
        FileWork::post(
            "",
            [shot] {
                // Clears an older failure, so that the error read after the write belongs to this
                // screenshot.
                clearWriteFailure();
                const int result = writeScreenshot(shot->frame, &shot->name);
                shot->error = lastWriteFailure().error;
                shot->frame.clear();
                return result;
            },
            [shot](int result) {
                String text(locale.get(cMESSAGE_SCREENSHOT)->c_str());
                text.append(": ");
                text.append(shot->name.c_str());
                if (result == 0) {
                    text.append("  ");
                    text.append(*locale.get(cMESSAGE_OK));
                    Form::setStatusMessage(&text, 2);
                } else {
                    // Nothing was corrupted: the disk refused the file. The reason goes on a line
                    // of its own.
                    text.append('\n');
                    appendNotWritten(text, shot->error);
                    Form::setStatusMessage(&text, 3);
                }
            });
    } else if (assigned) {
        screenshotSwitchOn = false;
    }
}

void FormManager::setQuietDeviceChecks(bool on)
{
    quietDeviceChecks = on;
    // A null model never gets as far as the comparison in checkDeviceCommand, so this forces a
    // full look at the next call.
    noRequestModel = nullptr;
}

void FormManager::checkDeviceCommand(Model* model)
{
    if (powerFormDisabled || !model)
        return;
    // Read before the list is searched: a request raised during the search then differs from the
    // remembered number, and the next step looks again.
    const uint32_t raises = ConfirmRequest::raises;
    if (quietDeviceChecks && model == noRequestModel && raises == noRequestRaises)
        return;
    Model::startEditing();
    int index = -1;
    // Only the first waiting command is handled in a call; the others get their question in later
    // calls.
    for (unsigned int i = 0; i < model->deviceCommands.count(); ++i) {
        if (model->deviceCommands[i].confirmRequest) {
            index = static_cast<int>(i);
            break;
        }
    }
    if (index < 0) {
        model->finishEditing(false);
        noRequestModel = model;
        noRequestRaises = raises;
        return;
    }
    const DeviceControlCommand& command = model->deviceCommands[static_cast<unsigned>(index)];
    // The texts are put into the file-level strings while the model is held, since the question
    // shows them after it has been released. An unknown device gives an empty name.
    commandLabel.assign(command.text);
    Device* device = deviceSettings.getDeviceById(command.deviceId);
    commandDevice.assign(device ? device->name : "");
    model->finishEditing(false);

    powerFormDisabled = true;
    addForm(new FormYesNo(locale.get(cMESSAGE_APPLY_CHANGES), &commandLabel, &commandDevice, 5000, false, 0), true);
    const uint8_t confirmed = lastReturnValue != 0 ? 1 : 0;

    Model::startEditing();
    // The list may have changed while the question was open.
    if (static_cast<unsigned>(index) < model->deviceCommands.count()) {
        DeviceControlCommand& answered = model->deviceCommands[static_cast<unsigned>(index)];
        // Yes sets both fields to 1, no sets both to 0. The request is cleared either way,
        // otherwise the same question would open again at the next look.
        answered.due = confirmed;
        answered.latched = confirmed;
        answered.confirmRequest = 0;
    }
    model->finishEditing(false);
    powerFormDisabled = false;
}

// Runs in a fixed order: the waits, a newly detected receiver, a low antenna signal, the RC switch
// against the receiver's power, the power-off screen and the microphone. A detected receiver ends
// the call, so the later parts run only in calls that find none.
void FormManager::checkReceiverBind(Model* model, short dt)
{
    if (powerFormDisabled || !model)
        return;
    if (rejectTimeout > 0) {
        // With dt at 20, a wait of 8000 skips 400 calls, the one that reaches 0 included.
        rejectTimeout = static_cast<int16_t>(rejectTimeout - dt);
        return;
    }
    if (notifyRXTimeout > 0)
        --notifyRXTimeout;

    uint8_t which = 0;
    uint32_t id1 = 0;
    uint32_t id2 = 0;
    Model::startEditing();
    const bool bound1 = model->receiverId1 != 0;
    const bool bound2 = model->receiverId2 != 0;
    const bool has900 = (model->receiverFlags & Model::RECEIVER_900) && model->receiverId900 != 0;
    const uint8_t detected = model->isNewReceiverDetected(&which, &id1, &id2);
    model->finishEditing(false);

    if (detected != 0) {
        powerFormDisabled = true;
        receiverText.clear();
        // Bit 1 of which stands for RX1, bit 2 for RX2 and bit 4 for the 900 receiver. A value of
        // 3 lists both numbers with a comma between them; 4 alone leaves the text empty.
        if (which & 1)
            appendReceiver(receiverText, "RX1: ", id1);
        if ((which & 3) == 3)
            receiverText.append(", ");
        if (which & 2)
            appendReceiver(receiverText, "RX2: ", id2);
        const bool known = ((which & 1) && bound1) || ((which & 2) && bound2);
        bool rebind = false;
        // With bit 4 the rebind always follows, and the wrong-model screen comes first only if the
        // model already has a receiver concerned. Without it, a rebind needs both a bound receiver
        // in the same slot and a bound 900 receiver; otherwise the question below is asked.
        if (which & 4) {
            if (has900 || known) {
                addForm(new FormYesNo(locale.get(cMESSAGE_WRONG_MODEL), nullptr, nullptr, 0, true, 0), true);
                waitRelease = true;
            }
            rebind = true;
        } else {
            if (known)
                addForm(new FormYesNo(locale.get(cMESSAGE_WRONG_MODEL), nullptr, nullptr, 0, true, 0), true);
            rebind = known && has900;
        }
        if (rebind) {
            // Must be cleared before this early return, or these checks would stay blocked.
            powerFormDisabled = false;
            Model::startEditing();
            config.setRebindTX();
            model->selectModelRequest = true;
            model->finishEditing(false);
            rejectTimeout = 16000;
            closeAllRequested = true;
            return;
        }
        addForm(new FormYesNo(locale.get(cMESSAGE_USE_RECEIVER), locale.get(cMESSAGE_UNREGISTERED_RX),
                              &receiverText, 0, false, 2000),
                true);
        powerFormDisabled = false;
        if (lastReturnValue != 0) {
            Model::startEditing();
            model->clearReceiverDifferent(id1, id2);
            // The accepted receiver is the one case here that passes true to finishEditing.
            model->finishEditing(true);
        } else {
            Model::startEditing();
            // A refusal is recorded for each detected receiver by itself, then the checks pause
            // for 8000 ms.
            if (which & 1)
                Config::setRejectRX1();
            if (which & 2)
                Config::setRejectRX2();
            if (which & 4)
                Config::setRejectRX900();
            model->selectModelRequest = true;
            model->finishEditing(false);
            rejectTimeout = 8000;
            closeAllRequested = true;
        }
        return;
    }

    if (const uint8_t antenna = config.getRxBindLowSignal()) {
        receiverText.assign("Rx");
        // 1 and 2 are antennas of the first receiver, higher numbers of the second: 3 gives "Rx2".
        // Zero means there is nothing to report.
        receiverText.append(antenna <= 2 ? '1' : '2');
        receiverText.append(' ');
        receiverText.append(*locale.get(cMESSAGE_ANTENNA));
        receiverText.append(" < 8");
        addForm(new FormYesNo(locale.get(cMESSAGE_LOW_SIGNAL), &receiverText, locale.get(cMESSAGE_CHECK_SIGNAL),
                              10000, true, 0),
                true);
    }

    Model::startEditing();
    const bool feature = (model->optionFlags & Model::OPTION_RC_SWITCH) != 0;
    bool sw = feature && model->rcSwitch.getValue() > 0;
    const bool forced = (model->rcSwitchFlags & Model::RC_FORCE_OFF) != 0;
    if (forced) {
        // The forced switch-off is used up here, so it acts once. It reads the switch as off and
        // counts as a change even if the stored state was off already.
        model->rcSwitchFlags &= static_cast<uint8_t>(~Model::RC_FORCE_OFF);
        sw = false;
    }
    const bool pw = (rxPowerStatus & cRX_POWER_ON) != 0;
    const bool storedPower = (model->rcSwitchFlags & Model::RC_POWER_STATE) != 0;
    // Needs the stored bit from the previous call, so it has to come before setFlag overwrites it.
    // It is true in one call per loss of power.
    const bool wentOff = !pw && storedPower;
    setFlag(model->rcSwitchFlags, Model::RC_POWER_STATE, pw);
    const bool changed = forced || sw != ((model->rcSwitchFlags & Model::RC_SWITCH_STATE) != 0);

    if (feature) {
        // Without fast retry the limit is 150 calls. A missing switch id or the missing bit sets
        // it to 0, which stops the count and clears both counters.
        int limit = 150;
        if (model->rcSwitchFlags & Model::RC_FAST_RETRY) {
            limit = 50;
        } else if (model->rcSwitchId == 0 || (rxPowerStatus & cRX_POWER_SWITCH_MISSING)) {
            powerRXTimeout = 0;
            warningPowerRxTimeout = 0;
            limit = 0;
        }
        if (limit > 0 && ++powerRXTimeout >= limit) {
            powerRXTimeout = 0;
            Config::setDiscoveryTX3(false);
            // The first five expiries only count up; the sixth shows the message and starts over.
            // At 150 calls each, that is 900 calls.
            if (warningPowerRxTimeout >= 5) {
                warningPowerRxTimeout = 0;
                Form::setStatusMessage(locale.get(cMESSAGE_RC_SWITCH_INACTIVE), 1);
            } else {
                ++warningPowerRxTimeout;
            }
        }
    }
    const bool fastRetry = (model->rcSwitchFlags & Model::RC_FAST_RETRY) != 0;
    const bool switchAssigned = model->rcSwitch.isAssigned();
    model->finishEditing(false);

    if (changed) {
        powerFormDisabled = true;
        if (pw != sw && (rxPowerStatus & cRX_POWER_SWITCH_MISSING) && model->state == 4 && !fastRetry
            && model->rcSwitchId != 0) {
            addForm(new FormPowerRx(sw, forced), true);
            // Both values lie below 150, so the discovery request further down is not reached
            // during this wait.
            notifyRXTimeout = lastReturnValue != 0 ? 120 : 50;
        }
        Model::startEditing();
        // The switch is read again because it may have moved while the screen was open. Storing
        // its present position keeps the next call from taking the same move for a new change.
        const bool now = (model->optionFlags & Model::OPTION_RC_SWITCH) && model->rcSwitch.getValue() > 0;
        setFlag(model->rcSwitchFlags, Model::RC_SWITCH_STATE, now);
        model->finishEditing(false);
        powerFormDisabled = false;
    } else if (feature && sw != pw && switchAssigned) {
        if (notifyRXTimeout == 0) {
            Form::setStatusMessage(locale.get(cMESSAGE_RC_SWITCH_POSITION), 1);
            // While the mismatch lasts, the discovery request follows 70 calls later, when the
            // counter is at 150, and the message returns after 220.
            notifyRXTimeout = 220;
            // Drops a waiting power-off request, so that a later loss of power does not open the
            // power-off screen for it.
            powerFormRequest = false;
        } else if (notifyRXTimeout == 150) {
            Model::startEditing();
            Config::setDiscoveryTX3(false);
            model->finishEditing(false);
        }
    }

    if (wentOff && powerFormRequest) {
        powerFormDisabled = true;
        addForm(new FormPower(0, false), true);
        powerFormDisabled = false;
        powerFormRequest = false;
    }

    if (Config::getPowerStatus() & cPOWER_STATUS_MICROPHONE) {
        // Zero means not chosen yet. A stored mode is taken without asking; otherwise yes selects
        // 2 and no selects 1. When the status bit goes away the choice returns to 0, so the next
        // connection is handled afresh.
        if (config.getSelectedMicrophone() == 0) {
            if (config.getMicrophoneMode() != 0) {
                config.setSelectedMicrophone(config.getMicrophoneMode());
            } else {
                addForm(new FormYesNo(locale.get(cMESSAGE_EXTERNAL_MICROPHONE), nullptr, nullptr, 10000, false, 0),
                        true);
                config.setSelectedMicrophone(lastReturnValue != 0 ? 2 : 1);
            }
        }
    } else if (config.getSelectedMicrophone() != 0) {
        config.setSelectedMicrophone(0);
    }
}
