#include "model/Model.h"

#include "devices/DeviceStruct.h"
#include "settings/Config.h"

void Model::setBasicDevices()
{
    deviceSettings.addDevice(receiverId1, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0);
    if (statusFlags & STATUS_DOUBLE_PATH)
        deviceSettings.addDevice(receiverId2, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0);
    if (receiverFlags & RECEIVER_900)
        deviceSettings.addDevice(receiverId900, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0);
}

void Model::resetDevices()
{
    deviceSettings.reset(true);
    setBasicDevices();
}

// Stand-ins until pairing is built: no radio module is attached to pair with.
void Model::startPairing()
{
}

void Model::checkRCSwitchStatus() const
{
}

void Model::bind()
{
}

// Stand-ins until the receiver checks are built: a heard identity other than the stored one is
// new, and accepting it stores it. Without a radio module nothing is ever heard.
uint8_t Model::isNewReceiverDetected(uint8_t* which, uint32_t* id1, uint32_t* id2)
{
    uint8_t found = 0;
    if (rxIdentifier1 != 0 && rxIdentifier1 != receiverId1) {
        found |= 1;
        if (id1)
            *id1 = rxIdentifier1;
    }
    if (rxIdentifier2 != 0 && rxIdentifier2 != receiverId2) {
        found |= 2;
        if (id2)
            *id2 = rxIdentifier2;
    }
    if (which)
        *which = found;
    return found;
}

void Model::clearReceiverDifferent(uint32_t id1, uint32_t id2)
{
    if (id1 != 0)
        receiverId1 = id1;
    if (id2 != 0)
        receiverId2 = id2;
    resetDevices();
}

// Stand-ins until the receiver checks are built: every radio path may transmit.
bool Model::isReceiver1Different() const
{
    return false;
}

bool Model::isReceiver2Different() const
{
    return false;
}

bool Model::isReceiver900Different()
{
    return false;
}

// Stand-in until device commands are turned into write requests.
void Model::updateDeviceRequests()
{
}

int Model::addDeviceCommand(DeviceControlCommand& command)
{
    for (unsigned int i = 0; i < deviceCommands.count(); ++i) {
        if (deviceCommands[i].deviceId == command.deviceId && deviceCommands[i].id == command.id)
            return 0;
    }
    DeviceControlCommand copy = command;
    copy.latched = 0;
    copy.wasOn = 1;
    return deviceCommands.append(copy) != 0 ? 1 : 0;
}
