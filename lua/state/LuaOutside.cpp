#include "lua/state/LuaOutside.h"
#include "base/ThreadSafety.h"
#include "base/Threads.h"
#include "base/WorkerPool.h"

#include "lua/state/Lua.h"
#include "lua/state/LuaBudget.h"
#include "lua/state/LuaLibs.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>


namespace LuaOutside {

namespace {

// How long a worker that has ended a call looks for the next one before it sleeps: a worker still
// awake takes the next call (a read after an open) without being woken.
constexpr uint64_t kWorkerSpinNs = 50 * 1000;
// How long the firmware thread looks for the answer before it sleeps: about what a call that the
// outside answers at once takes, so that such a call costs no sleep and no wake-up; and how long
// it looks for a worker awake to begin it (a sleeping one takes longer to wake than to wait for).
constexpr uint64_t kCallerSpinNs = 30 * 1000;
constexpr uint64_t kCallerStartNs = 5 * 1000;
constexpr unsigned kSleepsAfterMiss = 16;
// How long a call may wait for a worker to begin it: the machine's time, not the outside's, but
// not without end either (a worker that could not be started).
constexpr uint64_t kStartBoundNs = uint64_t(Lua::kBackstopMs) * 1000000;
// How long a close waits that nobody asked to wait for (a finalizer, a state closing).
constexpr uint64_t kCloseWaitNs = 20ull * 1000000;
// A call that took longer has the time its worker waited for a processor taken off.
constexpr uint64_t kMeasureQueueNs = 200 * 1000;
// How long a caller waiting for a part of a call sleeps at most before it looks again; how long
// it looks without sleeping, in all and since the worker last moved on.
constexpr uint64_t kPartLookNs = 1000 * 1000;
constexpr uint64_t kPartSpinNs = 2000 * 1000;
constexpr uint64_t kPartStillNs = 100 * 1000;
// Idle workers kept; more end once idle this long.
constexpr unsigned kSpareWorkers = 4;
constexpr auto kIdleEnd = std::chrono::seconds(10);

uint64_t nowNs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Until done() or spinNs have passed, without sleeping; or until goOn() says no more.
template <class Done, class GoOn> bool spin(uint64_t spinNs, Done done, GoOn goOn)
{
    const uint64_t start = nowNs();
    for (unsigned i = 0;; ++i) {
        if (done())
            return true;
        if ((i & 63) == 63) {
            const uint64_t spent = nowNs() - start;
            if (spent >= spinNs || !goOn(spent))
                return false;
        }
        relax();
    }
}

// What the calling worker had waited for a processor when it last looked: from its start, then
// at the end of each long call.
thread_local uint64_t workerQueued = 0;

// The time a worker running a call waited for a processor: the machine's, which moves the call's
// bound on (up to kStartBoundNs in all). Read from the scheduler's statistics of the worker's
// thread each time the bound is reached.
struct MachineShare {
    uint64_t excused = 0;
    uint64_t seen = 0;
    bool looked = false;

    // What more the bound (boundNs of the call's own time) moves on by, the call having run `ran`
    // ns on the worker `tid`, which had waited `queuedBefore` for a processor and used `cpuBefore`
    // of one when it began it, and the bound having passed `overdue` ns ago (at most that: the
    // worker lost nothing more; the call is late).
    uint64_t moreSince(int tid, uint64_t queuedBefore, uint64_t cpuBefore, uint64_t ran, uint64_t overdue,
                       uint64_t boundNs)
    {
        const uint64_t queued = LuaClock::queuedNsOf(tid);
        const uint64_t before = looked ? seen : queuedBefore;
        looked = true;
        seen = queued;
        uint64_t lost = queued > before ? queued - before : 0;
        // A wait for a processor going on is counted once it ended: a worker still ready to run
        // gets a look more.
        if (lost <= overdue) {
            if (const uint64_t look = runnableLookNs(tid, cpuBefore, boundNs))
                lost = overdue + look;
        }
        const uint64_t most = ran < kStartBoundNs ? ran : kStartBoundNs;
        if (lost > most - (excused < most ? excused : most))
            lost = most - (excused < most ? excused : most);
        excused += lost;
        return lost;
    }
};

} // namespace

// The workers and the calls they hold. Never destroyed: a worker may still wait for the outside
// world when the program ends.
struct Pool {
    Mutex mutex;
    // The firmware thread waits for a call's start and end on it.
    std::condition_variable_any ended;
    // Every call waiting (queued, running, left running).
    std::vector<Call*> calls GUARDED_BY(mutex);
    Bounds bounds GUARDED_BY(mutex) = kBounds;
    // Firmware thread: calls that sleep at once before the firmware thread looks again.
    unsigned sleepsLeft = 0;
    // Callers waiting for a part of a call (Call::progressed wakes them).
    std::atomic<unsigned> partWaiters{0};
    // The threads, from the pool core: every call gets one (a call may never end), so the share of
    // each application is the calls it may have waiting (countOf), not threads.
    WorkerPool workers{workerPolicy()};

