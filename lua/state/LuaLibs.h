#pragma once

#include "lua/state/LuaGate.h"
#include <cstdint>
#include <string>

struct lua_State;

// Opens the applications' libraries into a new state, with their limits.
LUA_NEEDS_STATE void openLuaLibraries(lua_State* L);

// Puts a watched entry in place of each C function the libraries give applications (the global
// table, the registry's named tables, the string metatable, and what a module of package.preload
// opens later), but those known to call no function: entering one turns on the watchdog's watch
// of calls for the thread running it (LuaBudget::watchCalls), so that a loop of C functions calling
// each other meets the clock at each call. Called once, as the libraries are opened
// (LuaEntryWatch.cpp).
LUA_NEEDS_STATE void watchLibraryEntries(lua_State* L);

// Whether the value at `index` is no C function, or one that a loop of calls inside it cannot
// escape the watchdog through: a watched entry, one known to call nothing, or one that turns the
// watch on itself before it calls (watchesItsOwnCalls).
LUA_NEEDS_STATE bool entryWatched(lua_State* L, int index);

// The manager's library functions that turn on the watch of calls themselves, just before a call
// they make (tostring, which calls only an __tostring): left as they are, so that a call that
// calls nothing costs no watch.
bool watchesItsOwnCalls(int (*f)(lua_State*));

// Loads a chunk file of the applications (a regular file, never waiting) with the load mode
// ("b", "t" or "bt"). It is precompiled only when its very first byte is the chunk mark: Lua's
// own file loader would also take one behind a byte-order mark or a "#" line.
LUA_NEEDS_STATE int loadAppFile(lua_State* L, const char* path, const char* mode);
// loadAppFile of the file's bytes, read before.
LUA_NEEDS_STATE int loadAppChunk(lua_State* L, const char* path, const std::string& bytes, const char* mode);

// For a call that takes a path: null for a path that may name a file; for one too long to name any
// (LuaPaths::namesNoFile), the name its messages show, pushed: its first PATH_MAX bytes and
// "...". The call answers such a path at once, as the kernel answers it (ENAMETOOLONG), with
// nothing of it copied or handed to a worker: what a name costs is bounded whatever its length.
LUA_NEEDS_STATE const char* pushTooLongPath(lua_State* L, const char* path);

// Pushes the text print and tostring write for the value at `index` (its __tostring's result, or
// Lua's own way of writing it, a float as the firmware's 32-bit build does: "%.7g", ".0" when the
// text looks like an integer): one value, whatever the value.
LUA_NEEDS_STATE void pushValueText(lua_State* L, int index);

// True once the watchdog has stopped the call in progress; a catching call passes it on.
bool watchdogTripped();
// True once the application code of this step has used up the step's budget: calls that can wait
// wait for the next step.
bool stepBudgetSpent();
// True when the last call into an application was skipped because the step's budget was spent.
bool lastCallSkipped();
// The error of a call into a stopped application's code (after the caller's position).
extern const char kStoppedCodeError[];
// Raises the error that ends a call the watchdog stopped.
[[noreturn]] LUA_NEEDS_STATE void raiseKilled(lua_State* L);

// Library calls whose work grows with their input charge it to the budget of the call in
// progress, in nanoseconds of estimated work (a whole budget is 10 ms); the Lua instructions and
// the library work of one call share that budget. False once it has run out, or once the call's
// time bound is reached (each charge reads the clock).
bool spendBudget(uint64_t nanoseconds);
// Charges and ends the call ("Script killed") when the budget has run out.
LUA_NEEDS_STATE void chargeBudget(lua_State* L, uint64_t nanoseconds);
// The budget left to the call in progress, in nanoseconds: the smaller of the work it may still
// be charged and the time left before its bound.
uint64_t budgetLeft();
// The time left before the bound of the call in progress, in nanoseconds (the whole bound when
// no application code runs).
uint64_t timeLeft();
// Work that takes time but is no part of the instruction budget: ends the call ("Script killed")
// before doing it when the estimate does not fit into the time left.
LUA_NEEDS_STATE void chargeTime(lua_State* L, uint64_t nanoseconds);
// The firmware thread's CPU time in nanoseconds (a system call): the measure of work done.
uint64_t threadCpuTime();
// True once the call in progress has used up its time.
bool timeBoundReached();
// The wall time left before the backstop of the call in progress, in nanoseconds (the whole
// backstop when no application code runs): how long it may wait for the outside world.
uint64_t wallTimeLeft();
// The firmware thread waited wallNs for the outside world (see LuaOutside), outsideNs of it the
// outside's own time: the rest was lost to a busy machine and is no application's. The outside's
// time is the wall time of the application whose call waited (a guest frame's code that made the
// call leaves it to the frame of the call it runs in); `asked`: a wait the application asked for (a
// name lookup), which counts against its time bound too. The firmware thread's CPU time while it
// waited (cpuNs: looking for the answer, sleeping and waking) is no application's either.
void chargeOutsideWait(uint64_t wallNs, uint64_t outsideNs, bool asked, uint64_t cpuNs);
// Ends the call in progress at its wall bound, reached in a wait for the outside world (a file
// system, a picture's loading) that lasted `waitNs`. Where that one wait, or the call's longest one
// before it, is most of the call's time, the outside did not answer in time: the call is cut short,
// to go on at its next turn, and that counts toward no stop (the application runs again once the
// outside answers). The watchdog judges a call it ends at its backstop the same way. Otherwise, as the
// watchdog ends a call at its backstop: cut short where that was what the step had left, else
// "Script killed".
[[noreturn]] LUA_NEEDS_STATE void raiseWallBound(lua_State* L, uint64_t waitNs);

