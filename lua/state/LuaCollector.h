#pragma once

#include "lua/state/LuaHeapCost.h"

#include <cstddef>
#include <cstdint>

struct lua_State;

// The full collection of the Lua state runs on a thread of its own: while it does, the state is
// lent to it. Firmware code reaches the state only through lua/state/LuaGate, which lends it here and
// takes it back; nothing else calls lend() or takeBack().
namespace LuaCollector {

// What a collection on the thread came to.
struct Result {
    lua_State* state = nullptr;
    // The collection thread's CPU time for it, in ns.
    uint64_t cpuNs = 0;
    // Its state was retired meanwhile: nothing of it is charged.
    bool disowned = false;
    // Lua's collection raised an error (a finalizer's queue could get no memory).
    bool failed = false;
    char error[120] = {};
    // The weak-keyed tables left after it, weighed (LuaHeapCost).
    LuaHeapCost::Census census;
    // Lent within a call (lendWithin): the collection went to its end within its time.
    bool whole = true;
    bool inCall = false;
};

// Firmware thread: hands the state over for one full collection (lua_gc LUA_GCCOLLECT) and returns
// at once. One collection at a time: only when !busy().
void lend(lua_State* L);
// Firmware thread: hands the state over, in the middle of a call that has nowhere else to wait, for
// one collection in small steps, which stops once its CPU time, as `charged` counts it, reaches
// `boundNs`, over or not; the caller waits for it (takeBack). False when collections are held by
// a test: nothing was lent.
bool lendWithin(lua_State* L, uint64_t boundNs, uint64_t (*charged)(uint64_t measuredNs));
// A collection was lent and not taken back yet (the current state's or a retired one's). Any thread.
bool busy();
// The state is at the collection thread now. Any thread.
bool holds(const lua_State* L);
// The state lent is retired: the collection goes on and is taken back (and dropped) as any other.
// Firmware thread.
void disown();
// Firmware thread: takes back the state once its collection is over (waiting for it when asked,
// unless held by a test); false while it runs or when none is lent. The take-back's own work
// (charges, finalizers) is the caller's.
bool takeBack(Result& result, bool wait);
// Set once by the collection thread for itself; read through onCollectorThread().
inline thread_local bool onCollectorThreadFlag = false;
// True on the collection thread: its allocations and finalizers are kept apart. Asked at every
// request of the allocator, hence inline.
inline bool onCollectorThread()
{
    return onCollectorThreadFlag;
}

// The pool's blocks of the collection thread's state: released there a batch at a time (one lock
// for many), the batch going at the end of each collection and before a request the pool refuses
// is asked again; elsewhere at once. What a batch holds is bounded (MemoryPool::ReleaseBatch).
void releaseBlock(void* block, size_t bytes);
// tlsf_realloc, the collection thread's batch released first when the pool refuses.
void* reallocateBlock(void* block, size_t bytes);

// The collections finished so far, and the CPU time of the last one (ns).
unsigned collections();
uint64_t lastCollectionCpuNs();
// The CPU time of all collections finished so far on the collection thread (ns).
uint64_t collectionsCpuNs();

// Tests: collections wait on their thread, before they start, until released.
void holdCollectionsForTest(bool hold);
// Tests: waits while a collection lent runs (unless held), as the firmware's sleep between two
// ticks lets it end in the running program; the state is not taken back. Any thread.
void awaitEndForTest();
// Tests: the state is taken back as soon as lent, waiting for its collection to end (unless
// collections are held), so that steps are counted exactly and the state is free between them.
void setPatientForTest(bool patient);
bool patientForTest();

} // namespace LuaCollector
