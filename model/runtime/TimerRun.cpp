/*
 * Advances the model's timers, handles their start and reset switches and picks the sound for an
 * announcement. Model::updateTimers calls updateTime for timers allowed in the active flight mode
 * and then checkReset. updateTime marks a due announcement in the timer's flags, and
 * getActualTimerSound later consumes that mark. Times are in milliseconds, and a timer counts down
 * when its end lies below its start.
 */
#include "model/Timer.h"

#include "model/Model.h"
#include "settings/AudioItem.h"
#include "settings/Config.h"

#include <cstdint>

namespace {

constexpr uint64_t cMAX_MODEL_TIME = 35999999999ULL;

int64_t absolute(int64_t v)
{
    return v < 0 ? -v : v;
}

// Whole seconds, one more when the rest exceeds half a second.
int64_t roundedSeconds(int64_t ms)
{
    const int64_t seconds = ms / 1000;
    return ms % 1000 > 500 ? seconds + 1 : seconds;
}

bool switchOn(SwitchItem& item)
{
    return item.isAssigned() && item.getValue() > 0;
}

// Whether a timer limited to flight modes runs in the active one.
bool runsInFlightMode(const Timer& timer, FlightMode* mode)
{
    // 0 means every flight mode and a positive number one mode id. -1 means the modes that display
    // this timer, and other negative numbers match none.
    if (timer.flightMode == 0)
        return true;
    if (!mode)
        return false;
    if (timer.flightMode > 0)
        return mode->id == static_cast<unsigned short>(timer.flightMode);
    if (timer.flightMode != -1)
        return false;
    for (const TimerTelemList& item : mode->displayedItems) {
        if (item.getType() == DISPLAYED_TIMER && item.itemId == timer.id)
            return true;
    }
    return false;
}

} // namespace

short Timer::getPropControlTime() const
{
    int64_t v;
    // Equal limits would divide by zero, so elapsed time is used instead, reaching 4000 after 100
    // seconds. Otherwise the result is the remaining share: start 60000, end 0 and current 15000
    // give 1000.
    if (endTime == startTime)
        v = (static_cast<int64_t>(currentTime) - startTime) / 100 * 4;
    else
        v = (static_cast<int64_t>(endTime) - currentTime) * 4000 / (static_cast<int64_t>(endTime) - startTime);
    return static_cast<short>(v < -4000 ? -4000 : (v > 4000 ? 4000 : v));
}

void Timer::updateTime(int dt, bool preflight)
{
    const bool on = switchOn(startSwitch);
    // The previous state is read before the flag is overwritten; the pair detects the moment of
    // switching on.
    const bool wasOn = flags & FLAG_SWITCH_WAS_ON;
    if (on)
        flags |= FLAG_SWITCH_WAS_ON;
    else
        flags &= static_cast<unsigned char>(~FLAG_SWITCH_WAS_ON);
    // A start switch moved before the model runs does not count as a start later.
    if (preflight)
        return;

    bool advance;
    if (on && !wasOn) {
        timerButtonState = 1;
        if (getType() == TIMER_LAPS) {
            // The first start only opens lap counting. Later ones store the lap in tenths of a
            // second, 12345 ms as 123, and restart the time. Once the table is full, the time
            // simply runs on.
            if (lapCount < 0) {
                lapCount = 0;
            } else if (lapCount < cMAX_ROUND_TIMES) {
                const int64_t lap = absolute(static_cast<int64_t>(currentTime) - startTime);
                laps[lapCount] = static_cast<unsigned short>(lap <= cMAX_LAP_TIME ? lap / 100 : 36000);
                ++lapCount;
                currentTime = startTime;
            }
        }
        advance = true;
    } else if (on) {
        // FLAG_RUNNING is required too, so a timer that was stopped with the switch still on waits
        // for a new switching on.
        advance = timerButtonState == 1 && (flags & FLAG_RUNNING);
    } else if (!startSwitch.isAssigned()) {
        advance = timerButtonState == 1;
    } else {
        // With the switch released, these two types keep running and the others stop.
        const bool runsOn = getType() == TIMER_FREE_RUNNING || getType() == TIMER_LAPS;
        advance = runsOn && timerButtonState == 1 && (flags & FLAG_RUNNING);
    }

    if (!advance) {
        flags &= static_cast<unsigned char>(~FLAG_RUNNING);
        return;
    }
    flags |= FLAG_RUNNING;
    const int old = currentTime;
    // Computed in 64 bits so that the step cannot overflow before it is limited.
    int64_t next;
    if (endTime < startTime) {
        next = static_cast<int64_t>(old) - dt;
        if (next < -cMAX_TIME)
            next = -cMAX_TIME;
    } else {
        next = static_cast<int64_t>(old) + dt;
        if (next > cMAX_TIME)
            next = cMAX_TIME;
    }
    // The sign test covers what truncation hides: -500 and 500 both divide to 0. The first step
    // away from the start time is not announced.
    const bool secondCrossed = old / 1000 != next / 1000;
    const bool signChanged = (old < 0 && next >= 0) || (old > 0 && next <= 0);
    if ((secondCrossed || signChanged) && old != startTime)
        flags |= FLAG_ANNOUNCE_DUE;
    currentTime = static_cast<int>(next);
}

