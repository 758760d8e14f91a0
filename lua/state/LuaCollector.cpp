#include "lua/state/LuaCollector.h"
#include "base/MemoryPool.h"
#include "base/ThreadSafety.h"
#include "base/Threads.h"

#include "lua/state/LuaApi.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<bool> patient{false};

// The lock the collection thread and the firmware thread share. Nobody waits holding it: a waiter
// reads its signal's count under the lock, lets the lock go and sleeps while the count stays; who
// changes what it waits for changes it under the lock and then moves the count on. A condition
// variable would give the woken thread the lock back marked as contended, so that its next unlock
// costs a system call of its own, and a wake under the lock would send it to sleep on the lock.
class CAPABILITY("mutex") HandOver
{
public:
    void lock() ACQUIRE() { m.lock(); }
    void unlock() RELEASE() { m.unlock(); }

private:
    friend class HandOverLock;
    std::mutex m;
};

// Holds the hand-over's lock for its scope; a wait lets it go meanwhile.
class SCOPED_CAPABILITY HandOverLock
{
public:
    explicit HandOverLock(HandOver& h) ACQUIRE(h) : guard(h.m) {}
    ~HandOverLock() RELEASE() {}
    HandOverLock(const HandOverLock&) = delete;
    HandOverLock& operator=(const HandOverLock&) = delete;
    void lock() ACQUIRE() { guard.lock(); }
    void unlock() RELEASE() { guard.unlock(); }

private:
    std::unique_lock<std::mutex> guard;
};

// A count a thread sleeps on while it stays as read (a futex): notify() moves it on, and makes a
// system call only when someone sleeps on it or is about to.
class Signal
{
public:
    uint32_t seen() const { return count_.load(std::memory_order_seq_cst); }
    void wait(uint32_t seen)
    {
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        if (count_.load(std::memory_order_seq_cst) == seen)
            futex(FUTEX_WAIT, seen);
        sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    }
    void notify()
    {
        count_.fetch_add(1, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) != 0)
            futex(FUTEX_WAKE, INT_MAX);
    }

private:
    long futex(int op, uint32_t value)
    {
        static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is the atomic");
        return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&count_), op | FUTEX_PRIVATE_FLAG, value, nullptr,
                         nullptr, 0);
    }
    std::atomic<uint32_t> count_{0};
    std::atomic<uint32_t> sleepers_{0};
};

// Moved on when there is work for the collection thread (a lend, a release of held collections,
// the program's end), and when a collection is over (or held collections are released).
Signal work;
Signal done;
// Everything below is guarded by the mutex.
HandOver mutex;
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
    thread_local MemoryPool::ReleaseBatch batch(memoryPool(), true);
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
    // What the pool kept of the last collection's blocks and the steps since did not take merges
    // back: the blocks kept are this collection's, the likest to the next step's requests.
    memoryPool().mergeKept();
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
    for (;;) {
        lua_State* L = nullptr;
        uint64_t bound = 0;
        uint64_t (*charged)(uint64_t) = nullptr;
        uint32_t seen = 0;
        {
            HandOverLock lock(mutex);
            // At the program's end a held collection goes on all the same.
            if (pending && (!held || quitting)) {
                L = pending;
                bound = pendingBound;
                charged = pendingCharged;
                pending = nullptr;
            } else if (quitting) {
                return;
            } else {
                seen = work.seen();
            }
        }
        if (!L) {
            work.wait(seen);
            continue;
        }
        LuaCollector::Result result = collect(L, bound, charged);
        {
            HandOverLock lock(mutex);
            last = result;
            over = true;
            ++finished;
            totalCpu += result.cpuNs;
        }
        done.notify();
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
        }
        work.notify();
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
    // Woken once the mutex is free: woken under it, the thread would wait for it at once.
    work.notify();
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
    while (wait && !held && !over) {
        const uint32_t seen = done.seen();
        lock.unlock();
        done.wait(seen);
        lock.lock();
    }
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
    {
        HandOverLock lock(mutex);
        held = hold;
    }
    work.notify();
    done.notify();
}

void awaitEndForTest()
{
    HandOverLock lock(mutex);
    while (atCollector && !over && !held) {
        const uint32_t seen = done.seen();
        lock.unlock();
        done.wait(seen);
        lock.lock();
    }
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
