/*
 * Keeps the model's receivers and its device commands. Pairing starts by raising flags, which the
 * receiver checks report as a difference; isNewReceiverDetected compares the heard ids with the
 * stored ones, and clearReceiverDifferent stores the ids passed to it and rebuilds the device
 * list. Separately, updateDeviceRequests goes round deviceCommands, packs due values into a
 * RequestBuffer and queues them, with deviceRequestState remembering where to continue.
 */
#include "model/Model.h"

#include "devices/DeviceStruct.h"
#include "settings/Config.h"

namespace {

// At 22 bytes a request takes three separate groups of one 4-byte value, 21 bytes, or one run of
// four such values, 19 bytes.
constexpr int cMAX_REQUEST = 22;
constexpr int cGROUP_HEADER = 3;
constexpr uint8_t cMAX_COMMAND_SIZE = 4;

bool isDoublePathMode03(uint8_t outputFlags)
{
    const uint8_t mode = outputFlags & Model::OUTPUT_DOUBLE_MODE_MASK;
    return mode == 0 || mode == 3;
}

// A write request for one device under construction: groups of consecutive parameters.
class RequestBuffer
{
public:
    bool empty() const { return length_ == 0; }

    void clear()
    {
        length_ = 0;
        groupOpen_ = false;
        hasDevice_ = false;
        needResponse = false;
    }

    // Appends the command's value to the open group, or opens a group for it; false when it
    // fits neither (the buffer is full or belongs to another device).
    bool add(const DeviceControlCommand& command, int32_t value)
    {
        const int size = command.size;
        if (groupOpen_ && command.addr == nextAddr_ && command.deviceId == device_ && length_ + size <= cMAX_REQUEST) {
            putValue(value, size);
            // The count byte of the open group grows: 2-byte values at 0x10 and 0x12 end up as 10
            // 00 04 followed by four value bytes.
            data_[groupCount_] = static_cast<uint8_t>(data_[groupCount_] + size);
            nextAddr_ += size;
            return true;
        }
        if (length_ + cGROUP_HEADER + size > cMAX_REQUEST || (hasDevice_ && device_ != command.deviceId))
            return false;
        data_[length_] = static_cast<uint8_t>(command.addr);
        data_[length_ + 1] = static_cast<uint8_t>(command.addr >> 8);
        data_[length_ + 2] = static_cast<uint8_t>(size);
        groupCount_ = length_ + 2;
        length_ += cGROUP_HEADER;
        putValue(value, size);
        groupOpen_ = true;
        nextAddr_ = command.addr + size;
        hasDevice_ = true;
        device_ = command.deviceId;
        return true;
    }

    // Queues the request; a request that needs an answer is tried more often.
    bool send() const
    {
        return deviceSettings.addWriteBufferCommand(data_, static_cast<uint8_t>(length_), device_,
                                                    needResponse ? 15 : 1, needResponse ? 1 : 0, true);
    }

    bool needResponse = false;

private:
    // Writes the low byte first, so -2 in two bytes becomes FE FF. The caller has already checked
    // the room.
    void putValue(int32_t value, int size)
    {
        const uint32_t bits = static_cast<uint32_t>(value);
        for (int b = 0; b < size; ++b)
            data_[length_++] = static_cast<uint8_t>(bits >> (8 * b));
    }

    uint8_t data_[cMAX_REQUEST] = {};
    int length_ = 0;
    int groupCount_ = 0;
    int nextAddr_ = 0;
    bool groupOpen_ = false;
    bool hasDevice_ = false;
    uint32_t device_ = 0;
};

} // namespace

void Model::setBasicDevices()
{
    deviceSettings.addDevice(receiverId1, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0);
    if (usesSecondReceiver())
        deviceSettings.addDevice(receiverId2, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0);
    if (uses900Receiver())
        deviceSettings.addDevice(receiverId900, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0);
}

void Model::resetDevices()
{
    deviceSettings.reset(true);
    setBasicDevices();
}

// Marks the receivers for pairing without changing the ids or calling Config. While the flags
// stand, updateAuxiliary keeps the paths concerned stopped.
void Model::bind()
{
    optionFlags |= OPTION_PAIRING_TX1;
    if (statusFlags & STATUS_DOUBLE_PATH)
        optionFlags |= OPTION_PAIRING_TX2;
    if (receiverFlags & RECEIVER_900)
        receiverFlags |= RECEIVER_PAIRING_900;
}