    static WorkerPool::Policy workerPolicy()
    {
        WorkerPool::Policy policy;
        policy.kind = ThreadKind::LuaOutside;
        policy.spare = kSpareWorkers;
        policy.idleEnd = kIdleEnd;
        policy.spinNs = kWorkerSpinNs;
        policy.threadStarted = [] { workerQueued = LuaClock().queuedNs(); };
        return policy;
    }

    // Under the mutex: whether the call is the file system's now (its instance is gone).
    static bool behind(const Call* call, unsigned instance)
    {
        return call->leftBehind_ || call->instance_ != instance;
    }

    // Under the mutex: calls of `owner`'s running instance, and those it counts of earlier ones.
    unsigned countOf(unsigned owner, unsigned instance) const REQUIRES(mutex)
    {
        unsigned own = 0;
        unsigned ownBehind = 0;
        unsigned allBehind = 0;
        for (const Call* call : calls) {
            if (call->posted_)
                continue;
            const bool gone = behind(call, instance);
            allBehind += gone ? 1 : 0;
            if (call->owner_ == owner)
                (gone ? ownBehind : own) += 1;
        }
        return own + (allBehind > bounds.leftBehind ? ownBehind : 0);
    }

    unsigned behindCount(unsigned instance) const REQUIRES(mutex)
    {
        unsigned n = 0;
        for (const Call* call : calls)
            n += behind(call, instance) ? 1 : 0;
        return n;
    }

    // Whether a call of `owner` is left running past its bound.
    bool leftRunning(unsigned owner)
    {
        MutexLock lock(mutex);
        for (const Call* c : calls)
            if (c->owner_ == owner && c->abandoned_ && !c->posted_)
                return true;
        return false;
    }

    unsigned postedCount(unsigned owner) const REQUIRES(mutex)
    {
        unsigned n = 0;
        for (const Call* c : calls)
            n += c->owner_ == owner && c->posted_ ? 1 : 0;
        return n;
    }

    unsigned postedOf(unsigned owner)
    {
        MutexLock lock(mutex);
        return postedCount(owner);
    }

    void forget(const Call* call) REQUIRES(mutex)
    {
        for (Call*& c : calls) {
            if (c == call) {
                c = calls.back();
                calls.pop_back();
                return;
            }
        }
    }

    // On a worker: the call handed to it.
    void runCall(Call* call, int tid)
    {
        const LuaClock machineClock;
        {
            MutexLock lock(mutex);
            call->worker_ = tid;
            call->queuedBefore_ = workerQueued;
            call->cpuBefore_ = threadCpuNs(tid);
            call->started_.store(nowNs(), std::memory_order_release);
            // A caller that waits for the start waits for its end from now on.
            ended.notify_all();
        }
        const uint64_t start = call->started_.load(std::memory_order_relaxed);
        call->run();
        uint64_t end = nowNs();
        // A long call: what this worker waited for a processor since it last looked (this
        // call's part of it at least) is the machine's, not the outside's.
        if (end - start > kMeasureQueueNs) {
            const uint64_t queued = machineClock.queuedNs();
            const uint64_t lost = queued > workerQueued ? queued - workerQueued : 0;
            workerQueued = queued;
            end -= lost < end - start ? lost : end - start;
        }
        MutexLock lock(mutex);
        call->ended_ = end;
        if (call->abandoned_) {
            // Counted until what it took is given back.
            lock.unlock();
            call->late();
            lock.lock();
            forget(call);
            delete call;
        } else {
            forget(call);
            // The caller may take the call back at once: nothing here touches it after this.
            call->done_.store(true, std::memory_order_release);
            ended.notify_all();
        }
    }

    // Under the mutex: hands a call just queued to a worker; false when none could be had. The
    // pool core's own lock is taken inside, after this one; a worker takes this one with none held.
    bool hand(unsigned owner, Call* raw) REQUIRES(mutex)
    {
        WorkerPool::Item item;
        item.party = owner;
        item.run = [this, raw](const WorkerPool::Turn& turn) { runCall(raw, turn.tid); };
        return workers.submit(std::move(item)) != WorkerPool::Taken::Refused;
    }

