/*
 * Works out, step by step, the value of a device command and whether it is to be sent.
 * updateCommandValue reads the source into currentValue and raises due or confirmRequest;
 * getCommandValue then shapes that value for the size asked for. Nothing here clears due, so that
 * is left to the user of the command. The order and equality operators look only at the device id
 * and address.
 */
#include "model/DeviceControlCommand.h"

#include "settings/Config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

uint32_t ConfirmRequest::raises = 0;

DeviceControlCommand::DeviceControlCommand() : control(false, false) {}

DeviceControlCommand::DeviceControlCommand(const Command& command)
    : Command(command), control(command.isProportional(), false)
{
}

bool DeviceControlCommand::updateCommandValue()
{
    // A channel or a constant can only drive a proportional command. Such a step leaves wasOn,
    // latched and repeatCount as they were.
    if (!isEnableSwitch() || (sourceType != SOURCE_CONTROL && !isProportional())) {
        currentValue = 0;
        confirmRequest = 0;
        return false;
    }
    bool tick = false;
    // The interval counts steps: with 3, every third step ticks. With 0 there is no tick, and the
    // switch code below sends without one.
    if (interval != 0) {
        if (++repeatCount >= interval) {
            repeatCount = 0;
            tick = true;
        }
    } else {
        repeatCount = 0;
    }

    switch (sourceType) {
    case SOURCE_CHANNEL: {
        // Channels count from 1, so channel 1 is servo 0; channel 0 or a servo that does not exist
        // gives 0.
        ModelServo* servo = channel > 0 ? config.model.getServo(channel - 1) : nullptr;
        currentValue = servo ? servo->getLastValue() : 0;
        if (tick)
            due = 1;
        return false;
    }
    case SOURCE_CONSTANT:
        // Percent to the ±4000 scale: 50 gives 2000.
        currentValue = constant * 40;
        if (tick)
            due = 1;
        return false;
    case SOURCE_CONTROL:
        break;
    default:
        currentValue = 0;
        return false;
    }

    if (isProportional()) {
        currentValue = control.getValue();
        if (tick)
            due = 1;
        return false;
    }
    if (control.getValue() > 0) {
        // wasOn starts at 1, so a switch already on when the command is created sends nothing
        // until it has been off once.
        if (!wasOn) {
            wasOn = 1;
            currentValue = value;
            // A command to be confirmed only raises the request; due and latched stay untouched
            // here.
            if (isConfirm()) {
                confirmRequest = 1;
            } else {
                due = 1;
                latched = 1;
            }
            return true;
        }
        if (latched) {
            currentValue = value;
            // Without an interval the value is sent twice: in the step of turning on and in the
            // next one, which drops the latch. With an interval it is repeated at each tick while
            // the switch stays on.
            if (interval == 0) {
                due = 1;
                latched = 0;
            } else if (tick) {
                due = 1;
            }
        }
        return false;
    }
    wasOn = 0;
    if (latched) {
        currentValue = value;
        // One last send on turning off, if a tick falls in this step or there is no interval; the
        // latch goes either way.
        if (tick || interval == 0)
            due = 1;
        latched = 0;
    }
    return false;
}

int DeviceControlCommand::getCommandValue(uint8_t size) const
{
    if (size > 1)
        return currentValue;
    if (sourceType == SOURCE_CONTROL && !isProportional())
        return currentValue;
    // One byte carries percent, limited to ±125: 4000 gives 100, and 5039 / 40 still truncates to
    // 125 where 5040 would give 126.
    if (currentValue > 5039)
        return 125;
    if (currentValue < -5039)
        return -125;
    return currentValue / 40;
}

short DeviceControlCommand::getRawValue()
{
    // A control is read afresh, while the other sources show the value of the last
    // updateCommandValue.
    return sourceType == SOURCE_CONTROL ? control.getValue() : currentValue;
}

void DeviceControlCommand::getDescription(char* buffer)
{
    if (!buffer)
        return;
    switch (sourceType) {
    case SOURCE_CONTROL: {
        const char* label = control.getLabel();
        std::snprintf(buffer, 16, "%s", label ? label : "");
        break;
    }
    case SOURCE_CHANNEL:
        std::snprintf(buffer, 16, "Ch%3u", static_cast<unsigned>(channel));
        break;
    case SOURCE_CONSTANT:
        // The sign is printed apart from the padded number, so -5 reads "X:-  5%".
        std::snprintf(buffer, 16, "X:%c%3d%%", constant < 0 ? '-' : ' ', std::abs(static_cast<int>(constant)));
        break;
    default:
        std::strcpy(buffer, "?");
        break;
    }
}

bool DeviceControlCommand::operator>(const DeviceControlCommand& other) const
{
    if (deviceId != other.deviceId)
        return deviceId > other.deviceId;
    return addr > other.addr;
}

bool DeviceControlCommand::operator==(const DeviceControlCommand& other) const
{
    return deviceId == other.deviceId && addr == other.addr;
}
