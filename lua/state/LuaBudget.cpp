#include "lua/state/LuaBudget.h"

#include "lua/state/Lua.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaLibs.h"
#include "settings/Config.h"

#include "lua/state/LuaApi.h"
#include "base/Threads.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

uint64_t readClock(clockid_t id)
{
    timespec now;
    clock_gettime(id, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

} // namespace

uint64_t LuaClock::coarseNs() const
{
    return readClock(CLOCK_MONOTONIC_COARSE);
}

uint64_t LuaClock::wallNs() const
{
    return readClock(CLOCK_MONOTONIC);
}

uint64_t LuaClock::cpuNs() const
{
    return readClock(CLOCK_THREAD_CPUTIME_ID);
}

uint64_t LuaClock::queuedNs() const
{
    return threadQueuedNs();
}

uint64_t LuaClock::queuedNsOf(int tid)
{
    return tid <= 0 ? 0 : threadQueuedNs(tid);
}

namespace {

using LuaBudget::CallEnd;
using LuaBudget::CallWatch;
using LuaBudget::TimeFrame;
using LuaBudget::kTimeBoundNs;
using LuaBudget::kStepWallNs;
using LuaBudget::kUnbounded;

// The system's clocks as the firmware thread reads them at every step: its own wait for a processor
// from a descriptor it keeps (the outside calls' workers read theirs afresh each time).
class StepClock : public LuaClock
{
public:
    uint64_t queuedNs() const override { return ownThreadQueuedNs(); }
};

const StepClock systemClock;

static_assert(kTimeBoundNs == uint64_t(Lua::kTimeBoundMs) * 1000000, "one time bound");

constexpr int kHookCount = 200;
// Without the limit ("Dbg" set or "Lim" 0) a call still ends after 100 budgets.
constexpr int kCeilingRuns = 100 * 100;
// Library work (pattern matching, decoding, waiting) counted as one hook run: a whole budget of
// it is 10 ms.
constexpr uint64_t kWorkPerRun = 100000;
// All application code of one step together (calls, collections, callbacks) has one such bound.
constexpr uint64_t kStepBudgetNs = kTimeBoundNs;
// Wall time after which a call ends whatever its CPU time: waits nothing else bounds.
constexpr uint64_t kBackstopNs = uint64_t(Lua::kBackstopMs) * 1000000;
// A call that runs out of time when given at least its bound less this was stopped for what it did
// itself; given less, the step's budget cut it short.
constexpr uint64_t kStepSlackNs = kTimeBoundNs / 10;
// An application's score goes up by the first for each step in which it wanted more than the
// step had left for it and took more than an equal share of the step, and down by one for each
// other step; at the second it is stopped: after three such steps in a row, or about nine when it
// does so every second one. One application is stopped per step, the one with the highest score.
constexpr int kSpentScore = 2;
constexpr int kStopScore = 6;
// Reserved for each running application beyond what it took on average: one that has taken
// nothing yet is never left without a turn.
constexpr uint64_t kFloorNs = 1000000;
// Lua code meets the clock every 200 instructions. Calls are watched where code may run none
// between them: from the entry into a C function that may call functions (a comparator, a
// metamethod, a reader: watchCalls) on, where each call of a C function reads the clock. Calls and
// returns are where the code of another application is entered and left (guest frames): both are
// watched once a second application's code made anything in the state, and not while every
// function in it is one application's (or the manager's), where no call enters anyone else's code.
constexpr int kCountMask = LUA_MASKCOUNT;
constexpr int kGuestMask = LUA_MASKCOUNT | LUA_MASKCALL | LUA_MASKRET;
// Guest frames open at once at most: deeper, entering another application's code is refused with
// an error where it is called (never run in a frame that is not its owner's).
constexpr unsigned kMaxGuests = 32;
// Within this much wall time of the last reading of the CPU clock, the CPU clock is taken to have
// run on with the wall clock, and a frame that lasted no longer is charged its wall time: short
// calls cost no system call.
constexpr uint64_t kCpuSlackNs = 1000000;
// The firmware thread's wait for a processor is a kernel read (a system call of a microsecond or
// two), and it matters only to code that lasts: it is excused from the frames' wall time (a frame
// that lasted less than kCpuSlackNs is excused nothing) and from the step's age, and neither can
// come near a bound (a wall backstop, the backstop's age) within a millisecond. So until a step
// has read it, the first reading is due once the code of a bounded frame with none around it ran
// that long by the coarse clock (or sooner, where a wait or an excuse reads it anyway:
// readQueued), and a step whose frames each ended sooner reads nothing. The first reading cannot
// tell how much of the span since the last reading the machine took before the frame (or the
// step) began and how much after; each use takes the side that loosens no bound, knowing that the
// machine takes no more than the wall time that passes:
// - the frames' excuse counts from the lesser of the first reading and the last reading plus the
//   wall time between it and the start of the frame the reading came in: never from before that
//   start, so no frame is excused a wait that was not within it. Where the last reading is recent
//   that is exact; otherwise a wait for a processor that began in the frame before the first
//   reading stays the frame's own;
// - the step's age counts from the greater of the last reading and the first reading less the
//   span since the step began: never from after the step's start, so what the machine took of the
//   step is never missed and the step is never renewed early.
constexpr uint64_t kQueueReadNs = kCpuSlackNs;

// What an application takes of the steps in one measure (CPU time, or wall time): this step's, its
// average over the steps before (decaying by a quarter a step), and the part of this step kept for
// it.
struct Usage {
    uint64_t step = 0;
    uint64_t average = 0;
    uint64_t reserve = 0;
};

// What one application takes of the steps: its CPU time (the waits it asked for included) and its
// wall time (every wait included), whether it wanted more than the step had left for it, and its
// score; its ID and heap in the part the allocator reads.
struct Account : LuaBudget::HeapAccount {
    Usage cpu;
    Usage wall;
    // Its heap and blocks at the last full collection: what it holds, not its garbage.
    uint64_t held = 0;
    uint64_t heldBlocks = 0;
    // Its weak-keyed entries weighed by their chains, as the last census found them.
    uint64_t weakUnits = 0;
    bool pressed = false;
    int score = 0;
    // CPU time other applications' code took this step inside its calls (a wrapper, a module it
    // called): what its calls asked for, counted with its own when the step looks who took more
    // than an equal share.
    uint64_t called = 0;
};

// Steps the full collections still wait, paying off a costly one. Costly ones in a row (a heap
// that stays costly once the application holding most of it is stopped, so that no stop makes it
// cheaper) wait twice as long each time, up to a minute of steps: their share of the steps goes
// down instead of staying, and what only a collection gives back (handles left to finalizers,
// memory) comes back within that minute.
constexpr uint64_t kCollectionPaceNs = kStepBudgetNs / 5;
constexpr unsigned kLongestPause = 250;
constexpr unsigned kLongestBackOff = 3000;
constexpr unsigned kMostDoublings = 6;

// A collection's cost in units: an object traversed is worth this many passes over one weak-keyed
// entry.
constexpr uint64_t kObjectUnits = 8;

// Everything the watchdog and the step's budget keep, in one object: every function below reads
// and writes it, and a new state resets it in one place (beginState). Each part says which thread
// touches it. The collection thread reaches none of it: the allocator sends its allocations down a
// path of their own before any charge, and the finalizers it finds wait for the firmware thread.
struct BudgetState {
    // The clock every bound reads (a test's, or the system's), and the last reading of its CPU
    // clock and the wall time it was taken at (see kCpuSlackNs). Firmware thread.
    struct Clock {
        const LuaClock* active = &systemClock;
        // The thread's time waiting for a processor where the frames' excuse counts from: a
        // reading, or what it was at most at the wall time queuedWall; and the coarse time at
        // which the step's first reading is due (kUnbounded: read in this step; kQueueReadNs).
        uint64_t queued = 0;
        uint64_t queuedWall = 0;
        uint64_t queuedDue = kUnbounded;
        // While the step has not read it: the wall time the outermost bounded frame in progress
        // began at (or the step, before its first).
        uint64_t unreadFrom = 0;
        // The last reading: what it is at least from then on.
        uint64_t lastRead = 0;
        uint64_t anchorCpu = 0;
        uint64_t anchorWall = 0;
        bool anchored = false;
    } clock;

    // The call in progress and the frames around it. Frames nest, and so do the budgets that hold
    // them: each closes before the one it was opened in (checkClosing). Firmware thread.
    struct Call {
        // The watch of the call in progress, and the budgets open around it.
        CallWatch watch;
        int budgetDepth = 0;
        // The innermost frame, and when its time may be over (coarse clock, ns; 0: no bound in
        // force).
        TimeFrame* frame = nullptr;
        uint64_t deadline = 0;
        // The last call into an application was skipped: the step's budget was spent.
        bool skipped = false;
        // The guest frames open (see openGuest), innermost last, with what each keeps of the
        // frame around it (its host): the watch's counts, whether it stood still, and the CPU time
        // it had used when the guest opened.
        struct Guest {
            TimeFrame time;
            TimeFrame* host;
            uint64_t hostUsed;
            int percent;
            int hookRuns;
            uint64_t workCarry;
            bool hostStill;
        } guests[kMaxGuests];
        unsigned guestCount = 0;
        // The thread whose hook runs now (null: none): Lua runs whatever an error raised there
        // calls (a message handler) with that thread's hooks off.
        const lua_State* hookThread = nullptr;
    } call;

    // The step: the CPU and wall time the top frames used since it began; when it began (coarse
    // clock), the firmware thread's wait for a processor then, the wall time its work's top frames
    // lasted, waits excused included, and the generation of the applications' list then. Firmware
    // thread.
    struct Step {
        uint64_t used = 0;
        uint64_t wall = 0;
        uint64_t start = 0;
        uint64_t startWall = 0;
        uint64_t queued = 0;
        uint64_t worked = 0;
        unsigned generation = 0;
    } step;

    // What each application takes of the steps, keyed by its ID. Firmware thread.
    Account accounts[Lua::kMaxApps];

    // The pacing of full collections (see kCollectionPaceNs). Firmware thread.
    struct Pacing {
        // Steps the full collections still wait, and the costly ones in a row.
        unsigned pause = 0;
        unsigned costlyInARow = 0;
    } pacing;

    // The collections Lua ran inside a refused request: whether one is in progress and the clocks
    // when it began, and how many ran. Firmware thread: the allocator keeps the collection
    // thread's requests apart before they come here.
    struct Emergency {
        bool inProgress = false;
        // Asked for by application code's request: its time is the call's.
        bool inCall = false;
        uint64_t wall = 0;
        uint64_t cpu = 0;
        unsigned count = 0;
    } emergency;

    // Test builds: called when a frame closes out of order (null: nothing). Set on any thread,
    // called on the firmware thread.
    std::atomic<void (*)()> nestingViolation{nullptr};

    // The applications whose code made blocks of the state: the first one, and whether another
    // did as well (then code of one may call another's). Firmware thread.
    struct Makers {
        unsigned first = 0;
        bool several = false;
    } makers;

    // Called where code of another application takes over inside a call or gives back (null:
    // nothing). Firmware thread.
    void (*handOver)(unsigned ran, unsigned next) = nullptr;

    // A new state: the applications' accounts, its heap and the pacing of its collections start
    // afresh. The call in progress (none) and the step stay.
    void beginState()
    {
        for (Account& account : accounts)
            account = Account();
        LuaBudget::requests.account = nullptr;
        pacing.pause = 0;
        pacing.costlyInARow = 0;
        makers = Makers();
    }

    // A frame closes: it must be the innermost one. One closed before a frame opened inside it
    // would be the innermost again, after its end, once that one closes.
    void checkClosing(const TimeFrame& f) const
    {
        if (call.frame == &f)
            return;
        if (void (*handler)() = nestingViolation.load(std::memory_order_relaxed))
            handler();
    }
};

// The one instance.
BudgetState budget;

uint64_t coarseNs()
{
    return budget.clock.active->coarseNs();
}

uint64_t wallNs()
{
    return budget.clock.active->wallNs();
}

uint64_t threadCpuNs()
{
    return budget.clock.active->cpuNs();
}

bool limitOn()
{
    return config.getDebug() == 0 && config.getLuaLimit() != 0;
}

uint64_t readCpu(uint64_t wall)
{
    BudgetState::Clock& clock = budget.clock;
    clock.anchorCpu = threadCpuNs();
    clock.anchorWall = wall;
    clock.anchored = true;
    return clock.anchorCpu;
}

// The CPU clock at wall time `wall`: read, or estimated from a reading less than the slack before.
uint64_t cpuAt(uint64_t wall)
{
    const BudgetState::Clock& clock = budget.clock;
    if (clock.anchored && wall >= clock.anchorWall && wall - clock.anchorWall <= kCpuSlackNs)
        return clock.anchorCpu + (wall - clock.anchorWall);
    return readCpu(wall);
}

// The account of an application; one of an application no longer listed is taken over. Null for
// no application.
Account* accountOf(unsigned appId)
{
    if (appId == 0)
        return nullptr;
    for (Account& account : budget.accounts)
        if (account.appId == appId)
            return &account;
    for (Account& account : budget.accounts) {
        if (account.appId == 0 || !Lua::getAppById(account.appId)) {
            LuaBudget::requests.account = nullptr;
            account = Account();
            account.appId = appId;
            account.tag = runTag(appId);
            return &account;
        }
    }
    return nullptr;
}

bool running(const Account& account)
{
    const Lua::AppData* record = account.appId ? Lua::getAppById(account.appId) : nullptr;
    return record && record->status == 0;
}

uint64_t costOf(const Account& account)
{
    return account.blocks * kObjectUnits + account.weakUnits;
}

uint64_t usedBy(const TimeFrame& f, uint64_t cpu)
{
    const uint64_t spent = (cpu > f.cpuStart ? cpu - f.cpuStart : 0) + f.waited;
    return spent > f.stillCpu ? spent - f.stillCpu : 0;
}

uint64_t leftOf(const TimeFrame& f, uint64_t cpu)
{
    const uint64_t used = usedBy(f, cpu);
    return used < f.allowance ? f.allowance - used : 0;
}

uint64_t stepLeft()
{
    return budget.step.used < kStepBudgetNs ? kStepBudgetNs - budget.step.used : 0;
}

// What the step has left in one measure for code of `owner` (0: no application's): the part kept
// for it that it has not used, or what nobody else's kept part needs, whichever is more.
uint64_t leftFor(unsigned owner, Usage Account::*measure, uint64_t used, uint64_t limit)
{
    uint64_t kept = 0;
    uint64_t own = 0;
    for (const Account& account : budget.accounts) {
        const Usage& usage = account.*measure;
        const uint64_t left = usage.reserve > usage.step ? usage.reserve - usage.step : 0;
        if (account.appId != 0 && account.appId == owner)
            own = left;
        else
            kept += left;
    }
    const uint64_t spare = used + kept < limit ? limit - used - kept : 0;
    return own > spare ? own : spare;
}

// Stops an application for what it took of the steps' budgets; its references go at its next turn.
void stopForSteps(unsigned appId)
{
    Lua::AppData* record = Lua::getAppById(appId);
    if (record && record->status == 0) {
        lua_writestringerror("Error in %s: Script killed\n", record->fileName);
        record->status = 4;
    }
}

void closeUsage(Usage& usage)
{
    usage.average = usage.average - usage.average / 4 + usage.step / 4;
    usage.step = 0;
}

// Closes the step's budget: scores the applications that wanted more than their part and stops the
// one that keeps doing so; each account's averages take in the step.
void closeStepWindow()
{
    unsigned runningApps = 0;
    for (const Account& account : budget.accounts)
        runningApps += running(account) ? 1 : 0;
    const unsigned shares = runningApps ? runningApps : 1;
    Account* stop = nullptr;
    const bool counts = budget.step.generation == Lua::getGeneration();
    for (Account& account : budget.accounts) {
        if (account.appId == 0)
            continue;
        const bool over =
            account.cpu.step + account.called > kStepBudgetNs / shares || account.wall.step > kStepWallNs / shares;
        account.called = 0;
        if (counts && account.pressed && over)
            account.score += kSpentScore;
        else if (account.score > 0)
            --account.score;
        if (account.score >= kStopScore && running(account) && (!stop || account.score > stop->score))
            stop = &account;
        closeUsage(account.cpu);
        closeUsage(account.wall);
        account.pressed = false;
    }
    if (stop) {
        stopForSteps(stop->appId);
        stop->score = 0;
    }
    budget.step.used = 0;
    budget.step.wall = 0;
}

// Keeps for each running application the part of the step it takes on average (and the floor), or
// where these do not fit together, an equal part of what is left for those that take more.
void reserveParts(Usage Account::*measure, uint64_t limit, uint64_t floor)
{
    uint64_t wanted = 0;
    for (Account& account : budget.accounts) {
        Usage& usage = account.*measure;
        usage.reserve = running(account) ? usage.average + floor : 0;
        wanted += usage.reserve;
    }
    if (wanted <= limit)
        return;
    // The level at which the parts fill the step: those below it keep theirs, the others get it.
    bool fixed[Lua::kMaxApps] = {};
    uint64_t left = limit;
    for (;;) {
        unsigned open = 0;
        for (unsigned i = 0; i < Lua::kMaxApps; ++i)
            open += !fixed[i] && (budget.accounts[i].*measure).reserve > 0 ? 1 : 0;
        if (open == 0)
            break;
        const uint64_t level = left / open;
        bool moved = false;
        for (unsigned i = 0; i < Lua::kMaxApps; ++i) {
            Usage& usage = budget.accounts[i].*measure;
            if (!fixed[i] && usage.reserve > 0 && usage.reserve <= level) {
                fixed[i] = true;
                left -= usage.reserve;
                moved = true;
            }
        }
        if (moved)
            continue;
        for (unsigned i = 0; i < Lua::kMaxApps; ++i)
            if (!fixed[i] && (budget.accounts[i].*measure).reserve > 0)
                (budget.accounts[i].*measure).reserve = level;
        break;
    }
}

void reserveParts()
{
    for (unsigned i = 0; i < Lua::luaScriptData.count(); ++i)
        if (Lua::luaScriptData[i].status == 0)
            accountOf(Lua::luaScriptData[i].appId);
    reserveParts(&Account::cpu, kStepBudgetNs, kFloorNs);
    reserveParts(&Account::wall, kStepWallNs, kFloorNs);
}

// Reads the firmware thread's wait for a processor so far. The step's first reading is where the
// frames' excuse starts, and moves the step's age on by no more than the span since the step
// began (see kQueueReadNs).
uint64_t readQueued()
{
    BudgetState::Clock& clock = budget.clock;
    if (clock.queuedDue == kUnbounded) {
        clock.lastRead = clock.active->queuedNs();
        return clock.lastRead;
    }
    clock.queuedDue = kUnbounded;
    const uint64_t wall = wallNs();
    const uint64_t queued = clock.active->queuedNs();
    clock.lastRead = queued;
    const uint64_t from = clock.unreadFrom;
    const uint64_t atStart = clock.queued + (from > clock.queuedWall ? from - clock.queuedWall : 0);
    clock.queued = atStart < queued ? atStart : queued;
    clock.queuedWall = atStart < queued ? from : wall;
    const uint64_t span = wallNs() - budget.step.startWall;
    if (queued > span && queued - span > budget.step.queued)
        budget.step.queued = queued - span;
    return queued;
}

// The step's first reading, once due by the coarse clock `now` (see unreadFromHere).
void readQueuedWhenDue(uint64_t now)
{
    if (now >= budget.clock.queuedDue)
        readQueued();
}

// A bounded frame opens, with none around it, at coarse time `now`, wall time `wall`: unless the
// step read it already, its first reading is due once this frame's code ran kQueueReadNs.
void unreadFromHere(uint64_t now, uint64_t wall)
{
    if (budget.clock.queuedDue == kUnbounded)
        return;
    budget.clock.queuedDue = now + kQueueReadNs;
    budget.clock.unreadFrom = wall;
}

// `queued`: the firmware thread's wait for a processor so far (LuaClock::queuedNs).
void openStepWindow(uint64_t queued)
{
    closeStepWindow();
    if (budget.pacing.pause > 0)
        --budget.pacing.pause;
    reserveParts();
    budget.step.start = coarseNs();
    budget.step.queued = queued;
    budget.step.worked = 0;
    budget.step.generation = Lua::getGeneration();
}

// No step began for the backstop's time (coarse clock `now`): the step's budget starts afresh for
// code called outside the steps. The time the firmware thread waited for a processor meanwhile is
// no part of that age, nor is the time the step's own work lasted, whatever it waited for (a file
// system, a worker): a busy machine or a slow share would give one step's later calls a budget of
// their own.
void renewAgedStep(uint64_t now)
{
    if (now - budget.step.start < kBackstopNs + budget.step.worked)
        return;
    const uint64_t queued = readQueued();
    const uint64_t lost = queued > budget.step.queued ? queued - budget.step.queued : 0;
    if (now - budget.step.start >= kBackstopNs + lost + budget.step.worked)
        openStepWindow(queued);
}

// The time the firmware thread waited for a processor since the last reading is no part of the
// open frames' wall time (each is excused no more than it lasted): a busy machine's, not theirs.
void excuseQueued(uint64_t wall)
{
    const uint64_t queued = readQueued();
    const uint64_t lost = queued > budget.clock.queued ? queued - budget.clock.queued : 0;
    budget.clock.queued = queued;
    budget.clock.queuedWall = wall;
    if (lost == 0)
        return;
    for (TimeFrame* f = budget.call.frame; f; f = f->parent) {
        const uint64_t lasted = wall > f->wallStart + f->stillWall ? wall - f->wallStart - f->stillWall : 0;
        const uint64_t excused = lost < lasted ? lost : lasted;
        f->stillWall += excused;
        if (f->backstop < kUnbounded)
            f->backstop += excused;
    }
}

// The innermost frame with a bound of its own.
TimeFrame* boundedFrame()
{
    TimeFrame* f = budget.call.frame;
    while (f && f->holder)
        f = f->parent;
    return f;
}

// Whether one wait for the outside world (the one in progress, `waitNs`, or the call's longest
// before it) is most of what the frame took of its wall time: at its wall bound the outside did
// not answer in time. Many short waits that answered are the application's own doing.
bool outsideMostOf(const TimeFrame& f, uint64_t waitNs)
{
    const uint64_t wall = wallNs() - f.wallStart;
    const uint64_t lasted = wall > f.stillWall ? wall - f.stillWall : 0;
    const uint64_t longest = budget.call.watch.longestOutside;
    return 2 * (waitNs > longest ? waitNs : longest) >= lasted;
}

// The deadline passed on the coarse clock: moves it on by the time the frame did not use. False
// when the frame's time is over.
bool renewDeadline(uint64_t now)
{
    TimeFrame* f = boundedFrame();
    if (!f)
        return false;
    if (now >= f->backstop)
        excuseQueued(wallNs());
    if (now >= f->backstop) {
        CallWatch& watch = budget.call.watch;
        watch.outsideLate = outsideMostOf(*f, 0);
        watch.stepCut = watch.outsideLate || f->wallBound;
        return false;
    }
    const uint64_t left = leftOf(*f, readCpu(wallNs()));
    if (left == 0) {
        budget.call.watch.stepCut = f->stepBound;
        return false;
    }
    budget.call.deadline = now + left < f->backstop ? now + left : f->backstop;
    return true;
}

// The time left to the frame in progress (whole bound when none is in force); exact (a CPU clock
// read) only when the coarse estimate is below `needed`.
uint64_t timeLeftFor(uint64_t needed)
{
    if (budget.call.deadline == 0)
        return kTimeBoundNs;
    const uint64_t now = coarseNs();
    const uint64_t coarse = now < budget.call.deadline ? budget.call.deadline - now : 0;
    if (coarse > needed || !renewDeadline(now))
        return coarse;
    return budget.call.deadline > now ? budget.call.deadline - now : 0;
}

// Work that does not fit into the time left: the call is stopped for it, or cut short when what
// the step had left was too little for work that fits into the call's own bound.
void refuseTime(uint64_t nanoseconds)
{
    CallWatch& watch = budget.call.watch;
    watch.timeUp = true;
    if (watch.stepCut)
        return;
    const TimeFrame* f = boundedFrame();
    watch.stepCut =
        f && f->stepBound && nanoseconds < kTimeBoundNs && usedBy(*f, threadCpuNs()) + nanoseconds < kTimeBoundNs;
}

// Ends the call in progress when its time is over.
LUA_NEEDS_STATE void checkTime(lua_State* L)
{
    if (LuaBudget::pastDeadline()) {
        budget.call.watch.timeUp = true;
        raiseKilled(L);
    }
}

void closeGuest();

} // namespace

const char kStoppedCodeError[] = "attempt to call a function of a stopped application";

namespace {

// What the step's work in flight has used of the step: the innermost top frame's use, and what
// each frame standing behind a guest had used when the guest opened.
uint64_t stepInFlight(uint64_t cpu)
{
    const BudgetState::Call& call = budget.call;
    uint64_t used = 0;
    for (unsigned i = 0; i < call.guestCount; ++i)
        if (call.guests[i].host->ofStep)
            used += call.guests[i].hostUsed;
    const TimeFrame* f = call.frame;
    while (f && !f->top)
        f = f->parent;
    if (f && !f->holder && f->ofStep)
        used += usedBy(*f, cpu);
    return used;
}

// The step's work in flight, in whichever applications' frames it runs, stays within the step's
// budget together: the innermost frame gets no more than the step has left once the frames around
// it are counted (each has its own bound as well). Past that it is cut short, as the step's end
// cuts any call.
void capToStep()
{
    TimeFrame* f = budget.call.frame;
    if (!f || f->holder || !f->ofStep || budget.call.deadline == 0)
        return;
    const uint64_t wall = wallNs();
    const uint64_t cpu = cpuAt(wall);
    const uint64_t inFlight = stepInFlight(cpu);
    const uint64_t left = stepLeft() > inFlight ? stepLeft() - inFlight : 0;
    const uint64_t used = usedBy(*f, cpu);
    if (f->allowance <= used + left)
        return;
    f->allowance = used + left;
    f->stepBound = true;
    const uint64_t end = coarseNs() + left;
    if (end < budget.call.deadline)
        budget.call.deadline = end;
}

bool codeMayRun(unsigned owner)
{
    if (isEarlierRun(owner))
        return false;
    const Lua::AppData* record = Lua::getAppById(owner);
    return !record || record->status == 0;
}

// An error where the code entered was called.
[[noreturn]] LUA_NEEDS_STATE void raiseAtCaller(lua_State* L, const char* text)
{
    luaL_where(L, 1);
    lua_pushstring(L, text);
    lua_concat(L, 2);
    lua_error(L);
    for (;;) {
    }
}

// A stopped application's code never runs again: entering it is an error where it was called.
[[noreturn]] LUA_NEEDS_STATE void raiseStoppedCode(lua_State* L)
{
    budget.call.watch.stoppedCode = true;
    raiseAtCaller(L, kStoppedCodeError);
}

// Opens a guest frame of `owner`, entered by `entry`, inside the innermost frame, with the frame
// around it still. One application has one bound however deep its code nests: the guest gets what
// its owner's frames open around it (a call of its own that called out, a guest further out) have
// left of the call's bound and of the owner's part of the step, and goes on with the instruction
// count of the nearest one. False (nothing opened) when kMaxGuests are open.
bool openGuest(unsigned owner, const void* entry)
{
    BudgetState::Call& call = budget.call;
    TimeFrame* host = call.frame;
    if (!host)
        return true;
    if (call.guestCount == kMaxGuests)
        return false;
    if (budget.handOver)
        budget.handOver(host->owner, owner);
    BudgetState::Call::Guest& g = call.guests[call.guestCount++];
    CallWatch& watch = call.watch;
    g.host = host;
    g.hostUsed = host->holder ? 0 : usedBy(*host, cpuAt(wallNs()));
    g.percent = watch.percent;
    g.hookRuns = watch.hookRuns;
    g.workCarry = watch.workCarry;
    g.hostStill = host->still;
    uint64_t inFlight = 0;
    uint64_t ownerLeft = kTimeBoundNs;
    const BudgetState::Call::Guest* nearest = nullptr;
    for (unsigned i = call.guestCount; i-- > 0;) {
        const BudgetState::Call::Guest& around = call.guests[i];
        if (around.host->owner != owner || around.host->holder)
            continue;
        inFlight += around.hostUsed;
        const uint64_t left = around.host->allowance > around.hostUsed ? around.host->allowance - around.hostUsed : 0;
        ownerLeft = left < ownerLeft ? left : ownerLeft;
        if (!nearest)
            nearest = &around;
    }
    watch.percent = nearest ? nearest->percent : 0;
    watch.hookRuns = nearest ? nearest->hookRuns : 0;
    watch.workCarry = nearest ? nearest->workCarry : 0;
    host->still = true;
    LuaBudget::openFrame(g.time, kTimeBoundNs, host->ofStep, owner);
    g.time.guest = true;
    g.time.entry = entry;
    if (inFlight > 0) {
        uint64_t allowance = g.time.allowance > inFlight ? g.time.allowance - inFlight : 0;
        allowance = ownerLeft < allowance ? ownerLeft : allowance;
        g.time.allowance = allowance;
        const uint64_t end = coarseNs() + allowance;
        call.deadline = end < g.time.backstop ? end : g.time.backstop;
    }
    capToStep();
    LuaBudget::heapOwnerMayChange();
    return true;
}

// Closes the innermost frame, a guest: its time was its owner's (charged as a top frame's), so the
// frames around it leave it out, as they do a pause, and the owner's frames around it have that
// much less left; their counts go on where they were, the owner's nearest from the guest's.
void closeGuest()
{
    BudgetState::Call& call = budget.call;
    if (call.guestCount == 0 || !call.frame || !call.frame->guest)
        return;
    if (budget.handOver)
        budget.handOver(call.frame->owner, call.guests[call.guestCount - 1].host->owner);
    BudgetState::Call::Guest& g = call.guests[--call.guestCount];
    TimeFrame& f = g.time;
    const uint64_t wall = wallNs() - f.wallStart;
    const uint64_t lasted = wall > f.stillWall ? wall - f.stillWall : 0;
    const uint64_t used = LuaBudget::closeFrame(f);
    f.guest = false;
    // The outermost guest's host is the call's own frame.
    const unsigned caller = call.guests[0].host->owner;
    if (caller != f.owner)
        if (Account* account = accountOf(caller))
            account->called += used;
    for (TimeFrame* p = call.frame; p; p = p->parent) {
        p->stillCpu += used;
        p->stillWall += lasted;
        if (p->backstop < kUnbounded)
            p->backstop += lasted;
        if (p->owner == f.owner && !p->holder)
            p->allowance = p->allowance > used ? p->allowance - used : 0;
    }
    if (call.deadline != 0)
        call.deadline += lasted;
    if (call.frame)
        call.frame->still = g.hostStill;
    CallWatch& watch = call.watch;
    for (unsigned i = call.guestCount; i-- > 0;) {
        BudgetState::Call::Guest& around = call.guests[i];
        if (around.host->owner == f.owner && !around.host->holder) {
            around.percent = watch.percent;
            around.hookRuns = watch.hookRuns;
            around.workCarry = watch.workCarry;
            break;
        }
    }
    watch.percent = g.percent;
    watch.hookRuns = g.hookRuns;
    watch.workCarry = g.workCarry;
    capToStep();
}

} // namespace

void setLuaClock(const LuaClock* replacement)
{
    budget.clock.active = replacement ? replacement : &systemClock;
    budget.clock.anchored = false;
    budget.clock.queuedWall = budget.clock.active->wallNs();
    budget.clock.queued = budget.clock.active->queuedNs();
    budget.clock.lastRead = budget.clock.queued;
    budget.clock.queuedDue = kUnbounded;
}

int& Lua::instructionsPercent = budget.call.watch.percent;

namespace LuaBudget {

CallWatch& watch()
{
    return budget.call.watch;
}

TimeFrame* currentFrame()
{
    return budget.call.frame;
}

int budgetDepth()
{
    return budget.call.budgetDepth;
}

void setNestingCheck(void (*onViolation)())
{
    budget.nestingViolation.store(onViolation);
}

void setHandOver(void (*onHandOver)(unsigned ran, unsigned next))
{
    budget.handOver = onHandOver;
}

void openFrame(TimeFrame& f, uint64_t ownBound, bool stepWork, unsigned owner)
{
    TimeFrame* parent = budget.call.frame;
    f.parent = parent;
    f.holder = ownBound >= kUnbounded;
    f.still = false;
    f.stillCpu = 0;
    f.stillWall = 0;
    f.waited = 0;
    f.owner = owner;
    f.top = !parent || parent->still || (parent->holder && parent->top);
    f.ofStep = stepWork || (parent && !parent->still && parent->ofStep);
    f.wallStart = wallNs();
    f.cpuStart = cpuAt(f.wallStart);
    f.savedDeadline = budget.call.deadline;
    const uint64_t now = coarseNs();
    if (f.top) {
        // Bounded code begins where none ran (not a guest's or a pause's inside another's).
        const TimeFrame* around = parent;
        while (around && around->holder)
            around = around->parent;
        if (!around && !f.holder)
            unreadFromHere(now, f.wallStart);
        renewAgedStep(now);
    }
    uint64_t allowance = ownBound;
    if (!f.top) {
        const uint64_t left = leftOf(*parent, f.cpuStart);
        allowance = left < allowance ? left : allowance;
    }
    uint64_t wallLeft = kBackstopNs;
    if (f.top && f.ofStep && !f.holder) {
        const uint64_t left = leftFor(owner, &Account::cpu, budget.step.used, kStepBudgetNs);
        allowance = left < allowance ? left : allowance;
        wallLeft = leftFor(owner, &Account::wall, budget.step.wall, kStepWallNs);
        if (wallLeft == 0)
            allowance = 0;
    }
    f.allowance = allowance;
    f.stepBound = f.ofStep && allowance + kStepSlackNs < ownBound && (f.top || parent->stepBound);
    const uint64_t inherited = parent && !parent->still ? parent->backstop : kUnbounded;
    const uint64_t own = now + (wallLeft < kBackstopNs ? wallLeft : kBackstopNs);
    f.backstop = f.holder ? inherited : (own < inherited ? own : inherited);
    f.wallBound = !f.holder && own < inherited ? wallLeft < kBackstopNs : parent && parent->wallBound;
    if (!f.holder) {
        const uint64_t end = now + allowance;
        budget.call.deadline = end < f.backstop ? end : f.backstop;
    }
    budget.call.frame = &f;
    heapOwnerMayChange();
}

uint64_t closeFrame(TimeFrame& f)
{
    // Guests an error left open inside it close with it.
    while (!f.guest && budget.call.frame && budget.call.frame != &f && budget.call.frame->guest)
        closeGuest();
    budget.checkClosing(f);
    uint64_t used = 0;
    if (!f.holder) {
        const uint64_t wall = wallNs();
        const uint64_t lasted = wall - f.wallStart;
        used = lasted <= kCpuSlackNs ? lasted : usedBy(f, readCpu(wall));
    }
    if (f.top && !f.holder) {
        if (wallNs() - f.wallStart > kCpuSlackNs)
            excuseQueued(wallNs());
        const uint64_t wall = wallNs() - f.wallStart;
        const uint64_t lasted = wall > f.stillWall ? wall - f.stillWall : 0;
        budget.step.used += used;
        budget.step.wall += lasted;
        if (f.ofStep)
            budget.step.worked += wall;
        if (Account* account = accountOf(f.owner)) {
            account->cpu.step += used;
            account->wall.step += lasted;
            // Skipped, or cut short where the step had no more for it.
            // A wait the outside world did not answer is nobody's; nor is a cut that met another
            // application's code called briefly (a wrapper), whose time the caller asked for.
            const CallWatch& watch = budget.call.watch;
            const bool wanted = !f.guest || used > kStepSlackNs;
            if (f.ofStep && wanted && (f.allowance == 0 || (watch.timeUp && watch.stepCut && !watch.outsideLate)))
                account->pressed = true;
        }
    }
    budget.call.deadline = f.savedDeadline;
    budget.call.frame = f.parent;
    heapOwnerMayChange();
    return used;
}

LUA_NEEDS_STATE void enterCode(lua_State* L, unsigned owner, const void* entry, bool call)
{
    TimeFrame* f = budget.call.frame;
    if (owner == 0 || (f && owner == f->owner))
        return;
    if (!codeMayRun(owner))
        raiseStoppedCode(L);
    // The manager's own frames (a close) keep whatever runs inside them.
    if (!f || (!f->guest && f->owner == 0))
        return;
    if (!call) {
        while (budget.call.frame->guest && budget.call.frame->owner != owner)
            closeGuest();
        if (budget.call.frame->owner == owner)
            return;
    } else if (f->guest && f->entry == entry) {
        // A tail call: the guest's own call is gone.
        closeGuest();
        if (budget.call.frame->owner == owner)
            return;
    }
    if (!openGuest(owner, entry))
        raiseAtCaller(L, "calls between applications nested too deep");
}

bool mayRun(unsigned owner)
{
    return owner == 0 || codeMayRun(owner);
}

bool insideHook(const lua_State* L)
{
    return L && budget.call.hookThread == L;
}

void leaveCode(const void* entry)
{
    const TimeFrame* f = budget.call.frame;
    if (f && f->guest && f->entry == entry)
        closeGuest();
}

unsigned guestDepth()
{
    return budget.call.guestCount;
}

void closeGuestsTo(unsigned depth)
{
    while (budget.call.guestCount > depth && budget.call.frame && budget.call.frame->guest)
        closeGuest();
}

unsigned guestOwner()
{
    const TimeFrame* f = budget.call.frame;
    return f && f->guest ? f->owner : 0;
}

BudgetScope::BudgetScope(uint64_t ownBound, bool stepWork, unsigned owner) : saved(budget.call.watch)
{
    budget.call.watch = CallWatch();
    openFrame(time, ownBound, stepWork, owner);
    ++budget.call.budgetDepth;
}

BudgetScope::~BudgetScope()
{
    closeFrame(time);
    budget.call.watch = saved;
    --budget.call.budgetDepth;
    heapOwnerMayChange();
}

void beginStep()
{
    // Only what the machine takes from the step's own work is excused, read once its code ran a
    // while (kQueueReadNs); until then the step's age counts from the last reading.
    budget.step.startWall = wallNs();
    openStepWindow(budget.clock.lastRead);
    budget.clock.queuedDue = budget.step.start + kQueueReadNs;
    budget.clock.unreadFrom = budget.step.startWall;
}

void resetAccounts()
{
    budget.beginState();
    forgetRuns();
}

void setRunApart(unsigned appId, unsigned earlier)
{
    requests.account = nullptr;
    for (Account& account : budget.accounts)
        if (account.appId == appId)
            account.appId = earlier;
}

bool pastDeadline()
{
    requestsRead();
    if (budget.call.deadline == 0)
        return false;
    const uint64_t now = coarseNs();
    readQueuedWhenDue(now);
    return now >= budget.call.deadline && !renewDeadline(now);
}

bool dueRequestPastDeadline()
{
    return pastDeadline();
}

LUA_NEEDS_STATE void armHook(lua_State* L)
{
    // Re-arming would restart the count of the thread, so that a call made again and again (a
    // question, a resume) would never reach the limit. Calls a watched entry turned on stay watched.
    const int mask = budget.makers.several ? kGuestMask : kCountMask;
    const int armed = lua_gethookmask(L);
    if (lua_gethook(L) != Lua::hook || (armed != mask && armed != (mask | LUA_MASKCALL)) ||
        lua_gethookcount(L) != kHookCount)
        lua_sethook(L, Lua::hook, mask, kHookCount);
}

LUA_NEEDS_STATE void armHookForNewCall(lua_State* L)
{
    // Once per call: the count starts afresh (up to kHookCount instructions of the call go
    // uncounted; its frame's clock bounds it all the same).
    const int mask = budget.makers.several ? kGuestMask : kCountMask;
    if (lua_gethook(L) != Lua::hook || lua_gethookmask(L) != mask || lua_gethookcount(L) != kHookCount)
        lua_sethook(L, Lua::hook, mask, kHookCount);
}

LUA_NEEDS_STATE void watchCalls(lua_State* L)
{
    // The count goes on from the whole count again: up to kHookCount instructions of this thread
    // go uncounted, once until it is armed afresh.
    const int armed = lua_gethookmask(L);
    if ((armed & (LUA_MASKCALL | LUA_MASKCOUNT)) == LUA_MASKCOUNT && lua_gethook(L) == Lua::hook)
        lua_sethook(L, Lua::hook, armed | LUA_MASKCALL, lua_gethookcount(L));
}

void startCall()
{
    CallWatch& watch = budget.call.watch;
    // Nothing of a call that was stopped reaches this one: it starts a count of its own.
    if (watch.stopped() || watch.timeUp || watch.percent > 100) {
        watch.percent = 0;
        watch.hookRuns = 0;
        watch.workCarry = 0;
        watch.end = CallEnd::Running;
        watch.timeUp = false;
    }
    watch.stepCut = false;
    watch.hostWaitTaken = false;
    watch.memoryOut = false;
    watch.culprit = 0;
    watch.stoppedCode = false;
    watch.poolWait = false;
    watch.poolFloor = false;
    watch.outsideLate = false;
    watch.longestOutside = 0;
}

void setCallSkipped(bool skipped)
{
    budget.call.skipped = skipped;
}

void chargeHeap(unsigned appId, int64_t bytes, int64_t blocks)
{
    if (appId == 0)
        return;
    if (blocks > 0 && appId != budget.makers.first) {
        budget.makers.several = budget.makers.first != 0;
        if (budget.makers.first == 0)
            budget.makers.first = appId;
    }
    Account* found = nullptr;
    for (Account& account : budget.accounts) {
        if (account.appId == appId) {
            found = &account;
            break;
        }
        if (!found && account.appId == 0)
            found = &account;
    }
    if (!found)
        return;
    if (found->appId == 0) {
        *found = Account();
        found->appId = appId;
        found->tag = runTag(appId);
    }
    // Charging it again changes nothing of the makers' now: the allocator may do so in place.
    requests.account = appId == budget.makers.first || budget.makers.several ? found : nullptr;
    found->change(bytes, blocks);
}

void noteCollected()
{
    for (Account& account : budget.accounts) {
        account.held = account.heap;
        account.heldBlocks = account.blocks;
    }
}

unsigned largestHolder()
{
    const Account* most = nullptr;
    for (const Account& account : budget.accounts)
        if (account.appId != 0 && running(account) && (!most || account.held > most->held))
            most = &account;
    return most && most->held > 0 ? most->appId : 0;
}

unsigned mostBlocksHolder(uint64_t* blocks)
{
    const Account* most = nullptr;
    for (const Account& account : budget.accounts)
        if (account.appId != 0 && running(account) && account.heldBlocks > 0 &&
            (!most || account.heldBlocks > most->heldBlocks))
            most = &account;
    *blocks = most ? most->heldBlocks : 0;
    return most ? most->appId : 0;
}

bool withinShare(unsigned appId, uint64_t request, uint64_t room)
{
    uint64_t demand = request;
    for (const Account& account : budget.accounts)
        if (account.appId == appId)
            demand += account.heap;
    uint64_t total = demand;
    for (const Account& account : budget.accounts)
        if (account.appId != 0 && account.appId != appId && running(account))
            total += std::min(account.held, demand);
    return total <= room;
}

uint64_t heldByStopped()
{
    uint64_t bytes = 0;
    for (const Account& account : budget.accounts)
        if (account.appId != 0 && !running(account))
            bytes += account.held;
    return bytes;
}

void setWeakCosts(const OwnerCost* costs, unsigned count)
{
    for (Account& account : budget.accounts)
        account.weakUnits = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (costs[i].owner == 0)
            continue;
        for (Account& account : budget.accounts) {
            if (account.appId == costs[i].owner) {
                account.weakUnits = costs[i].units;
                break;
            }
        }
    }
}

void chargeCollection(uint64_t nanoseconds, bool counted)
{
    if (!counted)
        budget.step.used += nanoseconds;
    // The part of an application stopped before still counts: what it left is nobody else's.
    uint64_t total = 0;
    Account* most = nullptr;
    for (Account& account : budget.accounts) {
        if (account.appId == 0)
            continue;
        total += costOf(account);
        if (!most || costOf(account) > costOf(*most))
            most = &account;
    }
    if (total > 0)
        for (Account& account : budget.accounts)
            if (account.appId != 0 && running(account))
                account.cpu.step += nanoseconds / 1024 * (costOf(account) * 1024 / total);
    const bool costly = nanoseconds > kTimeBoundNs;
    if (costly && most && costOf(*most) * 2 > total && running(*most))
        stopForSteps(most->appId);
    const uint64_t pause = nanoseconds / kCollectionPaceNs;
    budget.pacing.pause = pause < kLongestPause ? static_cast<unsigned>(pause) : kLongestPause;
    if (!costly) {
        budget.pacing.costlyInARow = 0;
        return;
    }
    budget.pacing.pause <<= budget.pacing.costlyInARow;
    if (budget.pacing.pause > kLongestBackOff)
        budget.pacing.pause = kLongestBackOff;
    if (budget.pacing.costlyInARow < kMostDoublings)
        ++budget.pacing.costlyInARow;
}

void chargeLentCollection(uint64_t measuredNs)
{
    chargeCollection(budget.clock.active->collectionCpuNs(measuredNs), false);
}

void chargeCollectionInCall(uint64_t measuredNs)
{
    const uint64_t charged = budget.clock.active->collectionCpuNs(measuredNs);
    for (TimeFrame* f = budget.call.frame; f; f = f->parent)
        f->waited += charged;
}

bool collectionPaused()
{
    return budget.pacing.pause > 0;
}

void emergencyCollectionBegins()
{
    BudgetState::Emergency& emergency = budget.emergency;
    ++emergency.count;
    emergency.inProgress = true;
    requests.emergency = true;
    emergency.wall = coarseNs();
    emergency.cpu = threadCpuNs();
}

bool emergencyCollectionEnds()
{
    BudgetState::Emergency& emergency = budget.emergency;
    if (!emergency.inProgress)
        return false;
    emergency.inProgress = false;
    requests.emergency = false;
    const uint64_t wall = coarseNs() - emergency.wall;
    const uint64_t cpu = threadCpuNs() - emergency.cpu;
    if (emergency.inCall) {
        emergency.inCall = false;
        chargeCollectionInCall(cpu);
        return true;
    }
    for (TimeFrame* f = budget.call.frame; f; f = f->parent) {
        f->stillCpu += cpu;
        f->stillWall += wall;
        if (f->backstop < kUnbounded)
            f->backstop += wall;
    }
    if (budget.call.deadline != 0)
        budget.call.deadline += wall;
    chargeCollection(cpu, false);
    return true;
}

RequestCollection collectionInRequestBegins()
{
    const uint64_t measured = LuaCollector::lastCollectionCpuNs();
    const uint64_t cost = std::max(measured, budget.clock.active->collectionCpuNs(measured));
    if (cost > kTimeBoundNs)
        return RequestCollection::Never;
    if (cost > timeLeft())
        return RequestCollection::CallEnds;
    emergencyCollectionBegins();
    budget.emergency.inCall = true;
    return RequestCollection::Begins;
}

unsigned emergencyCollections()
{
    return budget.emergency.count;
}

uint64_t stepCpuOf(unsigned appId)
{
    const Account* account = accountOf(appId);
    return account ? account->cpu.step : 0;
}

void WorkFor::begin()
{
    const TimeFrame* f = budget.call.frame;
    if (f && f->owner == owner && !f->holder) {
        owner = 0;
        return;
    }
    startWall = wallNs();
    startCpu = cpuAt(startWall);
}

void WorkFor::end()
{
    const uint64_t wall = wallNs();
    const uint64_t cpu = cpuAt(wall);
    const uint64_t lasted = wall - startWall;
    const uint64_t used = cpu > startCpu ? cpu - startCpu : 0;
    for (TimeFrame* f = budget.call.frame; f; f = f->parent) {
        f->stillCpu += used;
        f->stillWall += lasted;
        if (f->backstop < kUnbounded)
            f->backstop += lasted;
    }
    if (budget.call.deadline != 0)
        budget.call.deadline += lasted;
    budget.step.used += used;
    budget.step.wall += lasted;
    if (Account* account = accountOf(owner)) {
        account->cpu.step += used;
        account->wall.step += lasted;
    }
}

} // namespace LuaBudget

