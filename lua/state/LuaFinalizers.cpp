// Application finalizers: the objects a collection found wait in a queue, then each finalizer runs
// in a frame of its owner's, charged to it; a failing one stops its owner.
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

// The objects whose finalizers a collection found wait in this registry table (owner and object in
// turn) to run each in a frame of its owner's; while the state closes they run where found.
const char kFinalizerQueue = 0;
// The owner of the finalizer that runs (0: none): a finalizer it sets belongs to it as well.
unsigned finalizerRunning = 0;

} // namespace

namespace LuaManager {

// Stops the owner of a finalizer that failed, as a failed call stops an application; the
// references go at its next turn (no collection may start inside this one).
void stopOwner(unsigned owner, bool tripped, const char* text)
{
    Lua::AppData* record = owner ? Lua::getAppById(owner) : nullptr;
    if (!record) {
        // Put into a library's metatable: nobody to stop, but the failure is told.
        lua_writestringerror("LUA: error in call(%s)\n", tripped ? "Script killed" : text);
        return;
    }
    if (record->status != 0)
        return;
    if (tripped) {
        lua_writestringerror("Error in %s: Script killed\n", record->fileName);
        record->status = 4;
    } else {
        writeAppError(record->fileName, text);
        record->status = 2;
    }
}

// The call ended at a function of a stopped application (the error on top is the one entering it
// raised): nothing the caller did itself.
LUA_NEEDS_STATE bool endedAtStoppedCode(lua_State* L)
{
    if (!LuaBudget::watch().stoppedCode || LuaBudget::watch().stopped() || lua_type(L, -1) != LUA_TSTRING)
        return false;
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    const size_t tail = std::strlen(kStoppedCodeError);
    return length >= tail && std::memcmp(text + length - tail, kStoppedCodeError, tail) == 0;
}

// Another application's code, run inside a call (a guest frame), was stopped there for its time,
// instructions or memory (the error on top): that application is the one stopped.
LUA_NEEDS_STATE void stopCulprit(lua_State* L, unsigned culprit)
{
    const LuaBudget::CallWatch& watch = LuaBudget::watch();
    if (watch.memoryOut)
        stopOwner(culprit, false, "not enough memory");
    else
        stopOwner(culprit, watch.end == CallEnd::Killed, topText(L));
    if (Lua::AppData* record = Lua::getAppById(culprit))
        Lua::freeAppRecord(*record);
}

LUA_NEEDS_STATE int finalizerDone(lua_State*, int, lua_KContext)
{
    return 0;
}

// The finalizer called on its thread, marked so that a yield inside it fails as an error its own
// pcall catches, as in Lua; a wait for a collection may suspend the thread (see resumeFinalizer).
LUA_NEEDS_STATE int finalizerTrampoline(lua_State* co)
{
    lua_callk(co, 1, 0, 0, finalizerDone);
    return 0;
}

// Finalizers that wait for a collection: their threads, owners and book.collectionsTaken when they
// began to wait, in turn, in this registry table.
const char kWaitingFinalizers = 0;

// Keeps the finalizer thread at `index` waiting for a collection taken after `after`; its
// finalizers run at the next step.
LUA_NEEDS_STATE void keepFinalizerWaiting(lua_State* L, int index, unsigned owner, unsigned after)
{
    index = lua_absindex(L, index);
    pushRegistryTable(L, &kWaitingFinalizers);
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
    lua_pushvalue(L, index);
    lua_rawseti(L, -2, n + 1);
    lua_pushinteger(L, owner);
    lua_rawseti(L, -2, n + 2);
    lua_pushinteger(L, after);
    lua_rawseti(L, -2, n + 3);
    lua_pop(L, 1);
    book.finalizersDue = true;
}

// Runs the finalizer thread `co` (on top of L) from where it is, with its top `nargs` values as the
// finalizer's arguments, in a frame of its owner's; a failing one stops its owner. Where it may
// wait (`mayWait`), a wait for a collection inside it suspends the thread: true then, the thread
// left on top for the caller to keep waiting.
LUA_NEEDS_STATE bool resumeFinalizer(lua_State* L, lua_State* co, int nargs, unsigned owner, bool mayWait)
{
    LuaBudget::armHook(co);
    const unsigned savedRunning = finalizerRunning;
    finalizerRunning = owner;
    LuaBudget::heapOwnerMayChange();
    LuaBudget::watch().culprit = 0;
    int rc = LUA_OK;
    bool waits = false;
    bool entered = true;
    {
        AppCode code;
        // A finalizer that waited in a function of an application stopped meanwhile: that code
        // never runs again, and the finalizer ends there.
        entered = nargs != 0 || enterSuspended(L, co);
        if (entered) {
            LuaShared::showPatches(L, owner);
            // Noted as a resume, so that a wait for the pool is acted on in it (actOnWaitNow).
            const bool noted = finalizerResumeBegins(co, mayWait);
            rc = lua_resume(co, L, nargs);
            waits = noted && rc == LUA_YIELD && yieldedForCollection(co);
            if (noted)
                resumeEnds();
        }
    }
    LuaShared::showPatches(L, 0);
    finalizerRunning = savedRunning;
    LuaBudget::heapOwnerMayChange();
    LuaShared::noteChanges(L, owner);
    if (waits || !entered)
        return waits;
    const bool tripped = watchdogTripped();
    const bool cut = rc != LUA_OK && LuaBudget::watch().timeUp && LuaBudget::watch().stepCut;
    guardFinalizers(L);
    const unsigned culprit = LuaBudget::watch().culprit;
    if (rc == LUA_ERRRUN && !cut && culprit != 0 && culprit != owner) {
        stopCulprit(co, culprit);
    } else if (rc != LUA_OK && !cut && !(rc == LUA_ERRRUN && endedAtStoppedCode(co))) {
        const char* text = rc == LUA_YIELD ? "attempt to yield across a C-call boundary" : lua_tostring(co, -1);
        stopOwner(owner, tripped, text ? text : lua_typename(co, lua_type(co, -1)));
    }
    return false;
}

// Runs the finalizer at `function` on `object` (stack indices) in a fresh coroutine: Lua runs
// finalizers with hooks off on the collecting thread. A failing one stops its owner. Where it may
// wait, a wait for a collection inside it suspends it until a collection came, as a call waits.
LUA_NEEDS_STATE void runFinalizer(lua_State* L, int function, int object, unsigned owner, bool mayWait = false)
{
    function = lua_absindex(L, function);
    object = lua_absindex(L, object);
    lua_State* co = lua_newthread(L);
    markFinalizerThread(co);
    lua_pushcfunction(L, finalizerTrampoline);
    lua_pushvalue(L, function);
    lua_pushvalue(L, object);
    lua_xmove(L, co, 3);
    if (resumeFinalizer(L, co, 2, owner, mayWait))
        keepFinalizerWaiting(L, -1, owner, book.collectionsTaken);
    lua_pop(L, 1);
}

// While the state closes, a library's own finalizer (a C function nobody owns: closing a file, a
// folder iterator, a socket) runs as Lua would run it, whatever is left of the budget: what it gives
// back is never left behind.
LUA_NEEDS_STATE void runLibraryFinalizer(lua_State* L, int function, int object)
{
    function = lua_absindex(L, function);
    object = lua_absindex(L, object);
    lua_pushvalue(L, function);
    lua_pushvalue(L, object);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        lua_writestringerror("LUA: error in call(%s)\n", topText(L));
        lua_pop(L, 1);
    }
}

