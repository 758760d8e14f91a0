// The call threads: each call into an application runs on a thread of its own, so that it can
// wait for the collection thread's full collection; the guarded resume passes such a wait on.
#include "lua/state/LuaManagerInternal.h"

#include "base/Crc16.h"
#include "base/FileHelpers.h"
#include "base/Json.h"
#include "base/HostLog.h"
#include "base/MemoryPool.h"
#include "devices/DeviceStruct.h"
#include "lua/state/LuaAppCfg.h"
#include "model/Model.h"
#include "lua/state/LuaLibs.h"
#include "lua/state/LuaBudget.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaGate.h"
#include "lua/state/LuaShared.h"
#include "settings/Config.h"

#include "lua/state/LuaApi.h"

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <ctime>
#include <cstring>
#include <utility>

using namespace LuaManager;

namespace LuaManager {

WaitingCall waitingCalls[Lua::kMaxApps];

// Applications whose main chunk ended after their init turn came: the init call takes the place of
// their next loop turn.
struct DueInit {
    unsigned appId = 0;
    int value = 0;
};
DueInit dueInits[Lua::kMaxApps];
unsigned dueInitCount = 0;

void dropDueInit(unsigned appId)
{
    for (unsigned i = 0; i < dueInitCount; ++i) {
        if (dueInits[i].appId == appId) {
            dueInits[i] = dueInits[--dueInitCount];
            return;
        }
    }
}

bool takeDueInit(unsigned appId, int& value)
{
    for (unsigned i = 0; i < dueInitCount; ++i) {
        if (dueInits[i].appId == appId) {
            value = dueInits[i].value;
            dueInits[i] = dueInits[--dueInitCount];
            return true;
        }
    }
    return false;
}

void noteDueInit(unsigned appId, int value)
{
    dropDueInit(appId);
    if (dueInitCount < Lua::kMaxApps)
        dueInits[dueInitCount++] = DueInit{appId, value};
}

// Call threads that ended their call, kept for the next ones (their stacks grown already, so that
// a call allocates no more than it did on the state's own thread).
constexpr int kSpareThreads = 4;
int spareThreads[kSpareThreads];
int spareThreadCount = 0;

LUA_NEEDS_STATE int noCall(lua_State*)
{
    return 0;
}

// A thread's marks, in its extra space (new threads copy the main thread's, cleared when the state
// is made): it waits for a collection; it is a call thread; it runs a finalizer.
constexpr uintptr_t kWaitMark = 1;
constexpr uintptr_t kCallThreadMark = 2;
constexpr uintptr_t kFinalizerMark = 4;

uintptr_t& threadMarks(lua_State* L)
{
    static_assert(LUA_EXTRASPACE >= sizeof(uintptr_t), "the marks need the thread's extra space");
    return *static_cast<uintptr_t*>(lua_getextraspace(L));
}

// Pushes a call thread onto L: a spare one, or a new one. The first level of its calls is made
// here, by the manager, so that a call that allocates nothing itself gets no memory charged.
LUA_NEEDS_STATE lua_State* pushCallThread(lua_State* L)
{
    lua_State* co = nullptr;
    if (spareThreadCount > 0) {
        const int ref = spareThreads[--spareThreadCount];
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
        co = lua_tothread(L, -1);
    } else {
        co = lua_newthread(L);
        threadMarks(co) = kCallThreadMark;
    }
    lua_checkstack(co, LUA_MINSTACK);
    lua_pushcfunction(co, noCall);
    lua_call(co, 0, 0);
    return co;
}

// Keeps the thread at `index` for the next calls when it ended its call and there is room.
LUA_NEEDS_STATE void keepSpare(lua_State* L, int index)
{
    lua_State* co = lua_tothread(L, index);
    // A state retired meanwhile (a reload inside the call) keeps its threads.
    if (!LuaGate::isCurrent(L) || spareThreadCount >= kSpareThreads || !co || lua_status(co) != LUA_OK || lua_gettop(co) != 0)
        return;
    lua_pushvalue(L, index);
    spareThreads[spareThreadCount++] = luaL_ref(L, LUA_REGISTRYINDEX);
}

// The call threads running now, innermost last, and whether the innermost yielded to wait. Each
// is popped before its call returns; used only to compare and to arm the hook of the innermost.
lua_State* callThreads[kStackDepth];
int callThreadDepth = 0;
bool waitsForCollection = false;

// The applications' coroutines resumed now through the guarded resume (coroutine.resume, a
// wrapped coroutine's call), innermost last, each with the thread that resumed it; and the one
// that yielded to wait for a collection, for its resumer to pass the wait on.
struct Resumed {
    lua_State* co;
    // Whether its resumer may wait in turn, asked as the resume begins: the resumer waits in the
    // resume until it ends, so the answer holds meanwhile.
    bool fromMayWait;
};
Resumed resumedThreads[kStackDepth];
int resumedDepth = 0;
const lua_State* collectionYielder = nullptr;

// The wait for a collection is acted on at the next instruction, not at the hook's next count: a
// loop with no call in it makes megabytes of garbage between two counts, past the pool's room. The
// hook's count of the innermost call thread and coroutine is set to one (the hook sets it back);
// lua_sethook may be called at any moment, inside an allocation too.
LUA_NEEDS_STATE void actOnWaitNow()
{
    lua_State* const threads[] = {callThreadDepth > 0 ? callThreads[callThreadDepth - 1] : nullptr,
                                  resumedDepth > 0 ? resumedThreads[resumedDepth - 1].co : nullptr};
    for (lua_State* thread : threads)
        if (thread && lua_gethook(thread) == Lua::hook)
            lua_sethook(thread, Lua::hook, lua_gethookmask(thread), 1);
}

} // namespace