bool watchdogTripped()
{
    return budget.call.watch.stopped();
}

bool stepBudgetSpent()
{
    return stepLeft() == 0;
}

bool lastCallSkipped()
{
    return budget.call.skipped;
}

uint64_t threadCpuTime()
{
    return threadCpuNs();
}

LUA_NEEDS_STATE void raiseKilled(lua_State* L)
{
    CallWatch& watch = budget.call.watch;
    watch.end = CallEnd::Killed;
    if (watch.culprit == 0)
        watch.culprit = LuaBudget::guestOwner();
    luaL_error(L, watch.memoryOut ? "not enough memory" : "Script killed");
    for (;;) {
    }
}

bool spendBudget(uint64_t nanoseconds)
{
    CallWatch& watch = budget.call.watch;
    if (budget.call.budgetDepth == 0)
        return true;
    if (watch.stopped())
        return false;
    if (LuaBudget::pastDeadline() || nanoseconds >= timeLeftFor(nanoseconds)) {
        refuseTime(nanoseconds);
        return false;
    }
    watch.workCarry += nanoseconds;
    const uint64_t runs = watch.workCarry / kWorkPerRun;
    watch.workCarry %= kWorkPerRun;
    if (runs == 0)
        return true;
    const uint64_t total = static_cast<uint64_t>(watch.hookRuns) + runs;
    watch.hookRuns = static_cast<int>(total < kCeilingRuns ? total : kCeilingRuns);
    const uint64_t percent = static_cast<uint64_t>(watch.percent) + runs;
    if (limitOn()) {
        watch.percent = static_cast<int>(percent < 100 ? percent : 100);
        return percent < 100;
    }
    watch.percent = static_cast<int>(percent < 101 ? percent : 101);
    return watch.hookRuns < kCeilingRuns;
}

