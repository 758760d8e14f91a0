#pragma once

#include "lua/state/LuaGate.h"
#include <atomic>
#include <cstddef>
#include <cstdint>

struct lua_State;

// The clocks every time bound of application code reads. Tests put a stepped clock in its place,
// so that the rules below run exactly as written instead of on burnt CPU time.
class LuaClock
{
public:
    virtual ~LuaClock() = default;
    // Monotonic time in ns: cheap and coarse, and exact.
    virtual uint64_t coarseNs() const;
    virtual uint64_t wallNs() const;
    // The firmware thread's CPU time in ns.
    virtual uint64_t cpuNs() const;
    // The calling thread's time spent ready to run but waiting for a processor, in ns (0 where the
    // kernel keeps no such count): a busy machine's time, no application's.
    virtual uint64_t queuedNs() const;
    // The same of the thread `tid` of this process, on the system's clock (0 where none is kept).
    static uint64_t queuedNsOf(int tid);
    // A collection's CPU time as its own thread measured it, as this clock counts it.
    virtual uint64_t collectionCpuNs(uint64_t measured) const { return measured; }
    // Wall time a busy machine took from a wait on another thread's answer (the hand-overs, the
    // threads' waits for a processor), measured on the system's clock, as this clock counts it.
    virtual uint64_t machineNs(uint64_t measured) const { return measured; }
    // The outside world's own time in such a wait (a file system, a picture's loading), measured on
    // the system's clock, as this clock counts it.
    virtual uint64_t outsideNs(uint64_t measured) const { return measured; }
};

// Puts a clock in place of the system's (null: the system's again). Firmware thread only.
void setLuaClock(const LuaClock* clock);

// The watchdog and the step's budget of application code: what one call may use, what all calls
// of one step may use together, and the account of each application, keyed by its ID. Everything
// here is called on the firmware thread unless it says otherwise; the collection thread calls
// none of it.
namespace LuaBudget {

// The most CPU time one call may take; all application code of one step has one such bound too.
constexpr uint64_t kTimeBoundNs = 50ull * 1000000;
// The wall time all application code of one step may take together: its work and every wait in it
// (a slow memory card, sleeps, sockets).
constexpr uint64_t kStepWallNs = 200ull * 1000000;
// No bound at all, for frames that only hold the calls inside them.
constexpr uint64_t kUnbounded = UINT64_MAX / 4;

// How the call in progress ends, as far as the watchdog is concerned.
enum class CallEnd : uint8_t {
    Running,            // not stopped
    OutOfInstructions,  // reached the instruction limit: ends as an error of its own
    Killed,             // stopped for its time, memory or a caught stop: "Script killed"
};

// The watchdog's state of one guarded call; saved and restored whole around a nested one.
struct CallWatch {
    CallEnd end = CallEnd::Running;
    // The instruction budget used, in percent (101: over it, with the limit off).
    int percent = 0;
    int hookRuns = 0;
    // Library work not yet counted as a hook run, in ns.
    uint64_t workCarry = 0;
    // Stopped for its time; and that time was what the step had left, less than its own bound.
    bool timeUp = false;
    bool stepCut = false;
    // Application code is running (not the manager's own calls around it).
    int appCodeDepth = 0;
    // The host's wait that stands outside the bound was taken.
    bool hostWaitTaken = false;
    // Killed for growing into the pool's last free space: it ends as "not enough memory".
    bool memoryOut = false;
    // Another application's code ran in a guest frame when the call was stopped: that application
    // is the one stopped, not the call's (0: the call's own code).
    unsigned culprit = 0;
    // The call met a function of a stopped application (raised as an error where it was called).
    bool stoppedCode = false;
    // Garbage filled the pool: the call waits for a collection at the hook's next count; where it
    // cannot wait, it is cut short when the pool's last free space is reached (poolFloor).
    bool poolWait = false;
    bool poolFloor = false;
    // Cut short where the outside world (a file system, a picture's loading) did not answer within
    // the wall time left, or where one wait for it, answered late, is most of what the call took
    // when the wall time ran out: no fault of the application's, counted toward no stop.
    bool outsideLate = false;
    // The longest wait of the call for the outside world, the outside's own time in it.
    uint64_t longestOutside = 0;

