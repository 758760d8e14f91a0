#pragma once

// One digital trim of a flight mode.
class TrimParams
{
public:
    // Stepping kind of a key press.
    enum Mode : int {
        MODE_STOP_AT_CENTER = 0,
        MODE_WRAP = 1,
        MODE_JUMP = 2,
    };

    static constexpr unsigned char GROUP_MASK = 0x07;
    static constexpr unsigned char TRIM_MODE_MASK = 0x38;
    static constexpr unsigned char TRIM_MODE_SHIFT = 3;

    short code = 0;
    signed char steps = 0;
    signed char stored = 0;
    unsigned char step = 2;
    unsigned char maxPositive = 100;
    unsigned char maxNegative = 100;
    unsigned char groupMode = 0;

    unsigned char getGroup() const { return groupMode & GROUP_MASK; }
    int getTrimMode() const { return (groupMode & TRIM_MODE_MASK) >> TRIM_MODE_SHIFT; }
    void setTrimMode(int mode)
    {
        groupMode = static_cast<unsigned char>((groupMode & ~TRIM_MODE_MASK) | ((mode << TRIM_MODE_SHIFT) & TRIM_MODE_MASK));
    }
    short getRawValue() const { return code == 0 ? 0 : steps; }
    // Contribution on the ±4000 scale: 100 steps at 100 % give 2000.
    short getValue(bool mirror) const;
};