LUA_NEEDS_STATE void chargeBudget(lua_State* L, uint64_t nanoseconds)
{
    if (!spendBudget(nanoseconds))
        raiseKilled(L);
}

uint64_t budgetLeft()
{
    CallWatch& watch = budget.call.watch;
    if (budget.call.budgetDepth == 0)
        return kWorkPerRun * 100;
    if (watch.stopped())
        return 0;
    const int runsLeft = limitOn() ? 100 - watch.percent : kCeilingRuns - watch.hookRuns;
    if (runsLeft <= 0)
        return 0;
    const uint64_t work = static_cast<uint64_t>(runsLeft) * kWorkPerRun - watch.workCarry;
    const uint64_t time = timeLeft();
    return work < time ? work : time;
}

LUA_NEEDS_STATE void chargeTime(lua_State* L, uint64_t nanoseconds)
{
    CallWatch& watch = budget.call.watch;
    if (budget.call.budgetDepth > 0 && (watch.stopped() || nanoseconds >= timeLeftFor(nanoseconds))) {
        if (!watch.stopped())
            refuseTime(nanoseconds);
        raiseKilled(L);
    }
}

uint64_t timeLeft()
{
    // Exact (a CPU clock read): what it bounds must not lose the wall time the coarse estimate
    // ran on while the thread waited or was kept from a processor.
    if (budget.call.deadline == 0)
        return kTimeBoundNs;
    const uint64_t now = coarseNs();
    if (!renewDeadline(now))
        return 0;
    return budget.call.deadline > now ? budget.call.deadline - now : 0;
}

