#include "lua/LuaOutside.h"
#include "base/Threads.h"

#include "lua/LuaLibs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace LuaOutside {

// How long a worker that has ended a call looks for the next one before it sleeps: a worker still
// awake takes the next call (a read after an open) without being woken. The firmware thread does
// not spin: what it waits for is no part of an application's CPU time.
constexpr uint64_t kSpinNs = 50 * 1000;

// Until done() or kSpinNs have passed, without sleeping.
template <class Done> void spin(Done done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(kSpinNs);
    while (!done() && std::chrono::steady_clock::now() < end) {
    }
}

// The workers and the calls they hold. Never destroyed: a worker may still wait for the outside
// world when the program ends.
struct Pool {
    std::mutex mutex;
    // Workers wait for calls on the first, the firmware thread for their end on the second.
    std::condition_variable queued;
    std::condition_variable ended;
    std::deque<Call*> queue;
    // The queue's length, read without the mutex by workers that spin for the next call.
    std::atomic<size_t> queuedCalls{0};
    // Calls waiting (queued, running, left running) by owner, and in all.
    std::vector<std::pair<unsigned, unsigned>> waitingBy;
    unsigned waiting = 0;
    // Calls left running past their bound.
    unsigned late = 0;
    unsigned workers = 0;
    unsigned idle = 0;
    Bounds bounds = kBounds;

    unsigned& countOf(unsigned owner)
    {
        for (auto& entry : waitingBy)
            if (entry.first == owner)
                return entry.second;
        waitingBy.emplace_back(owner, 0u);
        return waitingBy.back().second;
    }

    void finished(unsigned owner)
    {
        for (auto it = waitingBy.begin(); it != waitingBy.end(); ++it) {
            if (it->first != owner)
                continue;
            if (--it->second == 0) {
                *it = waitingBy.back();
                waitingBy.pop_back();
            }
            break;
        }
        --waiting;
    }

    void work()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            ++idle;
            if (queue.empty()) {
                lock.unlock();
                spin([this] { return queuedCalls.load(std::memory_order_relaxed) > 0; });
                lock.lock();
            }
            queued.wait(lock, [this] { return !queue.empty(); });
            --idle;
            Call* call = queue.front();
            queue.pop_front();
            queuedCalls.store(queue.size(), std::memory_order_relaxed);
            lock.unlock();
            call->run();
            lock.lock();
            call->done_ = true;
            if (call->abandoned_) {
                // Counted until what it took is given back.
                lock.unlock();
                call->late();
                lock.lock();
                finished(call->owner_);
                --late;
                delete call;
            } else {
                finished(call->owner_);
                ended.notify_all();
            }
        }
    }

    // Under the mutex: a worker for a call just queued.
    bool wake()
    {
        if (idle >= queue.size()) {
            queued.notify_one();
            return true;
        }
        if (workers >= bounds.total)
            return true;
        try {
            startThread(ThreadKind::LuaOutside, [this] { work(); }).detach();
        } catch (...) {
            return workers > 0;
        }
        ++workers;
        return true;
    }

    // Firmware thread: see run().
    Outcome submit(unsigned owner, std::unique_ptr<Call>& call, uint64_t waitNs, Admit admit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        unsigned& mine = countOf(owner);
        if (admit == Admit::Bounded && (mine >= bounds.perApp || waiting >= bounds.total)) {
            if (mine == 0)
                waitingBy.pop_back();
            return Outcome::Refused;
        }
        Call* raw = call.get();
        raw->owner_ = owner;
        raw->done_ = false;
        raw->abandoned_ = false;
        queue.push_back(raw);
        queuedCalls.store(queue.size(), std::memory_order_relaxed);
        ++mine;
        ++waiting;
        if (!wake()) {
            queue.pop_back();
            queuedCalls.store(queue.size(), std::memory_order_relaxed);
            finished(owner);
            return Outcome::Refused;
        }
        if (ended.wait_for(lock, std::chrono::nanoseconds(waitNs), [raw] { return raw->done_; }))
            return Outcome::Done;
        raw->abandoned_ = true;
        ++late;
        call.release();
        return Outcome::Late;
    }
};

namespace {

Pool& pool()
{
    static Pool* const instance = new Pool;
    return *instance;
}

// How long a close waits that nobody asked to wait for (a finalizer, a state closing).
constexpr uint64_t kCloseWaitNs = 20ull * 1000000;

} // namespace

Outcome run(unsigned owner, std::unique_ptr<Call>& call, uint64_t waitNs, Admit admit)
{
    return pool().submit(owner, call, waitNs, admit);
}

bool runInCall(lua_State* L, unsigned owner, std::unique_ptr<Call>& call, Admit admit)
{
    switch (run(owner, call, wallTimeLeft(), admit)) {
    case Outcome::Done:
        return true;
    case Outcome::Refused:
        return false;
    case Outcome::Late:
        break;
    }
    raiseWallBound(L);
}

void runClose(unsigned owner, std::unique_ptr<Call> call)
{
    uint64_t wait = 0;
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        wait = p.late > 0 ? 0 : kCloseWaitNs;
    }
    run(owner, call, wait, Admit::Always);
}

unsigned waitingOf(unsigned owner)
{
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    for (const auto& entry : p.waitingBy)
        if (entry.first == owner)
            return entry.second;
    return 0;
}

unsigned waiting()
{
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.waiting;
}

void setBounds(const Bounds& bounds)
{
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.bounds = bounds;
}

} // namespace LuaOutside