    bool stopped() const { return end != CallEnd::Running; }
};

// The watch of the call in progress.
CallWatch& watch();

// The time account of one stretch of application code (a call, a chunk's main code, a
// collection): the CPU time the thread spent in it counts, not the time it waited or other threads
// took. A holder (unbounded) only groups the calls of a sequence, each with an account of its own.
struct TimeFrame {
    TimeFrame* parent = nullptr;
    uint64_t wallStart = 0;
    uint64_t cpuStart = 0;
    // CPU time spent while the frame stood still (AppTimePause), and time the application waited
    // for on purpose, beyond the CPU time of its waits (AppTimeCharged).
    uint64_t stillCpu = 0;
    uint64_t stillWall = 0;
    uint64_t waited = 0;
    uint64_t allowance = 0;
    // Wall time (coarse clock) at which the frame ends whatever its CPU time.
    uint64_t backstop = kUnbounded;
    uint64_t savedDeadline = 0;
    bool holder = false;
    bool still = false;
    // Charged to the step's budget when it closes (no bounded frame around it).
    bool top = false;
    // Bounded by the step's budget, and given less than its own bound because of it.
    bool ofStep = false;
    bool stepBound = false;
    // Its backstop is what the step had left of its wall time, sooner than its own.
    bool wallBound = false;
    // The application whose code this is (0: none).
    unsigned owner = 0;
    // Opened by the watchdog's hook for another application's code entered inside the frame around
    // it, by the call `entry` (its CallInfo, as lua_Debug gives it); see openGuest.
    bool guest = false;
    const void* entry = nullptr;
};

// Whose code runs. Every Lua function belongs to the application whose code made it. Where a call
// runs another application's function (a library entry that one replaced, a metamethod, a callback
// it handed over), that code runs in a guest frame of its owner's: its CPU time, its waits, its
// instruction count and its stop are that application's, drawn from what its owner's frames around
// it have left (one bound however deep the nesting), and the frames around it stand still
// meanwhile (their time goes on when it closes). The hook opens one
// where such code is entered and closes it where that call returns; a catching call closes the
// ones its error left open, and a frame closing closes those still open inside it.
//
// The hook, or a resume, enters the Lua function of `owner` (0: the manager's) by the call `entry`:
// raises "attempt to call a function of a stopped application" when that application is stopped,
// opens a guest frame when it is another application's than the innermost frame's, and raises an
// error where it was called when kMaxGuests guest frames are open already. `call`: entered
// by a call (a count of the hook meets code entered otherwise: back from a guest an error left).
LUA_NEEDS_STATE void enterCode(lua_State* L, unsigned owner, const void* entry, bool call);
// Whether code of `owner` (0: the manager's) may run: its application is not stopped.
bool mayRun(unsigned owner);
// True while the watchdog's hook of the thread L runs: an error raised there runs its message
// handler with L's hooks off, so the handler must run elsewhere (see guardedHandler).
bool insideHook(const lua_State* L);
// The call `entry` returns: the guest frame it opened closes.
void leaveCode(const void* entry);
// Called where another application's code takes over inside a call (a guest frame opens) and where
// it gives back (one closes), before the frames change: `ran` is the application whose code ran up
// to there, `next` the one whose code runs after it. Set once by the manager (null: nothing).
void setHandOver(void (*onHandOver)(unsigned ran, unsigned next));
// Guest frames open now, and closing them down to `depth`.
unsigned guestDepth();
void closeGuestsTo(unsigned depth);
// The application of the innermost frame when that is a guest frame (0 otherwise).
unsigned guestOwner();

// Opens a frame with its own bound, for the application `owner` (0: none). Inside a bounded frame
// it gets no more than that one has left; a frame of the step's work (stepWork, or inside a holder
// of it) no more than the step has left.
void openFrame(TimeFrame& f, uint64_t ownBound, bool stepWork, unsigned owner = 0);
// Closes the innermost frame; the CPU time it used.
uint64_t closeFrame(TimeFrame& f);
// The innermost frame, or null.
TimeFrame* currentFrame();

// A time frame for the life of the object.
struct FrameGuard {
    TimeFrame time;
    FrameGuard(uint64_t ownBound, bool stepWork, unsigned owner = 0) { openFrame(time, ownBound, stepWork, owner); }
    ~FrameGuard() { closeFrame(time); }
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;
};

// One budget: a guarded sequence or a collection outside of one, with a fresh watch and its time
// frame. Nested budgets start their own count but never end later than the one around them.
struct BudgetScope {
    CallWatch saved;
    TimeFrame time;
    BudgetScope(uint64_t ownBound, bool stepWork, unsigned owner = 0);
    ~BudgetScope();
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;
    // Nothing of the step's budget was left to it.
    bool spent() const { return !time.holder && time.allowance == 0; }
};
// Budgets open now.
int budgetDepth();

// Test builds: called when a frame closes while one opened inside it is still open (frames, and the
// budgets that hold them, that do not nest). Set on any thread; called on the firmware thread.
void setNestingCheck(void (*onViolation)());

// The part of an application's account that its heap is kept in (see chargeHeap).
struct HeapAccount {
    unsigned appId = 0;
    // The tag its run's blocks carry (runTag).
    unsigned tag = 0;
    // Bytes and blocks of the state's heap its code made and that are still there.
    uint64_t heap = 0;
    uint64_t blocks = 0;

