#pragma once

#include "base/ThreadSafety.h"

#include <atomic>
#include <cstdint>

struct lua_State;

namespace LuaCollector {
struct Result;
}

// Clang's thread-safety analysis checks the gate at compile time (base/ThreadSafety.h): every
// function of Lua's API needs the gate's capability (lua/state/LuaApiHeld.h), an open Entry holds it for
// its scope, and a function that uses the state without opening an Entry of its own says that it
// needs it, so its callers are checked in turn.
#define LUA_GATE_ANALYSIS(x) THREAD_ANALYSIS(x)
// A function that uses the state and is called only where it is held: inside an open Entry, or by
// Lua itself (the library functions and hooks Lua calls run inside the Entry that called Lua).
#define LUA_NEEDS_STATE LUA_GATE_ANALYSIS(requires_capability(LuaGate::theState))

// The one door to the applications' Lua state for firmware code, and the state's holder: the
// firmware thread, or the collection thread it lent the state to. Every use of the state (a call,
// a read of an application's table or options, a load, a close with its finalizers) is an Entry;
// while one is open the state is never lent, and while it is lent no Entry opens ("not now").
// The whole lending state machine lives here, in one object: the phase, the entries and guarded
// sequences open, the states closing and retired, the firmware's ticks and the collection due at
// a tick's end, and which state a collection was lent for.
// Everything here is called on the firmware thread unless it says otherwise.
namespace LuaGate {

// The capability of using the current state: held by an open Entry, for the analysis.
class LUA_GATE_ANALYSIS(capability("the Lua state")) StateCapability
{
};
extern StateCapability theState;

// Where the current state is.
enum class Phase : uint8_t {
    Idle,     // held by the firmware thread and unused: it may be lent
    InCall,   // firmware code uses it through an open Entry
    Closing,  // its finalizers and lua_close run: never lent, no other Entry opens
    Lent,     // held by the collection thread: no Entry opens
    Retired,  // no current state; states replaced while lent wait for their collection to close
};

// The current state's phase. A question: a collection that is over stays Lent until reclaim().
Phase phase();
// phase() == Lent.
bool stateLent();
// Takes the state back from a collection that is over (the take-back handler charges it); true
// when the firmware thread holds the current state now (or there is none). A retired state's
// collection that is over is taken back and the state closed (once no Entry is open).
bool reclaim();
// Takes back a collection that is over, then answers whether an Entry would open now.
bool available();
// Waits for the current state's collection and takes the state back (the few changes that cannot
// go without it). A retired state's collection is never waited for.
void waitForState();

// What a use of the state does while the state is lent (or closing, or there is none): the one
// rule for every use, by its kind.
enum class WhileLent : uint8_t {
    Skip,  // the step's work and paints: skipped, charged to nobody; a paint keeps its last picture
    Hold,  // an event for an application (a key, a change, an init, a close, a release, an answer,
           // a screen it asked for): held where it waits and delivered once, in order, later
    Copy,  // a question (an application's parameters, a log row, the heap in use): answered from
           // what was kept when the state was lent
};
// Whether the state may be used now by a use of this kind (available()); when not, the rule's own
// part is done here (Skip: the call is marked skipped). Holding and copies are their keepers'.
bool mayUse(WhileLent rule);

// What an Entry is for: a plain use, or a guarded sequence of application calls (the watchdog's
// hook stays armed between the calls of an outer one).
enum class Use : uint8_t { Plain, Guarded };

class Entry;

// The state as firmware code has it: only an open Entry yields one, for the Entry's scope. It is
// neither copied, moved nor pointed to, and Lua's handle in it is reached only where the state is
// held (Lua's API itself needs the state held: lua/state/LuaApiHeld.h), so a kept one is caught where it
// is used.
class State
{
public:
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    void operator&() const = delete;
    operator lua_State*() const LUA_NEEDS_STATE { return L; }

private:
    friend class Entry;
    State() = default;
    lua_State* L = nullptr;
};

// One use of the current state: open() says whether the state may be used now, and state() hands
// it out while it is. For the analysis open() is what takes the capability (only when it answers
// true), so the state is reached only on a path that asked. Entries nest; the outermost takes back
// a collection that is over first.
class LUA_GATE_ANALYSIS(scoped_lockable) Entry
{
public:
    explicit Entry(Use use = Use::Plain) LUA_GATE_ANALYSIS(locks_excluded(theState));
    ~Entry() LUA_GATE_ANALYSIS(release_capability());
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    bool open() const LUA_GATE_ANALYSIS(try_acquire_capability(true, theState)) { return opened; }
    // The state while open; asked on an Entry that did not open, a null one (and caught by the
    // test builds' holder check).
    const State& state() const LUA_NEEDS_STATE;

private:
    State held;
    bool opened;
    bool guarded;
};

// A hold on a state no Entry reaches, for its scope: one made and not attached yet (its maker's),
// one lent (the collection thread's), one closing or taken back (the gate's). Test builds count a
// hold by a thread that does not hold the state as a forgotten gate.
class LUA_GATE_ANALYSIS(scoped_lockable) OwnHold
{
public:
    explicit OwnHold(const lua_State* L) LUA_GATE_ANALYSIS(acquire_capability(theState));
    ~OwnHold() LUA_GATE_ANALYSIS(release_capability()) {}
    OwnHold(const OwnHold&) = delete;
    OwnHold& operator=(const OwnHold&) = delete;
};
// Whether there is a current state (no use of it).
bool hasState();
// Whether L is the current state (no use of it).
bool isCurrent(const lua_State* L);
// Which state is current, to compare, never a way to it (no cast makes it a pointer): each state
// attached gets a new one.
class StateId
{
public:
    bool operator==(StateId other) const { return n == other.n; }
    bool operator!=(StateId other) const { return n != other.n; }
    // No state (none current, or an Entry that did not open).
    bool none() const { return n == 0; }

private:
    friend StateId identity();
    unsigned n = 0;
};
StateId identity();
// Entries open now: a use of the state is in progress.
int depth();
// Guarded sequences open now (this one included, inside one).
int guardedDepth();

// One firmware tick, for its life: a collection asked for within it is lent at its end, after its
// keys and paints, so that it runs on its thread while the loop sleeps. Ticks nest; the
// collection due is lent at the end of the innermost one.
class Tick
{
public:
    Tick();
    ~Tick();
    Tick(const Tick&) = delete;
    Tick& operator=(const Tick&) = delete;
};
// What a tick's end runs when a collection is due there (the manager's end-of-step collection).
void setLender(void (*lender)());
// The end-of-step collection asks: false when it may go ahead now; inside a tick (not at its end)
// it is noted as due at the tick's end and true is answered.
bool waitsForTickEnd();

// The manager makes a state current (null: none); the calling thread holds it from now on.
void attach(lua_State* L);
// What closes a state: its queued finalizers and lua_close, run with the state Closing.
void setCloser(void (*closer)(lua_State*));
// What the take-back of the current state's collection does (charges, releases): called only for
// a collection lent for the state current now; a retired state's is dropped.
void setTakeBack(void (*handler)(const LuaCollector::Result&));
// Closes the current state and detaches it: now, or, when it is lent or an Entry is open, once
// its collection is back and no Entry is open (it is retired meanwhile). False when no room is
// left to retire it (the caller waits and tries again).
bool retireCurrent();
// True while a state closes (the current one or a retired one).
bool closing();
// Closes retired states whose collection is back, when no Entry is open.
void closeRetired();

// Whether a collection may be lent now: a current state, Idle, no Entry open, nothing closing, and
// the collection thread free.
bool mayLend();
// Lends the current state to one collection on its thread (only when mayLend()).
void lend();
// Lends the current state, in use by a call that has nowhere to wait for the step's collection (a
// C function's callback, a message handler, a finalizer), to one collection now and waits for it
// (LuaCollector::lendWithin: it stops within `boundNs`); the take-back is handled as any other
// (its result's inCall says so). The call goes on where it is afterwards. False when no collection
// may go out now (one is out, or a test holds them); `whole`: it went to its end.
bool collectInCall(uint64_t boundNs, uint64_t (*charged)(uint64_t), bool* whole) LUA_NEEDS_STATE;
// The heap in use when the state was lent (answered while it is), set by the lender.
void setUsedWhenLent(int bytes);
int usedWhenLent();

// Test builds: called when the state is used by a thread that does not hold it (a forgotten gate):
// an allocation while lent, or by any thread but the holder's in every other phase; an Entry
// opened on another thread than the holder's; an Entry still open when the outermost tick ends.
// The allocator calls checkHolder() on every allocation while one is set; any thread.
void setHolderCheck(void (*onViolation)());
void checkHolder();
// The handler set, read inline by the allocator: without one a forgotten gate is heard by nobody,
// so its request looks at nothing.
inline std::atomic<void (*)()> holderViolation{nullptr};
inline bool holderChecked()
{
    return holderViolation.load(std::memory_order_relaxed) != nullptr;
}
// The allocator's user data of a retired state while it closes: its allocations are its own, not
// the current state's, which may be lent meanwhile. Firmware thread sets it; the allocator reads it.
void* retiredCloseMark();

// The calling thread holds the state from now on: a firmware thread that starts takes over what
// one that ended left (first thing on it); a test harness hands it between its firmware thread
// and the test's thread, which take turns (one runs while the other is parked).
void holdHere();

// Tests: marks the current state lent (true) or returned (false) without any collection.
void lendForTest(bool lent);

} // namespace LuaGate
