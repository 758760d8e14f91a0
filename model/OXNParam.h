#pragma once

#include <cstdint>

// One servo-telemetry value (or one known servo) of the servo-telemetry decoder and of the
// model's servo-telemetry slots.
class OXNParam
{
public:
    static constexpr uint8_t cSIZE_MASK = 0x0F;
    static constexpr uint8_t cVALUE_ARRIVED = 0x10;
    static constexpr uint8_t cOWN_ENTRY = 255;
    static constexpr uint8_t cNO_VALUE = 255;

    OXNParam() { reset(); }
    OXNParam(uint32_t deviceId, uint8_t pin, uint8_t address);

    // Empties every field; the age says that no value is there.
    void reset();
    // The value read with the slot's width: signed 8 or 16 bits, else the whole 32 bits.
    int getValue() const;

    uint32_t deviceId;
    uint8_t pin;
    uint8_t protocol;
    uint8_t entry;
    uint8_t address;
    uint8_t size;
    uint8_t decimals;
    uint8_t age;
    char label[15];
    char unit[5];
    int32_t value;
    int16_t minimum;
    int16_t maximum;
};