bool ownerRuns(unsigned owner)
{
    if (isEarlierRun(owner))
        return false;
    const Lua::AppData* record = owner ? Lua::getAppById(owner) : nullptr;
    return !record || record->status == 0;
}

// The application a finalizer's owner (the tag its wrapping keeps) runs as: a module's runs as the
// application keeping the module's blocks.
unsigned runsAs(unsigned tag)
{
    return isModuleMade(tag) ? moduleKeeper(tag, 0, 0) : tagOwner(tag);
}

// Appends an object whose finalizer is due to the queue.
LUA_NEEDS_STATE void queueFinalizer(lua_State* L, unsigned owner, int object)
{
    object = lua_absindex(L, object);
    pushRegistryTable(L, &kFinalizerQueue);
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
    lua_pushinteger(L, owner);
    lua_rawseti(L, -2, n + 1);
    lua_pushvalue(L, object);
    lua_rawseti(L, -2, n + 2);
    lua_pop(L, 1);
}

// Pushes the function and owner of the guarded finalizer the object's metatable holds now (as Lua
// takes the finalizer when it calls it); false, pushing nothing, when it holds none.
LUA_NEEDS_STATE bool pushFinalizerOf(lua_State* L, int object, unsigned* owner)
{
    if (!lua_getmetatable(L, object))
        return false;
    lua_pushliteral(L, "__gc");
    if (lua_rawget(L, -2) != LUA_TFUNCTION || lua_tocfunction(L, -1) != guardedFinalizer) {
        lua_pop(L, 2);
        return false;
    }
    lua_getupvalue(L, -1, 2);
    *owner = runsAs(static_cast<unsigned>(lua_tointeger(L, -1)));
    lua_pop(L, 1);
    lua_getupvalue(L, -1, 1);
    lua_replace(L, -3);
    lua_pop(L, 1);
    return true;
}

