#pragma once

#include <cstdint>

// The one clock of the firmware: monotonic milliseconds, wall-clock seconds and sleep.
// The form manager's step, timers, key repeat and the status line read it, so tests
// install a fake and step time without sleeping.
class HostClock
{
public:
    virtual ~HostClock() = default;
    // Monotonic milliseconds since an arbitrary start.
    virtual uint32_t milliseconds() = 0;
    // Wall-clock seconds since 1970-01-01 00:00 UTC.
    virtual int64_t epochSeconds() = 0;
    virtual void sleep(uint32_t ms) = 0;
};

HostClock& hostClock();
// Installs a clock (not owned); nullptr restores the system clock.
void setHostClock(HostClock* clock);

inline uint32_t tickMilliseconds() { return hostClock().milliseconds(); }
inline void sleepMilliseconds(uint32_t ms) { hostClock().sleep(ms); }
