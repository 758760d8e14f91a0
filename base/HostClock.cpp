/*
 * Supplies the system clock and an atomic pointer through which each reading goes, so setHostClock
 * can exchange the clock while the program runs.
 */
#include "base/HostClock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class SystemClock final : public HostClock
{
public:
    uint32_t milliseconds() override
    {
        using namespace std::chrono;
        // The cut to 32 bits wraps after about 49.7 days, so spans need unsigned subtraction.
        return static_cast<uint32_t>(
            duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    int64_t epochSeconds() override
    {
        using namespace std::chrono;
        return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    }
    void sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SystemClock systemClock;
std::atomic<HostClock*> current{&systemClock};

} // namespace

HostClock& hostClock()
{
    return *current.load(std::memory_order_acquire);
}

void setHostClock(HostClock* clock)
{
    current.store(clock ? clock : &systemClock, std::memory_order_release);
}