// Finalizers whose collection came go on where they waited, each in a frame of its owner's (one
// whose owner has nothing left of the step waits for the next); the others wait on, and a stopped
// owner's are dropped. While the state closes none goes on.
LUA_NEEDS_STATE void resumeWaitingFinalizers(lua_State* L)
{
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kWaitingFinalizers) != LUA_TTABLE) {
        lua_pop(L, 1);
        return;
    }
    lua_pushnil(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kWaitingFinalizers);
    const int waiting = lua_gettop(L);
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, waiting));
    for (lua_Integer i = 1; i + 2 <= n && !LuaGate::closing(); i += 3) {
        lua_rawgeti(L, waiting, i);
        lua_State* co = lua_tothread(L, -1);
        lua_rawgeti(L, waiting, i + 1);
        const unsigned owner = static_cast<unsigned>(lua_tointeger(L, -1));
        lua_rawgeti(L, waiting, i + 2);
        const unsigned after = static_cast<unsigned>(lua_tointeger(L, -1));
        lua_pop(L, 2);
        if (co && ownerRuns(owner)) {
            BudgetScope budget(kTimeBoundNs, true, owner);
            if (book.collectionsTaken == after || budget.spent()) {
                keepFinalizerWaiting(L, -1, owner, after);
            } else {
                endWait(co);
                if (resumeFinalizer(L, co, 0, owner, true))
                    keepFinalizerWaiting(L, -1, owner, book.collectionsTaken);
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// Runs the finalizers of the queued objects, each in a frame of its owner's, charged to it; one
// whose owner has nothing left of the step waits for the next, a stopped owner's are dropped. The
// libraries' own (C functions without an owner: closing a file, a socket) always run. The waiting
// ones whose collection came go on first.
LUA_NEEDS_STATE void runQueuedFinalizers(lua_State* L)
{
    resumeWaitingFinalizers(L);
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kFinalizerQueue) != LUA_TTABLE) {
        lua_pop(L, 1);
        return;
    }
    lua_pushnil(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kFinalizerQueue);
    guardFinalizers(L);
    const int queue = lua_gettop(L);
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, queue));
    for (lua_Integer i = 1; i + 1 <= n; i += 2) {
        lua_rawgeti(L, queue, i + 1);
        unsigned owner = 0;
        if (pushFinalizerOf(L, -1, &owner)) {
            if (owner == 0 && lua_iscfunction(L, -1) && LuaGate::closing()) {
                runLibraryFinalizer(L, -1, -2);
            } else if (owner == 0 && lua_iscfunction(L, -1)) {
                // A budget of its own, whatever the step has left: it is never dropped.
                BudgetScope budget(kTimeBoundNs, false);
                runFinalizer(L, -1, -2, owner);
            } else if (ownerRuns(owner) && LuaGate::closing()) {
                if (!watchdogTripped() && !LuaBudget::pastDeadline())
                    runFinalizer(L, -1, -2, owner);
            } else if (ownerRuns(owner)) {
                BudgetScope budget(kTimeBoundNs, true, owner);
                if (budget.spent())
                    queueFinalizer(L, owner, -2);
                else
                    runFinalizer(L, -1, -2, owner, true);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

} // namespace

LUA_NEEDS_STATE int guardedFinalizer(lua_State* L)
{
    const unsigned tag = static_cast<unsigned>(lua_tointeger(L, lua_upvalueindex(2)));
    // Found by the collection thread: every finalizer waits for the firmware thread.
    if (LuaCollector::onCollectorThread()) {
        queueFinalizer(L, tag, 1);
        return 0;
    }
    const unsigned owner = runsAs(tag);
    if (owner == 0 && lua_iscfunction(L, lua_upvalueindex(1))) {
        runLibraryFinalizer(L, lua_upvalueindex(1), 1);
        return 0;
    }
    // A stopped application's code never runs again.
    if (!ownerRuns(owner))
        return 0;
    // An application's finalizer waits for its own frame; the one an application put into a
    // library's metatable (no owner) runs where it is found, under the frame in progress.
    if (owner != 0 && !LuaGate::closing()) {
        queueFinalizer(L, owner, 1);
        return 0;
    }
    if (watchdogTripped() || LuaBudget::pastDeadline())
        return 0;
    runFinalizer(L, lua_upvalueindex(1), 1, owner);
    return 0;
}
