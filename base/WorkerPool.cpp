#include "base/WorkerPool.h"

#include "base/ThreadSafety.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

uint64_t nowNs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

// The queue and the threads, shared by the pool and each of its threads: it lives until the last
// of them ends.
struct WorkerPool::Core : std::enable_shared_from_this<WorkerPool::Core>
{
    struct Thread
    {
        bool busy = false;
        Clock::time_point since;
        unsigned party = 0;
        unsigned instance = 0;
        std::string group;
    };

    explicit Core(Policy p) : policy(std::move(p)) {}

    const Policy policy;
    mutable Mutex mutex;
    std::condition_variable_any wake;
    std::deque<Item> queue GUARDED_BY(mutex);
    // The queue's length, read without the mutex by threads that look for the next item.
    std::atomic<size_t> queued{0};
    std::list<Thread> threads GUARDED_BY(mutex);
    // Each party's running instance: the latest its items were handed over for.
    std::map<unsigned, unsigned> instances GUARDED_BY(mutex);
    bool stopping GUARDED_BY(mutex) = false;

    bool isHeld(const Thread& thread, Clock::time_point now) const
    {
        return thread.busy && policy.heldAfter.count() > 0 && now - thread.since >= policy.heldAfter;
    }

    // Whether the thread runs an item of an instance its party ended since.
    bool behind(const Thread& thread) const REQUIRES(mutex)
    {
        const auto found = instances.find(thread.party);
        return found != instances.end() && thread.instance < found->second;
    }

    // The threads that count against the party's share: those of its running instance, and its
    // ended instances' ones while more than policy.leftBehind are left in all.
    unsigned shareTaken(unsigned party) const REQUIRES(mutex)
    {
        unsigned own = 0;
        unsigned ownBehind = 0;
        unsigned allBehind = 0;
        for (const Thread& thread : threads) {
            if (!thread.busy)
                continue;
            const bool gone = behind(thread);
            allBehind += gone ? 1 : 0;
            if (thread.party == party)
                (gone ? ownBehind : own) += 1;
        }
        return own + (allBehind > policy.leftBehind ? ownBehind : 0);
    }

    // Whether the item waits: behind a held item of its party's instance from its group, behind its
    // party's running one (in order), or for a thread of its party's share.
    bool keptApart(const Item& item, Clock::time_point now) const REQUIRES(mutex)
    {
        for (const Thread& thread : threads) {
            if (!thread.busy || thread.party != item.party || behind(thread))
                continue;
            if (policy.inOrder)
                return true;
            if (isHeld(thread, now) && thread.group == item.group)
                return true;
        }
        return policy.partyThreads > 0 && shareTaken(item.party) >= policy.partyThreads;
    }

    std::deque<Item>::iterator runnable(Clock::time_point now) REQUIRES(mutex)
    {
        return std::find_if(queue.begin(), queue.end(),
                            [&](const Item& item) REQUIRES(mutex) { return !keptApart(item, now); });
    }

    // The queued items that could start now, each party's share and order counted.
    unsigned startable(Clock::time_point now) const REQUIRES(mutex)
    {
        const bool perParty = policy.partyThreads > 0 || policy.inOrder;
        std::map<unsigned, unsigned> taken;
        unsigned count = 0;
        for (const Item& item : queue) {
            if (keptApart(item, now))
                continue;
            if (!perParty) {
                ++count;
                continue;
            }
            auto found = taken.find(item.party);
            if (found == taken.end()) {
                unsigned held = 0;
                if (policy.inOrder) {
                    for (const Thread& thread : threads)
                        held += thread.busy && thread.party == item.party && !behind(thread) ? 1 : 0;
                } else {
                    held = shareTaken(item.party);
                }
                found = taken.emplace(item.party, held).first;
            }
            const unsigned most = policy.inOrder ? 1 : policy.partyThreads;
            if (found->second < most) {
                ++found->second;
                ++count;
            }
        }
        return count;
    }

    // Starts the threads the items that could start now need beyond the free ones, within the
    // bounds. True when a thread is free, was started, or runs an item not held; freeNow: the
    // threads free now, those started included.
    bool replace(unsigned* freeNow = nullptr) REQUIRES(mutex)
    {
        const Clock::time_point now = Clock::now();
        unsigned free = 0;
        unsigned running = 0;
        unsigned held = 0;
        for (const Thread& thread : threads) {
            if (!thread.busy)
                ++free;
            else if (isHeld(thread, now))
                ++held;
            else
                ++running;
        }
        const unsigned could = startable(now);
        unsigned wanted = could > free ? could - free : 0;
        if (policy.running > 0)
            wanted = std::min(wanted, policy.running > running + free ? policy.running - running - free : 0u);
        if (policy.held > 0 && held >= policy.held)
            wanted = 0;
        for (; wanted > 0 && !stopping; --wanted) {
            threads.emplace_back();
            const auto self = std::prev(threads.end());
            try {
                startThread(policy.kind, [core = shared_from_this(), self] { core->work(self); }).detach();
            } catch (...) {
                threads.pop_back();
                break;
            }
            ++free;
        }
        if (freeNow)
            *freeNow = free;
        return free > 0 || running > 0;
    }

    unsigned freeThreads() const REQUIRES(mutex)
    {
        unsigned free = 0;
        for (const Thread& thread : threads)
            free += thread.busy ? 0 : 1;
        return free;
    }

