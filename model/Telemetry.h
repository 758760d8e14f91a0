#pragma once

#include "base/String.h"
#include "model/SwitchItem.h"

class Model;

// One received value of a sensor parameter; the store keeps them sorted by id, then parameter.
class Telemetry
{
public:
    enum Flags : unsigned char {
        FLAG_LOGGED = 0x01,
        FLAG_HAS_VALUE = 0x02,
        FLAG_UPDATED = 0x04,
        FLAG_TRIGGER = 0x08,
        FLAG_REPEAT = 0x10,
        FLAG_BUILT_IN = 0x20,
        FLAG_TRANSLATED = 0x40,
        FLAG_USER_LABEL = 0x80,
    };

    unsigned int id = 0;
    unsigned char param = 0;
    unsigned char flags = FLAG_LOGGED;
    int priority = 0;
    char label[15] = {};
    char unit[5] = {};
    unsigned char decimals = 0;
    unsigned char dataType = 0;
    int value = 0;
    int startValue = 0;
    int minimum = 0;
    int maximum = 0;
    int firstValue = 0;
    unsigned char age = 255;
    unsigned char unitIndex = 0;

    Telemetry() = default;
    Telemetry(unsigned int sensorId, unsigned char parameter) : id(sensorId), param(parameter) {}

    bool isValid() const { return age != 255; }
    // Takes one received value: statistics follow it, and min/max are rescaled to its decimals.
    void setValue(unsigned char type, int newValue, unsigned char newDecimals);
    // Back to "no value": the statistics are cleared, except a GPS item keeps its coordinate.
    void reset();
    // The unit to display, in the sensor character set.
    const char* getConvertedUnit() const;

    bool operator<(const Telemetry& other) const
    {
        return id != other.id ? id < other.id : param < other.param;
    }
    bool operator>(const Telemetry& other) const { return other < *this; }
    bool operator==(const Telemetry& other) const { return id == other.id && param == other.param; }
};

// Turns a telemetry value into a switch source on the ±4000 scale.
class TelemetryControl
{
public:
    enum Flags : unsigned char {
        FLAG_ENABLED = 0x01,
        FLAG_PROPORTIONAL = 0x02,
    };

    struct ProportionalData {
        int minimum;
        int center;
        int maximum;
        unsigned char filter;
    };

    struct BinaryData {
        unsigned char hold;
        short holdTimer;
        unsigned int condition;
        int threshold;
        int band;
    };

    // Shown by switch items of sources 48 … 63; given when the model is built, never saved.
    char shortName[4] = {0, 0, 0, 0};
    unsigned int sensorId = 0;
    unsigned char param = 0;
    unsigned char decimals = 0;
    String label;
    SwitchItem switchItem;
    signed char defaultPercent = 0;
    short output = 0;
    unsigned char flags = 0;
    // Kept apart rather than overlaid, so each mode keeps its own defaults.
    ProportionalData proportional;
    BinaryData binary;

    TelemetryControl();

    // Back to a fresh control; the short name stays.
    void reset();
    short updateValue(Model* model, short dt);
};
