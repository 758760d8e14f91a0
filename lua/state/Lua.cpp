#include "lua/state/Lua.h"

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
#include "lua/state/LuaManagerInternal.h"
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

uint8_t Lua::luaState = 0;
bool Lua::luaAppsInitialized = false;
DisplayAdapter* Lua::lcd = nullptr;
Lua::FixedList<Lua::AppData, Lua::kMaxApps> Lua::luaScriptData;
Lua::FixedList<Lua::AppLogVar, Lua::kMaxLogVars> Lua::luaLoggedData;
Lua::AppForm Lua::immediateForm;
uint32_t Lua::immediateAppID = 0;
bool Lua::formDisabled = false;
bool Lua::GCDebugAllowed = false;
uint32_t Lua::usedData = 0;
const char* const Lua::App_Functions_Labels[3] = {"init", "loop", "destroy"};

namespace LuaManager {

std::atomic<bool> reloadRequest{false};
bool appsSorted = true;

// The application whose file is being loaded; its main code owns the finalizers it sets.
unsigned loadingAppId = 0;

// The module whose main code runs inside a require.
ModuleMain moduleMain;

// Applications whose leftovers in the shared places were given back (for this state).
unsigned givenBack[Lua::kMaxApps];
unsigned givenBackCount = 0;

// Positions of the applications whose code runs, innermost last.
short luaCurrentScript[kStackDepth];
int scriptDepth = 0;

// The state generation: a new one at each close.
unsigned generation = 0;

Collections book;

void writeKilled(const char* fileName)
{
    lua_writestringerror("Error in %s: Script killed\n", fileName);
}

void writeAppError(const char* fileName, const char* text)
{
    lua_writestringerror("Error in %s: ", fileName);
    lua_writestringerror("%s\n", text);
}

// The text of the value on top, for error lines.
LUA_NEEDS_STATE const char* topText(lua_State* L)
{
    const char* text = lua_tostring(L, -1);
    return text ? text : luaL_typename(L, -1);
}

LUA_NEEDS_STATE int heapInUse(lua_State* L)
{
    return lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
}

LUA_NEEDS_STATE bool collectionWaits(lua_State* L)
{
    if (!LuaBudget::collectionPaused())
        return false;
    if (tlsf_free_size() >= kPoolReserve)
        return true;
    return book.usedAfterFullCollection >= 0 && heapInUse(L) - book.usedAfterFullCollection < kLeastRegrowBytes;
}


void noteCollectorHeap(uint32_t owner, int64_t bytes, int64_t blocks)
{
    for (unsigned i = 0; i < book.collectorHeapCount; ++i) {
        if (book.collectorHeap[i].owner == owner) {
            book.collectorHeap[i].bytes += bytes;
            book.collectorHeap[i].blocks += blocks;
            return;
        }
    }
    // More owners than accounts: the accounts would drop the change as well.
    if (book.collectorHeapCount < sizeof book.collectorHeap / sizeof book.collectorHeap[0])
        book.collectorHeap[book.collectorHeapCount++] = Collections::HeapChange{owner, bytes, blocks};
}


void takeBackState(const LuaCollector::Result& result);

void releaseDeferred()
{
    if (book.deferredUnrefCount == 0 || !LuaGate::mayUse(LuaGate::WhileLent::Hold))
        return;
    Lua::protect(
        [](lua_State* state, void*) LUA_NEEDS_STATE {
            for (unsigned i = 0; i < book.deferredUnrefCount; ++i)
                luaL_unref(state, LUA_REGISTRYINDEX, book.deferredUnrefs[i]);
        },
        nullptr);
    book.deferredUnrefCount = 0;
}

// The end of a step's collection: the finalizers are wrapped first, and the state is lent to the
// collection thread unless collections wait while a costly one is paid off (or garbage takes the
// pool's last free space). Its cost is charged when it is taken back.
LUA_NEEDS_STATE void lendBody(lua_State* L, void* context)
{
    guardFinalizers(L);
    const bool lend = !collectionWaits(L);
    *static_cast<bool*>(context) = lend;
    // No call is in progress: the watchdog's hook has nothing to watch on the collection thread.
    if (lend) {
        lua_sethook(L, nullptr, 0, 0);
        Lua::copyParamsForLend(L);
    }
}

LUA_NEEDS_STATE int guardCall(lua_State* L)
{
    guardFinalizers(L);
    return 0;
}

// lua_close runs every pending finalizer: wrap them once more first; they share one budget. The
// gate runs it with the state Closing: whatever a finalizer opens (a question and the ticks under
// it) finds no state to call and lends nothing.
LUA_NEEDS_STATE void closeState(lua_State* L)
{
    lua_pushcfunction(L, guardCall);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK)
        lua_pop(L, 1);
    BudgetScope budget(kTimeBoundNs, false);
    lua_pushcfunction(L, [](lua_State* state) LUA_NEEDS_STATE {
        runQueuedFinalizers(state);
        return 0;
    });
    if (lua_pcall(L, 0, 0, 0) != LUA_OK)
        lua_pop(L, 1);
    lua_close(L);
}

