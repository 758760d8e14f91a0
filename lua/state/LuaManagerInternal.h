#pragma once

// What the pieces of the Lua manager share (Lua.cpp, LuaLoader.cpp, LuaCollections.cpp,
// LuaAllocator.cpp, LuaCallThreads.cpp, LuaFinalizers.cpp); included by them alone.
#include "lua/state/Lua.h"
#include "lua/state/LuaBudget.h"
#include "lua/state/LuaGate.h"
#include "lua/state/LuaLibs.h"

#include <cstddef>
#include <cstdint>

namespace LuaManager {

using LuaBudget::AppCode;
using LuaBudget::BudgetScope;
using LuaBudget::CallEnd;
using LuaBudget::FrameGuard;
using LuaBudget::kTimeBoundNs;
using LuaBudget::kUnbounded;

constexpr int kStackDepth = 64;

// What the manager keeps of the state's collections; a new state starts a new book
// (Collections::reset). Firmware thread, but for the heap changes, which the thread holding the
// lent state writes and the firmware thread reads only once it is taken back.
struct Collections {
    // Bytes in use right after the last full collection of this state, and the last one that ran
    // (charged or not); -1 before the first.
    int usedAfterCollection = -1;
    int usedAfterFullCollection = -1;
    // The pool's free space right after the last full collection taken back, and the largest
    // request it surely met then (MemoryPool::largestFreeClass).
    size_t freeAfterCollection = SIZE_MAX;
    size_t largestAfterCollection = SIZE_MAX;
    // Calls of the allocator on the firmware thread so far, and their number when the idle state's
    // heap was last measured: while they are equal the heap has not moved (the collection thread
    // only frees, and counts nothing).
    unsigned long allocatorCalls = 0;
    unsigned long allocatorCallsMeasured = 0;
    // Their number when the last collection was lent.
    unsigned long allocatorCallsLent = ~0ul;
    // An application asked for a collection: the idle state's rule does not put it off.
    bool collectionAsked = false;
    // The last collection found finalizers: they run at the next step.
    bool finalizersDue = false;
    // Heap changes the collection thread made, per owner; merged into the accounts at take-back.
    struct HeapChange {
        uint32_t owner;
        int64_t bytes;
        int64_t blocks;
    };
    HeapChange collectorHeap[32];
    unsigned collectorHeapCount = 0;
    // References released while the state was lent: released at take-back.
    static constexpr unsigned kDeferredUnrefs = 256;
    int deferredUnrefs[kDeferredUnrefs];
    unsigned deferredUnrefCount = 0;
    // The heap last told by the collection debug line.
    int lastGcPrinted = 0;
    // Full collections of this state taken back so far.
    unsigned collectionsTaken = 0;
    // Their number when an application was stopped for cutting the pool's free space into pieces:
    // until the next one is taken back, a request the pieces refuse waits for it.
    unsigned piecesStopAt = ~0u;