// It can yield, and it is the innermost call thread, or a coroutine whose resumer may wait in turn.
LUA_NEEDS_STATE bool mayWaitForCollection(lua_State* L)
{
    if (!lua_isyieldable(L))
        return false;
    if (callThreadDepth > 0 && callThreads[callThreadDepth - 1] == L)
        return true;
    for (int i = resumedDepth; i-- > 0;)
        if (resumedThreads[i].co == L)
            return resumedThreads[i].fromMayWait;
    return false;
}

namespace LuaManager {

WaitingCall* waitingOf(unsigned appId)
{
    for (WaitingCall& waiting : waitingCalls)
        if (waiting.ref != Lua::kNoRef && waiting.appId == appId)
            return &waiting;
    return nullptr;
}

LUA_NEEDS_STATE void dropWaiting(lua_State* L, unsigned appId)
{
    dropDueInit(appId);
    if (WaitingCall* waiting = waitingOf(appId)) {
        luaL_unref(L, LUA_REGISTRYINDEX, waiting->ref);
        *waiting = WaitingCall();
    }
}

// Keeps the call thread at `index` waiting for a collection, as `how` says (its loading and init
// due). False when it cannot be kept (each application has one slot: never in practice).
LUA_NEEDS_STATE bool keepWaiting(lua_State* L, int index, unsigned appId, const WaitingCall& how)
{
    for (WaitingCall& waiting : waitingCalls) {
        if (waiting.ref != Lua::kNoRef)
            continue;
        lua_pushvalue(L, index);
        waiting = how;
        waiting.ref = luaL_ref(L, LUA_REGISTRYINDEX);
        waiting.appId = appId;
        waiting.after = book.collectionsTaken;
        return true;
    }
    return false;
}

// Runs the call thread `co` (at `index` on L) with its top `nargs` values as the arguments; its
// results (nresults, or all) or its error are moved onto L in place of the thread, as lua_pcall
// leaves them. LUA_YIELD: it waits for a collection, and the thread alone is left at `index`.
LUA_NEEDS_STATE int resumeCall(lua_State* L, lua_State* co, int index, int nargs, int nresults)
{
    if (callThreadDepth >= kStackDepth) {
        lua_settop(L, index - 1);
        lua_pushliteral(L, "C stack overflow");
        return LUA_ERRRUN;
    }
    callThreads[callThreadDepth++] = co;
    waitsForCollection = false;
    int rc = lua_resume(co, L, nargs);
    --callThreadDepth;
    if (rc == LUA_YIELD && !waitsForCollection) {
        // A yield of the call itself, as from outside a coroutine.
        lua_settop(co, 0);
        lua_pushliteral(co, "attempt to yield from outside a coroutine");
        rc = LUA_ERRRUN;
    }
    waitsForCollection = false;
    if (rc == LUA_YIELD) {
        lua_settop(co, 0);
        lua_settop(L, index);
        return rc;
    }
    if (rc != LUA_OK) {
        if (lua_gettop(co) == 0)
            lua_pushnil(co);
        lua_xmove(co, L, 1);
        lua_remove(L, index);
        return rc;
    }
    if (nresults != LUA_MULTRET)
        lua_settop(co, nresults);
    const int n = lua_gettop(co);
    if (!lua_checkstack(L, n)) {
        lua_settop(L, index - 1);
        lua_pushliteral(L, "too many results");
        return LUA_ERRRUN;
    }
    lua_xmove(co, L, n);
    keepSpare(L, index);
    lua_remove(L, index);
    return LUA_OK;
}

} // namespace

