#include "model/Timer.h"

#include "model/Model.h"

int timerButtonState = 0;

void Timer::setValues(const String& newLabel, int newStart, int newEnd, TimerType newType, ReportType report,
                      const SwitchItem& newStartSwitch, ResetType reset, VibrationReportType vibration,
                      signed char newFlightMode, const SwitchItem& newResetSwitch)
{
    label.assign(newLabel);
    startTime = newStart;
    endTime = newEnd;
    type = static_cast<unsigned char>((newType & 0x0F) | ((report & 0x0F) << 4));
    startSwitch = newStartSwitch;
    resetSwitch = newResetSwitch;
    flightMode = newFlightMode;
    flags = static_cast<unsigned char>((reset & RESET_TYPE_MASK) | ((vibration << VIBRATION_SHIFT) & VIBRATION_MASK)
                                       | FLAG_SWITCH_WAS_ON);
    currentTime = startTime;
    lapCount = -1;
    laps[0] = 0;
}

// Stand-in until the timers run: a timer that has not moved reads as at its end.
short Timer::getPropControlTime() const
{
    return 0;
}

// Stand-in until the timers run.
void Model::updateTimers(int)
{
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

// Stand-in until the timers announce: nothing is due.
AudioItem* Model::getActualTimerSound(VibrationReportType*)
{
    return nullptr;
}
