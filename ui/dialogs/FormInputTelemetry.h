#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "ui/Form.h"

#include <cstdint>

class TelemetrySelectBox;
class TimerTelemList;

// Category bits of a telemetry chooser's entry.
enum TelemetryCategory : unsigned short {
    CATEGORY_TELEMETRY = 1,
    CATEGORY_TIMERS = 2,
    CATEGORY_SERVO_TELEMETRY = 4,
    CATEGORY_SYSTEM = 8,
    CATEGORY_NONE = 16,
    CATEGORY_LUA = 64,
};

// The category bit of one entry (0: offered nowhere).
unsigned short getMaskType(const TimerTelemList& entry);

// Two-level chooser of a TelemetrySelectBox: the categories present, then one category's
// entries. It writes the choice into the box; returnValue() is 1 when the box changed.
class FormInputTelemetry : public Form
{
public:
    explicit FormInputTelemetry(TelemetrySelectBox* box);
    ~FormInputTelemetry() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    void buildMenu(unsigned short category);

    TelemetrySelectBox* box;
    int32_t initialIndex;
    uint16_t shown;
    String titleText;
    int32_t result;
    // Per row: the category bit (first level) or the entry index, 0 for the back row.
    Vector<uint16_t> rowMap;
    int32_t rememberedRow;

private:
    void take(int index);
};