bool timeBoundReached()
{
    return budget.call.watch.timeUp || LuaBudget::pastDeadline();
}

uint64_t wallTimeLeft()
{
    const TimeFrame* f = boundedFrame();
    if (!f || f->backstop >= kUnbounded)
        return kBackstopNs;
    uint64_t now = coarseNs();
    // Near the end, what the machine kept from the thread is taken off first (a kernel read, so
    // not at every call).
    if (f->backstop < now + kTimeBoundNs) {
        excuseQueued(wallNs());
        now = coarseNs();
    }
    return f->backstop > now ? f->backstop - now : 0;
}

LUA_NEEDS_STATE void raiseWallBound(lua_State* L, uint64_t waitNs)
{
    CallWatch& watch = budget.call.watch;
    const TimeFrame* f = boundedFrame();
    watch.timeUp = true;
    watch.outsideLate = !f || outsideMostOf(*f, waitNs);
    watch.stepCut = watch.outsideLate || (f && f->wallBound);
    raiseKilled(L);
}

void chargeOutsideWait(uint64_t wallNs, uint64_t outsideNs, bool asked, uint64_t cpuNs)
{
    const uint64_t outside = outsideNs < wallNs ? outsideNs : wallNs;
    const uint64_t machine = budget.clock.active->machineNs(wallNs - outside);
    if (!asked) {
        CallWatch& watch = budget.call.watch;
        const uint64_t own = budget.clock.active->outsideNs(outside);
        watch.longestOutside = own > watch.longestOutside ? own : watch.longestOutside;
    }
    bool inGuest = true;
    for (TimeFrame* f = budget.call.frame; f; f = f->parent) {
        inGuest = inGuest && f->guest;
        const uint64_t excused = machine + (inGuest ? outside : 0);
        f->stillWall += excused;
        f->stillCpu += cpuNs;
        if (f->backstop < kUnbounded)
            f->backstop += excused;
        if (asked && !inGuest)
            f->waited += outside;
    }
}

