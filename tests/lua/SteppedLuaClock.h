#pragma once

#include "lua/state/LuaBudget.h"
#include "lua/state/LuaShared.h"

#include "lua/state/LuaApi.h"

#include <atomic>
#include <cstdint>

// A clock for the applications' time bounds that moves only when told: wall, coarse and CPU time
// are one count, so a test says exactly how long each piece of application code takes.
class SteppedLuaClock : public LuaClock
{
public:
    uint64_t coarseNs() const override { return now.load(); }
    uint64_t wallNs() const override { return now.load(); }
    uint64_t cpuNs() const override { return now.load() - waited.load(); }
    // The machine takes nothing from stepped time unless told (preempt).
    uint64_t queuedNs() const override { return queued.load(); }
    // Unless told (machineWait): the next wait on another thread's answer is then that long.
    uint64_t machineNs(uint64_t) const override { return machine.exchange(0); }
    // Unless told (outsideWait): the next wait's outside time is then that long.
    uint64_t outsideNs(uint64_t) const override { return outside.exchange(0); }
    // A collection on its own thread costs nothing unless its CPU time is followed.
    uint64_t collectionCpuNs(uint64_t measured) const override
    {
        if (collectionNs)
            return collectionNs;
        return followCollections ? measured : 0;
    }
    // From now on every collection on its own thread costs this long (0: as said above), whatever
    // the machine: what it is charged to and whom it stops follow from the heap alone.
    void costCollections(uint64_t ns) { collectionNs = ns; }

    // From now on the collections' CPU time (on their own thread) counts, and only that of the
    // work no Lua code does: the steps stay exact.
    void followCollectionCpu() { followCollections = true; }

    // Time spent working, and time spent waiting (wall time only).
    void work(uint64_t ns) { now += ns; }
    void wait(uint64_t ns)
    {
        now += ns;
        waited += ns;
    }
    // Time the thread waited for a processor (wall time only): a busy machine's.
    void preempt(uint64_t ns)
    {
        wait(ns);
        queued += ns;
    }
    // Time an outside call waited for a processor or a worker before it answered (wall time only,
    // on whatever thread): a busy machine's, told to the firmware thread's next wait for an answer.
    void machineWait(uint64_t ns)
    {
        wait(ns);
        machine += ns;
    }
    // Time an outside call waited for the outside world itself (a file system that pauses), on
    // whatever thread: wall time, told to the firmware thread's next wait for an answer.
    void outsideWait(uint64_t ns)
    {
        wait(ns);
        outside += ns;
    }
    double ms() const { return static_cast<double>(now.load()) / 1e6; }

    std::atomic<uint64_t> now{1000000000000ull};
    std::atomic<uint64_t> waited{0};
    std::atomic<uint64_t> queued{0};
    mutable std::atomic<uint64_t> machine{0};
    mutable std::atomic<uint64_t> outside{0};
    bool followCollections = false;
    uint64_t collectionNs = 0;
};

inline SteppedLuaClock* steppedLuaClock = nullptr;

// Installs the clock for the Lua budget and the functions below (null: the system's).
inline void useSteppedClock(SteppedLuaClock* clock)
{
    steppedLuaClock = clock;
    setLuaClock(clock);
}

// The stepped clock in place while the object lives, installed and put back on the thread that
// runs the applications' steps.
class SteppedClockInPlace
{
public:
    explicit SteppedClockInPlace(SteppedLuaClock& clock) { useSteppedClock(&clock); }
    ~SteppedClockInPlace() { useSteppedClock(nullptr); }
    SteppedClockInPlace(const SteppedClockInPlace&) = delete;
    SteppedClockInPlace& operator=(const SteppedClockInPlace&) = delete;
};

inline int steppedTick(lua_State* L)
{
    if (steppedLuaClock)
        steppedLuaClock->work(100000);
    lua_pushnumber(L, steppedLuaClock ? steppedLuaClock->ms() : 0.0);
    return 1;
}

inline int steppedPreempted(lua_State* L)
{
    if (steppedLuaClock)
        steppedLuaClock->preempt(static_cast<uint64_t>(luaL_checknumber(L, 1) * 1e6));
    return 0;
}

// Puts into the state the globals applications spend stepped time with: "tick()" works 0.1 ms
// and answers the time in ms; "spend(ms)" works that long in ticks (a Lua loop, so the watchdog
// meets it as it meets real work); "preempted(ms)": the machine takes the processor that long.
inline void openSteppedClock(lua_State* L)
{
    lua_pushcfunction(L, steppedTick);
    lua_setglobal(L, "tick");
    lua_pushcfunction(L, steppedPreempted);
    lua_setglobal(L, "preempted");
    luaL_dostring(L, "function spend(ms) local t = tick() + ms - 0.05 while tick() < t do end end");
    // The firmware's own, as the libraries' are: no application's stop takes them away.
    LuaShared::keepAsLibrary(L);
}