    void reset()
    {
        usedAfterCollection = -1;
        usedAfterFullCollection = -1;
        freeAfterCollection = SIZE_MAX;
        largestAfterCollection = SIZE_MAX;
        collectionAsked = false;
        allocatorCallsLent = ~0ul;
        deferredUnrefCount = 0;
        collectionsTaken = 0;
        piecesStopAt = ~0u;
        // Not the heap changes: a retired state's collection may still be noting them on its
        // thread. They start anew at each lend.
    }
};
extern Collections book;

// The pool is shared with the firmware's own texts and pictures: while costly collections wait,
// one runs anyway once the pool has less than this free and the heap grew at least by the second.
constexpr size_t kPoolReserve = size_t(1) << 20;
constexpr int kLeastRegrowBytes = 256 << 10;
// Application code gets no further than this much free space in the pool: the rest is the
// manager's and the firmware's.
constexpr size_t kAppPoolFloor = kPoolReserve / 2;

typedef Lua::PushArgs PushArgs;

// The guarded call of one application (steps 4 to 9 of the procedure); `turn` is the lifecycle
// function the step calls (-1: a callback).
struct AppCall {
    unsigned position;
    int ref;
    int nresults;
    PushArgs push;
    void* context;
    int turn = -1;
};

// Each call into an application runs on a thread of its own, so that collectgarbage() can make it
// wait for the collection thread's full collection instead of collecting on the firmware thread:
// the call yields, the firmware's step goes on, and the call goes on at its application's next loop
// turn once a collection lent after the yield is back. Meanwhile the application's other calls are
// skipped, as for a spent budget.
struct WaitingCall {
    unsigned appId = 0;
    int ref = Lua::kNoRef;
    // book.collectionsTaken when it began to wait.
    unsigned after = 0;
    // It runs the application's main chunk: the application is loaded when it ends. Its init turn,
    // when one came meanwhile, follows then, with this value.
    bool loading = false;
    bool initDue = false;
    int initValue = 0;
};

// The manager's (Lua.cpp).
extern ModuleMain moduleMain;
extern bool appsSorted;
extern unsigned loadingAppId;
extern unsigned givenBack[Lua::kMaxApps];
extern unsigned givenBackCount;
LUA_NEEDS_STATE bool takeAppTable(lua_State* L, Lua::AppData& record);
extern unsigned generation;
void giveBackHook(const LuaGate::State& state) LUA_NEEDS_STATE;
LUA_NEEDS_STATE int heapInUse(lua_State* L);
void releaseDeferred();
LUA_NEEDS_STATE void lendBody(lua_State* L, void* context);

// Steps around one guarded sequence of application calls: the gate's entry, the drawing view, the
// watchdog and its time bound, the trap; nested sequences save and restore what the outer one set.
// It is the sequence's Entry; what it does with the state is in functions the analysis checks.
class LUA_GATE_ANALYSIS(scoped_lockable) GuardedSequence : public LuaGate::Entry
{
public:
    // ownBound: the bound of code run directly in the sequence (unbounded: each call has its own);
    // stepWork: the sequence's calls are the step's work, skipped once its budget is spent.
    GuardedSequence(DisplayAdapter* view, uint64_t ownBound, bool stepWork, unsigned owner = 0)
        LUA_GATE_ANALYSIS(locks_excluded(LuaGate::theState))
        : Entry(LuaGate::Use::Guarded), savedLcd(Lua::lcd), budget(ownBound, stepWork, owner),
          openedOn(open() ? LuaGate::identity() : LuaGate::StateId()), gen(generation)
    {
        Lua::lcd = view;
    }

    ~GuardedSequence() LUA_GATE_ANALYSIS(release_capability())
    {
        Lua::lcd = savedLcd;
        // Left alone unless this sequence held the state it was opened on.
        if (open() && !openedOn.none() && LuaGate::identity() == openedOn)
            giveBackHook(state());
    }

    GuardedSequence(const GuardedSequence&) = delete;
    GuardedSequence& operator=(const GuardedSequence&) = delete;

    // Still the state it was opened on, in the same generation of applications.
    bool current() const LUA_GATE_ANALYSIS(try_acquire_capability(true, LuaGate::theState))
    {
        return open() && !openedOn.none() && LuaGate::identity() == openedOn && generation == gen;
    }

private:
    DisplayAdapter* savedLcd;
    BudgetScope budget;
    // The state it was opened on (none: not opened), never a way to it.
    LuaGate::StateId openedOn;
    unsigned gen;
};
void writeAppError(const char* fileName, const char* text);
LUA_NEEDS_STATE const char* topText(lua_State* L);
void noteCollectorHeap(uint32_t owner, int64_t bytes, int64_t blocks);

// The finalizers' (LuaFinalizers.cpp).
extern unsigned finalizerRunning;
LUA_NEEDS_STATE void runQueuedFinalizers(lua_State* L);
LUA_NEEDS_STATE bool endedAtStoppedCode(lua_State* L);
LUA_NEEDS_STATE void stopCulprit(lua_State* L, unsigned culprit);

// The allocator's (LuaAllocator.cpp).
void chargeTag(unsigned owner, int64_t bytes, int64_t blocks);

// The call threads' (LuaCallThreads.cpp).
extern WaitingCall waitingCalls[Lua::kMaxApps];
extern unsigned dueInitCount;
extern int spareThreadCount;
bool takeDueInit(unsigned appId, int& value);
void noteDueInit(unsigned appId, int value);
LUA_NEEDS_STATE lua_State* pushCallThread(lua_State* L);
WaitingCall* waitingOf(unsigned appId);
LUA_NEEDS_STATE void dropWaiting(lua_State* L, unsigned appId);
LUA_NEEDS_STATE bool keepWaiting(lua_State* L, int index, unsigned appId, const WaitingCall& how = WaitingCall());
LUA_NEEDS_STATE int resumeCall(lua_State* L, lua_State* co, int index, int nargs, int nresults);
LUA_NEEDS_STATE void actOnWaitNow();

} // namespace LuaManager
