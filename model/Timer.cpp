#include "model/Timer.h"

#include "model/Model.h"

int timerButtonState = 0;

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
