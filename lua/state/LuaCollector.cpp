#include "lua/state/LuaCollector.h"
#include "base/MemoryPool.h"
#include "base/ThreadSafety.h"
#include "base/Threads.h"

#include "lua/state/LuaApi.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

std::atomic<bool> patient{false};

// The lock the collection thread and the firmware thread share, and the condition they wait on: a
// std::condition_variable on the mutex itself. A lend wakes the collection thread with one system
// call, where std::condition_variable_any takes an inner lock that the woken thread wants back at
// once (a second wake, and a wait of the firmware thread's, at every lend).
class CAPABILITY("mutex") HandOver
{
public:
    void lock() ACQUIRE() { m.lock(); }
    void unlock() RELEASE() { m.unlock(); }

private:
    friend class HandOverLock;
    std::mutex m;
};

// Holds the hand-over's lock for its scope; a condition wait lets it go meanwhile.
class SCOPED_CAPABILITY HandOverLock
{
public:
    explicit HandOverLock(HandOver& h) ACQUIRE(h) : guard(h.m) {}
    ~HandOverLock() RELEASE() {}
    HandOverLock(const HandOverLock&) = delete;
    HandOverLock& operator=(const HandOverLock&) = delete;
    void lock() ACQUIRE() { guard.lock(); }
    void unlock() RELEASE() { guard.unlock(); }
    // For std::condition_variable::wait.
    std::unique_lock<std::mutex>& native() { return guard; }

private:
    std::unique_lock<std::mutex> guard;
};

// Everything below is guarded by the mutex.
HandOver mutex;
std::condition_variable changed;
// The state handed over and not taken back; the one still to be collected; the collection is over.
lua_State* atCollector GUARDED_BY(mutex) = nullptr;
lua_State* pending GUARDED_BY(mutex) = nullptr;
// The pending collection's bound, in steps (lendWithin; 0: a full collection at once).
uint64_t pendingBound GUARDED_BY(mutex) = 0;
uint64_t (*pendingCharged)(uint64_t) GUARDED_BY(mutex) = nullptr;
bool over GUARDED_BY(mutex) = false;
unsigned finished GUARDED_BY(mutex) = 0;
uint64_t totalCpu GUARDED_BY(mutex) = 0;
bool disowned GUARDED_BY(mutex) = false;
bool held GUARDED_BY(mutex) = false;
bool quitting GUARDED_BY(mutex) = false;
LuaCollector::Result last GUARDED_BY(mutex);

// The collection thread's releases to the pool, gone by the end of each collection.
MemoryPool::ReleaseBatch& releases()
{
    thread_local MemoryPool::ReleaseBatch batch(memoryPool());
    return batch;
}

uint64_t threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

LUA_NEEDS_STATE int collectBody(lua_State* L)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

struct Steps {
    uint64_t bound;
    uint64_t (*charged)(uint64_t);
    uint64_t start;
    bool whole;
};

// A whole cycle of the incremental collector, step by step, until its CPU time reaches the bound.
LUA_NEEDS_STATE int collectSteps(lua_State* L)
{
    Steps* steps = static_cast<Steps*>(lua_touserdata(L, 1));
    while (lua_gc(L, LUA_GCSTEP, 0) == 0) {
        if (steps->charged(threadCpuNs() - steps->start) >= steps->bound) {
            steps->whole = false;
            break;
        }
    }
    return 0;
}

// One full collection (in steps within `bound`, when one is given), protected: an error a
// finalizer raises ends it, never the process.
LuaCollector::Result collect(lua_State* L, uint64_t bound, uint64_t (*charged)(uint64_t))
{
    LuaGate::OwnHold hold(L);
    LuaCollector::Result result;
    result.state = L;
    const uint64_t start = threadCpuNs();
    const int top = lua_gettop(L);
    Steps steps{bound, charged, start, true};
    if (bound)
        lua_pushcfunction(L, collectSteps);
    else
        lua_pushcfunction(L, collectBody);
    lua_pushlightuserdata(L, &steps);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        result.failed = true;
        const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "error in __gc metamethod";
        std::strncpy(result.error, text, sizeof result.error - 1);
    }
    lua_settop(L, top);
    result.whole = steps.whole && !result.failed;
    result.inCall = bound != 0;
    // Every block the collection freed is the pool's before the state goes back.
    releases().flush();
    result.cpuNs = threadCpuNs() - start;
    // What the next collection will find costly, and whose it is.
    LuaHeapCost::weigh(L, result.census);
    releases().flush();
    return result;
}

