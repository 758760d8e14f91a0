// The state's allocator: each block tagged with the application whose code made it, the pool's
// last free space kept for the firmware, the collection thread's allocations noted apart.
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
#include <vector>

using namespace LuaManager;

namespace LuaManager {

// Each block of the state carries the tag of the run of the application whose code made it (0: the
// manager's), so that its heap is kept on that run's account. Lua asks for no more than 8-byte
// alignment.
constexpr size_t kTagBytes = 8;

constexpr unsigned kRunShift = 16;
constexpr unsigned kRunMask = 0x3FFFu << kRunShift;
constexpr unsigned kAppMask = 0xFFFFu;

// The tag of the current run of each application of the state that started again in it (none
// started again: every tag is its application's ID).
std::vector<unsigned> restarted;

unsigned heapOwnerId()
{
    if (LuaBudget::watch().appCodeDepth == 0)
        return 0;
    if (const unsigned module = runningModule())
        return module;
    return finalizerOwner();
}

// The tag of a new block.
unsigned heapOwner()
{
    return runTag(heapOwnerId());
}

} // namespace

unsigned tagOwner(unsigned tag)
{
    if (restarted.empty() || isModuleMade(tag))
        return tag;
    for (const unsigned current : restarted)
        if ((current & kAppMask) == (tag & kAppMask))
            return current == tag ? tag & kAppMask : tag | kEarlierRun;
    return tag;
}

unsigned runTag(unsigned owner)
{
    if (isEarlierRun(owner))
        return owner & ~kEarlierRun;
    if (owner == 0 || isModuleMade(owner))
        return owner;
    for (const unsigned current : restarted)
        if ((current & kAppMask) == owner)
            return current;
    return owner;
}

void beginRun(unsigned appId)
{
    const unsigned earlier = runTag(appId);
    // After 16383 runs the numbers come round again.
    const unsigned run = ((earlier & kRunMask) >> kRunShift) % (kRunMask >> kRunShift) + 1;
    const unsigned tag = (appId & kAppMask) | run << kRunShift;
    bool found = false;
    for (unsigned& current : restarted) {
        if ((current & kAppMask) == (appId & kAppMask)) {
            current = tag;
            found = true;
        }
    }
    if (!found)
        restarted.push_back(tag);
    LuaBudget::setRunApart(appId, earlier | kEarlierRun);
    LuaBudget::heapOwnerMayChange();
}

void forgetRuns()
{
    restarted.clear();
}

LUA_NEEDS_STATE unsigned functionOwner(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TFUNCTION || lua_iscfunction(L, index))
        return 0;
    return codeOwner(blockOwner(lua_topointer(L, index)));
}

ModuleMain beginModuleMain(unsigned tag)
{
    const ModuleMain outer = moduleMain;
    moduleMain = ModuleMain{tag, LuaBudget::guestDepth()};
    LuaBudget::heapOwnerMayChange();
    return outer;
}

void endModuleMain(const ModuleMain& outer)
{
    moduleMain = outer;
    LuaBudget::heapOwnerMayChange();
}

unsigned runningModule()
{
    return moduleMain.tag != 0 && LuaBudget::guestDepth() == moduleMain.guests ? moduleMain.tag : 0;
}

namespace LuaManager {

// A change of the heap of the block tagged `tag`: a module's goes to its keeper's account.
void chargeTag(unsigned tag, int64_t bytes, int64_t blocks)
{
    LuaBudget::chargeHeap(isModuleMade(tag) ? moduleKeeper(tag, bytes, blocks) : tagOwner(tag), bytes, blocks);
}

} // namespace

void retagBlock(const void* object, unsigned owner)
{
    if (!object)
        return;
    unsigned char* block = static_cast<unsigned char*>(const_cast<void*>(object)) - kTagBytes;
    uint32_t old = 0;
    std::memcpy(&old, block, sizeof old);
    const uint32_t tag = runTag(owner);
    if (old == tag)
        return;
    const size_t size = memoryPool().blockSize(block);
    const int64_t bytes = size > kTagBytes ? static_cast<int64_t>(size - kTagBytes) : 0;
    chargeTag(old, -bytes, -1);
    chargeTag(tag, bytes, 1);
    std::memcpy(block, &tag, sizeof tag);
}