struct TrapCall {
    void (*body)(lua_State*, void*);
    void* context;
};

LUA_NEEDS_STATE int trapTrampoline(lua_State* L)
{
    TrapCall* call = static_cast<TrapCall*>(lua_touserdata(L, 1));
    lua_remove(L, 1);
    call->body(L, call->context);
    return 0;
}

// The hook is the state's: given back to an outer sequence, or taken off after the outermost.
void giveBackHook(const LuaGate::State& state) LUA_NEEDS_STATE
{
    if (LuaGate::guardedDepth() > 1)
        LuaBudget::armHook(state);
    else
        lua_sethook(state, nullptr, 0, 0);
}

} // namespace

unsigned requestingApp()
{
    if (const Lua::AppData* app = Lua::getCurrentApp())
        return app->appId;
    return loadingAppId;
}

unsigned finalizerOwner()
{
    // Another application's code running inside a call (a guest frame) is that application's.
    if (const unsigned guest = LuaBudget::guestOwner())
        return guest;
    if (finalizerRunning != 0)
        return finalizerRunning;
    if (const Lua::AppData* app = Lua::getCurrentApp())
        return app->appId;
    return loadingAppId;
}

bool Lua::protect(void (*body)(lua_State*, void*), void* context)
{
    if (!isActive())
        return false;
    // Lent to a collection or closing: nothing runs, as a call skipped for the step's budget.
    LuaGate::Entry entry;
    if (!entry.open()) {
        LuaBudget::setCallSkipped(true);
        return false;
    }
    lua_State* const state = entry.state();
    TrapCall call{body, context};
    const int top = lua_gettop(state);
    lua_pushcfunction(state, trapTrampoline);
    lua_pushlightuserdata(state, &call);
    const int rc = lua_pcall(state, 1, 0, 0);
    if (rc == LUA_OK)
        return true;
    lua_writestringerror("LUA: error in call(%s)\n", topText(state));
    lua_settop(state, top);
    lua_writestringerror("Lua disabled!\n", nullptr);
    luaState = 255;
    return false;
}

LUA_NEEDS_STATE int Lua::custom_lua_atpanic(lua_State* L)
{
    lua_writestringerror("LUA: error in call(%s)\n", topText(L));
    return 0;
}

namespace LuaManager {

// The table the application's main chunk returned (on top of L): its functions and texts go to its
// record. False, the load failed and said so, when it is no table or holds a text of a wrong type.
LUA_NEEDS_STATE bool takeAppTable(lua_State* L, Lua::AppData& record)
{
    if (!lua_istable(L, -1)) {
        writeAppError(record.fileName, topText(L));
        record.status = 2;
        return false;
    }
    const int table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            const char* key = lua_tostring(L, -2);
            for (int f = 0; f < 3; ++f) {
                if (std::strcmp(key, Lua::App_Functions_Labels[f]) == 0) {
                    lua_pushvalue(L, -1);
                    if (record.functionRefs[f] != Lua::kNoRef)
                        luaL_unref(L, LUA_REGISTRYINDEX, record.functionRefs[f]);
                    record.functionRefs[f] = luaL_ref(L, LUA_REGISTRYINDEX);
                }
            }
            static const char* const textKeys[3] = {"name", "author", "version"};
            for (int t = 0; t < 3; ++t) {
                if (std::strcmp(key, textKeys[t]) == 0) {
                    // Anything but a text or a number fails this application's load only.
                    if (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNUMBER) {
                        lua_pushfstring(L, "'%s' must be a string (got %s)", key, luaL_typename(L, -1));
                        writeAppError(record.fileName, lua_tostring(L, -1));
                        record.status = 2;
                        return false;
                    }
                    const char* text = luaL_checklstring(L, -1, nullptr);
                    lua_pushvalue(L, -1);
                    record.textRefs[t] = luaL_ref(L, LUA_REGISTRYINDEX);
                    (t == 0 ? record.name : t == 1 ? record.author : record.version) = text;
                }
            }
        }
        lua_pop(L, 1);
    }
    return true;
}