void Model::startPairing()
{
    optionFlags |= OPTION_PAIRING_TX1;
    Config::setPairingTX1();
    if (statusFlags & STATUS_DOUBLE_PATH) {
        optionFlags |= OPTION_PAIRING_TX2;
        Config::setPairingTX2();
    }
}

// Clearing the id makes isReceiver1Different stay true even after the flag has gone, until an id
// is stored.
void Model::restartPairingTX1()
{
    optionFlags |= OPTION_PAIRING_TX1;
    receiverId1 = 0;
    Config::setPairingTX1();
}

void Model::restartPairingTX2()
{
    optionFlags |= OPTION_PAIRING_TX2;
    receiverId2 = 0;
    Config::setPairingTX2();
}

// The id has to be 0, since isNewReceiverDetected adopts a heard switch id only then.
void Model::restartPairingTX3()
{
    optionFlags |= OPTION_PAIRING_SWITCH;
    rcSwitchId = 0;
    rcSwitchByte = 0;
    Config::setPairingTX3();
}

void Model::restartPairingTX900()
{
    receiverFlags |= RECEIVER_PAIRING_900;
    receiverId900 = 0;
    Config::setPairingTX900();
}

void Model::checkRCSwitchStatus() const
{
    if ((optionFlags & OPTION_RC_SWITCH) && rcSwitchId != 0)
        Config::setDiscoveryTX3(true);
}

// True while pairing or without an id. In double-path modes 0 and 3 the two receivers depend on
// each other, so a missing second id counts here too; in modes 1 and 2 only the receiver's own id
// matters.
bool Model::isReceiver1Different() const
{
    if ((optionFlags & OPTION_PAIRING_TX1) || receiverId1 == 0)
        return true;
    if (!(statusFlags & STATUS_DOUBLE_PATH) || !isDoublePathMode03(outputFlags))
        return false;
    return receiverId2 == 0;
}

bool Model::isReceiver2Different() const
{
    if ((optionFlags & OPTION_PAIRING_TX2) || receiverId2 == 0)
        return true;
    if (!(statusFlags & STATUS_DOUBLE_PATH) || !isDoublePathMode03(outputFlags))
        return false;
    return receiverId1 == 0;
}

bool Model::isReceiver900Different()
{
    if (receiverFlags & RECEIVER_PAIRING_900)
        return true;
    if (!(receiverFlags & RECEIVER_900))
        return false;
    return receiverId900 == 0;
}