    // Changes its heap by so many bytes and blocks, never below nothing.
    void change(int64_t bytes, int64_t count)
    {
        heap = bytes >= 0 || heap > static_cast<uint64_t>(-bytes) ? heap + static_cast<uint64_t>(bytes) : 0;
        blocks = count >= 0 || blocks > static_cast<uint64_t>(-count) ? blocks + static_cast<uint64_t>(count) : 0;
    }
};

// What the allocator reads at each request on the thread that holds the state, kept where it
// changes instead of looked up per request. Firmware thread.
struct Requests {
    static constexpr unsigned kOwnerUnknown = ~0u;
    // The application a new block is tagged with (Lua's heapOwner), worked out again at the first
    // request after anything it rests on changed (heapOwnerMayChange).
    unsigned owner = kOwnerUnknown;
    // The account chargeHeap charged last, while its heap may be changed in place: its slot went
    // to no other application since and charging it tells nothing new about who made the blocks
    // (null: none).
    HeapAccount* account = nullptr;
    // Requests and their bytes since the clock was read (requestPastDeadline).
    unsigned unread = 0;
    size_t bytesUnread = 0;
    // A collection Lua runs inside a refused request is in progress (emergencyCollectionBegins).
    bool emergency = false;
    // Test builds: called when the owner kept is not the one worked out afresh (something it rests
    // on changed without heapOwnerMayChange); null: not checked. Set on any thread.
    std::atomic<void (*)()> ownerCheck{nullptr};
};
inline Requests requests;

// Called wherever what decides the owner of a new block changes: application code begins or ends,
// a frame opens or closes, a finalizer, a load or a module's main code begins or ends.
inline void heapOwnerMayChange()
{
    requests.owner = Requests::kOwnerUnknown;
}

// Test builds: see Requests::ownerCheck.
inline void setOwnerCheck(void (*onViolation)())
{
    requests.ownerCheck.store(onViolation);
}

// Marks application code running: its allocations fail past the deadline.
struct AppCode {
    AppCode()
    {
        ++watch().appCodeDepth;
        heapOwnerMayChange();
    }
    ~AppCode()
    {
        --watch().appCodeDepth;
        heapOwnerMayChange();
    }
};

// Starts the step's budget: the application that keeps spending it is stopped.
void beginStep();
// Forgets every account (a new state).
void resetAccounts();
// The application `appId` starts again: the account of its earlier run is that run's (`earlier`,
// an owner that never runs) from now on, and the new run starts one of its own.
void setRunApart(unsigned appId, unsigned earlier);
// True when the call in progress is past its time (reads the coarse clock).
bool pastDeadline();
constexpr unsigned kRequestsPerRead = 16;
constexpr size_t kBytesPerRead = 64 * 1024;
// Counts a request of the allocator on the firmware thread: true once kRequestsPerRead requests,
// or kBytesPerRead bytes, came since the clock was read last (by a count of the watchdog, a charge
// or a request), so that a loop of allocations in a library function reads it as often as a loop
// of instructions. Inline: asked at every request.
inline bool requestDue(size_t bytes)
{
    requests.bytesUnread += bytes;
    return ++requests.unread >= kRequestsPerRead || requests.bytesUnread >= kBytesPerRead;
}
// pastDeadline() once the request is due; the count starts again either way.
bool dueRequestPastDeadline();
// The count starts again (the clock was read, or need not be).
inline void requestsRead()
{
    requests.unread = 0;
    requests.bytesUnread = 0;
}
inline bool requestPastDeadline(size_t bytes)
{
    return requestDue(bytes) && dueRequestPastDeadline();
}
// Arms the watchdog on a thread unless armed already.
LUA_NEEDS_STATE void armHook(lua_State* L);
// Arms it for a new call on a thread that holds no frame of an earlier call: calls a watched entry
// of an earlier call turned on are no longer watched.
LUA_NEEDS_STATE void armHookForNewCall(lua_State* L);
// The watchdog of thread L watches calls as well, until it is armed afresh: a C function that may
// call functions runs on L (see watchLibraryEntries).
LUA_NEEDS_STATE void watchCalls(lua_State* L);
// Starts a fresh count for a call after one that was stopped; keeps the counts otherwise.
void startCall();
// Whether the last call into an application was skipped for the step's budget.
void setCallSkipped(bool skipped);

// Keeps a change of the heap that an application's code made (0: the manager's) on its account:
// its bytes and its blocks (objects).
void chargeHeap(unsigned appId, int64_t bytes, int64_t blocks);

// A full collection was taken back: each account's heap is what the application holds now.
void noteCollected();
// The running application that held the most bytes at the last full collection (0: none).
unsigned largestHolder();
// The running application that kept the most blocks at the last full collection, and how many
// (0 and 0: none).
unsigned mostBlocksHolder(uint64_t* blocks);
// Whether the application's heap with `request` bytes more stays within its share of `room`: it
// fits beside what each other running application held at the last full collection, counted at
// most as much as this one would then hold.
bool withinShare(unsigned appId, uint64_t request, uint64_t room);
// What the applications no longer running held at the last full collection: given back (or left
// to them) by the next one, never a reason to stop a running application.
uint64_t heldByStopped();

// What an application's part of the heap costs a collection, in units of one object traversed.
struct OwnerCost {
    unsigned owner = 0;
    uint64_t units = 0;
};
// What the last census of the weak-keyed tables found (see LuaHeapCost.h), in place of the one
// before: each application's entries weighed by their chains. Firmware thread.
void setWeakCosts(const OwnerCost* costs, unsigned count);

// A full collection took this much CPU time (already counted in the step's budget, or not): it is
// charged to the applications by their share of its cost (objects, weak-keyed entries and their
// chains: not bytes); one longer than a call may take stops the application whose part makes more
// than half of it, and the next collections wait until it is paid off at a fifth of the budget a
// step; after each further costly one in a row, twice as long as before (at most a minute of
// steps).
void chargeCollection(uint64_t nanoseconds, bool counted);
// True while full collections wait.
bool collectionPaused();
// A collection that ran on its own thread took this much of that thread's CPU time: charged as
// above, to the step just ended.
void chargeLentCollection(uint64_t measuredNs);
// A collection lent inside a call that had nowhere else to wait for one took this much of its
// thread's CPU time: the call's, as if its own code had spent it (whoever's code runs in it now).
void chargeCollectionInCall(uint64_t measuredNs);
// Lua collects at once when the allocator refuses memory, inside whatever call asked for it, and
// asks once again after: that collection is no part of the call's time, but charged as one above.
// Ends answers whether one was in progress (the request is the one asked again). The allocator
// calls both on the firmware thread only (the collection thread's requests take their own path).
void emergencyCollectionBegins();
bool emergencyCollectionEnds();
// A request of application code the pool refused: garbage may hold the room, as Lua's collection
// inside the call finds. One as costly as the last full collection (the larger of its CPU time and
// what the clock charges for it) that fits into the call's time left begins (the allocator answers
// null, Lua collects on this thread and asks once more), and its time is the call's. One that fits
// into a call's bound but not into what this one has left ends the call (it is cut short and goes
// on at its next turn, after the step's collection). One longer than any call may take never runs
// on the firmware thread.
enum class RequestCollection : uint8_t { Begins, CallEnds, Never };
RequestCollection collectionInRequestBegins();
// Collections Lua ran inside a refused request so far (tests: none while the pool has room).
unsigned emergencyCollections();

// The CPU time charged to the application this step so far (its frames closed, and work for it).
uint64_t stepCpuOf(unsigned appId);

// While one lives, the manager works for the application `owner` (0: for nobody in particular)
// inside whatever code runs: the look at a big shared table that application's code made. The
// frames open stand still for it, and its time is that application's in the step's accounts, as
// its own code's would be; for nobody, or inside the owner's own frame, nothing moves.
class WorkFor
{
public:
    // For nobody (most looks, at every step) nothing is read: inline.
    explicit WorkFor(unsigned who) : owner(who)
    {
        if (owner != 0)
            begin();
    }
    ~WorkFor()
    {
        if (owner != 0)
            end();
    }
    WorkFor(const WorkFor&) = delete;
    WorkFor& operator=(const WorkFor&) = delete;

private:
    void begin();
    void end();
    unsigned owner;
    uint64_t startWall = 0;
    uint64_t startCpu = 0;
};

} // namespace LuaBudget