    void work(std::list<Thread>::iterator self)
    {
        if (policy.threadStarted)
            policy.threadStarted();
        Turn turn;
        turn.tid = currentThreadId();
        MutexLock lock(mutex);
        for (;;) {
            self->busy = false;
            bool spun = false;
            Clock::time_point idleSince = Clock::now();
            auto next = queue.end();
            for (;;) {
                if (stopping) {
                    threads.erase(self);
                    return;
                }
                const Clock::time_point now = Clock::now();
                if ((next = runnable(now)) != queue.end())
                    break;
                if (queue.empty() && policy.spinNs > 0 && !spun) {
                    spun = true;
                    lock.unlock();
                    const uint64_t start = nowNs();
                    for (unsigned i = 0; queued.load(std::memory_order_relaxed) == 0; ++i) {
                        if ((i & 63) == 63 && nowNs() - start >= policy.spinNs)
                            break;
                        relax();
                    }
                    lock.lock();
                    continue;
                }
                if (freeThreads() > policy.spare && now - idleSince >= policy.idleEnd) {
                    threads.erase(self);
                    wake.notify_all();
                    return;
                }
                // Items kept apart by a held one are looked at again in a while: it may be held by
                // then, or have ended.
                std::chrono::milliseconds look{0};
                if (!queue.empty() && policy.heldAfter.count() > 0)
                    look = policy.heldAfter;
                if (freeThreads() > policy.spare && (look.count() == 0 || policy.idleEnd < look))
                    look = policy.idleEnd;
                if (look.count() > 0)
                    wake.wait_for(lock, look);
                else
                    wake.wait(lock);
            }
            Item item = std::move(*next);
            queue.erase(next);
            queued.store(queue.size(), std::memory_order_relaxed);
            self->busy = true;
            self->since = Clock::now();
            self->party = item.party;
            self->instance = item.instance;
            self->group = item.group;
            // Items still queued that may start get threads of their own (this one's item may
            // never end): started here, not by whoever handed them over.
            if (!queue.empty())
                replace();
            lock.unlock();
            if (!item.dropped || !item.dropped())
                item.run(turn);
            // What the item held goes back before the thread counts as free.
            item = Item();
            if (policy.measureIdle)
                turn.queuedIdle = threadQueuedNs();
            lock.lock();
            if (!queue.empty())
                wake.notify_all();
        }
    }

    Taken submit(Item item)
    {
        MutexLock lock(mutex);
        if (stopping)
            return Taken::Refused;
        const auto known = instances.find(item.party);
        const unsigned running = known == instances.end() ? 0 : known->second;
        if (item.instance < running)
            return Taken::Refused;
        if (item.instance > running)
            instances[item.party] = item.instance;
        // Dropped items, and those of the party's ended instances, leave the queue at once, so that
        // held threads do not let them fill it.
        std::vector<Item> gone;
        for (auto it = queue.begin(); it != queue.end();) {
            if ((it->dropped && it->dropped()) || (it->party == item.party && it->instance < item.instance)) {
                gone.push_back(std::move(*it));
                it = queue.erase(it);
            } else {
                ++it;
            }
        }
        if (policy.partyQueued > 0) {
            const unsigned party = item.party;
            const auto waiting = std::count_if(queue.begin(), queue.end(),
                                               [party](const Item& queuedItem) { return queuedItem.party == party; });
            if (waiting >= static_cast<long>(policy.partyQueued)) {
                queued.store(queue.size(), std::memory_order_relaxed);
                return Taken::Refused;
            }
        }
        queue.push_back(std::move(item));
        queued.store(queue.size(), std::memory_order_relaxed);
        unsigned free = 0;
        if (!replace(&free) && threads.empty()) {
            // No thread to be had now, and none to take it later.
            queue.pop_back();
            queued.store(queue.size(), std::memory_order_relaxed);
            return Taken::Refused;
        }
        const Clock::time_point now = Clock::now();
        const bool handed = !keptApart(queue.back(), now) && free >= startable(now);
        wake.notify_one();
        return handed ? Taken::Handed : Taken::Waits;
    }

    void nudge()
    {
        MutexLock lock(mutex);
        if (!queue.empty() && replace())
            wake.notify_all();
    }

    void stop()
    {
        std::deque<Item> dropped;
        {
            MutexLock lock(mutex);
            stopping = true;
            dropped.swap(queue);
            queued.store(0, std::memory_order_relaxed);
        }
        wake.notify_all();
    }

    int busy(const unsigned* party) const
    {
        MutexLock lock(mutex);
        int count = 0;
        for (const Thread& thread : threads)
            count += thread.busy && (!party || thread.party == *party) ? 1 : 0;
        for (const Item& item : queue)
            count += !party || item.party == *party ? 1 : 0;
        return count;
    }

    int threadCount() const
    {
        MutexLock lock(mutex);
        return static_cast<int>(threads.size());
    }
};

WorkerPool::WorkerPool(Policy policy) : core(std::make_shared<Core>(std::move(policy))) {}

WorkerPool::~WorkerPool()
{
    core->stop();
}

WorkerPool::Taken WorkerPool::submit(Item item)
{
    return core->submit(std::move(item));
}

void WorkerPool::nudge()
{
    core->nudge();
}

int WorkerPool::busy() const
{
    return core->busy(nullptr);
}

int WorkerPool::busyOf(unsigned party) const
{
    return core->busy(&party);
}

int WorkerPool::threads() const
{
    return core->threadCount();
}