    // Firmware thread: see run(); a call left running is the file system's at once when `behindWhenLate`.
    Outcome submit(unsigned owner, std::unique_ptr<Call>& call, uint64_t boundNs, Admit admit, Waited* waited,
                   bool behindWhenLate = false, bool posted = false)
    {
        const uint64_t begin = nowNs();
        Call* raw = call.get();
        // Answered in parts (Call::ready): Done once a part is there.
        bool parts = false;
        {
            MutexLock lock(mutex);
            if (raw->submitted_) {
                // Answered in part before: waited for again, nobody else waiting for it meanwhile.
                if (raw->done_.load(std::memory_order_acquire)) {
                    if (waited)
                        *waited = Waited{};
                    return Outcome::Done;
                }
                raw->posted_ = false;
                parts = true;
            } else {
                const unsigned instance = Lua::getGeneration();
                if (admit == Admit::Bounded && countOf(owner, instance) >= bounds.perApp)
                    return Outcome::Refused;
                raw->owner_ = owner;
                raw->instance_ = instance;
                raw->abandoned_ = false;
                raw->leftBehind_ = false;
                raw->posted_ = posted;
                raw->started_.store(0, std::memory_order_relaxed);
                raw->ended_ = 0;
                raw->done_.store(false, std::memory_order_relaxed);
                parts = raw->inParts && !posted && boundNs > 0 && postedCount(owner) < kMostPosted;
                calls.push_back(raw);
                if (!hand(owner, raw)) {
                    forget(raw);
                    return Outcome::Refused;
                }
                raw->submitted_ = true;
            }
        }
        auto isDone = [raw, parts] { return raw->done_.load(std::memory_order_acquire) || (parts && raw->ready()); };
        // On a machine too busy for a worker to answer while the firmware thread looks, looking
        // only costs the processor others wait for: after a miss the next calls sleep at once.
        // A call answered in parts is looked at while its worker moves on (each part sooner than
        // a sleep and a wake-up), and slept for once it stops.
        const bool look = boundNs > 0 && (parts || sleepsLeft == 0 || --sleepsLeft == 0);
        uint64_t seen = 0;
        uint64_t movedAt = 0;
        const bool quick = look && spin(parts ? kPartSpinNs : kCallerSpinNs, isDone, [&](uint64_t spent) {
            const uint64_t started = raw->started_.load(std::memory_order_relaxed);
            if (!parts)
                return spent < kCallerStartNs || started != 0;
            const uint64_t now = started == 0 ? 0 : 1 + uint64_t(raw->partsSoFar());
            if (now != seen) {
                seen = now;
                movedAt = spent;
            }
            return started == 0 ? spent < kCallerStartNs : spent - movedAt < kPartStillNs;
        });
        if (look && !quick && !parts)
            sleepsLeft = kSleepsAfterMiss;
        Outcome outcome = Outcome::Done;
        // Taken only when the answer did not come while looking; nothing the mutex guards is touched
        // under it here, so the analysis need not follow it.
        std::unique_lock<Mutex> lock(mutex, std::defer_lock);
        if (!quick) {
            lock.lock();
            if (parts) {
                // Seen by a worker that publishes a part after this thread last looked.
                partWaiters.fetch_add(1);
                std::atomic_thread_fence(std::memory_order_seq_cst);
            }
            MachineShare machine;
            for (;;) {
                if (isDone())
                    break;
                const uint64_t now = nowNs();
                const uint64_t started = raw->started_.load(std::memory_order_acquire);
                uint64_t until = begin + kStartBoundNs;
                if (started != 0) {
                    // A call waited for again runs against the bound from this wait on.
                    const uint64_t from = started > begin ? started : begin;
                    until = from + boundNs + machine.excused;
                    if (now >= until && boundNs > 0)
                        until += machine.moreSince(raw->worker_, raw->queuedBefore_, raw->cpuBefore_, now - from,
                                                   now - until, boundNs);
                }
                if (now >= until || boundNs == 0) {
                    outcome = Outcome::Late;
                    break;
                }
                uint64_t wait = until - now;
                // A part's wake-up is a backstop's matter too.
                if (parts && wait > kPartLookNs)
                    wait = kPartLookNs;
                ended.wait_for(lock, std::chrono::nanoseconds(wait));
            }
            if (parts)
                partWaiters.fetch_sub(1);
        }
        const uint64_t end = nowNs();
        const bool ended = raw->done_.load(std::memory_order_acquire);
        if (waited) {
            const uint64_t started = raw->started_.load(std::memory_order_relaxed);
            const uint64_t from = started > begin ? started : begin;
            const uint64_t stopped = ended ? raw->ended_ : end;
            waited->outsideNs = started != 0 && stopped > from ? stopped - from : 0;
            waited->wallNs = end - begin;
        }
        if (outcome == Outcome::Late) {
            raw->abandoned_ = true;
            raw->leftBehind_ = behindWhenLate;
            call.release();
        } else if (!ended) {
            // A part answered: the rest runs on with nobody waiting for it.
            if (!lock.owns_lock())
                lock.lock();
            raw->posted_ = true;
        }
        return outcome;
    }