void Timer::checkReset()
{
    // Tests the level, not the change, so the timer is restarted on every call while the switch
    // stays on.
    if (!switchOn(resetSwitch))
        return;
    restart();
    // Keeps a free-running timer from carrying on after a reset while its start switch is off.
    if (startSwitch.isAssigned() && startSwitch.getValue() <= 0)
        flags &= static_cast<unsigned char>(~FLAG_RUNNING);
}

void Model::clearTimers(bool full)
{
    if (!modelEditing)
        return;
    for (Timer& timer : timers) {
        timer.resetShort();
        if (full)
            timer.resetLong();
    }
}

void Model::updateTimers(int dt)
{
    if (!modelEditing)
        return;
    if (state == 4 && timerButtonState == 1 && dt > 0) {
        modelTime += static_cast<uint64_t>(dt);
        if (modelTime > cMAX_MODEL_TIME)
            modelTime = cMAX_MODEL_TIME;
    }
    FlightMode* mode = getActualFlightMode(false);
    for (Timer& timer : timers) {
        // A timer outside its flight mode also misses the update of its start switch memory, but
        // it can still be reset.
        if (runsInFlightMode(timer, mode))
            timer.updateTime(dt, state != 4);
        timer.checkReset();
    }
}

AudioItem* Model::getActualTimerSound(VibrationReportType* vibration)
{
    if (!modelEditing || timers.count() == 0)
        return nullptr;
    for (Timer& timer : timers) {
        const bool due = timer.flags & Timer::FLAG_ANNOUNCE_DUE;
        // Cleared even when no sound is found, so an announcement is not repeated. Timers after
        // the one that returns a sound keep their mark for the next call.
        timer.flags &= static_cast<unsigned char>(~Timer::FLAG_ANNOUNCE_DUE);
        if (!due)
            continue;
        Vector<AudioItem>* list = config.getAudioTimerList(timer.getReportType());
        if (!list || list->count() == 0)
            continue;

        const int64_t current = timer.currentTime;
        int found = -1;
        const int64_t sinceStart = absolute(current - timer.startTime) / 1000;
        if (sinceStart <= 32766)
            found = list->find(static_cast<int>(sinceStart));
        // Elapsed seconds are looked up first, then remaining seconds as a negative key. Counting
        // from 60000 to 0 with 9996 left, the keys are 50 and then -10. Past the end, only a
        // distance that rounds to 0 is still looked up.
        if (found < 0) {
            const bool countsUp = timer.endTime >= timer.startTime;
            const bool pastEnd = countsUp ? current > timer.endTime : current < timer.endTime;
            const int64_t toEnd = roundedSeconds(absolute(current - timer.endTime));
            const int64_t r = pastEnd ? toEnd : -toEnd;
            if (r >= -32767 && r <= 0)
                found = list->find(static_cast<int>(r));
        }
        if (found >= 0) {
            // Written only together with a found sound, so the caller must set its own default.
            if (vibration)
                *vibration = timer.getVibrationType();
            return &(*list)[static_cast<unsigned int>(found)];
        }
    }
    return nullptr;
}
