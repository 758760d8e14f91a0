#pragma once

#include "base/String.h"
#include "model/ModelLimits.h"
#include "model/SwitchItem.h"

struct RTC_t;

enum TimerType : unsigned char {
    TIMER_STANDARD = 0,
    TIMER_FREE_RUNNING = 1,
    TIMER_LAPS = 2,
};

enum ReportType : unsigned char {
    REPORT_NONE = 0,
    REPORT_BEEP1 = 1,
    REPORT_BEEP2 = 2,
    REPORT_VOICE = 3,
    REPORT_VOICE_UP = 4,
};

enum ResetType : unsigned char {
    RESET_SHORT = 0,
    RESET_LONG = 1,
};

enum VibrationReportType : unsigned char {
    VIBRATION_ALLOW_ALL = 0,
    VIBRATION_ONLY_SOUND = 1,
    VIBRATION_ONLY_VIBRATION = 2,
};

// Short names of the timers by list position.
extern const char* const TIMER_NAMES[cMAX_TIMERS];

// 1 while the timers run; the main screen's start/stop key toggles it.
extern int timerButtonState;

// One of the model's timers.
class Timer
{
public:
    enum Flags : unsigned char {
        RESET_TYPE_MASK = 0x03,
        VIBRATION_MASK = 0x0C,
        VIBRATION_SHIFT = 2,
        FLAG_RUNNING = 0x10,
        FLAG_SWITCH_WAS_ON = 0x20,
        FLAG_ANNOUNCE_DUE = 0x40,
    };

    String label;
    short id = 0;
    int startTime = 0;
    int endTime = 0;
    unsigned char type = 0;
    SwitchItem startSwitch;
    SwitchItem resetSwitch;
    unsigned char flags = FLAG_SWITCH_WAS_ON;
    int currentTime = 0;
    unsigned short laps[cMAX_ROUND_TIMES] = {};
    signed char lapCount = -1;
    signed char flightMode = 0;

    Timer() : label(16), startSwitch(false, false), resetSwitch(false, false) {}

    // Sets every setting and restarts the run, so any edit resets the timer.
    void setValues(const String& label, int startTime, int endTime, TimerType type, ReportType report,
                   const SwitchItem& startSwitch, ResetType reset, VibrationReportType vibration,
                   signed char flightMode, const SwitchItem& resetSwitch);

    TimerType getType() const { return static_cast<TimerType>(type & 0x0F); }
    ReportType getReportType() const { return static_cast<ReportType>(type >> 4); }
    ResetType getResetType() const { return static_cast<ResetType>(flags & RESET_TYPE_MASK); }
    VibrationReportType getVibrationType() const
    {
        return static_cast<VibrationReportType>((flags & VIBRATION_MASK) >> VIBRATION_SHIFT);
    }
    // The run back to the start time, each only for its own reset type.
    void resetShort();
    void resetLong();
    // Fills hours to milliseconds of out with a lap (lap timers, 0 <= lap < lapCount) or the
    // current time; true when this is a lap timer and lap < lapCount.
    bool getTime(RTC_t* out, signed char lap) const;
    // +4000 at the start, 0 at the end, negative past it; 40 per second without an end.
    short getPropControlTime() const;
    void updateTime(int dt, bool preflight);
    void checkReset();
    bool isReset();
    // The start switch holds the timer: assigned, and the timer is not counting (switched off, or
    // still on from before a stop, which needs the switch off and on again).
    bool waitsForStartSwitch() const;

    static constexpr int cMAX_TIME = 356400000;
    static constexpr int cMAX_LAP_TIME = 3599999;

private:
    // Back to the start time with no laps.
    void restart();
};