// The call of the innermost application in luaCurrentScript ends.
void leaveScript()
{
    if (scriptDepth > 0)
        --scriptDepth;
    LuaBudget::heapOwnerMayChange();
}

LUA_NEEDS_STATE bool runApp(lua_State* L, const AppCall& call, unsigned gen)
{
    if (gen != generation || !LuaGate::isCurrent(L) || call.position >= Lua::luaScriptData.count())
        return false;
    if (scriptDepth >= kStackDepth)
        return false;
    luaCurrentScript[scriptDepth++] = static_cast<short>(call.position);
    LuaBudget::heapOwnerMayChange();
    Lua::AppData* record = &Lua::luaScriptData[call.position];
    bool ran = false;
    LuaBudget::setCallSkipped(false);
    WaitingCall* waiting = record->status == 0 ? waitingOf(record->appId) : nullptr;
    // A waiting call goes on at its loop turn once a collection lent after its yield is back.
    const bool resumes = waiting && call.turn == Lua::APP_LOOP && book.collectionsTaken != waiting->after;
    // A load that waits: the init turn follows it (a step's turns push their value: pushInteger).
    const bool loading = waiting && waiting->loading;
    if (loading && call.turn == Lua::APP_INIT) {
        waiting->initDue = true;
        waiting->initValue = *static_cast<const int*>(call.context);
    }
    if (record->status != 0) {
        Lua::freeAppRecord(*record);
    } else if (waiting && !resumes && call.turn != Lua::APP_DESTROY) {
        LuaBudget::setCallSkipped(true);
    } else if (resumes || call.ref != Lua::kNoRef) {
        const int base = lua_gettop(L);
        LuaBudget::CallWatch& watch = LuaBudget::watch();
        const bool savedHostWait = watch.hostWaitTaken;
        int rc = LUA_OK;
        bool skipped = false;
        bool cut = false;
        // What the resumed call waited as (a main chunk, and its init turn due).
        WaitingCall resumed;
        {
            FrameGuard time(kTimeBoundNs, false, record->appId);
            // Once the step's budget is spent, the calls left wait for the next step.
            skipped = time.time.allowance == 0;
            if (!skipped) {
                LuaBudget::startCall();
                lua_State* co = nullptr;
                int nargs = 0;
                if (resumes) {
                    lua_rawgeti(L, LUA_REGISTRYINDEX, waiting->ref);
                    co = lua_tothread(L, -1);
                    endWait(co);
                    luaL_unref(L, LUA_REGISTRYINDEX, waiting->ref);
                    resumed = *waiting;
                    *waiting = WaitingCall();
                } else {
                    co = pushCallThread(L);
                    lua_rawgeti(L, LUA_REGISTRYINDEX, call.ref);
                    nargs = call.push ? call.push(L, call.context) : 0;
                    lua_xmove(L, co, nargs + 1);
                }
                // A resumed call may wait inside a watched function; a new one holds no frame yet.
                if (resumes)
                    LuaBudget::armHook(co);
                else
                    LuaBudget::armHookForNewCall(co);
                {
                    AppCode code;
                    if (resumes && !enterSuspended(L, co)) {
                        // It waited in a function of an application stopped meanwhile: that code
                        // never runs again, and the call ends there.
                        LuaBudget::watch().stoppedCode = true;
                        lua_settop(L, base);
                        lua_pushstring(L, kStoppedCodeError);
                        rc = LUA_ERRRUN;
                    } else {
                        LuaShared::showPatches(L, record->appId);
                        rc = resumeCall(L, co, base + 1, nargs, resumed.loading ? 1 : resumes ? 0 : call.nresults);
                        if (gen == generation && LuaGate::isCurrent(L))
                            LuaShared::showPatches(L, 0);
                    }
                }
                if (rc == LUA_YIELD) {
                    // Unless the state was retired inside the call: it goes with it.
                    if (gen == generation && LuaGate::isCurrent(L))
                        keepWaiting(L, base + 1, record->appId, resumed);
                    lua_settop(L, base);
                }
                // A main chunk cut short cannot start again: its load fails.
                cut = rc != LUA_OK && rc != LUA_YIELD && watch.timeUp && watch.stepCut && !resumed.loading;
            }
        }
        watch.hostWaitTaken = savedHostWait;
        LuaBudget::setCallSkipped(skipped);
        if (skipped) {
            leaveScript();
            return false;
        }
        if (gen != generation || !LuaGate::isCurrent(L)) {
            lua_settop(L, base);
            leaveScript();
            return false;
        }
        record = &Lua::luaScriptData[call.position];
        LuaShared::noteChanges(L, record->appId);
        const unsigned culprit = rc != LUA_OK && rc != LUA_YIELD ? watch.culprit : 0;
        if (rc == LUA_YIELD) {
            // It waits for the collection and goes on then: delivered, though nothing of it is
            // answered now.
            if (record->status != 0)
                Lua::freeAppRecord(*record);
        } else if (resumed.loading && rc == LUA_OK && record->status == 0) {
            // The main chunk ended: the application is loaded, and its init turn, when one came
            // meanwhile, takes the place of its next loop turn.
            if (takeAppTable(L, *record)) {
                if (resumed.initDue)
                    noteDueInit(record->appId, resumed.initValue);
                ran = true;
            } else {
                record->status = 1;
                Lua::freeAppRecord(*record);
            }
            lua_settop(L, base);
        } else if (resumed.loading && rc != LUA_OK && record->status == 0) {
            // The main chunk failed: so does the load, whoever's code failed in it; the
            // application is listed as one that did not load.
            if (culprit != 0 && culprit != record->appId)
                stopCulprit(L, culprit);
            writeAppError(record->fileName, watch.memoryOut ? "not enough memory" : topText(L));
            record->status = 1;
            lua_settop(L, base);
            Lua::freeAppRecord(*record);
        } else if (cut && record->status == 0) {
            // Cut short where the step's budget ran out: the application goes on at its next turn.
            lua_settop(L, base);
        } else if (culprit != 0 && culprit != record->appId && record->status == 0) {
            // Another application's code was stopped inside this call: that one is stopped, and
            // this one goes on at its next turn.
            stopCulprit(L, culprit);
            lua_settop(L, base);
        } else if (rc != LUA_OK && record->status == 0 && endedAtStoppedCode(L)) {
            // It called a stopped application's function: no fault of its own.
            lua_settop(L, base);
        } else if (rc != LUA_OK) {
            // One stopped meanwhile (by its own finalizer) was reported then.
            if (record->status == 0 && watch.memoryOut) {
                writeAppError(record->fileName, "not enough memory");
                record->status = 2;
            } else if (record->status == 0 && watch.end != CallEnd::Killed) {
                writeAppError(record->fileName, topText(L));
                record->status = 2;
            } else if (record->status == 0) {
                writeKilled(record->fileName);
                record->status = 4;
            }
            lua_settop(L, base);
            Lua::freeAppRecord(*record);
        } else if (record->status != 0) {
            lua_settop(L, base);
            Lua::freeAppRecord(*record);
        } else {
            if (call.nresults == 0)
                lua_settop(L, base);
            if (Lua::instructionsPercent > record->maxCpu)
                record->maxCpu = static_cast<uint8_t>(Lua::instructionsPercent > 101 ? 101 : Lua::instructionsPercent);
            ran = true;
        }
    }
    leaveScript();
    return ran;
}

