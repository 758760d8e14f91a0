// The state's collections as the manager asks for them: lent to the collection thread between
// steps, taken back with their heap changes, time and finalizers, and the heap in use reported.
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

namespace LuaManager {

// Growth of the heap that a state without applications collects.
constexpr int cIDLE_COLLECT_BYTES = 32 * 1024;

} // namespace

void Lua::doGC()
{
    if (LuaGate::waitsForTickEnd())
        return;
    // One collection at a time, and never with a use of the state in progress.
    if (!isActive() || isDisabled() || !LuaGate::mayLend())
        return;
    // Without applications no Lua code runs: the only garbage is the manager's own few bytes
    // per call, collected once they add up instead of at every step.
    if (luaScriptData.count() == 0 && !GCDebugAllowed && !book.collectionAsked && book.usedAfterCollection >= 0) {
        if (book.allocatorCalls == book.allocatorCallsMeasured)
            return;
        book.allocatorCallsMeasured = book.allocatorCalls;
        if (getMemUsed() - book.usedAfterCollection < cIDLE_COLLECT_BYTES)
            return;
    }
    // Garbage comes from the heap's changes: one that did not change since the last collection was
    // lent waits for its next change, as Lua's own collector waits for the next allocation, and the
    // collection thread is not woken for nothing.
    if (!GCDebugAllowed && !book.collectionAsked && book.allocatorCalls == book.allocatorCallsLent)
        return;
    book.collectionAsked = false;
    bool lend = false;
    protect(lendBody, &lend);
    if (!isActive() || isDisabled())
        return;
    // Queued finalizers (an owner's that waited for its budget) run at the next step all the same.
    book.finalizersDue = true;
    if (!lend || !LuaGate::mayLend())
        return;
    LuaGate::setUsedWhenLent(getMemUsed());
    book.collectorHeapCount = 0;
    book.allocatorCallsLent = book.allocatorCalls;
    LuaGate::lend();
}

void Lua::unrefWhenFree(int ref)
{
    if (ref == kNoRef || !isActive())
        return;
    if (LuaGate::mayUse(LuaGate::WhileLent::Hold)) {
        destroyCallback(ref);
        return;
    }
    if (book.deferredUnrefCount == Collections::kDeferredUnrefs)
        LuaGate::waitForState();
    if (!LuaGate::mayUse(LuaGate::WhileLent::Hold))
        book.deferredUnrefs[book.deferredUnrefCount++] = ref;
    else
        destroyCallback(ref);
}

void Lua::requestCollection()
{
    book.collectionAsked = true;
}

namespace LuaManager {

void printCollected()
{
    if (!Lua::GCDebugAllowed || !Lua::isActive())
        return;
    const int used = Lua::getMemUsed();
    if (used == book.lastGcPrinted)
        return;
    book.lastGcPrinted = used;
    char text[48];
    std::snprintf(text, sizeof text, "GC Use: %dB\n", used);
    std::fputs(text, stdout);
    std::fflush(stdout);
    hostLog.append(text, static_cast<int>(std::strlen(text)));
}

// The gate took the current state back from its collection: the heap changes it made and its time
// go to the applications' accounts, its finalizers run at the next step, the references released
// meanwhile go. (A retired state's collection is dropped by the gate, which closes the state.)
void takeBackState(const LuaCollector::Result& result)
{
    for (unsigned i = 0; i < book.collectorHeapCount; ++i)
        chargeTag(book.collectorHeap[i].owner, book.collectorHeap[i].bytes, book.collectorHeap[i].blocks);
    book.collectorHeapCount = 0;
    // One lent inside a call is the call's time; cut short at its bound, it tells nothing of the
    // heap a full collection leaves.
    if (result.inCall)
        LuaBudget::chargeCollectionInCall(result.cpuNs);
    if (!result.whole) {
        releaseDeferred();
        return;
    }
    ++book.collectionsTaken;
    {
        LuaGate::OwnHold hold(result.state);
        book.usedAfterFullCollection = heapInUse(result.state);
    }
    book.usedAfterCollection = book.usedAfterFullCollection;
    // A module's weak-keyed entries weigh on its keeper's account.
    LuaBudget::OwnerCost costs[LuaHeapCost::kMaxOwners];
    unsigned count = 0;
    for (unsigned i = 0; i < result.census.count && i < LuaHeapCost::kMaxOwners; ++i) {
        const unsigned tag = result.census.costs[i].owner;
        const unsigned owner = isModuleMade(tag) ? moduleKeeper(tag, 0, 0) : tag;
        unsigned at = 0;
        while (at < count && costs[at].owner != owner)
            ++at;
        if (at == count)
            costs[count++].owner = owner;
        costs[at].units += result.census.costs[i].units;
    }
    LuaBudget::setWeakCosts(costs, count);
    LuaBudget::noteCollected();
    book.freeAfterCollection = tlsf_free_size();
    book.largestAfterCollection = memoryPool().largestFreeClass();
    if (!result.inCall)
        LuaBudget::chargeLentCollection(result.cpuNs);
    if (result.failed)
        lua_writestringerror("LUA: error in call(%s)\n", result.error);
    releaseDeferred();
    printCollected();
}

} // namespace

int Lua::getMemUsed()
{
    if (!isActive())
        return 0;
    LuaGate::Entry entry;
    if (!entry.open())
        return LuaGate::usedWhenLent();
    return heapInUse(entry.state());
}