void run()
{
    LuaCollector::onCollectorThreadFlag = true;
    HandOverLock lock(mutex);
    for (;;) {
        changed.wait(lock.native(), []() REQUIRES(mutex) { return quitting || (pending && !held); });
        if (!pending)
            return;
        lua_State* L = pending;
        const uint64_t bound = pendingBound;
        uint64_t (*charged)(uint64_t) = pendingCharged;
        pending = nullptr;
        lock.unlock();
        LuaCollector::Result result = collect(L, bound, charged);
        lock.lock();
        last = result;
        over = true;
        ++finished;
        totalCpu += result.cpuNs;
        changed.notify_all();
    }
}

// The thread, started with the first collection and joined at the program's end (after the
// collection in progress, held or not).
struct Worker {
    std::thread thread;
    ~Worker()
    {
        {
            HandOverLock lock(mutex);
            quitting = true;
            changed.notify_all();
        }
        if (thread.joinable())
            thread.join();
    }
};

Worker& worker()
{
    static Worker instance;
    return instance;
}

} // namespace

namespace LuaCollector {

namespace {

bool lendFor(lua_State* L, uint64_t bound, uint64_t (*charged)(uint64_t))
{
    Worker& w = worker();
    {
        HandOverLock lock(mutex);
        if (atCollector || !L || (bound != 0 && held))
            return false;
        atCollector = L;
        pending = L;
        pendingBound = bound;
        pendingCharged = charged;
        over = false;
        disowned = false;
        if (!w.thread.joinable()) {
            w.thread = startThread(ThreadKind::LuaCollection, run);
            return true;
        }
    }
    // Woken once the mutex is free: woken under it, the thread would wait for it at once, and
    // the unlock would wake it a second time.
    changed.notify_all();
    return true;
}

} // namespace

void lend(lua_State* L)
{
    lendFor(L, 0, nullptr);
}

bool lendWithin(lua_State* L, uint64_t boundNs, uint64_t (*charged)(uint64_t))
{
    return boundNs != 0 && charged && lendFor(L, boundNs, charged);
}

bool busy()
{
    HandOverLock lock(mutex);
    return atCollector != nullptr;
}

bool holds(const lua_State* L)
{
    HandOverLock lock(mutex);
    return L && atCollector == L;
}

void disown()
{
    HandOverLock lock(mutex);
    if (!atCollector)
        return;
    disowned = true;
}

bool takeBack(Result& result, bool wait)
{
    HandOverLock lock(mutex);
    if (!atCollector)
        return false;
    if (wait && !held)
        changed.wait(lock.native(), []() REQUIRES(mutex) { return over; });
    if (!over)
        return false;
    result = last;
    result.disowned = disowned;
    atCollector = nullptr;
    over = false;
    disowned = false;
    return true;
}

void releaseBlock(void* block, size_t bytes)
{
    if (onCollectorThread())
        releases().release(block, bytes);
    else
        tlsf_free(block);
}

void* reallocateBlock(void* block, size_t bytes)
{
    void* moved = tlsf_realloc(block, bytes);
    if (moved || bytes == 0 || !onCollectorThread() || releases().queued() == 0)
        return moved;
    releases().flush();
    return tlsf_realloc(block, bytes);
}

unsigned collections()
{
    HandOverLock lock(mutex);
    return finished;
}

uint64_t lastCollectionCpuNs()
{
    HandOverLock lock(mutex);
    return last.cpuNs;
}

uint64_t collectionsCpuNs()
{
    HandOverLock lock(mutex);
    return totalCpu;
}

void holdCollectionsForTest(bool hold)
{
    HandOverLock lock(mutex);
    held = hold;
    changed.notify_all();
}

void awaitEndForTest()
{
    HandOverLock lock(mutex);
    changed.wait(lock.native(), []() REQUIRES(mutex) { return !atCollector || over || held; });
}

void setPatientForTest(bool patientNow)
{
    patient.store(patientNow);
}

bool patientForTest()
{
    return patient.load();
}

} // namespace LuaCollector
