/*
 * Fills and empties a servo-telemetry slot and reads its value at the width the slot states.
 */
#include "model/OXNParam.h"

#include <cstring>

OXNParam::OXNParam(uint32_t deviceId, uint8_t pin, uint8_t address)
{
    // Must come first, as it would wipe the three identifying fields.
    reset();
    this->deviceId = deviceId;
    this->pin = pin;
    this->address = address;
}

void OXNParam::reset()
{
    deviceId = 0;
    pin = 0;
    protocol = 0;
    entry = 0;
    address = 0;
    size = 0;
    decimals = 0;
    age = cNO_VALUE;
    std::memset(label, 0, sizeof label);
    std::memset(unit, 0, sizeof unit);
    value = 0;
    minimum = 0;
    maximum = 0;
}

int OXNParam::getValue() const
{
    switch (size & cSIZE_MASK) {
    case 1:
        // The signed cast restores the sign: 0xFF reads as -1.
        return static_cast<int8_t>(value & 0xFF);
    case 2:
        return static_cast<int16_t>(value & 0xFFFF);
    default:
        return value;
    }
}
