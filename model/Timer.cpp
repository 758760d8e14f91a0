/*
 * Applies timer settings, restarts runs, splits a run or lap time into clock fields and looks
 * timers up in the model. currentTime, lapCount and laps form the run: setValues() and restart()
 * put it back to the start time with lapCount -1. The short and the long reset both lead to
 * restart(), but at most one of them acts, depending on the reset type stored in flags.
 */
#include "model/Timer.h"

#include "base/Clock.h"
#include "model/Model.h"

int timerButtonState = 0;

void Timer::setValues(const String& newLabel, int newStart, int newEnd, TimerType newType, ReportType report,
                      const SwitchItem& newStartSwitch, ResetType reset, VibrationReportType vibration,
                      signed char newFlightMode, const SwitchItem& newResetSwitch)
{
    label.assign(newLabel);
    startTime = newStart;
    endTime = newEnd;
    // Two settings share the byte: TIMER_LAPS (2) with REPORT_VOICE (3) is stored as 0x32.
    type = static_cast<unsigned char>((newType & 0x0F) | ((report & 0x0F) << 4));
    startSwitch = newStartSwitch;
    resetSwitch = newResetSwitch;
    flightMode = newFlightMode;
    // The byte is built afresh, which clears FLAG_RUNNING and FLAG_ANNOUNCE_DUE.
    flags = static_cast<unsigned char>((reset & RESET_TYPE_MASK) | ((vibration << VIBRATION_SHIFT) & VIBRATION_MASK)
                                       | FLAG_SWITCH_WAS_ON);
    currentTime = startTime;
    lapCount = -1;
    laps[0] = 0;
}

void Timer::restart()
{
    currentTime = startTime;
    lapCount = -1;
    laps[0] = 0;
}

void Timer::resetShort()
{
    if (getResetType() == RESET_SHORT)
        restart();
}

void Timer::resetLong()
{
    if (getResetType() == RESET_LONG)
        restart();
}

bool Timer::getTime(RTC_t* out, signed char lap) const
{
    const bool lapTimer = getType() == TIMER_LAPS;
    int64_t ms;
    // Laps are held in tenths of a second: 653 gives 65300 ms, split into 1 min, 5 s and 300 ms. A
    // negative current time is given without its sign.
    if (lapTimer && lap >= 0 && lap < lapCount)
        ms = static_cast<int64_t>(laps[lap]) * 100;
    else
        ms = currentTime < 0 ? -static_cast<int64_t>(currentTime) : currentTime;
    const int64_t hours = ms / 3600000;
    out->hour = static_cast<uint8_t>(hours > 99 ? 99 : hours);
    out->min = static_cast<uint8_t>(ms / 60000 % 60);
    out->sec = static_cast<uint8_t>(ms / 1000 % 60);
    out->dst = 0;
    out->msec = static_cast<int16_t>(ms % 1000);
    return lapTimer && lap < lapCount;
}

bool Timer::isReset()
{
    return resetSwitch.isAssigned() && resetSwitch.getValue() > 0;
}

bool Timer::waitsForStartSwitch() const
{
    return startSwitch.isAssigned() && !(flags & FLAG_RUNNING);
}

// The timer lookups answer only inside an edit bracket.
Timer* Model::getTimer(int index)
{
    if (!modelEditing || index < 0 || index >= static_cast<int>(timers.count()))
        return nullptr;
    return &timers[static_cast<unsigned int>(index)];
}

Timer* Model::getTimerById(short id)
{
    const int index = getTimerIndexById(id);
    return index < 0 ? nullptr : &timers[static_cast<unsigned int>(index)];
}

int Model::getTimerIndexById(short id)
{
    if (!modelEditing)
        return -1;
    for (unsigned int i = 0; i < timers.count(); ++i) {
        if (timers[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}
