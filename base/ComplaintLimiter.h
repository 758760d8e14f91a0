#pragma once

#include "base/HostClock.h"

#include <cstdint>

// Holds back a complaint that may repeat once per frame, packet or datagram: at most one line
// a second goes out, and that line tells how many occurrences it stands for (itself and those
// held back since the last line). Reads the firmware clock, so tests step it without sleeping.
class ComplaintLimiter
{
public:
    static constexpr uint32_t cINTERVAL_MS = 1000;

    // Counts one occurrence. True when its line may be written now; `count` then receives the
    // number of occurrences the line stands for.
    bool allow(uint32_t* count)
    {
        ++held_;
        const uint32_t now = tickMilliseconds();
        if (spoken_ && now - last_ < cINTERVAL_MS)
            return false;
        spoken_ = true;
        last_ = now;
        if (count)
            *count = held_;
        held_ = 0;
        return true;
    }

    // Occurrences counted since the last line went out.
    uint32_t held() const { return held_; }

private:
    bool spoken_ = false;
    uint32_t last_ = 0;
    uint32_t held_ = 0;
};
