#pragma once

#include "base/HostClock.h"

#include <atomic>

// A clock that moves only when told to or when slept on; installed for its lifetime.
class FakeClock final : public HostClock
{
public:
    explicit FakeClock(int64_t epoch = 946684800 + 3600) : epoch_(epoch) { setHostClock(this); }
    ~FakeClock() override { setHostClock(nullptr); }

    uint32_t milliseconds() override { return ms_.load(); }
    int64_t epochSeconds() override { return epoch_.load() + ms_.load() / 1000; }
    void sleep(uint32_t ms) override { advance(ms); }

    void advance(uint32_t ms) { ms_ += ms; }
    void setEpoch(int64_t epoch) { epoch_ = epoch; }

private:
    std::atomic<int64_t> epoch_;
    std::atomic<uint32_t> ms_{0};
};