unsigned blockOwner(const void* object)
{
    if (!object)
        return 0;
    uint32_t tag = 0;
    std::memcpy(&tag, static_cast<const unsigned char*>(object) - kTagBytes, sizeof tag);
    return tagOwner(tag);
}

bool markBlock(const void* object, uint32_t mark)
{
    // The tag's second word: zero in a new block.
    unsigned char* word = static_cast<unsigned char*>(const_cast<void*>(object)) - kTagBytes + sizeof(uint32_t);
    uint32_t old = 0;
    std::memcpy(&old, word, sizeof old);
    if (old == mark)
        return false;
    std::memcpy(word, &mark, sizeof mark);
    return true;
}

namespace LuaManager {

// The collection thread's allocations: its changes of each owner's heap are noted apart, and no
// rule of the firmware thread's (deadlines, the emergency collection's account) applies.
void* collectorAllocate(unsigned char* block, size_t osize, size_t nsize)
{
    uint32_t owner = 0;
    if (block)
        std::memcpy(&owner, block, sizeof owner);
    if (nsize == 0) {
        if (block) {
            noteCollectorHeap(owner, -static_cast<int64_t>(osize), -1);
            LuaCollector::releaseBlock(block, osize + kTagBytes);
        }
        return nullptr;
    }
    unsigned char* moved = static_cast<unsigned char*>(LuaCollector::reallocateBlock(block, nsize + kTagBytes));
    if (!moved)
        return nullptr;
    std::memcpy(moved, &owner, sizeof owner);
    if (!block)
        std::memset(moved + sizeof owner, 0, kTagBytes - sizeof owner);
    noteCollectorHeap(owner, static_cast<int64_t>(nsize) - (block ? static_cast<int64_t>(osize) : 0), block ? 0 : 1);
    return moved + kTagBytes;
}

// Thrown by the allocator through Lua's protected call, as Lua throws its errors in its C++ build:
// the call in progress ends there, and Lua's collection of a refused request never runs.
struct RefusedRequest {
};

LUA_NEEDS_STATE void actOnWaitNow();

// Stops an application whose heap fills the pool; what it held goes with the next collection.
void stopForMemory(unsigned appId)
{
    Lua::AppData* record = Lua::getAppById(appId);
    if (!record || record->status != 0)
        return;
    writeAppError(record->fileName, "not enough memory");
    record->status = 2;
    Lua::requestCollection();
}

// Application code that grew the heap past its time bound, or into the pool's last free space
// (the firmware's texts and pictures share it), ends at its next hook or budget charge. The
// manager's own calls around application code never end for it.
// Application code reached the pool's last free space, or garbage cut it into small pieces.
// Garbage fills the pool: the call waits for the step's collection, due now, which gives the room
// back, and goes on where it was (see Lua::hook). What the running applications hold fills it
// (what stopped ones held is counted out: the next collection gives it back): the one holding the
// most is stopped, this call if it is this one's code.
LUA_NEEDS_STATE void stopForPool(LuaBudget::CallWatch& watch)
{
    const uint64_t stoppedHeld = LuaBudget::heldByStopped();
    const bool held = book.freeAfterCollection < kPoolReserve && book.freeAfterCollection + stoppedHeld < kPoolReserve;
    const unsigned holder = held ? LuaBudget::largestHolder() : 0;
    if (holder != 0 && holder == finalizerOwner()) {
        watch.memoryOut = true;
        // The code asking is the holder's, run inside another application's call: the holder is
        // the one stopped, wherever the call is when it ends.
        if (holder != requestingApp())
            watch.culprit = holder;
    } else {
        if (holder != 0)
            stopForMemory(holder);
        // Garbage fills it: the call waits for the collection at its next count of the hook and
        // goes on where it was (cut short there where it cannot wait).
        watch.poolWait = true;
        actOnWaitNow();
        return;
    }
    watch.end = CallEnd::Killed;
}

// Garbage cut the pool's free space into pieces too small for a large request, or for another
// request as large as the one just met (a loop making 512 KB texts meets the pool's refusal before
// its last free space), where the last collection left room for one: a collection gives it back.
bool garbageCutsThePool(size_t request)
{
    // A class's lower bound, less what the pool rounds a request up by.
    const size_t room = std::max(kAppPoolFloor / 2, request + request / 16 + kTagBytes);
    const size_t largest = memoryPool().largestFreeClass();
    return largest < room && book.largestAfterCollection >= room;
}

// A request of application code the pool cannot meet. Where the pool's free space would hold it
// but lies in pieces, already so right after the last collection (kept blocks cut it, not garbage
// made since), and the application asking stays within its share of the pool, the running
// application that kept the most blocks at that collection is stopped ("not enough memory") when
// it is not the one asking and its blocks alone could cut the free space into pieces too small for
// the request (k blocks leave at most k + 1 pieces); the call is cut short and goes on at its next
// turn, once the collection gave those blocks back (a request refused again before it waits for it
// too). Otherwise the application whose code asked is stopped ("not enough memory").
void refuseRequest(LuaBudget::CallWatch& watch, size_t request)
{
    const size_t room = request + request / 16 + kTagBytes;
    const size_t free = memoryPool().freeSize();
    const unsigned asker = finalizerOwner();
    if (free >= kAppPoolFloor + room && LuaBudget::withinShare(asker, room, memoryPool().totalSize() - kPoolReserve)) {
        bool comesBack = book.piecesStopAt == book.collectionsTaken;
        if (!comesBack) {
            uint64_t blocks = 0;
            const unsigned cutter = LuaBudget::mostBlocksHolder(&blocks);
            if (cutter != 0 && cutter != asker && book.largestAfterCollection < room && blocks + 1 > free / room) {
                stopForMemory(cutter);
                book.piecesStopAt = book.collectionsTaken;
                comesBack = true;
            }
        }
        if (comesBack) {
            Lua::requestCollection();
            watch.timeUp = true;
            watch.stepCut = true;
            watch.end = CallEnd::Killed;
            return;
        }
    }
    watch.memoryOut = true;
    watch.end = CallEnd::Killed;
    // Asked by another application's code inside the call: that one is stopped.
    if (watch.culprit == 0)
        watch.culprit = LuaBudget::guestOwner();
}

// A request that grew the heap, once the clock is due (LuaBudget::requestDue) or the pool's room is
// short of poolRoomNeeded: application code past its time, or at the pool's last free space, ends.
LUA_NEEDS_STATE void endCallIfOver(size_t request, bool due)
{
    LuaBudget::CallWatch& watch = LuaBudget::watch();
    if (watch.appCodeDepth == 0 || watch.stopped() || watch.poolWait) {
        if (due)
            LuaBudget::requestsRead();
        return;
    }
    const bool floor = memoryPool().freeSize() < kAppPoolFloor;
    if (floor || garbageCutsThePool(request)) {
        watch.poolFloor = floor;
        stopForPool(watch);
    } else if (due && LuaBudget::dueRequestPastDeadline()) {
        watch.timeUp = true;
        watch.end = CallEnd::Killed;
    }
}

} // namespace

