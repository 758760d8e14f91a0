#pragma once

#include "lua/state/LuaBudget.h"

#include <cstdint>

// Code built with a sanitizer runs several times slower than the build the time bounds are made
// for. A test whose applications must get real work done within a CPU-time bound counts time at
// this pace, so that a sanitizer build checks what it is for (races, memory) and not the speed.
#if defined(__SANITIZE_THREAD__)
constexpr uint64_t kSanitizerSlowdown = 10;
#elif defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kSanitizerSlowdown = 3;
#else
constexpr uint64_t kSanitizerSlowdown = 1;
#endif

// The system's clocks at the sanitizer's pace (the system's own in a plain build).
class PacedLuaClock : public LuaClock
{
public:
    uint64_t coarseNs() const override { return LuaClock::coarseNs() / kSanitizerSlowdown; }
    uint64_t wallNs() const override { return LuaClock::wallNs() / kSanitizerSlowdown; }
    uint64_t cpuNs() const override { return LuaClock::cpuNs() / kSanitizerSlowdown; }
    uint64_t queuedNs() const override { return LuaClock::queuedNs() / kSanitizerSlowdown; }
    uint64_t collectionCpuNs(uint64_t measured) const override { return measured / kSanitizerSlowdown; }
    uint64_t machineNs(uint64_t measured) const override { return measured / kSanitizerSlowdown; }
};