LUA_NEEDS_STATE int pushInteger(lua_State* L, void* context)
{
    lua_pushinteger(L, *static_cast<int*>(context));
    return 1;
}

struct StepContext {
    Lua::AppFunctions which;
    int value;
    unsigned gen;
};

LUA_NEEDS_STATE void stepBody(lua_State* L, void* context)
{
    StepContext* step = static_cast<StepContext*>(context);
    for (unsigned i = 0; i < Lua::luaScriptData.count(); ++i) {
        if (step->gen != generation || !LuaGate::isCurrent(L))
            return;
        AppCall call{i, Lua::luaScriptData[i].functionRefs[step->which], 0, pushInteger, &step->value, step->which};
        const unsigned appId = Lua::luaScriptData[i].appId;
        int initValue = 0;
        const bool init = step->which == Lua::APP_LOOP && takeDueInit(appId, initValue);
        if (init) {
            call.ref = Lua::luaScriptData[i].functionRefs[Lua::APP_INIT];
            call.context = &initValue;
            call.turn = Lua::APP_INIT;
        }
        // An init turn skipped for the step's budget comes at the next.
        if (!runApp(L, call, step->gen) && init && lastCallSkipped())
            noteDueInit(appId, initValue);
    }
}

// Another application's code takes over inside a call, or gives back: what changed in the shared
// places since the last look is the code's that ran until here, whoever's call it is in; the code
// that runs next sees its own functions where they stand behind stand-ins. The look
// is the manager's own work (its blocks untagged, no bound of the call's ending it).
void lookAtHandOver(unsigned ran, unsigned next)
{
    LuaGate::Entry entry;
    if (!entry.open())
        return;
    struct ManagerCode {
        int saved = LuaBudget::watch().appCodeDepth;
        ManagerCode()
        {
            LuaBudget::watch().appCodeDepth = 0;
            LuaBudget::heapOwnerMayChange();
        }
        ~ManagerCode()
        {
            LuaBudget::watch().appCodeDepth = saved;
            LuaBudget::heapOwnerMayChange();
        }
    } manager;
    LuaShared::noteChanges(entry.state(), ran);
    LuaShared::showPatches(entry.state(), next);
}

} // namespace

