#pragma once

#include "base/String.h"
#include "model/SwitchItem.h"

#include <cstdint>

// Whether a command waits for the pilot's confirmation. Every write of a request and every copy
// of one counts in raises, so a step that found none pending looks again only after it moved.
class ConfirmRequest
{
public:
    ConfirmRequest() = default;
    ConfirmRequest(const ConfirmRequest& other) : value(other.value) { count(); }
    ConfirmRequest& operator=(const ConfirmRequest& other)
    {
        value = other.value;
        count();
        return *this;
    }
    ConfirmRequest& operator=(uint8_t request)
    {
        value = request;
        count();
        return *this;
    }
    operator uint8_t() const { return value; }

    static uint32_t raises;

private:
    void count()
    {
        if (value)
            ++raises;
    }

    uint8_t value = 0;
};

// One command of a device description.
class Command
{
public:
    enum Flags : uint8_t {
        FLAG_ENABLE_SWITCH = 0x01,
        FLAG_PROPORTIONAL = 0x02,
        FLAG_CONFIRM = 0x04,
    };

    uint32_t deviceId = 0;
    uint16_t addr = 0;
    uint8_t id = 0;
    uint8_t size = 1;
    uint8_t flags = 0;
    uint8_t interval = 0;
    int32_t value = 0;
    String text{40};

    bool isEnableSwitch() const { return flags & FLAG_ENABLE_SWITCH; }
    bool isProportional() const { return flags & FLAG_PROPORTIONAL; }
    bool isConfirm() const { return flags & FLAG_CONFIRM; }
};

// A model's device command: the description's command, the model's choice of input and the
// working state that decides, step by step, what is sent and when.
class DeviceControlCommand : public Command
{
public:
    enum SourceType : uint8_t { SOURCE_CONTROL = 0, SOURCE_CHANNEL = 1, SOURCE_CONSTANT = 2 };

    DeviceControlCommand();
    // A fresh command for a description's command: an unassigned control, nothing pending.
    explicit DeviceControlCommand(const Command& command);

    // One step; true only in the step in which an enabled switch command is turned on.
    bool updateCommandValue();
    int getCommandValue(uint8_t size) const;
    bool isNeededResponse() const { return !isProportional(); }
    short getRawValue();
    // The label of the source; buffer holds at least 16 bytes.
    void getDescription(char* buffer);

    // Order of the model's list: device id, then address, both unsigned.
    bool operator>(const DeviceControlCommand& other) const;
    bool operator==(const DeviceControlCommand& other) const;

    uint8_t sourceType = SOURCE_CONTROL;
    SwitchItem control;
    int8_t constant = 0;
    uint8_t channel = 0;
    int32_t currentValue = 0;
    uint8_t repeatCount = 0;
    ConfirmRequest confirmRequest;
    uint8_t latched = 0;
    uint8_t due = 0;
    uint8_t wasOn = 1;
};