namespace {

// Below this, a request may reach the pool's last free space or find it cut into pieces (see
// endCallIfOver); at or above it, neither (the largest free class is no more than the free space).
inline size_t poolRoomNeeded(size_t request)
{
    return std::max(kAppPoolFloor, request + request / 16 + kTagBytes);
}

// The owner of a new block: the one kept, or worked out afresh after a change.
inline unsigned newBlockOwner()
{
    LuaBudget::Requests& requests = LuaBudget::requests;
    const unsigned kept = requests.owner;
    if (kept == LuaBudget::Requests::kOwnerUnknown)
        return requests.owner = heapOwner();
    if (void (*check)() = requests.ownerCheck.load(std::memory_order_relaxed))
        if (kept != heapOwner())
            check();
    return kept;
}

// Keeps a change of the heap of a block tagged `owner`: in place on the account charged last when
// it is that one's, otherwise as chargeTag does.
inline void charge(unsigned owner, int64_t bytes, int64_t blocks)
{
    if (owner == 0)
        return;
    LuaBudget::HeapAccount* account = LuaBudget::requests.account;
    if (account && account->tag == owner)
        account->change(bytes, blocks);
    else
        chargeTag(owner, bytes, blocks);
}

} // namespace

void* Lua::allocator(void* ud, void* ptr, size_t osize, size_t nsize)
{
    unsigned char* block = ptr ? static_cast<unsigned char*>(ptr) - kTagBytes : nullptr;
    // The collection thread works on a state lent to it: no holder to look at.
    if (LuaCollector::onCollectorThread())
        return collectorAllocate(block, osize, nsize);
    if (LuaGate::holderChecked() && ud != LuaGate::retiredCloseMark())
        LuaGate::checkHolder();
    ++book.allocatorCalls;
    static MemoryPool& pool = memoryPool();
    uint32_t owner = 0;
    if (block)
        std::memcpy(&owner, block, sizeof owner);
    if (nsize == 0) {
        if (block) {
            charge(owner, -static_cast<int64_t>(osize), -1);
            pool.release(block);
        }
        return nullptr;
    }
    // Lua answers a refused request with a full collection on this thread, inside the call that
    // asked: nothing is refused while the pool has room. Application code past its time bound, or
    // growing into the pool's last free space, gets its memory and is ended at its next hook or
    // charge instead (endsCall). A request of application code the pool cannot meet is followed
    // by Lua's collection and asked once more, as in stock Lua, where that collection fits into the
    // call's time (its time is the call's); otherwise the call ends past its time for it. Refused
    // again, the call ends as "not enough memory" (refuseRequest), raised as Lua's own errors are;
    // one larger than the whole pool is refused as Lua's own error for it. The manager's own
    // request is followed by Lua's collection and asked once more; refused again, it fails with no
    // collection.
    const bool again = LuaBudget::requests.emergency && LuaBudget::emergencyCollectionEnds();
    if (again && LuaBudget::watch().appCodeDepth > 0) {
        // Asked again right after Lua's full collection for application code: the pool as it left it.
        book.freeAfterCollection = pool.freeSize();
        book.largestAfterCollection = pool.largestFreeClass();
    }
    if (!block)
        owner = newBlockOwner();
    // A new block may be one the collection released, kept unmerged for a request of its size.
    unsigned char* moved = static_cast<unsigned char*>(block ? pool.reallocate(block, nsize + kTagBytes)
                                                             : pool.allocateQuick(nsize + kTagBytes));
    if (!moved) {
        LuaBudget::CallWatch& watch = LuaBudget::watch();
        if (watch.appCodeDepth > 0 && nsize < pool.totalSize()) {
            // A call stopped already (cut short for the pool's last free space, or past its time)
            // ends as it was stopped.
            if (!watch.stopped()) {
                const LuaBudget::RequestCollection collection =
                    again ? LuaBudget::RequestCollection::Never : LuaBudget::collectionInRequestBegins();
                if (collection == LuaBudget::RequestCollection::Begins)
                    return nullptr;
                if (collection == LuaBudget::RequestCollection::CallEnds) {
                    // Cut short: it goes on at its next turn, once the step's collection gave the
                    // room back.
                    Lua::requestCollection();
                    watch.timeUp = true;
                    watch.stepCut = true;
                    watch.end = CallEnd::Killed;
                } else {
                    refuseRequest(watch, nsize);
                }
            }
            throw RefusedRequest();
        }
        if (!again)
            LuaBudget::emergencyCollectionBegins();
        return nullptr;
    }
    std::memcpy(moved, &owner, sizeof owner);
    if (!block)
        std::memset(moved + sizeof owner, 0, kTagBytes - sizeof owner);
    charge(owner, static_cast<int64_t>(nsize) - (block ? static_cast<int64_t>(osize) : 0), block ? 0 : 1);
    if (ptr == nullptr || nsize > osize) {
        const bool due = LuaBudget::requestDue(nsize);
        if (due || pool.largestFreeClass() < poolRoomNeeded(nsize))
            endCallIfOver(nsize, due);
    }
    return moved + kTagBytes;
}