bool Lua::isActive()
{
    return LuaGate::hasState();
}

void Lua::init()
{
    close();
    if (isDisabled())
        return;
    // The small blocks the pool kept for the last state's requests go back first: the new state's
    // libraries, kept for its whole life, are laid out where they leave the most room whole.
    memoryPool().mergeKept();
    lua_State* const made = lua_newstate(allocator, &usedData);
    givenBackCount = 0;
    book.reset();
    LuaBudget::resetAccounts();
    if (!made) {
        lua_writestringerror("Lua disabled!\n", nullptr);
        luaState = 255;
        return;
    }
    LuaGate::setCloser(closeState);
    LuaBudget::setHandOver(lookAtHandOver);
    LuaGate::setTakeBack(takeBackState);
    LuaGate::setLender(doGC);
    LuaGate::attach(made);
    // Threads copy the main thread's extra space: none is marked (threadMarks).
    std::memset(lua_getextraspace(made), 0, LUA_EXTRASPACE);
    protect(
        [](lua_State* state, void*) LUA_NEEDS_STATE {
            lua_atpanic(state, custom_lua_atpanic);
            // Collections run only where the finalizers were wrapped just before (guardFinalizers).
            lua_gc(state, LUA_GCSTOP, 0);
            openLuaLibraries(state);
            LuaShared::keepOriginals(state);
        },
        nullptr);
}

void Lua::close()
{
    // A state lent to a collection is retired and closed after its take-back, so that a reload
    // does not wait for it; unless an application's destroy function is to run, or no room is left.
    // Lent without a collection (tests): taken back at once.
    if (isActive() && LuaGate::stateLent() && !LuaCollector::busy())
        LuaGate::waitForState();
    if (isActive() && !LuaGate::available()) {
        bool destroys = false;
        for (unsigned i = 0; i < luaScriptData.count(); ++i)
            destroys = destroys || (luaScriptData[i].status == 0 && luaScriptData[i].functionRefs[APP_DESTROY] != kNoRef);
        if (destroys)
            LuaGate::waitForState();
    }
    if (LuaGate::available())
        runStep(APP_DESTROY, 0);
    if (!isActive())
        return;
    book.deferredUnrefCount = 0;
    if (!LuaGate::retireCurrent()) {
        LuaGate::waitForState();
        LuaGate::retireCurrent();
    }
    ++generation;
    for (WaitingCall& waiting : waitingCalls)
        waiting = WaitingCall();
    dueInitCount = 0;
    spareThreadCount = 0;
    // Device requests the applications queued (the ones with a reply code) go with them.
    const bool bracket = Model::startEditingIf();
    Model::getDeviceStruct()->resetWithCode();
    if (bracket)
        config.model.finishEditing(false);
    for (unsigned i = 0; i < luaScriptData.count(); ++i) {
        DynamicParam::destroyList(luaScriptData[i].parked);
        DynamicParam::destroyList(luaScriptData[i].paramsCopy);
    }
    luaScriptData.clear();
    luaLoggedData.clear();
    scriptDepth = 0;
    LuaBudget::heapOwnerMayChange();
    appsSorted = true;
    immediateForm = AppForm();
    immediateAppID = 0;
    formDisabled = true;
    releaseOpenForm();
    luaAppsInitialized = false;
}