    // Firmware thread: see LuaOutside::leaveBehind().
    void leaveBehind(unsigned owner)
    {
        MutexLock lock(mutex);
        for (Call* call : calls)
            if (call->owner_ == owner && !call->posted_)
                call->leftBehind_ = true;
    }

    // Firmware thread: see leave().
    bool leave(std::unique_ptr<Call>& call)
    {
        MutexLock lock(mutex);
        Call* raw = call.get();
        if (!raw->submitted_ || raw->done_.load(std::memory_order_acquire))
            return false;
        raw->abandoned_ = true;
        raw->posted_ = true;
        call.release();
        return true;
    }
};

namespace {

Pool& pool()
{
    static Pool* const instance = new Pool;
    return *instance;
}

} // namespace

Outcome run(unsigned owner, std::unique_ptr<Call>& call, uint64_t boundNs, Admit admit, Waited* waited)
{
    return pool().submit(owner, call, boundNs, admit, waited);
}

bool running(const Call& call)
{
    return call.submitted_ && !call.done_.load(std::memory_order_acquire);
}

bool leave(std::unique_ptr<Call>& call)
{
    return pool().leave(call);
}

void Call::progressed()
{
    Pool& p = pool();
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (p.partWaiters.load(std::memory_order_relaxed) == 0)
        return;
    MutexLock lock(p.mutex);
    p.ended.notify_all();
}

unsigned waiter()
{
    if (const unsigned app = requestingApp())
        return app;
    return finalizerOwner();
}

// The outside's own time in the last wait that ended late (raiseLate).
uint64_t lateWaitNs = 0;

LUA_NEEDS_STATE Outcome runFor(lua_State*, std::unique_ptr<Call>& call, Admit admit)
{
    Waited waited;
    const uint64_t cpu = threadCpuTime();
    const Outcome outcome = run(waiter(), call, wallTimeLeft(), admit, &waited);
    if (outcome != Outcome::Refused)
        chargeOutsideWait(waited.wallNs, waited.outsideNs, false, threadCpuTime() - cpu);
    lateWaitNs = outcome == Outcome::Late ? waited.outsideNs : 0;
    return outcome;
}

LUA_NEEDS_STATE void raiseLate(lua_State* L)
{
    // The wait was the caller's, whoever's code asked for it.
    LuaBudget::watch().culprit = waiter();
    raiseWallBound(L, lateWaitNs);
}

LUA_NEEDS_STATE bool runInCall(lua_State* L, std::unique_ptr<Call>& call, Admit admit)
{
    switch (runFor(L, call, admit)) {
    case Outcome::Done:
        return true;
    case Outcome::Refused:
        return false;
    case Outcome::Late:
        break;
    }
    raiseLate(L);
}

void runClose(unsigned owner, std::unique_ptr<Call> call)
{
    Pool& p = pool();
    p.submit(owner, call, p.leftRunning(owner) ? 0 : kCloseWaitNs, Admit::Always, nullptr, true);
}

bool post(unsigned owner, std::unique_ptr<Call>& call)
{
    Pool& p = pool();
    if (p.postedOf(owner) >= kMostPosted)
        return false;
    // Handing over (a worker woken or started) is the pool's work, not the application's.
    const uint64_t cpu = threadCpuTime();
    p.submit(owner, call, 0, Admit::Always, nullptr, true, true);
    chargeOutsideWait(0, 0, false, threadCpuTime() - cpu);
    return true;
}

void leaveBehind(unsigned owner)
{
    pool().leaveBehind(owner);
}

unsigned waitingOf(unsigned owner)
{
    Pool& p = pool();
    MutexLock lock(p.mutex);
    return p.countOf(owner, Lua::getGeneration());
}

unsigned leftBehind()
{
    Pool& p = pool();
    MutexLock lock(p.mutex);
    return p.behindCount(Lua::getGeneration());
}

unsigned waiting()
{
    Pool& p = pool();
    MutexLock lock(p.mutex);
    return static_cast<unsigned>(p.calls.size());
}

void setBounds(const Bounds& bounds)
{
    Pool& p = pool();
    MutexLock lock(p.mutex);
    p.bounds = bounds;
}

} // namespace LuaOutside