AppTimePause::AppTimePause()
    : savedDeadline(budget.call.deadline),
      start(coarseNs()),
      startCpu(threadCpuNs()),
      savedStill(budget.call.frame && budget.call.frame->still)
{
    budget.call.deadline = 0;
    if (budget.call.frame)
        budget.call.frame->still = true;
}

AppTimePause::~AppTimePause()
{
    const uint64_t wall = coarseNs() - start;
    const uint64_t cpu = threadCpuNs() - startCpu;
    for (TimeFrame* f = budget.call.frame; f; f = f->parent) {
        f->stillCpu += cpu;
        f->stillWall += wall;
        if (f->backstop < kUnbounded)
            f->backstop += wall;
    }
    if (budget.call.frame)
        budget.call.frame->still = savedStill;
    budget.call.deadline = savedDeadline == 0 ? 0 : savedDeadline + wall;
}

AppTimeCharged::AppTimeCharged(uint64_t* machineNs)
    : start(wallNs()), startCpu(threadCpuNs()), startQueued(readQueued()), machine(machineNs)
{
}

AppTimeCharged::~AppTimeCharged()
{
    const uint64_t wall = wallNs() - start;
    const uint64_t cpu = threadCpuNs() - startCpu;
    const uint64_t queued = budget.clock.active->queuedNs();
    const uint64_t lost = queued > startQueued ? queued - startQueued : 0;
    if (machine)
        *machine = lost;
    if (wall <= cpu + lost)
        return;
    for (TimeFrame* f = budget.call.frame; f; f = f->parent)
        f->waited += wall - cpu - lost;
}