int Lua::runStep(AppFunctions which, int value)
{
    // The last step's collection is taken back once it is over; until then the step is skipped,
    // charged to nobody. Without a current state a retired one is still taken back and closed:
    // its heap, files and sockets are not kept for whatever state comes next.
    if (!isActive()) {
        LuaGate::reclaim();
        LuaGate::closeRetired();
        return 3;
    }
    if (!LuaGate::mayUse(LuaGate::WhileLent::Skip))
        return isDisabled() ? 3 : 0;
    releaseDeferred();
    // Each loop step begins a new budget of the step, unless it runs inside a call that counts.
    const bool stepStarts = which == APP_LOOP && (!LuaBudget::currentFrame() || LuaBudget::currentFrame()->still);
    if (stepStarts)
        LuaBudget::beginStep();
    if (which != APP_INIT && !luaAppsInitialized)
        return 0;
    if (isDisabled())
        return 3;
    // The finalizers the last collection found run in the step's budget, each charged to its owner.
    if (stepStarts && book.finalizersDue && LuaGate::depth() == 0) {
        book.finalizersDue = false;
        protect([](lua_State* state, void*) LUA_NEEDS_STATE { runQueuedFinalizers(state); }, nullptr);
        if (!isActive() || isDisabled())
            return isDisabled() ? 3 : 0;
    }
    serialTimerTick();
    LuaQvBusTick();
    if (!isActive() || isDisabled())
        return isDisabled() ? 3 : 0;
    // A screen an application asked for opens only from the loop step: it may stop or reload the
    // applications, and the step goes on only with the state it started with.
    if (which == APP_LOOP) {
        const unsigned gen = generation;
        checkExternalLink();
        if (!isActive() || generation != gen || isDisabled())
            return isDisabled() ? 3 : 0;
    }
    // Without applications there is nothing to call.
    if (luaScriptData.count() != 0) {
        GuardedSequence sequence(nullptr, kUnbounded, which == APP_LOOP);
        StepContext step{which, value, generation};
        protect(stepBody, &step);
        if (!sequence.current())
            return isDisabled() ? 3 : 0;
    } else {
        LuaGate::closeRetired();
    }
    if (isDisabled())
        return 3;
    doGC();
    luaAppsInitialized = true;
    return 0;
}

Lua::AppData* Lua::getCurrentApp()
{
    if (scriptDepth == 0)
        return nullptr;
    return getApp(luaCurrentScript[scriptDepth - 1]);
}

Lua::AppData* Lua::getApp(int position)
{
    if (position < 0 || position >= static_cast<int>(luaScriptData.count()))
        return nullptr;
    return &luaScriptData[static_cast<unsigned>(position)];
}

Lua::AppData* Lua::getAppById(unsigned id)
{
    sortApps();
    unsigned low = 0;
    unsigned high = luaScriptData.count();
    while (low < high) {
        const unsigned mid = (low + high) / 2;
        if (luaScriptData[mid].appId == id)
            return &luaScriptData[mid];
        if (luaScriptData[mid].appId < id)
            low = mid + 1;
        else
            high = mid;
    }
    return nullptr;
}

int Lua::getAppsCount()
{
    return static_cast<int>(luaScriptData.count());
}

