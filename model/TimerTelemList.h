#pragma once

enum DisplayedType : unsigned char {
    DISPLAYED_EMPTY = 0,
    DISPLAYED_TIMER = 1,
    DISPLAYED_TELEMETRY = 2,
    DISPLAYED_BUILT_IN = 3,
    DISPLAYED_LUA = 4,
};

// One main-screen item of a flight mode, or one entry of a telemetry chooser.
class TimerTelemList
{
public:
    static constexpr unsigned char TYPE_MASK = 0x07;
    static constexpr unsigned char FLAG_DOUBLE_SIZE = 0x08;

    unsigned char kind = DISPLAYED_EMPTY;
    int itemId = -1;
    unsigned char param = 0;

    TimerTelemList() = default;
    TimerTelemList(DisplayedType type, int id, unsigned char parameter = 0)
        : kind(type), itemId(id), param(parameter)
    {
    }

    DisplayedType getType() const { return static_cast<DisplayedType>(kind & TYPE_MASK); }
};