// Checks the heard ids against the pairing in progress. Bits 1, 2 and 4 of which name the first,
// second and 900 receiver; id1 and id2 are written only together with bits 1 and 2. Only the
// return value tells whether there is something to report, as a match with a stored id can turn it
// to 0 while bits remain set in which. Null outputs are allowed.
uint8_t Model::isNewReceiverDetected(uint8_t* which, uint32_t* id1, uint32_t* id2)
{
    uint8_t whichSpare = 0;
    uint32_t idSpare1 = 0;
    uint32_t idSpare2 = 0;
    if (!which)
        which = &whichSpare;
    if (!id1)
        id1 = &idSpare1;
    if (!id2)
        id2 = &idSpare2;
    const auto pairing1 = [this] { return (optionFlags & OPTION_PAIRING_TX1) != 0; };
    const auto pairing2 = [this] { return (optionFlags & OPTION_PAIRING_TX2) != 0; };
    const auto pairing900 = [this] { return (receiverFlags & RECEIVER_PAIRING_900) != 0; };
    const auto clearFlags = [this](uint8_t bits) {
        optionFlags = static_cast<uint8_t>((optionFlags & ~bits) | OPTION_RECEIVERS_CHANGED);
    };

    *which = 0;
    // The switch id is taken over without being reported, and pairing ends even if another id is
    // already stored.
    if (rxIdentifier3 != 0 && (optionFlags & OPTION_PAIRING_SWITCH)) {
        if (rcSwitchId == 0) {
            rcSwitchId = rxIdentifier3;
            rcSwitchByte = rxSwitchChannel;
        }
        optionFlags &= static_cast<uint8_t>(~OPTION_PAIRING_SWITCH);
    }
    // This runs before the state check, so a first 900 id is adopted in any state, and the device
    // list is rebuilt with it.
    if (rxIdentifier900 != 0 && pairing900() && receiverId900 == 0) {
        receiverId900 = rxIdentifier900;
        receiverFlags &= static_cast<uint8_t>(~RECEIVER_PAIRING_900);
        optionFlags |= OPTION_RECEIVERS_CHANGED;
        resetDevices();
    }
    // receiverDifferent is used up by this call: each exit clears it, so a difference is reported
    // once.
    if (state != 4) {
        receiverDifferent = 0;
        return 0;
    }

    uint8_t result = 0;
    if (pairing1()) {
        if (rxIdentifier1 != 0) {
            result = receiverDifferent;
            if (result != 0) {
                *which |= 1;
                *id1 = rxIdentifier1;
            }
        }
    } else if (!pairing2() && !pairing900()) {
        receiverDifferent = 0;
        return 0;
    }

    const bool doublePath = (statusFlags & STATUS_DOUBLE_PATH) != 0;
    const int trainer = config.trainerMode;
    if (rxIdentifier2 != 0 && receiverDifferent != 0 && (doublePath || trainer == TRAINER_TEACHER) && pairing2()) {
        *which |= 2;
        *id2 = rxIdentifier2;
        result = 1;
    }

    if (doublePath) {
        const uint8_t mode = outputFlags & OUTPUT_DOUBLE_MODE_MASK;
        // Here each receiver finishes pairing on its own, once its heard id equals the stored one.
        if (mode == 1 || mode == 2) {
            if (rxIdentifier1 != 0 && rxIdentifier1 == receiverId1 && (*which & 1) && pairing1()) {
                clearFlags(OPTION_PAIRING_TX1);
                result = 0;
            }
            if (rxIdentifier2 != 0 && rxIdentifier2 == receiverId2 && (*which & 2) && pairing2()) {
                clearFlags(OPTION_PAIRING_TX2);
                result = 0;
            }
        }
        if (rxIdentifier1 == receiverId1 && rxIdentifier2 == 0)
            result = 0;
        if (rxIdentifier2 == receiverId2 && rxIdentifier1 == 0)
            result = 0;
    }

    if (rxIdentifier1 != 0 && rxIdentifier1 == receiverId1) {
        // Off and pupil need only the first receiver to match; teacher and double path need both
        // before the flags go.
        if ((trainer == TRAINER_OFF || trainer == TRAINER_PUPIL) && pairing1()) {
            clearFlags(OPTION_PAIRING_TX1 | OPTION_PAIRING_TX2);
            result = 0;
        } else if ((trainer == TRAINER_TEACHER || trainer == TRAINER_DOUBLE_PATH) && rxIdentifier2 != 0
                   && rxIdentifier2 == receiverId2 && pairing1() && pairing2()) {
            clearFlags(OPTION_PAIRING_TX1 | OPTION_PAIRING_TX2);
            result = 0;
        }
    }

    if ((receiverFlags & RECEIVER_900) && rxIdentifier900 != 0 && pairing900()) {
        if (receiverId900 == rxIdentifier900) {
            receiverFlags &= static_cast<uint8_t>(~RECEIVER_PAIRING_900);
            optionFlags |= OPTION_RECEIVERS_CHANGED;
        } else if (receiverDifferent != 0) {
            *which |= 4;
            result = receiverDifferent;
        }
    }

    receiverDifferent = 0;
    return result;
}

// Stores the given ids, where 0 means none. In double path an id ends pairing for its own receiver
// only; otherwise both flags go, even when both ids are 0. The devices are rebuilt after the ids
// are stored because the list is made from them.
void Model::clearReceiverDifferent(uint32_t id1, uint32_t id2)
{
    if (statusFlags & STATUS_DOUBLE_PATH) {
        if (id1 != 0) {
            optionFlags &= static_cast<uint8_t>(~OPTION_PAIRING_TX1);
            receiverId1 = id1;
        }
        if (id2 != 0) {
            optionFlags &= static_cast<uint8_t>(~OPTION_PAIRING_TX2);
            receiverId2 = id2;
        }
    } else {
        if (id1 != 0)
            receiverId1 = id1;
        if (id2 != 0 && config.trainerMode == TRAINER_TEACHER)
            receiverId2 = id2;
        optionFlags &= static_cast<uint8_t>(~(OPTION_PAIRING_TX1 | OPTION_PAIRING_TX2));
    }
    resetDevices();
    optionFlags |= OPTION_RECEIVERS_CHANGED;
}

