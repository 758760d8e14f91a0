#pragma once

#include <cstdint>
#include <memory>

struct lua_State;

// What an application asks of the outside world (a call to the data folder's file system, a name
// lookup) runs on a small pool of worker threads, never on the firmware thread: a file system
// that stops answering or a resolver that never does holds a worker, not the step. The firmware
// thread waits for a call at most as long as the application's call may still last; a call still
// running then is left to its worker, which gives back what it took (closes the descriptor it
// opened, the handle's place in LuaFileQuota) once the outside answers. The calls that may wait at
// once are bounded per application and in all; past a bound a further call is refused at once.
namespace LuaOutside {

struct Bounds {
    // Calls of one application waiting at once: running, queued, or left running past their bound.
    unsigned perApp;
    // Calls of every application together; also the most worker threads there are.
    unsigned total;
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

private:
    friend struct Pool;
    unsigned owner_ = 0;
    bool done_ = false;
    bool abandoned_ = false;
};

enum class Outcome : uint8_t {
    Done,     // ended within the wait: its results are the caller's
    Refused,  // a bound is reached: nothing ran
    Late,     // still running at the wait's end: the pool owns it now and runs late() once it ends
};

enum class Admit : uint8_t {
    Bounded,  // refused at a bound
    Always,   // queued for the next free worker even past a bound (a close: what it frees is
              // bounded already by the handle quota)
};

// Firmware thread. Runs `call` on a worker for the application `owner` (0: none known) and waits
// at most waitNs; on Late the pointer is empty.
Outcome run(unsigned owner, std::unique_ptr<Call>& call, uint64_t waitNs, Admit admit = Admit::Bounded);

// Firmware thread, in a library function of the applications: runs `call` for `owner` within
// what is left of the call's wall time. A call still running then ends the application's call at
// its wall bound, as any wait past it does (never returns). False when a bound refuses it.
bool runInCall(lua_State* L, unsigned owner, std::unique_ptr<Call>& call, Admit admit = Admit::Bounded);

// Firmware thread: a close that must not hold its caller (a finalizer, a state closing): waits a
// little for it while the pool answers, not at all while a call is left running past its bound.
void runClose(unsigned owner, std::unique_ptr<Call> call);

// Calls waiting now (running, queued, left running), of `owner` and in all.
unsigned waitingOf(unsigned owner);
unsigned waiting();

// For tests: other bounds (kBounds: the standard ones).
void setBounds(const Bounds& bounds);

} // namespace LuaOutside