unsigned waitingCallCount()
{
    unsigned count = 0;
    for (const WaitingCall& waiting : waitingCalls)
        count += waiting.ref != Lua::kNoRef ? 1 : 0;
    return count;
}

LUA_NEEDS_STATE bool suspendedForCollection(lua_State* co)
{
    return lua_status(co) == LUA_YIELD && (threadMarks(co) & kWaitMark) != 0;
}

LUA_NEEDS_STATE void endWait(lua_State* co)
{
    threadMarks(co) &= ~kWaitMark;
}

LUA_NEEDS_STATE bool isCallThread(lua_State* L)
{
    return (threadMarks(L) & kCallThreadMark) != 0;
}

LUA_NEEDS_STATE void markFinalizerThread(lua_State* co)
{
    threadMarks(co) |= kFinalizerMark;
}

LUA_NEEDS_STATE bool isFinalizerThread(lua_State* L)
{
    return (threadMarks(L) & kFinalizerMark) != 0;
}

LUA_NEEDS_STATE bool callWaitsForCollection(lua_State* L)
{
    if (!mayWaitForCollection(L))
        return false;
    threadMarks(L) |= kWaitMark;
    if (callThreadDepth > 0 && callThreads[callThreadDepth - 1] == L)
        waitsForCollection = true;
    else
        collectionYielder = L;
    return true;
}

LUA_NEEDS_STATE bool resumeBegins(lua_State* co, lua_State* from)
{
    // Only a yield inside this resume is one to wait for a collection.
    collectionYielder = nullptr;
    if (resumedDepth == kStackDepth)
        return false;
    resumedThreads[resumedDepth++] = Resumed{co, mayWaitForCollection(from)};
    return true;
}

LUA_NEEDS_STATE bool finalizerResumeBegins(lua_State* co, bool mayWait)
{
    collectionYielder = nullptr;
    if (resumedDepth == kStackDepth)
        return false;
    resumedThreads[resumedDepth++] = Resumed{co, mayWait};
    return true;
}

void resumeEnds()
{
    if (resumedDepth > 0)
        --resumedDepth;
}

LUA_NEEDS_STATE bool yieldedForCollection(lua_State* co)
{
    if (collectionYielder != co || lua_status(co) != LUA_YIELD)
        return false;
    collectionYielder = nullptr;
    return true;
}
