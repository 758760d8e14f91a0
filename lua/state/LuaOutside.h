#pragma once

#include "lua/state/LuaGate.h"
#include <atomic>
#include <cstdint>
#include <memory>

struct lua_State;

// What an application asks of the outside world (a call to the data folder's file system, a name
// lookup) runs on a pool of worker threads, never on the firmware thread: a file system that stops
// answering or a resolver that never does holds a worker, not the step. A worker that has just
// ended a call stays awake for the next one, and the firmware thread looks for the answer a moment
// before it sleeps, so a call the outside answers at once costs about what the call itself costs.
//
// A call counts against its application only for the outside's own slowness: the time from the
// worker starting it to its end. The firmware thread waits at most until that reaches the bound it
// was given; the time the call waited for a worker, or the firmware thread for the processor, is a
// busy machine's and no application's. A call still running at its bound is left to its worker,
// which gives back what it took (closes the descriptor it opened, the handle's place in
// LuaFileQuota) once the outside answers.
//
// Each application has a share of calls that may wait at once which no other application's calls
// take; past it a further call of that application is refused at once. A share belongs to the
// running instance of the application: what an instance left running when it was stopped, reloaded
// or closed is the file system's from then on, up to kBounds.leftBehind calls in all; past that, an
// application's leftovers count against it again, so that no reloading makes workers without end.
namespace LuaOutside {

struct Bounds {
    // Calls of one running application waiting at once: running, queued, or left running past
    // their bound.
    unsigned perApp;
    // Calls left running by instances no longer running, carried by the file system.
    unsigned leftBehind;
};

constexpr Bounds kBounds{4, 16};

// One call to the outside world. Its fields are its own (copies of what it needs from the Lua
// state, the results): a worker never touches the Lua state or its heap.
class Call
{
public:
    virtual ~Call() = default;
    // On a worker: the call itself.
    virtual void run() = 0;
    // On the worker, after run(), when nobody waits for the result any more: gives back what run()
    // took.
    virtual void late() {}
    // Firmware thread, while run() goes on: whether a part of the results its caller waits for is
    // there already (a listing's next entry). A call that says so is answered in parts: see runFor.
    virtual bool ready() const { return false; }
    // Firmware thread: the parts there so far, which the caller watches move while it waits.
    virtual unsigned partsSoFar() const { return 0; }

protected:
    // Set by a call answered in parts (its ready() and partsSoFar()).
    bool inParts = false;
    // On the worker, from run(): a part of the results is there (published with release order
    // before this); wakes a caller waiting for it.
    void progressed();

private:
    friend struct Pool;
    friend bool running(const Call& call);
    unsigned owner_ = 0;
    unsigned instance_ = 0;
    bool abandoned_ = false;
    bool leftBehind_ = false;
    bool posted_ = false;
    // Given to the pool once: a call answered in parts is waited for again, never queued again.
    bool submitted_ = false;
    // When the worker began and ended run() (monotonic ns); 0 until then. Set before started_: the
    // worker's thread ID and its time waiting for a processor when it last looked, before the call.
    std::atomic<uint64_t> started_{0};
    int worker_ = 0;
    uint64_t queuedBefore_ = 0;
    // The worker's CPU time when it began the call.
    uint64_t cpuBefore_ = 0;
    uint64_t ended_ = 0;
    std::atomic<bool> done_{false};
};

enum class Outcome : uint8_t {
    Done,     // ended within the wait: its results are the caller's
    Refused,  // the application's share is taken: nothing ran
    Late,     // still running at the wait's end: the pool owns it now and runs late() once it ends
};

enum class Admit : uint8_t {
    Bounded,  // refused past the application's share
    Always,   // queued even past it (a close: what it frees is bounded already by the handle quota)
};

// What a wait took: the outside's own time (from a worker starting the call to its end, or to the
// wait's end, less the time the worker waited for a processor meanwhile) and the wall time the
// caller waited in all.
struct Waited {
    uint64_t outsideNs = 0;
    uint64_t wallNs = 0;
};

// Firmware thread. Runs `call` on a worker for the application `owner` (0: none known) and waits
// until the call has run for boundNs or ended; on Late the pointer is empty. `waited`, when given,
// says how long.
Outcome run(unsigned owner, std::unique_ptr<Call>& call, uint64_t boundNs, Admit admit = Admit::Bounded,
            Waited* waited = nullptr);

// Firmware thread, in a library function of the applications: runs `call` for the application
// whose call runs (a shared module's function waits for its caller, see waiter()) within what is
// left of the call's wall time, and charges that application the outside's own time of the wait,
// not the machine's. Late: the caller gives back what it handed to the call, then raiseLate().
//
// A call answered in parts (its ready()) is Done as soon as a part is ready, and may still run
// then (running()): the caller keeps it, takes only what ready() says is there, and waits for more
// with runFor on the same call (not queued again), or gives it up with leave(). Meanwhile nobody
// waits for it: it is bounded as a posted close is (kMostPosted of an application), not by the
// share; past that bound it is waited for whole.
LUA_NEEDS_STATE Outcome runFor(lua_State* L, std::unique_ptr<Call>& call, Admit admit = Admit::Bounded);
// Firmware thread: whether a call answered Done is still running on its worker.
bool running(const Call& call);
// Firmware thread: gives up a call answered Done: false when it has ended (the caller gives back
// what it holds); true when it still runs and the pool has it now (it runs late() once it ends).
bool leave(std::unique_ptr<Call>& call);
// Ends the application's call at its wall bound, as any wait past it does: cut short, or "Script
// killed" for the application that waited.
[[noreturn]] LUA_NEEDS_STATE void raiseLate(lua_State* L);
// runFor, raising at once on Late; false when the application's share refuses the call.
LUA_NEEDS_STATE bool runInCall(lua_State* L, std::unique_ptr<Call>& call, Admit admit = Admit::Bounded);

// Firmware thread: a close whose result nobody needs (a stream that only read): queued, never
// waited for; false, with nothing done, while kMostPosted of `owner`'s are queued or running (then
// it is closed as any other call). They are bounded by that, not by the share.
constexpr unsigned kMostPosted = 32;
bool post(unsigned owner, std::unique_ptr<Call>& call);

// Firmware thread: a close that must not hold its caller (a finalizer, a state closing): waits a
// little for it while the pool answers, not at all while a call of `owner` is left running past
// its bound. One left running is the file system's.
void runClose(unsigned owner, std::unique_ptr<Call> call);

// The application that waits for a file call made now: the one whose call runs, or the owner of
// the finalizer that runs.
unsigned waiter();

// Firmware thread: `owner` starts again in the same state (its earlier run was stopped): what that
// run left waiting is the file system's from now on, as a reload's earlier instance's is.
void leaveBehind(unsigned owner);

// Calls waiting now (running, queued, left running): of `owner`'s running instance, left behind
// by earlier instances, and in all.
unsigned waitingOf(unsigned owner);
unsigned leftBehind();
unsigned waiting();

// For tests: other bounds (kBounds: the standard ones).
void setBounds(const Bounds& bounds);

} // namespace LuaOutside