namespace {

static_assert(LUA_VERSION_NUM == 503, "the hook reads Lua 5.3's call records");

// The tag of a Lua closure's stack slot: a function, collectable.
constexpr int kLuaClosure = LUA_TFUNCTION | (1 << 6);

// The application of the function a hook event is about, read from the event's call record: the
// hook runs at every call, and the API's way (lua_getinfo pushing the function) costs it more than
// the call itself. In Lua 5.3 a CallInfo begins with the stack slot of its function, a tagged value
// whose tag marks a Lua closure (a collectable object); a C function belongs to nobody (0).
unsigned eventOwner(const lua_Debug* ar)
{
    struct Slot {
        const void* object;
        int tag;
    };
    const Slot* slot = *static_cast<const Slot* const*>(static_cast<const void*>(ar->i_ci));
    if (slot->tag != kLuaClosure)
        return 0;
    const unsigned owner = blockOwner(slot->object);
    if (!isModuleMade(owner))
        return owner;
    const TimeFrame* f = budget.call.frame;
    return moduleRunsAs(owner, f ? f->owner : 0);
}

// Whether the function a call event is about is Lua code (read as eventOwner reads it).
bool eventCallsLua(const lua_Debug* ar)
{
    struct Slot {
        const void* object;
        int tag;
    };
    const Slot* slot = *static_cast<const Slot* const*>(static_cast<const void*>(ar->i_ci));
    return slot->tag == kLuaClosure;
}

} // namespace