DeviceControlCommand* Model::getDeviceCommand(int index)
{
    if (index < 0 || index >= static_cast<int>(deviceCommands.count()))
        return nullptr;
    return &deviceCommands[static_cast<unsigned int>(index)];
}

DeviceControlCommand* Model::getDeviceCommandByCommandId(const Command& command)
{
    for (DeviceControlCommand& c : deviceCommands) {
        if (c.deviceId == command.deviceId && c.id == command.id && c.addr == command.addr)
            return &c;
    }
    return nullptr;
}

// Duplicates are judged by device and id, not by address, and give 0 like a failed append. The
// caller's command stays unchanged, since a copy is stored.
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

// Returns 0 both for a new command and for one already listed, with index naming its place; a null
// command or a failed append gives 1 and index -1.
int Model::addDeviceCommand(Command* command, int* index)
{
    int spare = -1;
    if (!index)
        index = &spare;
    *index = -1;
    if (!command)
        return 1;
    for (unsigned int i = 0; i < deviceCommands.count(); ++i) {
        if (deviceCommands[i].deviceId == command->deviceId && deviceCommands[i].id == command->id) {
            *index = static_cast<int>(i);
            return 0;
        }
    }
    const DeviceControlCommand fresh(*command);
    if (deviceCommands.append(fresh) != 0)
        return 1;
    // Sorting can move entries, so the place must be looked up afterwards, and an index taken
    // earlier may now name another command.
    deviceCommands.sort();
    *index = deviceCommands.find(fresh);
    return 0;
}

int Model::deleteDeviceCommand(int index)
{
    if (index < 0 || index >= static_cast<int>(deviceCommands.count()))
        return 4;
    deviceCommands.remove(index);
    return 0;
}

// Visits each command at most once, beginning after the last one served: with 5 commands and a
// state of 2 the order is 3, 4, 0, 1, 2. A moving start keeps the early entries from being
// favoured when the queue refuses.
void Model::updateDeviceRequests()
{
    const int n = static_cast<int>(deviceCommands.count());
    if (n == 0)
        return;
    const int start = deviceRequestState;
    // After deletions the last one served may lie past the end: the pass then starts at 0.
    const int first = start < n ? (start + 1) % n : 0;
    int lastIncluded = start;
    bool refused = false;
    RequestBuffer buffer;

    for (int visited = 0; visited < n && !refused; ++visited) {
        const int i = (first + visited) % n;
        DeviceControlCommand& c = deviceCommands[static_cast<unsigned int>(i)];
        // A switch command that is due and latched before its step (a confirmation accepted, or a
        // send the queue refused) goes out first; its latch then gives the next step's send.
        if (!(c.due && c.latched))
            c.updateCommandValue();
        for (;;) {
            if (!c.due)
                break;
            // A size the request layout cannot carry is never sent.
            if (c.size == 0 || c.size > cMAX_COMMAND_SIZE) {
                // A large size could exceed even an empty buffer, and the loop might then repeat
                // without end.
                c.due = 0;
                break;
            }
            // Set inside the loop because clear drops the flag, and the retry must mark the new
            // buffer again.
            if (c.isNeededResponse())
                buffer.needResponse = true;
            if (buffer.add(c, c.getCommandValue(c.size))) {
                c.due = 0;
                lastIncluded = i;
                break;
            }
            // There was no room, or the buffer belongs to another device: the request goes out and
            // the same command is tried with an empty buffer, which takes it. A refused send ends
            // the pass with this command still due.
            if (!buffer.send()) {
                refused = true;
                break;
            }
            deviceRequestState = static_cast<uint8_t>(lastIncluded);
            buffer.clear();
        }
    }

    if (!buffer.empty() && buffer.send())
        deviceRequestState = 0;
}
