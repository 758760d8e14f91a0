#include "lua/LuaCollector.h"

#include "lua/LuaApi.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

std::atomic<bool> lentForTest{false};
// The current state is lent; read by the firmware thread without the lock.
std::atomic<bool> lent{false};
std::atomic<bool> patient{false};
// The collection lent is over: the firmware thread takes the state back at its first look.
std::atomic<bool> overNow{false};
std::atomic<void (*)()> takeBackHandler{nullptr};
thread_local bool collectorThread = false;

// Everything below is guarded by the mutex.
std::mutex mutex;
std::condition_variable changed;
// The state handed over and not taken back; the one still to be collected; the collection is over.
lua_State* atCollector = nullptr;
lua_State* pending = nullptr;
bool over = false;
unsigned finished = 0;
bool disowned = false;
bool held = false;
bool quitting = false;
LuaCollector::Result last;

uint64_t threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

int collectBody(lua_State* L)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// One full collection, protected: an error a finalizer raises ends it, never the process.
LuaCollector::Result collect(lua_State* L)
{
    LuaCollector::Result result;
    result.state = L;
    const uint64_t start = threadCpuNs();
    const int top = lua_gettop(L);
    lua_pushcfunction(L, collectBody);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
        result.failed = true;
        const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "error in __gc metamethod";
        std::strncpy(result.error, text, sizeof result.error - 1);
    }
    lua_settop(L, top);
    result.cpuNs = threadCpuNs() - start;
    // What the next collection will find costly, and whose it is.
    LuaHeapCost::weigh(L, result.census);
    return result;
}

void run()
{
    collectorThread = true;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [] { return quitting || (pending && !held); });
        if (!pending)
            return;
        lua_State* L = pending;
        pending = nullptr;
        lock.unlock();
        LuaCollector::Result result = collect(L);
        lock.lock();
        last = result;
        over = true;
        overNow.store(true, std::memory_order_release);
        ++finished;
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
            std::lock_guard<std::mutex> lock(mutex);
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

bool stateLent()
{
    if (lentForTest.load(std::memory_order_relaxed))
        return true;
    if (!lent.load(std::memory_order_acquire))
        return false;
    // A collection that is over gives the state back at the firmware thread's first look.
    if (!collectorThread && overNow.load(std::memory_order_acquire)) {
        if (void (*handler)() = takeBackHandler.load())
            handler();
    }
    return lent.load(std::memory_order_acquire);
}

void waitForState()
{
    lentForTest.store(false);
    if (!busy())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (held) {
            held = false;
            changed.notify_all();
        }
    }
    if (void (*handler)() = takeBackHandler.load()) {
        handler();
        if (!busy())
            return;
    }
    Result dropped;
    takeBack(dropped, true);
}

void lendForTest(bool lentNow)
{
    lentForTest.store(lentNow);
}

void lend(lua_State* L)
{
    Worker& w = worker();
    std::lock_guard<std::mutex> lock(mutex);
    if (atCollector || !L)
        return;
    atCollector = L;
    pending = L;
    over = false;
    overNow.store(false, std::memory_order_relaxed);
    disowned = false;
    lent.store(true, std::memory_order_release);
    if (!w.thread.joinable())
        w.thread = std::thread(run);
    changed.notify_all();
}

bool busy()
{
    std::lock_guard<std::mutex> lock(mutex);
    return atCollector != nullptr;
}

bool holds(const lua_State* L)
{
    std::lock_guard<std::mutex> lock(mutex);
    return L && atCollector == L;
}

void disown()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!atCollector)
        return;
    disowned = true;
    lent.store(false, std::memory_order_release);
}

bool takeBack(Result& result, bool wait)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!atCollector)
        return false;
    if (wait && !held)
        changed.wait(lock, [] { return over; });
    if (!over)
        return false;
    result = last;
    result.disowned = disowned;
    atCollector = nullptr;
    over = false;
    overNow.store(false, std::memory_order_relaxed);
    disowned = false;
    lent.store(false, std::memory_order_release);
    return true;
}

void setTakeBack(void (*handler)())
{
    takeBackHandler.store(handler);
}

bool onCollectorThread()
{
    return collectorThread;
}

unsigned collections()
{
    std::lock_guard<std::mutex> lock(mutex);
    return finished;
}

uint64_t lastCollectionCpuNs()
{
    std::lock_guard<std::mutex> lock(mutex);
    return last.cpuNs;
}

void holdCollectionsForTest(bool hold)
{
    std::lock_guard<std::mutex> lock(mutex);
    held = hold;
    changed.notify_all();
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