// While one lives, the time bound of the call in progress stands still: application code waits
// for something the pilot does (a question), and every step inside has a bound of its own.
class AppTimePause
{
public:
    AppTimePause();
    ~AppTimePause();
    AppTimePause(const AppTimePause&) = delete;
    AppTimePause& operator=(const AppTimePause&) = delete;

private:
    uint64_t savedDeadline;
    uint64_t start;
    uint64_t startCpu;
    bool savedStill;
};

// While one lives, the wall time counts as the application's time, not only the CPU time: the
// application waits for something it asked for (a sleep, a socket, a name lookup, a port). The time
// the firmware thread waited for a processor meanwhile is a busy machine's, not the application's:
// not charged, and kept in *machineNs when given, for the caller to take off what it measured.
class AppTimeCharged
{
public:
    explicit AppTimeCharged(uint64_t* machineNs = nullptr);
    ~AppTimeCharged();
    AppTimeCharged(const AppTimeCharged&) = delete;
    AppTimeCharged& operator=(const AppTimeCharged&) = delete;

private:
    uint64_t start;
    uint64_t startCpu;
    uint64_t startQueued;
    uint64_t* machine;
};

// True once per call into application code: a wait of the host's own (opening a serial port
// writes a lock file to the disk, which may be slow) may then stand outside the time bound under
// an AppTimePause. Once only, so that no loop of such calls holds the step.
bool claimHostWait();

// Puts the budget on the libraries whose work grows with their input (patterns, json, sockets).
LUA_NEEDS_STATE void openBudgetedLibraries(lua_State* L);
// A resolver for LuaSocket's name lookups (reverse: of a numeric address) in place of the
// system's, run on the lookup's worker (LuaOutside): it finds nothing, after as long as it takes.
// Null: the system's. For tests, which then never ask the network.
void setHostLookup(void (*lookup)(const char* host, bool reverse));

// Called before the io library opens a file, on the worker that opens it (LuaOutside); null:
// nothing. For tests, which stand in for a slow file system with it.
void setHostFileOpen(void (*before)(const char* path));

// An application finalizer (upvalue 1; upvalue 2 the ID of the application that set it). Its
// object waits in a queue until the collection is over; then it runs in a fresh coroutine (Lua
// runs finalizers with hooks off on the collecting thread) in a frame of its owner's, charged to
// the owner wherever the collection ran. A failing one stops only its owner, and a stopped
// application's finalizers never run. One without an owner runs where it is found.
LUA_NEEDS_STATE int guardedFinalizer(lua_State* L);
// The application a finalizer set now belongs to (the one whose finalizer runs, the running one,
// or the one being loaded); 0 for none.
unsigned finalizerOwner();
// The application whose call runs (the one loading, in its main code); another application's code
// running inside the call as a guest does not change it. 0: none.
unsigned requestingApp();
// Hands the object (as lua_topointer gives it) to the application `owner`: its block is kept on
// that one's account from now on.
void retagBlock(const void* object, unsigned owner);
// The application whose code made the Lua function at `index` (0: the manager's, a C function,
// or a shared module's: its code runs as its caller's).
LUA_NEEDS_STATE unsigned functionOwner(lua_State* L, int index);
// The application whose code made the object (a table or a Lua function, as lua_topointer gives
// it); 0: the manager's; a shared module's tag (below) for what a module's main code made; an
// earlier run's owner (below) for what a run of an application started again since made.
unsigned blockOwner(const void* object);
// A block's tag names the run of the application whose code made it: its ID, and in bits 16 to 29
// the run (0: its first in the state; each start again in the same state after a stop is the
// next). The owner the tag of an earlier run names is that run, an application of its own that
// never runs again: this bit with the tag. Its blocks are kept on that owner's account, its code
// is a stopped application's, and no hand-over takes them for the new run's.
constexpr unsigned kEarlierRun = 0x80000000u;
inline bool isEarlierRun(unsigned owner)
{
    return (owner & kEarlierRun) != 0;
}
// The owner a block's tag names (an application, an earlier run, a module's tag, 0), and the tag
// a block its owner makes now carries.
unsigned tagOwner(unsigned tag);
unsigned runTag(unsigned owner);
// The application `appId`, stopped and given back, starts again in the same state: its blocks made
// so far are its earlier run's from now on, and its account theirs.
void beginRun(unsigned appId);
// A new state: every application's next run is its first.
void forgetRuns();
// What a required module's main code made is the module's, not its requirer's: its tag is this bit
// with the module's number (application IDs are 16 bits). Its code runs as its caller's, and its
// blocks are kept on the account of a running application that required it.
constexpr unsigned kModuleMade = 0x40000000u;
inline bool isModuleMade(unsigned owner)
{
    return (owner & kModuleMade) != 0;
}
// The module whose main code runs now (a require's loader; its tag, 0: none) and the guest frames
// open when it began: what that code makes is the module's; another application's code it calls
// makes its own.
struct ModuleMain {
    unsigned tag = 0;
    unsigned guests = 0;
};
// From here on the main code of the module `tag` runs: answers the one it nests in.
ModuleMain beginModuleMain(unsigned tag);
void endModuleMain(const ModuleMain& outer);
// The module whose main code is the code running now (its tag); 0: none.
unsigned runningModule();
// The application a tag names as the author of code: none (0) for a module's.
inline unsigned codeOwner(unsigned owner)
{
    return isModuleMade(owner) ? 0 : owner;
}
// The application on whose account a module's block (its tag) is kept, its bytes and blocks
// changed by those given; 0: none.
unsigned moduleKeeper(unsigned tag, int64_t bytes, int64_t blocks);
// The application whose code a module's function (its tag) is when `caller`'s code calls it: the
// caller's own (0) where the caller required the module, itself or through another module;
// otherwise a running application that did (a library function the module's main code replaced,
// called by an application that never asked for the module).
unsigned moduleRunsAs(unsigned tag, unsigned caller);
// Marks the object (a table or a closure, as lua_topointer gives it) with `mark` in its block's
// tag: false when it bore that mark already. Walks mark what they met with a new mark each, so
// that they keep no table of it.
bool markBlock(const void* object, uint32_t mark);