namespace LuaManager {

struct CbArgs {
    const char* format;
    va_list* args;
};

LUA_NEEDS_STATE int pushFormatted(lua_State* L, void* context)
{
    CbArgs* cb = static_cast<CbArgs*>(context);
    if (!cb->format) {
        typedef int (*Pusher)(lua_State*);
        Pusher pusher = va_arg(*cb->args, Pusher);
        return pusher ? pusher(L) : 0;
    }
    int n = 0;
    for (const char* f = cb->format; *f; ++f) {
        switch (*f) {
        case 'S': {
            const char* bytes = va_arg(*cb->args, const char*);
            const int length = va_arg(*cb->args, int);
            lua_pushlstring(L, bytes, static_cast<size_t>(length > 0 ? length : 0));
            ++n;
            break;
        }
        case 's':
            lua_pushstring(L, va_arg(*cb->args, const char*));
            ++n;
            break;
        case 'd':
        case 'i':
            lua_pushinteger(L, va_arg(*cb->args, int));
            ++n;
            break;
        case 'b':
            lua_pushboolean(L, va_arg(*cb->args, int) != 0);
            ++n;
            break;
        case 'f':
            lua_pushnumber(L, static_cast<float>(va_arg(*cb->args, double)));
            ++n;
            break;
        default:
            break;
        }
    }
    return n;
}

int positionOf(unsigned id)
{
    Lua::AppData* record = Lua::getAppById(id);
    return record ? static_cast<int>(record - &Lua::luaScriptData[0]) : -1;
}

} // namespace

int Lua::runLuaCb(unsigned id, int ref, const char* format, ...)
{
    if (!isActive() || isDisabled())
        return isActive() ? 3 : 1;
    if (!LuaGate::mayUse(LuaGate::WhileLent::Skip))
        return 0;
    const int position = positionOf(id);
    if (position < 0)
        return 1;
    va_list args;
    va_start(args, format);
    CbArgs cb{format, &args};
    const int rc = runGuardedCall(static_cast<unsigned>(position), ref, nullptr, pushFormatted, &cb, true);
    va_end(args);
    return rc;
}

namespace LuaManager {

struct SingleCall {
    unsigned position;
    int ref;
    Lua::PushArgs push;
    void* context;
};

LUA_NEEDS_STATE void singleBody(lua_State* L, void* context)
{
    SingleCall* single = static_cast<SingleCall*>(context);
    Lua::callAppWithResults(L, single->position, single->ref, 0, single->push, single->context);
}

} // namespace

LUA_NEEDS_STATE bool Lua::callAppWithResults(lua_State* state, unsigned position, int ref, int nresults, PushArgs push, void* context)
{
    AppCall call{position, ref, nresults, push, context};
    return runApp(state, call, generation);
}

bool Lua::runGuardedBody(void (*body)(lua_State*, void*), void* context)
{
    if (!isActive())
        return false;
    if (!LuaGate::mayUse(LuaGate::WhileLent::Skip))
        return false;
    GuardedSequence sequence(nullptr, kUnbounded, true);
    protect(body, context);
    if (!sequence.current())
        return false;
    return !isDisabled();
}

int Lua::runGuardedCall(unsigned position, int ref, DisplayAdapter* view, PushArgs push, void* context, bool collect)
{
    LuaBudget::setCallSkipped(false);
    if (!isActive())
        return 3;
    if (!LuaGate::mayUse(LuaGate::WhileLent::Skip))
        return isDisabled() ? 3 : 0;
    {
        GuardedSequence sequence(view, kUnbounded, view != nullptr);
        SingleCall single{position, ref, push, context};
        protect(singleBody, &single);
        if (!sequence.current())
            return isDisabled() ? 3 : 0;
    }
    if (isDisabled())
        return 3;
    // Its garbage goes with the end of the step's collection.
    if (collect)
        requestCollection();
    return 0;
}

void Lua::destroyCallback(int ref)
{
    if (ref == kNoRef || !isActive())
        return;
    if (!LuaGate::mayUse(LuaGate::WhileLent::Hold)) {
        unrefWhenFree(ref);
        return;
    }
    protect([](lua_State* state, void* context) LUA_NEEDS_STATE { luaL_unref(state, LUA_REGISTRYINDEX, *static_cast<int*>(context)); },
            &ref);
}

unsigned Lua::getGeneration()
{
    return generation;
}

void Lua::setReloadRequest()
{
    reloadRequest.store(true);
}

bool Lua::isReloadRequest()
{
    return reloadRequest.load();
}

void Lua::clearReloadRequest()
{
    reloadRequest.store(false);
}