namespace {

uint64_t collectionCharged(uint64_t measuredNs)
{
    return budget.clock.active->collectionCpuNs(measuredNs);
}

// Garbage filled the pool: the call waits here for one collection on the collection thread, at
// most `bound` of its time left, and goes on where it is; that time is its own. False when none
// could run now, or it did not end in time.
LUA_NEEDS_STATE bool collectWhereItIs(lua_State* L, uint64_t bound)
{
    if (bound == 0)
        return false;
    // The collection thread meets no hook, and the finalizers it finds wait for the firmware.
    guardFinalizers(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* main = lua_tothread(L, -1);
    lua_pop(L, 1);
    const lua_Hook hook = lua_gethook(main);
    const int mask = lua_gethookmask(main);
    const int count = lua_gethookcount(main);
    lua_sethook(main, nullptr, 0, 0);
    bool whole = false;
    const uint64_t start = wallNs();
    const bool lent = LuaGate::collectInCall(bound, collectionCharged, &whole);
    lua_sethook(main, hook, mask, count);
    if (lent) {
        // The wait beyond the collection's own CPU time (its thread's wait for a processor, the
        // hand-over) is the machine's: no application's.
        const uint64_t wall = wallNs() - start;
        const uint64_t cpu = LuaCollector::lastCollectionCpuNs();
        const uint64_t machine = wall > cpu ? budget.clock.active->machineNs(wall - cpu) : 0;
        for (TimeFrame* f = budget.call.frame; f; f = f->parent) {
            f->stillWall += machine;
            if (f->backstop < kUnbounded)
                f->backstop += machine;
        }
    }
    if (lent)
        checkTime(L);
    return whole;
}

} // namespace

bool claimHostWait()
{
    CallWatch& watch = budget.call.watch;
    if (watch.hostWaitTaken)
        return false;
    watch.hostWaitTaken = true;
    return true;
}

namespace {

// Marks the thread whose hook runs, for the life of the hook's call (an error raised in it
// included: it unwinds through here).
struct InHook {
    const lua_State* saved;
    explicit InHook(const lua_State* L) : saved(budget.call.hookThread) { budget.call.hookThread = L; }
    ~InHook() { budget.call.hookThread = saved; }
    InHook(const InHook&) = delete;
    InHook& operator=(const InHook&) = delete;
};

} // namespace

LUA_NEEDS_STATE void Lua::hook(lua_State* L, lua_Debug* ar)
{
    CallWatch& watch = budget.call.watch;
    // The manager's own calls around application code are no part of it.
    if (watch.appCodeDepth == 0)
        return;
    const InHook inHook(L);
    if (ar->event == LUA_HOOKRET) {
        LuaBudget::leaveCode(ar->i_ci);
        // Back in a function whose frame is gone (a wait for a collection ended the frames around
        // it): its code is its owner's again, as a count would find.
        lua_Debug back;
        if (budget.call.frame && lua_getstack(L, 1, &back))
            LuaBudget::enterCode(L, eventOwner(&back), back.i_ci, false);
        return;
    }
    if (watch.stopped())
        raiseKilled(L);
    // Whose code runs: entered by a call, or met by a count.
    if (ar->event != LUA_HOOKLINE)
        LuaBudget::enterCode(L, eventOwner(ar), ar->i_ci, ar->event != LUA_HOOKCOUNT);
    // A Lua function's call reads no clock: its code is counted from its first instruction, and the
    // count reads it within kHookCount of them. A C function runs none; its call is where it is read.
    const bool callOfLua = (ar->event == LUA_HOOKCALL || ar->event == LUA_HOOKTAILCALL) && eventCallsLua(ar);
    if (!callOfLua)
        checkTime(L);
    if (watch.poolWait) {
        // Garbage filled the pool: the call waits for a collection and goes on where it is, at the
        // next instruction (only a count may yield); where it cannot wait, it is cut short and goes
        // on at its next turn.
        if (!mayWaitForCollection(L)) {
            // It cannot yield (inside a C function, a message handler, a finalizer): it waits for
            // the collection here, as long as it has time left.
            watch.poolWait = false;
            if (collectWhereItIs(L, timeLeft()))
                return;
            Lua::requestCollection();
            if (watch.poolFloor) {
                watch.timeUp = true;
                watch.stepCut = true;
                raiseKilled(L);
            }
        } else if (ar->event != LUA_HOOKCOUNT) {
            lua_sethook(L, hook, lua_gethookmask(L), 1);
            return;
        } else {
            watch.poolWait = false;
            lua_sethook(L, hook, lua_gethookmask(L), kHookCount);
            // A collection that ends within half its time left is waited for here, as stock Lua
            // collects inside the call; a longer one at the step's end, the call yielding to it.
            if (collectWhereItIs(L, timeLeft() / 2))
                return;
            Lua::requestCollection();
            callWaitsForCollection(L);
            lua_yield(L, 0);
            return;
        }
    }
    if (ar->event != LUA_HOOKCOUNT)
        return;
    // A wait for the pool asked for at every instruction, and was given up (the call stopped, or
    // started afresh): the count is the watchdog's again.
    if (lua_gethookcount(L) != kHookCount)
        lua_sethook(L, hook, lua_gethookmask(L), kHookCount);
    ++watch.hookRuns;
    if (limitOn()) {
        if (watch.percent < 100 && ++watch.percent == 100) {
            watch.end = CallEnd::OutOfInstructions;
            if (watch.culprit == 0)
                watch.culprit = LuaBudget::guestOwner();
            lua_sethook(L, hook, LUA_MASKLINE | lua_gethookmask(L), kHookCount);
            luaL_error(L, "");
        }
        return;
    }
    if (watch.percent <= 100)
        ++watch.percent;
    if (watch.hookRuns >= kCeilingRuns)
        raiseKilled(L);
}