// collectgarbage("collect"), or a call that filled the pool, in the running thread L: true when it
// may wait for the collection thread's full collection (L yields at once and goes on after it): L
// is the call thread the manager runs, or an application's coroutine resumed through the guarded
// resume whose resumer may wait in turn (it passes the wait on: resumeBegins, yieldedForCollection).
// False where Lua cannot yield (a finalizer, a sort's comparison, a C callback) and in a chunk's
// main code.
LUA_NEEDS_STATE bool callWaitsForCollection(lua_State* L);
// A suspended thread goes on in the functions it yielded in, with no call the hook sees: resuming it
// from L enters the innermost application's function among them as a call would (that code runs
// as its application's, wherever it waited: a collection, a coroutine's yield). False, entering
// nothing, when that function is a stopped application's: the thread must not go on.
LUA_NEEDS_STATE bool enterSuspended(lua_State* L, lua_State* co);
// Whether L may wait for a collection (see callWaitsForCollection), without asking it to.
LUA_NEEDS_STATE bool mayWaitForCollection(lua_State* L);
// The guarded resume runs `co` from `from` (false, nothing noted, when too many are nested: a wait
// inside it is then not passed on), and is back.
LUA_NEEDS_STATE bool resumeBegins(lua_State* co, lua_State* from);
// The same for a finalizer's thread, whose resumer keeps it while it waits where `mayWait` says so:
// a wait for a collection inside it then yields `co` to its resumer.
LUA_NEEDS_STATE bool finalizerResumeBegins(lua_State* co, bool mayWait);
void resumeEnds();
// After a resume of `co`: true (once) when it yielded to wait for a collection.
LUA_NEEDS_STATE bool yieldedForCollection(lua_State* co);
// A thread that yielded to wait for a collection is resumed only by the resume its wait belongs to
// (the manager's, or the resumer that waits with it), which ends the wait first: until then it is
// in the middle of that resume, and any other resume finds it not suspended.
LUA_NEEDS_STATE bool suspendedForCollection(lua_State* co);
LUA_NEEDS_STATE void endWait(lua_State* co);
// L is a thread the manager runs a call (or a main chunk) on: to the code it runs, the main thread,
// as for a call from C.
LUA_NEEDS_STATE bool isCallThread(lua_State* L);
// The thread `co` runs a finalizer: its code cannot yield (coroutine.yield is an error in it, as
// in Lua), but a wait for a collection may suspend it (finalizerResumeBegins).
LUA_NEEDS_STATE void markFinalizerThread(lua_State* co);
LUA_NEEDS_STATE bool isFinalizerThread(lua_State* L);
// Calls of applications waiting for a collection now.
unsigned waitingCallCount();

// Wraps again every finalizer an application could have replaced since its objects were marked.
// The automatic collector is off: every collection is started after this.
LUA_NEEDS_STATE void guardFinalizers(lua_State* L);

// Puts a library's metatable (at `index`) under the same guard as the applications' own: its
// "__gc", or one an application puts there later, runs wrapped.
LUA_NEEDS_STATE void guardMetatable(lua_State* L, int index);

// Calls the original function (upvalue 1 of the running wrapper) with every argument; its results
// stay on the stack.
LUA_NEEDS_STATE int callOriginal(lua_State* L);

// Pushes a new table whose keys are weak.
LUA_NEEDS_STATE void newWeakKeyedTable(lua_State* L);
