#include "lua/state/LuaShared.h"

#include "base/MemoryPool.h"
#include "base/WrittenPages.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaLibs.h"

#include "lua/state/LuaApi.h"
#include "lua/state/LuaBudget.h"
#include "lua/state/LuaGate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Registry tables: each shared table with a copy of what it held when the libraries were opened;
// each shared table with its watch (below); who required each module.
const char kOriginals = 0;
const char kWatch = 0;
const char kRequirers = 0;
// The watched tables in a row (the quick look's order), and the thread the looks run on (no hook,
// its own stack: a look may come while another thread's error unwinds).
const char kWatchList = 0;
const char kLookThread = 0;
// The stand-ins standing in the shared tables: table → key → stand-in, one a key.
const char kPatches = 0;
// The metatable of the weak boxes in which a watch keeps a key another application added and this
// one took out, with its adder: what is put back only while it lives on elsewhere and its adder
// runs.
const char kWeakBox = 0;
// The metatable of the layers in which a watch keeps the values other applications put at a key
// the one there now changed: {what the first of them replaced, application -> its value,
// application -> when it put it, the last such count}. What comes back at a stop is the latest
// value of an application still running, or what the first replaced once none is.
const char kLayers = 0;
enum LayersField { kBase = 1, kValues = 2, kWhen = 3, kCount = 4 };

// A shared table's watch: what the last look saw at each key (kNone: a library's key it did not
// find), who changed or added it last (0: the library), what that application's changes replaced
// (a library's key, or an added one another application changed), and how many keys the table
// held at the last look (-1: not known, the next look counts them); and what the quick look's
// copy (below) names, kept alive so that no other value takes its place in memory; and the
// application whose keys `by` leaves out (kByMost: the first that changed or added one; none: every
// key has its entry there), so that a big table one application filled takes no node a key there.
enum WatchField { kSeen = 1, kBy = 2, kBefore = 3, kPresent = 4, kHeld = 5, kByMost = 6 };

// Stands for "no value" in a watch; and the key under which a table's metatable is watched.
const char kNone = 0;
const char kMetatable = 0;

// The look after a call records a new key only while the pool keeps this much free: below it, it
// stops, and the next look goes on, so that its own requests never run Lua's emergency collection.
constexpr size_t kLookRoom = 64 * 1024;

// Tests: the pool has no room for the look (as in a pool with less than kLookRoom free).
bool roomRefused = false;

// Whether the look has no room in the pool for what it records.
bool lookRoomShort()
{
    return roomRefused || tlsf_free_size() < kLookRoom;
}

LUA_NEEDS_STATE void pushNone(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&kNone));
}

LUA_NEEDS_STATE bool isNone(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TLIGHTUSERDATA && lua_touserdata(L, index) == &kNone;
}

LUA_NEEDS_STATE bool isMetatableKey(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TLIGHTUSERDATA && lua_touserdata(L, index) == &kMetatable;
}

// The modules the current state loaded, each numbered in its tag (kModuleMade | its place + 1):
// who required it, in the order they first did (an application, or a module whose main code did),
// the application whose account keeps its blocks, and how much it keeps there.
struct Module {
    std::string name;
    std::vector<unsigned> requirers;
    unsigned keeper = 0;
    int64_t bytes = 0;
    int64_t blocks = 0;
    // What its main code changed was given back: nobody running uses it.
    bool givenBack = false;
    // The last search through the requirers that met it (each search meets a module once).
    mutable uint32_t met = 0;
};

// The most modules a state numbers: later ones' blocks are their requirers' own.
constexpr size_t kMostModules = 4096;

struct Modules {
    LuaGate::StateId state;
    std::vector<Module> list;
    uint32_t searches = 0;
    // The modules a search has still to look at.
    std::vector<const Module*> work;
};

Modules& modules()
{
    static Modules m;
    const LuaGate::StateId now = LuaGate::identity();
    if (m.state != now) {
        m.state = now;
        m.list.clear();
    }
    return m;
}

Module* moduleOf(unsigned tag)
{
    if (!isModuleMade(tag))
        return nullptr;
    Modules& m = modules();
    const size_t place = tag & ~kModuleMade;
    return place >= 1 && place <= m.list.size() ? &m.list[place - 1] : nullptr;
}

Module* moduleNamed(const char* name)
{
    for (Module& module : modules().list)
        if (module.name == name)
            return &module;
    return nullptr;
}

unsigned tagOf(const Module& module)
{
    return kModuleMade | static_cast<unsigned>(&module - modules().list.data() + 1);
}

bool appRuns(unsigned appId)
{
    const Lua::AppData* record = appId ? Lua::getAppById(appId) : nullptr;
    return record && record->status == 0;
}

// Looks at the applications that required the module, directly or through the modules that
// required it, the direct ones first, each module once (rings of modules requiring each other and
// many paths to one included): the first for which `found` holds; 0: none.
template <typename Found>
unsigned searchUsers(const Module& module, Found found)
{
    Modules& m = modules();
    if (++m.searches == 0)
        ++m.searches;
    m.work.clear();
    m.work.push_back(&module);
    module.met = m.searches;
    for (size_t i = 0; i < m.work.size(); ++i) {
        for (unsigned requirer : m.work[i]->requirers) {
            if (Module* by = moduleOf(requirer)) {
                if (by->met != m.searches) {
                    by->met = m.searches;
                    m.work.push_back(by);
                }
            } else if (found(requirer)) {
                return requirer;
            }
        }
    }
    return 0;
}

// The first running application among the module's users; 0: none.
unsigned firstUser(const Module& module)
{
    return searchUsers(module, [](unsigned appId) { return appRuns(appId); });
}

// Whether the application `appId` runs; a module's tag: whether a running application uses it.
bool running(unsigned appId)
{
    if (const Module* module = moduleOf(appId))
        return firstUser(*module) != 0;
    return appRuns(appId);
}

// The module's blocks go to the account of `keeper`.
void keepOn(Module& module, unsigned keeper)
{
    if (module.keeper == keeper)
        return;
    const int64_t bytes = std::max<int64_t>(module.bytes, 0);
    const int64_t blocks = std::max<int64_t>(module.blocks, 0);
    LuaBudget::chargeHeap(module.keeper, -bytes, -blocks);
    LuaBudget::chargeHeap(keeper, bytes, blocks);
    module.keeper = keeper;
}

// The application whose code made the value at `index`: a table, a Lua function or a C closure
// (coroutine.wrap's, a stand-in); 0 for none, or another kind of value.
LUA_NEEDS_STATE unsigned madeBy(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    if (type == LUA_TTABLE)
        return blockOwner(lua_topointer(L, index));
    if (type != LUA_TFUNCTION)
        return 0;
    if (!lua_iscfunction(L, index))
        return blockOwner(lua_topointer(L, index));
    // A C function without upvalues is no object of the heap.
    if (lua_getupvalue(L, index, 1) == nullptr)
        return 0;
    lua_pop(L, 1);
    return blockOwner(lua_topointer(L, index));
}

// Keeps a copy of the table at `index` in the originals (at `originals`), and of the tables in it
// down to `depth` more levels; one kept already is left as it is.
LUA_NEEDS_STATE void keepTable(lua_State* L, int originals, int index, int depth)
{
    index = lua_absindex(L, index);
    if (!lua_checkstack(L, 6))
        return;
    lua_pushvalue(L, index);
    const bool kept = lua_rawget(L, originals) != LUA_TNIL;
    lua_pop(L, 1);
    if (kept)
        return;
    lua_pushvalue(L, index);
    lua_newtable(L);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -4);
    }
    lua_rawset(L, originals);
    if (depth == 0)
        return;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        if (lua_type(L, -1) == LUA_TTABLE)
            keepTable(L, originals, -1, depth - 1);
        lua_pop(L, 1);
    }
}

// A table as Lua 5.3 lays it out in memory (its Table, Node and TValue), for the quick look's
// comparison of a table's bytes; trusted only once a table of known contents showed that it holds
// (see layoutHolds).
struct RawValue {
    uint64_t value;
    int32_t tag;
    // Padding; in a key, its chain's link.
    int32_t rest;
};
struct RawNode {
    RawValue value;
    RawValue key;
};
struct RawTable {
    const void* next;
    uint8_t type;
    uint8_t marked;
    uint8_t flags;
    uint8_t lsizenode;
    unsigned sizearray;
    const RawValue* array;
    const RawNode* node;
    const RawNode* lastfree;
    const void* metatable;
    const void* gclist;
};
static_assert(sizeof(RawValue) == 16 && sizeof(RawNode) == 32, "Lua 5.3's TValue and Node");

LUA_NEEDS_STATE const RawTable* rawTable(lua_State* L, int index)
{
    return static_cast<const RawTable*>(lua_topointer(L, index));
}

// A table is watched from now on, or a look's copies no longer say what the tables hold: the next
// look is a full one.
void quickLookIncomplete();

// A watch's field (what it saw, who put it, what that replaced) keeps its keys in pieces, each key
// in the one its hash names, so that a large table's field needs no large block of the pool: the
// field's array part holds the pieces, as many as a power of four.
LUA_NEEDS_STATE uint64_t keyHash(lua_State* L, int key)
{
    uint64_t h = 0;
    switch (lua_type(L, key)) {
    case LUA_TSTRING: {
        // Long strings are not interned: their bytes, a sample of them for a long one.
        size_t length = 0;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(lua_tolstring(L, key, &length));
        h = length;
        const size_t step = (length >> 5) + 1;
        for (size_t i = length; i >= step; i -= step)
            h ^= (h << 5) + (h >> 2) + bytes[i - 1];
        break;
    }
    case LUA_TNUMBER: {
        // A float with an integer's value is that integer as a key.
        int exact = 0;
        const lua_Integer integer = lua_tointegerx(L, key, &exact);
        if (exact) {
            h = static_cast<uint64_t>(integer);
        } else {
            const lua_Number number = lua_tonumber(L, key);
            std::memcpy(&h, &number, sizeof h);
        }
        break;
    }
    case LUA_TBOOLEAN:
        h = static_cast<uint64_t>(lua_toboolean(L, key));
        break;
    default:
        h = reinterpret_cast<uintptr_t>(lua_topointer(L, key));
        break;
    }
    return h * 0x9E3779B97F4A7C15ull;
}

// Pushes the piece of the field at `field` that keeps the key at `key`.
LUA_NEEDS_STATE void pushPiece(lua_State* L, int field, int key)
{
    const lua_Unsigned pieces = lua_rawlen(L, field);
    lua_Integer piece = 1;
    if (pieces > 1)
        piece += static_cast<lua_Integer>((keyHash(L, key) >> 32) & (pieces - 1));
    lua_rawgeti(L, field, piece);
}

// Pushes a new field of `pieces` empty pieces, each with room for `keys` keys.
LUA_NEEDS_STATE void newField(lua_State* L, lua_Integer pieces, lua_Integer keys = 0)
{
    lua_createtable(L, static_cast<int>(pieces), 0);
    for (lua_Integer i = 1; i <= pieces; ++i) {
        lua_createtable(L, 0, static_cast<int>(keys));
        lua_rawseti(L, -2, i);
    }
}

// Calls body(key, value) (their indices) for each entry of the field at `field`; it may change or
// clear the entry's value but add no key to that field.
template <typename Body>
LUA_NEEDS_STATE void forEachEntry(lua_State* L, int field, Body body)
{
    const lua_Integer pieces = static_cast<lua_Integer>(lua_rawlen(L, field));
    for (lua_Integer i = 1; i <= pieces; ++i) {
        lua_rawgeti(L, field, i);
        const int piece = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, piece) != 0) {
            body(piece + 1, piece + 2);
            lua_settop(L, piece + 1);
        }
        lua_settop(L, piece - 1);
    }
}

// Pushes the field's value of the key at `key`; its type.
LUA_NEEDS_STATE int pushField(lua_State* L, int field, int key)
{
    key = lua_absindex(L, key);
    pushPiece(L, field, key);
    lua_pushvalue(L, key);
    const int type = lua_rawget(L, -2);
    lua_remove(L, -2);
    return type;
}

// A piece of a watch's field took new blocks (a key it had no room for) since the look began: the
// blocks of the records are tagged again once it ends (see tagRecordsOf).
bool piecesMoved = false;

LUA_NEEDS_STATE void setField(lua_State* L, int field, int key, int value)
{
    key = lua_absindex(L, key);
    value = lua_absindex(L, value);
    pushPiece(L, field, key);
    const RawTable& piece = *rawTable(L, -1);
    const RawValue* array = piece.array;
    const RawNode* node = piece.node;
    lua_pushvalue(L, key);
    lua_pushvalue(L, value);
    lua_rawset(L, -3);
    piecesMoved = piecesMoved || piece.array != array || piece.node != node;
    lua_pop(L, 1);
}

// Starts the watch of every table of the originals not watched yet: it sees them as they are now.
LUA_NEEDS_STATE void watchOriginals(lua_State* L, int originals, int watch)
{
    lua_pushnil(L);
    while (lua_next(L, originals) != 0) {
        lua_pop(L, 1);
        const int table = lua_gettop(L);
        lua_pushvalue(L, table);
        if (lua_rawget(L, watch) != LUA_TNIL) {
            lua_pop(L, 1);
            continue;
        }
        lua_pop(L, 1);
        lua_pushvalue(L, table);
        lua_createtable(L, 4, 0);
        const int record = lua_gettop(L);
        lua_pushinteger(L, -1);
        lua_rawseti(L, record, kPresent);
        newField(L, 1);
        const int seen = lua_gettop(L);
        newField(L, 1);
        const int by = lua_gettop(L);
        newField(L, 1);
        const int before = lua_gettop(L);
        auto keep = [&](int key, int value) LUA_NEEDS_STATE {
            setField(L, seen, key, value);
            lua_pushinteger(L, 0);
            setField(L, by, key, lua_gettop(L));
            pushNone(L);
            setField(L, before, key, lua_gettop(L));
            lua_pop(L, 2);
        };
        lua_pushnil(L);
        while (lua_next(L, table) != 0) {
            keep(lua_gettop(L) - 1, lua_gettop(L));
            lua_pop(L, 1);
        }
        lua_pushlightuserdata(L, const_cast<char*>(&kMetatable));
        if (!lua_getmetatable(L, table))
            pushNone(L);
        keep(lua_gettop(L) - 1, lua_gettop(L));
        lua_pop(L, 2);
        lua_rawseti(L, record, kBefore);
        lua_rawseti(L, record, kBy);
        lua_rawseti(L, record, kSeen);
        lua_rawset(L, watch);
        quickLookIncomplete();
        pushRegistryTable(L, &kWatchList);
        lua_pushvalue(L, table);
        lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
        lua_pop(L, 1);
    }
}

// The libraries' named metatables (in the registry), which their objects show to applications,
// kept with the tables in them (a class's methods).
LUA_NEEDS_STATE void keepNamedTables(lua_State* L, int originals)
{
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TTABLE)
            keepTable(L, originals, -1, 1);
        lua_pop(L, 1);
    }
}

// The stand-in for an application's function put where the library had one: upvalue 1 the
// function, 2 its application, 3 what it replaced.
LUA_NEEDS_STATE int standInDone(lua_State* L, int, lua_KContext)
{
    return lua_gettop(L);
}

LUA_NEEDS_STATE int standIn(lua_State* L)
{
    const unsigned owner = static_cast<unsigned>(lua_tointeger(L, lua_upvalueindex(2)));
    lua_pushvalue(L, lua_upvalueindex(running(owner) ? 1 : 3));
    lua_insert(L, 1);
    lua_callk(L, lua_gettop(L) - 1, LUA_MULTRET, 0, standInDone);
    return lua_gettop(L);
}

// Whether the value at `standin` is a stand-in for the value at `function`.
LUA_NEEDS_STATE bool standsFor(lua_State* L, int standin, int function)
{
    if (lua_tocfunction(L, standin) != standIn || lua_getupvalue(L, standin, 1) == nullptr)
        return false;
    const bool is = lua_rawequal(L, -1, function) != 0;
    lua_pop(L, 1);
    return is;
}

// The stand-ins of the current state: how many the registry's kPatches holds (with none, showing
// them costs nothing), and whose functions the shared tables show now (kShownUnknown: not known,
// the next showing looks at every one).
constexpr unsigned kShownUnknown = ~0u;
struct Patches {
    LuaGate::StateId state;
    size_t count = 0;
    unsigned shown = kShownUnknown;
};

Patches& patches()
{
    static Patches p;
    const LuaGate::StateId now = LuaGate::identity();
    if (p.state != now)
        p = Patches{now};
    return p;
}

size_t& patchCount()
{
    return patches().count;
}

// The same value for a look: a wrapped finalizer (the manager's wrapping of a "__gc") is the
// function it wraps; a number is the same number of the same kind (3 is not 3.0, nor 0.0 -0.0),
// and NaN is NaN.
LUA_NEEDS_STATE bool same(lua_State* L, int a, int b)
{
    if (lua_type(L, a) == LUA_TNUMBER && lua_type(L, b) == LUA_TNUMBER) {
        if (lua_isinteger(L, a) || lua_isinteger(L, b))
            return lua_isinteger(L, a) && lua_isinteger(L, b) && lua_tointeger(L, a) == lua_tointeger(L, b);
        const lua_Number x = lua_tonumber(L, a);
        const lua_Number y = lua_tonumber(L, b);
        return (x != x && y != y) || std::memcmp(&x, &y, sizeof x) == 0;
    }
    if (lua_rawequal(L, a, b))
        return true;
    // A stand-in and its function: which one the table shows depends on whose code runs.
    if (standsFor(L, a, b) || standsFor(L, b, a))
        return true;
    if (lua_tocfunction(L, a) == guardedFinalizer && lua_getupvalue(L, a, 1) != nullptr) {
        const bool wrapped = lua_rawequal(L, -1, b) != 0;
        lua_pop(L, 1);
        return wrapped;
    }
    return false;
}

// A finalizer stays as it was put: the manager wraps it as its maker's.
LUA_NEEDS_STATE bool isFinalizerKey(lua_State* L, int key)
{
    return lua_type(L, key) == LUA_TSTRING && std::strcmp(lua_tostring(L, key), "__gc") == 0;
}

struct Watch {
    int table;
    int record;
    int seen;
    int by;
    int before;
};

// The most keys a piece of a watch's field keeps on average: the field is split in four times as
// many pieces past it. A piece's node part then takes a block of about 64 KB at most.
constexpr lua_Integer kFieldKeys = 1024;

// Ends the look (an error its protected call catches, made without room) where the pool is short.
LUA_NEEDS_STATE void needRoom(lua_State* L)
{
    if (lookRoomShort()) {
        pushNone(L);
        lua_error(L);
    }
}

// Ends the look where the stack has no room for `slots` more values (the look's stack has room for
// its quick path; a walk through a field's pieces goes deeper).
LUA_NEEDS_STATE void needStack(lua_State* L, int slots)
{
    if (!lua_checkstack(L, slots)) {
        lua_settop(L, 0);
        pushNone(L);
        lua_error(L);
    }
}

// Makes the watch's field at `field` (the record's `slot`) as many pieces as `keys` keys need: a new
// field with its entries, put in the old one's place only once whole (a look cut short meanwhile
// leaves the old one as it was).
LUA_NEEDS_STATE void fitField(lua_State* L, int record, int slot, int field, lua_Integer keys)
{
    const lua_Integer pieces = static_cast<lua_Integer>(lua_rawlen(L, field));
    if (keys <= kFieldKeys * pieces)
        return;
    lua_Integer more = pieces;
    while (keys > kFieldKeys * more)
        more *= 4;
    needRoom(L);
    needStack(L, 12);
    // Each piece made with room for its share of the field's entries (and a quarter more): they
    // move in without a piece growing meanwhile. Sized by what the field holds, not by the table:
    // what an application replaced is kept for few of its keys.
    lua_Integer entries = 0;
    forEachEntry(L, field, [&](int, int) { ++entries; });
    const lua_Integer share = entries / more;
    newField(L, more, share + share / 4);
    const int fresh = lua_gettop(L);
    forEachEntry(L, field, [&](int key, int value) LUA_NEEDS_STATE {
        needRoom(L);
        setField(L, fresh, key, value);
    });
    lua_pushvalue(L, fresh);
    lua_rawseti(L, record, slot);
    lua_replace(L, field);
}

// The watch's fields, each as many pieces as `keys` keys need.
LUA_NEEDS_STATE void fitFields(lua_State* L, const Watch& w, lua_Integer keys)
{
    fitField(L, w.record, kSeen, w.seen, keys);
    fitField(L, w.record, kBy, w.by, keys);
    fitField(L, w.record, kBefore, w.before, keys);
}

// The stand-in at `standin` stands at the key at `key` of the table at `table`, in place of any
// other there.
LUA_NEEDS_STATE void notePatch(lua_State* L, int table, int key, int standin)
{
    needRoom(L);
    pushRegistryTable(L, &kPatches);
    lua_pushvalue(L, table);
    if (lua_rawget(L, -2) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, table);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_pushvalue(L, key);
    const bool known = lua_rawget(L, -2) != LUA_TNIL;
    lua_pop(L, 1);
    lua_pushvalue(L, key);
    lua_pushvalue(L, standin);
    lua_rawset(L, -3);
    lua_pop(L, 2);
    if (!known)
        ++patchCount();
    patches().shown = kShownUnknown;
}

// Whether the value at `index` is a box of the kind whose metatable the registry keeps at `kind`.
LUA_NEEDS_STATE bool isBox(lua_State* L, int index, const char* kind)
{
    if (lua_type(L, index) != LUA_TTABLE || !lua_getmetatable(L, index))
        return false;
    lua_rawgetp(L, LUA_REGISTRYINDEX, kind);
    const bool is = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return is;
}

// The application a weak box at `index` names.
LUA_NEEDS_STATE unsigned boxedPutter(lua_State* L, int index)
{
    lua_rawgeti(L, index, 2);
    const unsigned putter = static_cast<unsigned>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return putter;
}

// The value on top (seen at the key at `key`), which `putter` put there, goes into the key's layers
// (made, with what `before` held as their base, when it has none), where `appId`'s own earlier
// value goes out: its new one stands over all of them. Each application has one value there at
// most, and applications taking turns at a key make nothing new. False: the layers on top were
// there already (`before` holds them).
LUA_NEEDS_STATE bool keepLayer(lua_State* L, const Watch& w, int key, unsigned putter, unsigned appId)
{
    needStack(L, 8);
    const int value = lua_gettop(L);
    pushField(L, w.before, key);
    const int layers = lua_gettop(L);
    const bool made = !isBox(L, layers, &kLayers);
    if (made) {
        lua_createtable(L, 4, 0);
        pushRegistryTable(L, &kLayers);
        lua_setmetatable(L, -2);
        lua_pushvalue(L, layers);
        lua_rawseti(L, -2, kBase);
        lua_createtable(L, 0, 2);
        lua_rawseti(L, -2, kValues);
        lua_createtable(L, 0, 2);
        lua_rawseti(L, -2, kWhen);
        lua_replace(L, layers);
    }
    lua_rawgeti(L, layers, kCount);
    const lua_Integer count = lua_tointeger(L, -1) + 1;
    lua_pop(L, 1);
    lua_pushinteger(L, count);
    lua_rawseti(L, layers, kCount);
    lua_rawgeti(L, layers, kValues);
    lua_pushvalue(L, value);
    lua_rawseti(L, -2, putter);
    lua_pushnil(L);
    lua_rawseti(L, -2, appId);
    lua_rawgeti(L, layers, kWhen);
    lua_pushinteger(L, count);
    lua_rawseti(L, -2, putter);
    lua_pushnil(L);
    lua_rawseti(L, -2, appId);
    lua_settop(L, layers);
    lua_replace(L, value);
    return made;
}

// Pushes the latest value of the layers at `layers` and answers its application (0: none, and
// nothing pushed). With `stopped` (0: none) the values of applications no longer running go, and
// one whose maker (`stopped` aside) is stopped is passed over.
LUA_NEEDS_STATE unsigned pushLatest(lua_State* L, int layers, unsigned stopped)
{
    lua_rawgeti(L, layers, kValues);
    const int values = lua_gettop(L);
    lua_rawgeti(L, layers, kWhen);
    const int when = lua_gettop(L);
    unsigned found = 0;
    lua_Integer latest = 0;
    lua_pushnil(L);
    while (lua_next(L, values) != 0) {
        const lua_Integer putter = lua_tointeger(L, -2);
        const unsigned app = static_cast<unsigned>(putter);
        if (stopped != 0 && (app == stopped || !running(app))) {
            lua_pushvalue(L, -2);
            lua_pushnil(L);
            lua_rawset(L, values);
            lua_pushnil(L);
            lua_rawseti(L, when, putter);
        } else {
            lua_rawgeti(L, when, putter);
            const lua_Integer at = lua_tointeger(L, -1);
            const unsigned maker = stopped != 0 && at > latest ? madeBy(L, lua_gettop(L) - 1) : 0;
            if (at > latest && (maker == 0 || maker == stopped || running(maker))) {
                latest = at;
                found = static_cast<unsigned>(putter);
            }
        }
        lua_settop(L, when + 1);
    }
    if (found != 0)
        lua_rawgeti(L, values, found);
    lua_remove(L, when);
    lua_remove(L, values);
    return found;
}

// Sets the watch's field `field` of the key at `key` to nil where it is (a new key, even a nil
// one, may need room).
LUA_NEEDS_STATE void clearField(lua_State* L, int field, int key)
{
    key = lua_absindex(L, key);
    pushPiece(L, field, key);
    lua_pushvalue(L, key);
    if (lua_rawget(L, -2) != LUA_TNIL) {
        lua_pushvalue(L, key);
        lua_pushnil(L);
        lua_rawset(L, -4);
    }
    lua_pop(L, 2);
}

// The application whose keys the watch's `by` leaves out (0: none yet).
LUA_NEEDS_STATE unsigned byMost(lua_State* L, const Watch& w)
{
    lua_rawgeti(L, w.record, kByMost);
    const unsigned most = static_cast<unsigned>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return most;
}

// Who changed or added the key at `key` last (0: the library, or a key the watch has not seen).
LUA_NEEDS_STATE unsigned byOf(lua_State* L, const Watch& w, int key)
{
    if (pushField(L, w.by, key) != LUA_TNIL) {
        const unsigned by = static_cast<unsigned>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return by;
    }
    lua_pop(L, 1);
    const bool seen = pushField(L, w.seen, key) != LUA_TNIL;
    lua_pop(L, 1);
    return seen ? byMost(L, w) : 0;
}

// The key at `key` (one the watch has seen) was changed or added last by `appId`. The first
// application to do so in this table becomes the one `by` leaves out.
LUA_NEEDS_STATE void setBy(lua_State* L, const Watch& w, int key, unsigned appId)
{
    unsigned most = byMost(L, w);
    if (most == 0 && appId != 0) {
        lua_pushinteger(L, appId);
        lua_rawseti(L, w.record, kByMost);
        most = appId;
    }
    if (appId != 0 && appId == most) {
        clearField(L, w.by, key);
        return;
    }
    lua_pushinteger(L, appId);
    setField(L, w.by, key, lua_gettop(L));
    lua_pop(L, 1);
}

// The key at `key` was changed by `appId` to the value at `value` (kNone: taken out).
LUA_NEEDS_STATE void noteChange(lua_State* L, const Watch& w, int key, int value, unsigned appId)
{
    const unsigned previous = byOf(L, w, key);
    const bool again = previous == appId;
    if (!again) {
        // An added key has no place in `before` yet.
        needRoom(L);
        pushField(L, w.seen, key);
        // Another application's value: it comes back only while that one runs.
        if (previous == 0 || keepLayer(L, w, key, previous, appId))
            setField(L, w.before, key, lua_gettop(L));
        lua_pop(L, 1);
        setBy(L, w, key, appId);
    }
    const unsigned maker = madeBy(L, value);
    pushField(L, w.before, key);
    // What it replaced: the latest value under it, or what the first of them replaced.
    if (maker != 0 && lua_type(L, value) == LUA_TFUNCTION && isBox(L, -1, &kLayers)) {
        const int layers = lua_gettop(L);
        if (pushLatest(L, layers, 0) == 0)
            lua_rawgeti(L, layers, kBase);
        lua_remove(L, layers);
    }
    const bool replacedFunction = lua_type(L, -1) == LUA_TFUNCTION;
    if (maker != 0 && replacedFunction && lua_type(L, value) == LUA_TFUNCTION && !isMetatableKey(L, key) &&
        !isFinalizerKey(L, key)) {
        needRoom(L);
        const int replaced = lua_gettop(L);
        lua_pushvalue(L, value);
        lua_pushinteger(L, maker);
        lua_pushvalue(L, replaced);
        lua_pushcclosure(L, standIn, 3);
        lua_pushvalue(L, key);
        lua_pushvalue(L, -2);
        lua_rawset(L, w.table);
        setField(L, w.seen, key, lua_gettop(L));
        notePatch(L, w.table, key, lua_gettop(L));
        lua_pop(L, 2);
        return;
    }
    lua_pop(L, 1);
    setField(L, w.seen, key, value);
}

// The key at `key` was taken out by `appId`: a library's, or one another application added, is a
// change (put back when `appId` is stopped); one `appId` added is forgotten.
LUA_NEEDS_STATE void noteTakenOut(lua_State* L, const Watch& w, int key, unsigned appId)
{
    const int top = lua_gettop(L);
    const unsigned adder = byOf(L, w, key);
    if (pushField(L, w.before, key) != LUA_TNIL) {
        pushNone(L);
        noteChange(L, w, key, lua_gettop(L), appId);
    } else if (adder != 0 && adder != appId) {
        // Kept weakly: taking it out frees it as in Lua, unless it lives on elsewhere.
        needRoom(L);
        pushField(L, w.seen, key);
        const int value = lua_gettop(L);
        pushNone(L);
        noteChange(L, w, key, lua_gettop(L), appId);
        lua_createtable(L, 2, 0);
        if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kWeakBox) != LUA_TTABLE) {
            lua_pop(L, 1);
            lua_createtable(L, 0, 1);
            lua_pushliteral(L, "v");
            lua_setfield(L, -2, "__mode");
            lua_pushvalue(L, -1);
            lua_rawsetp(L, LUA_REGISTRYINDEX, &kWeakBox);
        }
        lua_setmetatable(L, -2);
        lua_pushvalue(L, value);
        lua_rawseti(L, -2, 1);
        lua_pushinteger(L, adder);
        lua_rawseti(L, -2, 2);
        setField(L, w.before, key, lua_gettop(L));
    } else {
        clearField(L, w.by, key);
        clearField(L, w.seen, key);
    }
    lua_settop(L, top);
}

// Tests: the looks at every key begun.
uint64_t fullLooks = 0;

// One shared table's look (its watch's tables at the indices given). The keys it saw are looked
// for again only when their count says one went.
LUA_NEEDS_STATE void lookAt(lua_State* L, const Watch& w, unsigned appId)
{
    ++fullLooks;
    lua_rawgeti(L, w.record, kPresent);
    const lua_Integer present = lua_tointeger(L, -1);
    lua_pop(L, 1);
    // Not known until this look is over: a look cut short counts them again.
    lua_pushinteger(L, -1);
    lua_rawseti(L, w.record, kPresent);
    // What it holds now: keys added, and keys changed.
    lua_Integer held = 0;
    lua_Integer grown = 0;
    lua_pushnil(L);
    while (lua_next(L, w.table) != 0) {
        const int key = lua_gettop(L) - 1;
        const int value = lua_gettop(L);
        ++held;
        if (pushField(L, w.seen, key) == LUA_TNIL) {
            lua_pop(L, 1);
            fitFields(L, w, std::max(held, present));
            needRoom(L);
            ++grown;
            setField(L, w.seen, key, value);
            setBy(L, w, key, appId);
        } else if (!same(L, value, lua_gettop(L))) {
            grown += isNone(L, -1) ? 1 : 0;
            noteChange(L, w, key, value, appId);
        }
        lua_settop(L, key);
    }
    // Its metatable.
    lua_pushlightuserdata(L, const_cast<char*>(&kMetatable));
    const int key = lua_gettop(L);
    if (!lua_getmetatable(L, w.table))
        pushNone(L);
    pushField(L, w.seen, key);
    if (!same(L, key + 1, key + 2))
        noteChange(L, w, key, key + 1, appId);
    lua_settop(L, key - 1);
    // Keys taken out.
    if (present < 0 || present + grown != held) {
        needStack(L, 24);
        forEachEntry(L, w.seen, [&](int gone, int value) LUA_NEEDS_STATE {
            if (isMetatableKey(L, gone) || isNone(L, value))
                return;
            lua_pushvalue(L, gone);
            if (lua_rawget(L, w.table) == LUA_TNIL)
                noteTakenOut(L, w, gone, appId);
        });
    }
    lua_pushinteger(L, held);
    lua_rawseti(L, w.record, kPresent);
}

// Calls `body` for each shared table's watch.
template <typename Body>
LUA_NEEDS_STATE void forEachWatch(lua_State* L, int watch, Body body)
{
    lua_pushnil(L);
    while (lua_next(L, watch) != 0) {
        const int table = lua_gettop(L) - 1;
        const int record = lua_gettop(L);
        lua_rawgeti(L, record, kSeen);
        lua_rawgeti(L, record, kBy);
        lua_rawgeti(L, record, kBefore);
        body(Watch{table, record, record + 1, record + 2, record + 3});
        lua_settop(L, table);
    }
}

LUA_NEEDS_STATE int rawSet(lua_State* L)
{
    lua_rawset(L, 1);
    return 0;
}

// Whether the layout of RawTable is the state's: a table of known contents read through it.
LUA_NEEDS_STATE bool layoutHolds(lua_State* L)
{
    if (!lua_checkstack(L, 4))
        return false;
    const int base = lua_gettop(L);
    lua_createtable(L, 1, 1);
    const int table = lua_gettop(L);
    lua_pushboolean(L, 1);
    lua_rawseti(L, table, 1);
    lua_pushinteger(L, 42);
    lua_setfield(L, table, "quick");
    lua_createtable(L, 0, 0);
    const void* metatable = lua_topointer(L, -1);
    lua_setmetatable(L, table);
    const RawTable* raw = rawTable(L, table);
    // An integer's tag and a short string's (a collectable value) as Lua 5.3 marks them.
    constexpr int32_t kInteger = LUA_TNUMBER | (1 << 4);
    constexpr int32_t kShortString = LUA_TSTRING | (1 << 6);
    bool holds = raw->sizearray == 1 && raw->lsizenode == 0 && raw->metatable == metatable &&
                 raw->array[0].tag == LUA_TBOOLEAN && static_cast<uint32_t>(raw->array[0].value) == 1 &&
                 raw->node[0].value.tag == kInteger && raw->node[0].value.value == 42 &&
                 raw->node[0].key.tag == kShortString;
    if (holds) {
        lua_pushinteger(L, 43);
        lua_setfield(L, table, "quick");
        lua_pushboolean(L, 0);
        lua_rawseti(L, table, 1);
        holds = raw->node[0].value.value == 43 && static_cast<uint32_t>(raw->array[0].value) == 0;
    }
    lua_settop(L, base);
    return holds;
}

// A part this large has its whole pages watched instead of compared at each look.
constexpr size_t kWatchedBytes = 64 * 1024;
constexpr uint16_t kQuietLooks = 1024;
constexpr uint32_t kMostUnwatched = 64 * 1024;

// The kernel's watch of a large part's whole pages (WrittenPages): a look compares the slots on the
// pages written since they were last protected, and those on the part's first and last pages,
// which it shares with other blocks; not alive, the whole part. A page written stays writable (a
// counter's page is written at every call) until it held what the copy holds at kQuietLooks looks
// running: protecting it again costs more than comparing it for a while. Once more than half the
// part's pages are written the watch ends: the part is compared whole for kQuietLooks looks, twice
// as many each further time (up to kMostUnwatched), until the table moves, or until kQuietLooks
// looks running change no more than half its pages (then it waits as long as at first again); then
// watched again.
struct PartWatch {
    WrittenPages::Watch pages;
    // For each page, the looks that found it written and holding what the copy holds since it last
    // differed.
    std::vector<uint16_t> quiet;
    // The runs of pages the last comparison found written.
    std::vector<std::pair<uintptr_t, uintptr_t>> written;
    // The looks that compared the part whole since its watch ended, and how many it waits: twice
    // as many each time the part was written all over again.
    uint32_t unwatched = 0;
    uint32_t wait = kQuietLooks;
    // The pages (from the part's start) those looks found changed, and how many, counted afresh
    // each kQuietLooks looks: a part changed on no more than half its pages in such a while (keys
    // added all over once, then a few written) is watched again then, and waits as long as at
    // first when written all over again.
    std::vector<bool> touched;
    size_t touchedCount = 0;
};

constexpr unsigned kRecordsUntagged = ~0u;

// The quick look: each watched table's bytes (the watch list's order) as the last look left them,
// with where its parts were and its metatable. A table whose bytes are the same holds the same
// keys and values: no need to look at it key by key; where some of its slots' bytes differ, only
// the keys those slots held and hold are looked at. The keys and values it names are kept alive by
// its watch's record (its keys by the holder, kHeld; its values and keys by what the last look saw),
// so no other value can take their place in memory meanwhile.
struct Copy {
    bool valid = false;
    // The table (the watch list keeps it).
    const RawTable* table = nullptr;
    const RawValue* array = nullptr;
    const RawNode* node = nullptr;
    unsigned sizearray = 0;
    uint8_t lsizenode = 0;
    const void* metatable = nullptr;
    std::vector<unsigned char> bytes;
    // The slots the holder has room for in its array part (0: no holder of this copy's yet), and
    // where the pool had no room for one, the copies taken without one before it is made again and
    // how many the last wait was.
    size_t heldSlots = 0;
    uint32_t holderSkips = 0;
    uint32_t holderWait = 0;
    // The slots whose bytes differ from the copy's, in order, as the last comparison found them;
    // that comparison is the one to act on until the next look.
    std::vector<size_t> changed;
    bool compared = false;
    // The kernel's watch of the whole pages of each large part (see PartWatch).
    PartWatch arrayPages;
    PartWatch nodePages;
    // A look at the table cut short: whose look it was, its parts and bytes then, and the emergency
    // collections run before it. While no collection ran on this thread since (no value a slot
    // names was freed and another put in its place), a changed slot holding the bytes it held then
    // is that application's, or, where that look was itself cut among the slots of another's
    // (pendingOwners, in slot order), that one's; a slot changed since is the application's whose
    // look it is. A table holding all the bytes it held then is looked at again only once the pool
    // has room: that look would stop where the cut one did (see lookBody). slotOwners: whose each
    // of the changed slots is, in their order, for the look at them.
    bool pending = false;
    unsigned pendingBy = 0;
    std::vector<std::pair<size_t, unsigned>> pendingOwners;
    std::vector<unsigned> slotOwners;
    unsigned pendingEmergencies = 0;
    const RawValue* pendingArray = nullptr;
    const RawNode* pendingNode = nullptr;
    unsigned pendingSizearray = 0;
    uint8_t pendingLsizenode = 0;
    const void* pendingMetatable = nullptr;
    std::vector<unsigned char> pendingBytes;
    // The tag the watch's records were last given (kRecordsUntagged: none since they may have
    // grown: a look cut short, a stop given back).
    unsigned recordsTag = kRecordsUntagged;
};

struct QuickLook {
    // The state the copies belong to (LuaGate::identity()).
    LuaGate::StateId state;
    // The layout holds in this state; every watched table has a valid copy.
    bool raw = false;
    bool complete = false;
    std::vector<Copy> copies;
};

QuickLook quick;

void endWatches(Copy& copy)
{
    WrittenPages::end(copy.arrayPages.pages);
    WrittenPages::end(copy.nodePages.pages);
}

// The quick look of the current state (none trusted yet for a new state).
QuickLook& quickLook()
{
    const LuaGate::StateId state = LuaGate::identity();
    if (quick.state != state) {
        for (Copy& copy : quick.copies)
            endWatches(copy);
        quick.state = state;
        quick.raw = false;
        quick.complete = false;
        quick.copies.clear();
    }
    return quick;
}

void quickLookIncomplete()
{
    quickLook().complete = false;
}

size_t arrayBytes(unsigned sizearray)
{
    return static_cast<size_t>(sizearray) * sizeof(RawValue);
}

size_t nodeBytes(uint8_t lsizenode)
{
    return (static_cast<size_t>(1) << lsizenode) * sizeof(RawNode);
}

// The copy's slots: its array part's, then its nodes'.
size_t slotCount(const Copy& copy)
{
    return copy.sizearray + (static_cast<size_t>(1) << copy.lsizenode);
}

// Where the copy keeps slot `i`, and how many bytes it has.
size_t slotOffset(const Copy& copy, size_t i)
{
    return i < copy.sizearray ? i * sizeof(RawValue) : arrayBytes(copy.sizearray) + (i - copy.sizearray) * sizeof(RawNode);
}

size_t slotBytes(const Copy& copy, size_t i)
{
    return i < copy.sizearray ? sizeof(RawValue) : sizeof(RawNode);
}

// The table's slot `i` (the copy's parts).
const unsigned char* liveSlot(const Copy& copy, size_t i)
{
    return i < copy.sizearray ? reinterpret_cast<const unsigned char*>(copy.array + i)
                              : reinterpret_cast<const unsigned char*>(copy.node + (i - copy.sizearray));
}

// The value of the table's slot `i` (its array part's, then its nodes').
const RawValue& valueAt(const RawTable& t, size_t i)
{
    return i < t.sizearray ? t.array[i] : t.node[i - t.sizearray].value;
}

// Whether the table's parts are where and as large as the copy's, and its metatable the same.
inline bool sameParts(const Copy& copy)
{
    const RawTable& t = *copy.table;
    return t.array == copy.array && t.node == copy.node && t.sizearray == copy.sizearray &&
           t.lsizenode == copy.lsizenode && t.metatable == copy.metatable;
}

// Adds to `changed` the slots from `first` on (`count` of `size` bytes each, at `now`, copied at
// `was`) whose bytes differ: compared a stretch at a time, slot by slot only where one differs.
void compareSlots(const unsigned char* now, const unsigned char* was, size_t count, size_t size, size_t first,
                  std::vector<size_t>& changed)
{
    constexpr size_t kStretch = 1024;
    const size_t perStretch = kStretch / size;
    for (size_t at = 0; at < count; at += perStretch) {
        const size_t slots = count - at < perStretch ? count - at : perStretch;
        const size_t offset = at * size;
        if (std::memcmp(now + offset, was + offset, slots * size) == 0)
            continue;
        for (size_t i = 0; i < slots; ++i)
            if (std::memcmp(now + offset + i * size, was + offset + i * size, size) != 0)
                changed.push_back(first + at + i);
    }
}


// compareSlots for a part (see PartWatch).
// compareSlots for a part compared whole: the pages with changed slots are noted (see PartWatch).
void compareWhole(const unsigned char* now, const unsigned char* was, size_t count, size_t size, size_t first,
                  PartWatch& part, std::vector<size_t>& changed)
{
    const size_t before = changed.size();
    compareSlots(now, was, count, size, first, changed);
    if (count * size < kWatchedBytes)
        return;
    const size_t page = WrittenPages::pageSize();
    part.touched.resize(count * size / page + 1);
    for (size_t i = before; i < changed.size(); ++i) {
        const size_t at = (changed[i] - first) * size / page;
        if (!part.touched[at]) {
            part.touched[at] = true;
            ++part.touchedCount;
        }
    }
}

void comparePart(const unsigned char* now, const unsigned char* was, size_t count, size_t size, size_t first,
                 PartWatch& part, std::vector<size_t>& changed)
{
    if (part.pages.slot < 0) {
        compareWhole(now, was, count, size, first, part, changed);
        return;
    }
    part.written.clear();
    const size_t page = WrittenPages::pageSize();
    size_t written = 0;
    if (WrittenPages::alive(part.pages) &&
        WrittenPages::forEachWritten(part.pages, [&](uintptr_t from, uintptr_t to) {
            part.written.emplace_back(from, to);
            written += (to - from) / page;
        }) &&
        2 * written > (part.pages.last - part.pages.first) / page) {
        // Written all over (keys added everywhere): the watch saves nothing for a while.
        WrittenPages::end(part.pages);
        part.unwatched = 0;
        part.wait = std::min(2 * part.wait, kMostUnwatched);
    }
    if (!WrittenPages::alive(part.pages)) {
        part.written.clear();
        compareWhole(now, was, count, size, first, part, changed);
        return;
    }
    const uintptr_t begin = reinterpret_cast<uintptr_t>(now);
    const uintptr_t end = begin + count * size;
    // The slots not compared yet start at `next`: a slot across two pages is compared once.
    size_t next = 0;
    auto slotsIn = [&](uintptr_t from, uintptr_t to) {
        if (to <= from)
            return false;
        const size_t before = changed.size();
        const size_t low = std::max(next, static_cast<size_t>((from - begin) / size));
        const size_t high = std::min(count, static_cast<size_t>((to - begin + size - 1) / size));
        if (low < high)
            compareSlots(now + low * size, was + low * size, high - low, size, first + low, changed);
        next = std::max(next, high);
        return changed.size() != before;
    };
    slotsIn(begin, part.pages.first);
    for (const auto& run : part.written)
        for (uintptr_t at = run.first; at < run.second; at += page)
            if (slotsIn(at, at + page))
                part.quiet[(at - part.pages.first) / page] = 0;
    slotsIn(part.pages.last, end);
}

// The part [begin, begin + bytes), which holds what the copy holds, is watched from now on.
void watchPart(PartWatch& part, const void* begin, size_t bytes)
{
    WrittenPages::end(part.pages);
    part.written.clear();
    part.unwatched = 0;
    part.touched.clear();
    part.touchedCount = 0;
    if (bytes < kWatchedBytes)
        return;
    part.pages = WrittenPages::start(begin, bytes);
    part.quiet.assign((part.pages.last - part.pages.first) / WrittenPages::pageSize(), 0);
}

// The part's slots (`count` of `size` bytes from `slots`, the copy's from slot `first`) hold what
// the copy holds, as the look left them: of the pages found written, those quiet for long enough are
// protected again, each once its bytes are seen to be the copy's; a part compared whole for long
// enough is watched again.
void settlePart(const Copy& copy, PartWatch& part, const void* slots, size_t count, size_t size, size_t first)
{
    if (!WrittenPages::alive(part.pages)) {
        if (count * size < kWatchedBytes)
            return;
        // Each kQuietLooks looks the pages changed in them are counted again.
        bool calm = false;
        if (++part.unwatched % kQuietLooks == 0) {
            calm = 2 * part.touchedCount <= count * size / WrittenPages::pageSize();
            part.touched.assign(part.touched.size(), false);
            part.touchedCount = 0;
        }
        if (calm)
            part.wait = kQuietLooks;
        if (calm || part.unwatched >= part.wait)
            watchPart(part, slots, count * size);
        return;
    }
    const size_t page = WrittenPages::pageSize();
    const uintptr_t begin = reinterpret_cast<uintptr_t>(slots);
    const unsigned char* was = copy.bytes.data() + slotOffset(copy, first);
    for (const auto& run : part.written) {
        for (uintptr_t at = run.first; at < run.second && WrittenPages::alive(part.pages); at += page) {
            uint16_t& quiet = part.quiet[(at - part.pages.first) / page];
            if (++quiet < kQuietLooks)
                continue;
            quiet = 0;
            if (at + page <= begin + count * size &&
                std::memcmp(reinterpret_cast<const void*>(at), was + (at - begin), page) == 0)
                WrittenPages::rearm(part.pages, at, at + page);
        }
    }
    part.written.clear();
}

// Compares the table with its copy: the slots that differ in `changed`; false when its parts moved
// or its metatable changed (the slots say nothing then). Where nothing differs, settles its pages.
bool compare(Copy& copy)
{
    copy.changed.clear();
    if (!sameParts(copy))
        return false;
    const size_t inArray = arrayBytes(copy.sizearray);
    // Parts too small to be watched, holding what the copy holds (most tables at most looks): two
    // comparisons, and nothing to settle.
    const size_t inNodes = nodeBytes(copy.lsizenode);
    if (inArray < kWatchedBytes && inNodes < kWatchedBytes &&
        (inArray == 0 || std::memcmp(copy.array, copy.bytes.data(), inArray) == 0) &&
        std::memcmp(copy.node, copy.bytes.data() + inArray, inNodes) == 0)
        return true;
    if (inArray != 0)
        comparePart(reinterpret_cast<const unsigned char*>(copy.array), copy.bytes.data(), copy.sizearray,
                    sizeof(RawValue), 0, copy.arrayPages, copy.changed);
    comparePart(reinterpret_cast<const unsigned char*>(copy.node), copy.bytes.data() + inArray,
                static_cast<size_t>(1) << copy.lsizenode, sizeof(RawNode), copy.sizearray, copy.nodePages,
                copy.changed);
    if (copy.changed.empty()) {
        settlePart(copy, copy.arrayPages, copy.array, copy.sizearray, sizeof(RawValue), 0);
        settlePart(copy, copy.nodePages, copy.node, static_cast<size_t>(1) << copy.lsizenode, sizeof(RawNode),
                   copy.sizearray);
    }
    return true;
}

// A table part this large makes its looks cost enough to be charged to the application whose code
// made it.
constexpr size_t kChargedBytes = 64 * 1024;

// The application whose code made the table's larger part (its tag), where that part is one whose
// looks are charged for; 0: none.
inline unsigned chargedMaker(const RawTable& t)
{
    const size_t inArray = arrayBytes(t.sizearray);
    const size_t inNodes = nodeBytes(t.lsizenode);
    // No last free node: the node part is Lua's shared empty one, no block of the pool's.
    if (inNodes >= inArray && inNodes >= kChargedBytes && t.lastfree)
        return blockOwner(t.node);
    if (inArray > inNodes && inArray >= kChargedBytes)
        return blockOwner(t.array);
    return 0;
}

// The holder keeps slot i's key (the metatable: slot `slots`) in pieces of kHeldSlots slots each, so
// that a large table's holder needs no large block of the pool. The values the copy names are kept
// alive by the watch's record of what the last look saw.
constexpr size_t kHeldSlots = 2048;

// Pushes the holder's key of slot `i` (the holder at `held`).
LUA_NEEDS_STATE int pushHeld(lua_State* L, int held, size_t i)
{
    lua_rawgeti(L, held, static_cast<lua_Integer>(i / kHeldSlots) + 1);
    const int type = lua_rawgeti(L, -1, static_cast<lua_Integer>(i % kHeldSlots) + 1);
    lua_remove(L, -2);
    return type;
}

// Sets the holder's key of slot `i` to the value on top, which it pops. Allocates nothing: each
// piece's array part has room for its slots.
LUA_NEEDS_STATE void setHeld(lua_State* L, int held, size_t i)
{
    lua_rawgeti(L, held, static_cast<lua_Integer>(i / kHeldSlots) + 1);
    lua_insert(L, -2);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i % kHeldSlots) + 1);
    lua_pop(L, 1);
}

// Tests: no room for a holder.
bool holdersRefused = false;

// Whether the pool has a block of `bytes` and keeps kLookRoom free after it, so that the look's own
// requests never run Lua's emergency collection.
bool roomForBlock(size_t bytes)
{
    return !roomRefused && tlsf_free_size() >= kLookRoom + bytes && memoryPool().largestFreeClass() >= bytes + 64;
}

// The watch's record (at `record`) keeps no holder: the last one held keys and values for other
// slots. Set to nil only where it is (a new key, even a nil one, may need room).
LUA_NEEDS_STATE void dropHolder(lua_State* L, int record)
{
    if (lua_rawgeti(L, record, kHeld) != LUA_TNIL) {
        lua_pushnil(L);
        lua_rawseti(L, record, kHeld);
    }
    lua_pop(L, 1);
}

// Makes room in the holder for every slot of the table at `table` (its watch's record at `record`),
// kept while the table's parts are as large; pushes it. False, pushing nothing and with no holder
// kept, where the pool has no room for it.
LUA_NEEDS_STATE bool pushHolder(lua_State* L, int record, size_t slots, Copy& copy)
{
    if (copy.heldSlots == slots && lua_rawgeti(L, record, kHeld) == LUA_TTABLE)
        return true;
    if (copy.heldSlots == slots)
        lua_pop(L, 1);
    copy.heldSlots = 0;
    dropHolder(L, record);
    const size_t pieces = slots / kHeldSlots + 1;
    // Room for all of it, and a block for each piece.
    if (holdersRefused || tlsf_free_size() < kLookRoom + (pieces + slots + 1) * sizeof(RawValue) ||
        !roomForBlock(pieces * sizeof(RawValue)))
        return false;
    lua_createtable(L, static_cast<int>(pieces), 0);
    const int holder = lua_gettop(L);
    for (size_t i = 0; i < pieces; ++i) {
        // Each piece's array part is made at once; the last one's for the slots left.
        const size_t held = std::min(kHeldSlots, slots + 1 - i * kHeldSlots);
        if (!roomForBlock(held * sizeof(RawValue))) {
            lua_settop(L, holder - 1);
            return false;
        }
        lua_createtable(L, static_cast<int>(held), 0);
        lua_rawseti(L, holder, static_cast<lua_Integer>(i) + 1);
    }
    lua_pushvalue(L, holder);
    lua_rawseti(L, record, kHeld);
    copy.heldSlots = slots;
    return true;
}

// Takes the copy of the table at `table` (its watch's record at `record`), its keys and values held
// by the record.
LUA_NEEDS_STATE void takeCopy(lua_State* L, int table, int record, Copy& copy)
{
    copy.valid = false;
    copy.compared = false;
    copy.changed.clear();
    // Where the pool is short the holder finds no room (pushHolder): the copy is taken without one.
    const RawTable& t = *rawTable(L, table);
    copy.table = &t;
    copy.array = t.array;
    copy.node = t.node;
    copy.sizearray = t.sizearray;
    copy.lsizenode = t.lsizenode;
    copy.metatable = t.metatable;
    const size_t slots = slotCount(copy);
    const size_t inArray = arrayBytes(t.sizearray);
    bool holding = false;
    if (copy.holderSkips > 0) {
        --copy.holderSkips;
    } else if (pushHolder(L, record, slots, copy)) {
        holding = true;
        copy.holderWait = 0;
    } else {
        copy.holderWait = std::min(copy.holderWait == 0 ? 1 : 2 * copy.holderWait, kMostUnwatched);
        copy.holderSkips = copy.holderWait;
    }
    if (!holding) {
        // Without a holder the copy says only whether the table changed (what it names is kept
        // alive by the watch's record of what the last look saw): one that changed is looked at
        // key by key, and its holder made again after a wait twice as long each time it could not.
        copy.heldSlots = 0;
        dropHolder(L, record);
        copy.bytes.resize(inArray + nodeBytes(t.lsizenode));
        if (inArray != 0)
            std::memcpy(copy.bytes.data(), t.array, inArray);
        std::memcpy(copy.bytes.data() + inArray, t.node, nodeBytes(t.lsizenode));
        copy.valid = sameParts(copy);
        if (copy.valid) {
            watchPart(copy.arrayPages, t.array, inArray);
            watchPart(copy.nodePages, t.node, nodeBytes(t.lsizenode));
        }
        return;
    }
    const int held = lua_gettop(L);
    // A traversal meets the slots whose value is not nil in order.
    bool matches = true;
    size_t slot = 0;
    auto clearTo = [&](size_t end) LUA_NEEDS_STATE {
        for (; slot < end; ++slot) {
            lua_pushnil(L);
            setHeld(L, held, slot);
        }
    };
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        size_t next = slot;
        while (next < slots && valueAt(t, next).tag == LUA_TNIL)
            ++next;
        clearTo(next);
        if (slot == slots || (slot < t.sizearray && (!lua_isinteger(L, -2) ||
                                                     lua_tointeger(L, -2) != static_cast<lua_Integer>(slot) + 1))) {
            matches = false;
            lua_pop(L, 2);
            break;
        }
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        setHeld(L, held, slot);
        ++slot;
    }
    clearTo(slots);
    if (!lua_getmetatable(L, table))
        lua_pushnil(L);
    setHeld(L, held, slots);
    lua_pop(L, 1);
    copy.bytes.resize(inArray + nodeBytes(t.lsizenode));
    if (inArray != 0)
        std::memcpy(copy.bytes.data(), t.array, inArray);
    std::memcpy(copy.bytes.data() + inArray, t.node, nodeBytes(t.lsizenode));
    copy.valid = matches && sameParts(copy);
    if (copy.valid) {
        watchPart(copy.arrayPages, t.array, inArray);
        watchPart(copy.nodePages, t.node, nodeBytes(t.lsizenode));
    }
}

// Whether the table's parts are those it had when its look was cut short.
bool partsAsCut(const Copy& copy, const RawTable& t)
{
    return copy.pending && t.array == copy.pendingArray && t.node == copy.pendingNode &&
           t.sizearray == copy.pendingSizearray && t.lsizenode == copy.pendingLsizenode &&
           t.metatable == copy.pendingMetatable;
}

// Whether the table holds the parts and bytes it held when its look was cut short.
bool stillAsCut(const Copy& copy, const RawTable& t)
{
    if (!partsAsCut(copy, t))
        return false;
    const size_t inArray = arrayBytes(t.sizearray);
    return copy.pendingBytes.size() == inArray + nodeBytes(t.lsizenode) &&
           (inArray == 0 || std::memcmp(t.array, copy.pendingBytes.data(), inArray) == 0) &&
           std::memcmp(t.node, copy.pendingBytes.data() + inArray, nodeBytes(t.lsizenode)) == 0;
}

// The look at one table: where it is cut short (an error its protected call catches), the table's
// parts and bytes are kept as they were then.
class CutLook
{
public:
    // `raw`: the layout holds (else nothing is kept).
    CutLook(Copy& copy, const RawTable& table, unsigned appId, bool raw)
        : copy(copy)
        , table(table)
        , appId(appId)
        , done(!raw)
    {
        copy.pending = false;
    }
    ~CutLook()
    {
        if (done)
            return;
        try {
            const size_t inArray = arrayBytes(table.sizearray);
            copy.pendingBytes.resize(inArray + nodeBytes(table.lsizenode));
            if (inArray != 0)
                std::memcpy(copy.pendingBytes.data(), table.array, inArray);
            std::memcpy(copy.pendingBytes.data() + inArray, table.node, nodeBytes(table.lsizenode));
            copy.pendingArray = table.array;
            copy.pendingNode = table.node;
            copy.pendingSizearray = table.sizearray;
            copy.pendingLsizenode = table.lsizenode;
            copy.pendingMetatable = table.metatable;
            copy.pendingBy = appId;
            copy.pendingEmergencies = LuaBudget::emergencyCollections();
            // Cut among its changed slots (the copy stays valid): the owner of each one left.
            copy.pendingOwners.clear();
            if (copy.valid) {
                for (size_t k = 0; k < copy.changed.size(); ++k) {
                    const size_t i = copy.changed[k];
                    const unsigned owner = k < copy.slotOwners.size() ? copy.slotOwners[k] : appId;
                    if (owner != appId && std::memcmp(copy.bytes.data() + slotOffset(copy, i), liveSlot(copy, i),
                                                      slotBytes(copy, i)) != 0)
                        copy.pendingOwners.emplace_back(i, owner);
                }
            }
            copy.pending = true;
        } catch (...) {
            copy.pending = false;
        }
    }
    void finished()
    {
        done = true;
    }
    CutLook(const CutLook&) = delete;
    CutLook& operator=(const CutLook&) = delete;

private:
    Copy& copy;
    const RawTable& table;
    unsigned appId;
    bool done;
};

// The value of the copy's slot `i`.
RawValue copiedValue(const Copy& copy, size_t i)
{
    RawValue value;
    std::memcpy(&value, copy.bytes.data() + slotOffset(copy, i), sizeof value);
    return value;
}

// The table `table` shows the object `now` where it showed `was` (a stand-in and its function,
// swapped by showPatches): its copy and holder say so too, so that the next look finds nothing
// changed. The holder keeps `was` (the stand-in keeps the one, its watch the other).
void refreshCopy(const void* table, const void* was, const void* now)
{
    QuickLook& q = quickLook();
    for (Copy& copy : q.copies) {
        if (!copy.valid || copy.table != table)
            continue;
        copy.valid = false;
        if (!sameParts(copy))
            return;
        const uint64_t from = reinterpret_cast<uintptr_t>(was);
        const uint64_t to = reinterpret_cast<uintptr_t>(now);
        for (size_t i = 0; i < slotCount(copy); ++i) {
            const RawValue& value = valueAt(*copy.table, i);
            if (value.value != to || copiedValue(copy, i).value != from)
                continue;
            std::memcpy(copy.bytes.data() + slotOffset(copy, i), &value, sizeof value);
            copy.valid = true;
            return;
        }
        return;
    }
}

// The look at one key (at `key`; nil: none) of a table whose slots changed, as the full look sees a
// key it meets or one it finds gone.
LUA_NEEDS_STATE void lookAtKey(lua_State* L, const Watch& w, int key, unsigned appId)
{
    if (lua_isnil(L, key))
        return;
    lua_pushvalue(L, key);
    lua_rawget(L, w.table);
    const int value = lua_gettop(L);
    if (pushField(L, w.seen, key) == LUA_TNIL) {
        if (!lua_isnil(L, value)) {
            needRoom(L);
            setField(L, w.seen, key, value);
            setBy(L, w, key, appId);
        }
    } else if (lua_isnil(L, value)) {
        // Taken out.
        if (!isNone(L, value + 1))
            noteTakenOut(L, w, key, appId);
    } else if (!same(L, value, value + 1)) {
        noteChange(L, w, key, value, appId);
    }
    lua_settop(L, value - 1);
}

// The look at a table whose parts stayed where they were (its watch at `w`, its copy's holder at
// `held`): the keys its changed slots held and hold, each as the full look sees it; the copy and
// its holder brought up to date. False when the table changed otherwise meanwhile (the copy stays
// invalid: the next look is a full one). Cut short (the pool has no room for a key it found), the
// copy stays valid: its slots looked at hold what the table holds, the others what they held, so
// that the next look goes on with the slots left and those changed since.
LUA_NEEDS_STATE bool lookAtSlots(lua_State* L, const Watch& w, int held, Copy& copy, unsigned appId)
{
    copy.valid = false;
    if (copy.heldSlots != slotCount(copy) || lua_type(L, held) != LUA_TTABLE)
        return false;
    copy.valid = true;
    // The table holds as many keys as it has slots at most; splitting its records is work for the
    // one whose code made it, as its full look is.
    if (slotCount(copy) > static_cast<size_t>(kFieldKeys)) {
        LuaBudget::WorkFor work(chargedMaker(*copy.table));
        fitFields(L, w, static_cast<lua_Integer>(slotCount(copy)));
    }
    lua_rawgeti(L, w.record, kPresent);
    lua_Integer present = lua_tointeger(L, -1);
    const bool counted = present >= 0;
    lua_pop(L, 1);
    // Not known until this look is over: a look cut short counts them again.
    lua_pushinteger(L, -1);
    lua_rawseti(L, w.record, kPresent);
    const RawTable& t = *copy.table;
    for (size_t k = 0; k < copy.changed.size(); ++k) {
        const size_t i = copy.changed[k];
        const unsigned owner = k < copy.slotOwners.size() ? copy.slotOwners[k] : appId;
        // A change of the look's own (a stand-in put in) takes no new key: the parts stay.
        if (!sameParts(copy)) {
            copy.valid = false;
            return false;
        }
        const bool had = copiedValue(copy, i).tag != LUA_TNIL;
        const bool has = valueAt(t, i).tag != LUA_TNIL;
        if (had)
            pushHeld(L, held, i);
        else
            lua_pushnil(L);
        const int was = lua_gettop(L);
        if (!has) {
            lua_pushnil(L);
            lua_pushnil(L);
        } else if (i < t.sizearray) {
            lua_pushinteger(L, static_cast<lua_Integer>(i) + 1);
            lua_pushvalue(L, -1);
            lua_rawget(L, w.table);
        } else {
            // The entry a traversal meets before it: the holder's (one changed before this one is
            // brought up to date already).
            size_t before = i;
            while (before > 0 && valueAt(t, before - 1).tag == LUA_TNIL)
                --before;
            if (before == 0)
                lua_pushnil(L);
            else
                pushHeld(L, held, before - 1);
            if (lua_next(L, w.table) == 0) {
                copy.valid = false;
                return false;
            }
        }
        const int now = was + 1;
        lookAtKey(L, w, was, owner);
        lookAtKey(L, w, now, owner);
        // Looked at: the slot's key and bytes are the copy's.
        lua_pushvalue(L, now);
        setHeld(L, held, i);
        std::memcpy(copy.bytes.data() + slotOffset(copy, i), liveSlot(copy, i), slotBytes(copy, i));
        present += (has ? 1 : 0) - (had ? 1 : 0);
        lua_settop(L, was - 1);
    }
    copy.valid = false;
    if (!sameParts(copy))
        return false;
    // What the look put in (a stand-in) is the copy's too.
    for (const size_t i : copy.changed)
        std::memcpy(copy.bytes.data() + slotOffset(copy, i), liveSlot(copy, i), slotBytes(copy, i));
    copy.changed.clear();
    lua_pushinteger(L, counted ? present : -1);
    lua_rawseti(L, w.record, kPresent);
    copy.valid = sameParts(copy);
    if (copy.valid) {
        settlePart(copy, copy.arrayPages, copy.array, copy.sizearray, sizeof(RawValue), 0);
        settlePart(copy, copy.nodePages, copy.node, static_cast<size_t>(1) << copy.lsizenode, sizeof(RawNode),
                   copy.sizearray);
    }
    return copy.valid;
}

// The most changed slots whose room a copy keeps between looks: past it (keys added all over
// once), the room goes back once the look is over.
constexpr size_t kKeptChanged = 1024;

// The look at the copy's table is over, not cut short: what it kept of a cut look goes, and the
// room of a one-off run of changed slots.
void lookEnded(Copy& copy)
{
    if (copy.pendingBytes.capacity() != 0 || copy.pendingOwners.capacity() != 0) {
        std::vector<unsigned char>().swap(copy.pendingBytes);
        std::vector<std::pair<size_t, unsigned>>().swap(copy.pendingOwners);
    }
    if (copy.changed.capacity() > kKeptChanged) {
        std::vector<size_t>().swap(copy.changed);
        std::vector<unsigned>().swap(copy.slotOwners);
    }
}

// Gives each block of the watch's records (at `record`: the record, its fields and their pieces,
// the holder and its pieces) the tag `tag`, so that the pool they take is kept on that account.
LUA_NEEDS_STATE void tagRecords(lua_State* L, int record, unsigned tag)
{
    auto tagTable = [&](int index) LUA_NEEDS_STATE {
        const RawTable& t = *rawTable(L, index);
        retagBlock(&t, tag);
        if (t.sizearray != 0)
            retagBlock(t.array, tag);
        if (t.lastfree)
            retagBlock(t.node, tag);
    };
    tagTable(record);
    for (const int field : {kSeen, kBy, kBefore, kHeld}) {
        if (lua_rawgeti(L, record, field) == LUA_TTABLE) {
            const int pieces = lua_gettop(L);
            tagTable(pieces);
            for (lua_Integer i = 1; lua_rawgeti(L, pieces, i) == LUA_TTABLE; ++i) {
                tagTable(lua_gettop(L));
                lua_pop(L, 1);
            }
        }
        lua_settop(L, record);
    }
}

// The running application whose code made the table's large part (0: none): the watch's records
// of the table at `table` (at `record`) are kept on its account, as the time of its looks is; they
// are tagged again where they may have grown since (Copy::recordsTag) or that application changed.
LUA_NEEDS_STATE void tagRecordsOf(lua_State* L, int table, int record, Copy& copy)
{
    const unsigned maker = chargedMaker(*rawTable(L, table));
    const unsigned tag = maker != 0 && running(maker) ? maker : 0;
    if (tag != copy.recordsTag)
        tagRecords(L, record, tag);
    copy.recordsTag = tag;
}

// After a look cut short: the records of each table whose look was cut are tagged as above. Reads
// and tags only (allocates nothing, calls no Lua).
LUA_NEEDS_STATE void tagCutRecords(lua_State* L)
{
    QuickLook& q = quickLook();
    if (!lua_checkstack(L, 6))
        return;
    const int base = lua_gettop(L);
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kWatchList) != LUA_TTABLE ||
        lua_rawgetp(L, LUA_REGISTRYINDEX, &kWatch) != LUA_TTABLE) {
        lua_settop(L, base);
        return;
    }
    const int list = base + 1;
    const int watch = base + 2;
    for (size_t i = 0; i < q.copies.size(); ++i) {
        if (q.copies[i].recordsTag != kRecordsUntagged)
            continue;
        if (lua_rawgeti(L, list, static_cast<lua_Integer>(i + 1)) == LUA_TTABLE) {
            lua_pushvalue(L, -1);
            if (lua_rawget(L, watch) == LUA_TTABLE)
                tagRecordsOf(L, watch + 1, watch + 2, q.copies[i]);
        }
        lua_settop(L, watch);
    }
    lua_settop(L, base);
}

// Compares each watched table with its copy (what differs: the copy's `changed`; a copy whose
// table's parts moved is no longer valid): whether every one holds what its copy says. Reads
// memory only.
bool compareAll(QuickLook& q)
{
    bool same = q.raw && q.complete;
    for (Copy& copy : q.copies) {
        copy.compared = false;
        if (!q.raw || !copy.valid) {
            same = false;
            continue;
        }
        bool parts = false;
        {
            LuaBudget::WorkFor work(chargedMaker(*copy.table));
            parts = compare(copy);
        }
        if (!parts) {
            copy.valid = false;
            same = false;
            continue;
        }
        copy.compared = true;
        same = same && copy.changed.empty();
    }
    return same;
}

LUA_NEEDS_STATE int lookBody(lua_State* L)
{
    const unsigned appId = static_cast<unsigned>(lua_tointeger(L, 1));
    if (!lua_checkstack(L, 24) || lua_rawgetp(L, LUA_REGISTRYINDEX, &kWatchList) != LUA_TTABLE ||
        lua_rawgetp(L, LUA_REGISTRYINDEX, &kWatch) != LUA_TTABLE)
        return 0;
    const int list = lua_gettop(L) - 1;
    const int watch = list + 1;
    const size_t count = lua_rawlen(L, list);
    QuickLook& q = quickLook();
    q.complete = false;
    if (q.copies.size() < count)
        q.copies.resize(count);
    bool complete = true;
    for (size_t i = 0; i < count; ++i) {
        Copy& copy = q.copies[i];
        const bool compared = copy.compared;
        copy.compared = false;
        if (q.raw && copy.valid && !compared) {
            LuaBudget::WorkFor work(chargedMaker(*copy.table));
            copy.valid = compare(copy);
        }
        if (q.raw && copy.valid && copy.changed.empty())
            continue;
        const bool slots = q.raw && copy.valid;
        lua_rawgeti(L, list, static_cast<lua_Integer>(i + 1));
        const int table = lua_gettop(L);
        // Cut short, and the table as it was then (Copy::pending): a look again would stop where
        // that one did while the pool has no room (the copy stays as that look left it); once
        // there is room, what it finds is the changes of the application whose look was cut.
        unsigned lookFor = appId;
        // Among its changed slots, one holding what it held then is the application's whose look
        // it was (or that one's own cut look's); one changed since, this look's.
        copy.slotOwners.clear();
        if (q.raw && copy.pending && lua_type(L, table) == LUA_TTABLE &&
            copy.pendingEmergencies == LuaBudget::emergencyCollections() && partsAsCut(copy, *rawTable(L, table))) {
            if (stillAsCut(copy, *rawTable(L, table))) {
                if (lookRoomShort()) {
                    complete = false;
                    lua_settop(L, watch);
                    continue;
                }
                lookFor = copy.pendingBy;
            }
            if (slots) {
                for (const size_t i : copy.changed) {
                    unsigned owner = appId;
                    if (std::memcmp(copy.pendingBytes.data() + slotOffset(copy, i), liveSlot(copy, i), slotBytes(copy, i)) ==
                        0) {
                        owner = copy.pendingBy;
                        const auto at = std::lower_bound(copy.pendingOwners.begin(), copy.pendingOwners.end(),
                                                         std::make_pair(i, 0u));
                        if (at != copy.pendingOwners.end() && at->first == i)
                            owner = at->second;
                    }
                    copy.slotOwners.push_back(owner);
                }
            }
        }
        copy.pending = false;
        copy.valid = false;
        lua_pushvalue(L, table);
        if (lua_type(L, table) == LUA_TTABLE && lua_rawget(L, watch) == LUA_TTABLE) {
            CutLook cut(copy, *rawTable(L, table), lookFor, q.raw);
            const int record = table + 1;
            // What the records take of the pool is kept on the account of the running application
            // whose code made the table's large part, as the time of its looks is: tagged again
            // where the look may have grown them or that application changed.
            const size_t freeBefore = tlsf_free_size();
            const unsigned taggedBefore = copy.recordsTag;
            copy.recordsTag = kRecordsUntagged;
            piecesMoved = false;
            lua_rawgeti(L, record, kSeen);
            lua_rawgeti(L, record, kBy);
            lua_rawgeti(L, record, kBefore);
            const Watch w{table, record, record + 1, record + 2, record + 3};
            lua_rawgeti(L, record, kHeld);
            if (!slots || !lookAtSlots(L, w, w.before + 1, copy, lookFor)) {
                lua_settop(L, w.before);
                // Its parts moved (it grew) or it was never copied: a look at every key.
                LuaBudget::WorkFor work(chargedMaker(*rawTable(L, table)));
                lookAt(L, w, lookFor);
                if (q.raw)
                    takeCopy(L, table, record, copy);
            }
            lua_settop(L, record);
            if (taggedBefore != kRecordsUntagged && !piecesMoved && tlsf_free_size() == freeBefore)
                copy.recordsTag = taggedBefore;
            tagRecordsOf(L, table, record, copy);
            cut.finished();
        }
        lookEnded(copy);
        complete = complete && copy.valid;
        lua_settop(L, watch);
    }
    q.complete = complete;
    return 0;
}

// The looks' thread (null: none yet).
LUA_NEEDS_STATE lua_State* lookThread(lua_State* L)
{
    if (!lua_checkstack(L, 2))
        return nullptr;
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kLookThread) != LUA_TTHREAD) {
        lua_pop(L, 1);
        return nullptr;
    }
    lua_State* thread = lua_tothread(L, -1);
    lua_pop(L, 1);
    return thread;
}

// t[k] = v for the values at the indices given, where it may need room: false, leaving t as it
// was, when the pool has none.
LUA_NEEDS_STATE bool setWhereRoom(lua_State* L, int table, int key, int value)
{
    lua_pushcfunction(L, rawSet);
    lua_pushvalue(L, table);
    lua_pushvalue(L, key);
    lua_pushvalue(L, value);
    if (lua_pcall(L, 3, 0, 0) == LUA_OK)
        return true;
    lua_pop(L, 1);
    return false;
}

// The field's value of the key at `key` is set to the value at `value`, where it may need room:
// false, leaving the field as it was, when the pool has none.
LUA_NEEDS_STATE bool setFieldWhereRoom(lua_State* L, int field, int key, int value)
{
    key = lua_absindex(L, key);
    value = lua_absindex(L, value);
    pushPiece(L, field, key);
    const bool set = setWhereRoom(L, lua_gettop(L), key, value);
    lua_pop(L, 1);
    return set;
}

// The key at `key` (one the watch has seen) is `appId`'s, where it may need room: false, leaving
// `by` as it was, when the pool has none.
LUA_NEEDS_STATE bool setByWhereRoom(lua_State* L, const Watch& w, int key, unsigned appId)
{
    if (appId != 0 && appId == byMost(L, w)) {
        clearField(L, w.by, key);
        return true;
    }
    lua_pushinteger(L, appId);
    const bool set = setFieldWhereRoom(L, w.by, key, lua_gettop(L));
    lua_pop(L, 1);
    return set;
}

// A running application, other than `stopped`, that required the module whose name is at `name`
// (the requirers' table at `requirers`); 0: none.
LUA_NEEDS_STATE unsigned runningRequirer(lua_State* L, int requirers, int name, unsigned stopped)
{
    unsigned found = 0;
    lua_pushvalue(L, name);
    if (lua_rawget(L, requirers) == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            const unsigned appId = static_cast<unsigned>(lua_tointeger(L, -2));
            lua_pop(L, 1);
            if (found == 0 && appId != stopped && running(appId))
                found = appId;
        }
    }
    lua_pop(L, 1);
    return found;
}

uint32_t newMark()
{
    static uint32_t last = 0;
    if (++last == 0)
        ++last;
    return last;
}

// The hand-over (a protected call: its work list takes room of the pool): 1 the value, 2 `from`,
// 3 `to`. Each table and function the value reaches (through tables' keys, values and metatables,
// functions' upvalues) that `from`'s code or a module's made goes into the work list once (its
// mark), and the list is walked in its order: as long as what it reaches, whatever the depth. Then
// what `from`'s code made of it is handed to `to`. Without room for the list nothing is handed.
LUA_NEEDS_STATE int handOverBody(lua_State* L)
{
    const unsigned from = static_cast<unsigned>(lua_tointeger(L, 2));
    const unsigned to = static_cast<unsigned>(lua_tointeger(L, 3));
    const uint32_t mark = newMark();
    lua_settop(L, 3);
    lua_createtable(L, 0, 0);
    const int list = 4;
    lua_Integer count = 0;
    auto add = [&](int index) LUA_NEEDS_STATE {
        index = lua_absindex(L, index);
        const int type = lua_type(L, index);
        if (type != LUA_TTABLE && type != LUA_TFUNCTION)
            return;
        // A C function without upvalues is no object of the heap.
        if (type == LUA_TFUNCTION && lua_iscfunction(L, index)) {
            if (lua_getupvalue(L, index, 1) == nullptr)
                return;
            lua_pop(L, 1);
        }
        const void* object = lua_topointer(L, index);
        const unsigned owner = blockOwner(object);
        if ((owner != from && !isModuleMade(owner)) || !markBlock(object, mark))
            return;
        lua_pushvalue(L, index);
        lua_rawseti(L, list, ++count);
    };
    add(1);
    for (lua_Integer i = 1; i <= count; ++i) {
        lua_rawgeti(L, list, i);
        const int object = list + 1;
        if (lua_type(L, object) == LUA_TTABLE) {
            lua_pushnil(L);
            while (lua_next(L, object) != 0) {
                add(-2);
                add(-1);
                lua_pop(L, 1);
            }
            if (lua_getmetatable(L, object))
                add(-1);
        } else {
            for (int n = 1; lua_getupvalue(L, object, n) != nullptr; ++n) {
                add(-1);
                lua_pop(L, 1);
            }
        }
        lua_settop(L, list);
    }
    for (lua_Integer i = 1; i <= count; ++i) {
        lua_rawgeti(L, list, i);
        if (blockOwner(lua_topointer(L, -1)) == from)
            retagBlock(lua_topointer(L, -1), to);
        lua_pop(L, 1);
    }
    return 0;
}

// Hands what `from`'s code made among the objects the value at `index` reaches to `to` (a module's
// tag: its functions run on as their callers' code, its blocks on its keeper's account). False, and
// nothing handed over, when the pool has no room for the walk.
LUA_NEEDS_STATE bool adopt(lua_State* L, int index, unsigned from, unsigned to)
{
    index = lua_absindex(L, index);
    if (!lua_checkstack(L, 8))
        return false;
    lua_pushcfunction(L, handOverBody);
    lua_pushvalue(L, index);
    lua_pushinteger(L, from);
    lua_pushinteger(L, to);
    if (lua_pcall(L, 3, 0, 0) == LUA_OK)
        return true;
    lua_pop(L, 1);
    return false;
}

// An added key of `stopped`'s (at `key`, the watch's table at w.table): it goes, unless it is a
// module that a running application required (handed over to that one) or a value a running
// application's code made.
LUA_NEEDS_STATE void takeOutAdded(lua_State* L, const Watch& w, int key, bool modules, int requirers, unsigned stopped)
{
    lua_pushvalue(L, key);
    lua_rawget(L, w.table);
    const int value = lua_gettop(L);
    unsigned keeper = 0;
    if (modules) {
        const unsigned user = runningRequirer(L, requirers, key, stopped);
        const Module* module = lua_type(L, key) == LUA_TSTRING ? moduleNamed(lua_tostring(L, key)) : nullptr;
        const unsigned to = module ? tagOf(*module) : user;
        if (user != 0 && adopt(L, value, stopped, to))
            keeper = user;
        else if (user != 0)
            keeper = stopped;
    }
    const unsigned maker = madeBy(L, value);
    if (keeper == 0 && maker != stopped && running(maker))
        keeper = maker;
    if (keeper != 0 && keeper != stopped) {
        setByWhereRoom(L, w, key, keeper);
    } else if (keeper == 0) {
        // Set to nil only where it is: a new key, even a nil one, may need room.
        if (lua_type(L, value) != LUA_TNIL) {
            lua_pushvalue(L, key);
            lua_pushnil(L);
            lua_rawset(L, w.table);
        }
        clearField(L, w.by, key);
        clearField(L, w.seen, key);
    }
    lua_settop(L, value - 1);
}

// Whether a running application other than `appId` put the key at `key` where it is.
LUA_NEEDS_STATE bool putByAnother(lua_State* L, const Watch& w, int key, unsigned appId)
{
    const unsigned by = byOf(L, w, key);
    return by != 0 && by != appId && running(by);
}

// The key at `key` is given the value at `value` (kNone: none) back, as the library's or the
// application's whose value it was.
LUA_NEEDS_STATE void putBack(lua_State* L, const Watch& w, int key, int value)
{
    if (isMetatableKey(L, key)) {
        lua_pushvalue(L, value);
        if (isNone(L, -1)) {
            lua_pop(L, 1);
            lua_pushnil(L);
        }
        lua_setmetatable(L, w.table);
    } else {
        if (isNone(L, value))
            lua_pushnil(L);
        else
            lua_pushvalue(L, value);
        if (!setWhereRoom(L, w.table, key, lua_gettop(L))) {
            lua_pop(L, 1);
            return;
        }
        lua_pop(L, 1);
    }
    setFieldWhereRoom(L, w.seen, key, value);
    lua_pushinteger(L, 0);
    setFieldWhereRoom(L, w.by, key, lua_gettop(L));
    lua_pop(L, 1);
}

// Whether the application `appId` required the module, itself or through a module it required.
bool usedBy(const Module& module, unsigned appId)
{
    if (std::find(module.requirers.begin(), module.requirers.end(), appId) != module.requirers.end())
        return true;
    return searchUsers(module, [appId](unsigned requirer) { return requirer == appId; }) != 0;
}

} // namespace

unsigned moduleKeeper(unsigned tag, int64_t bytes, int64_t blocks)
{
    Module* module = moduleOf(tag);
    if (!module)
        return 0;
    module->bytes += bytes;
    module->blocks += blocks;
    return module->keeper;
}

unsigned moduleRunsAs(unsigned tag, unsigned caller)
{
    const Module* module = moduleOf(tag);
    if (!module || caller == 0 || usedBy(*module, caller))
        return 0;
    return firstUser(*module);
}

namespace LuaShared {

void refuseHoldersForTest(bool refuse)
{
    holdersRefused = refuse;
}

void refuseRoomForTest(bool refuse)
{
    roomRefused = refuse;
}

uint64_t fullLooksForTest()
{
    return fullLooks;
}

LUA_NEEDS_STATE RecordBytes recordBytesForTest(lua_State* L, int index)
{
    RecordBytes bytes;
    index = lua_absindex(L, index);
    if (lua_type(L, index) != LUA_TTABLE || !lua_checkstack(L, 8))
        return bytes;
    auto blocks = [](const RawTable& t, auto each) {
        each(&t, sizeof(RawTable));
        if (t.sizearray != 0)
            each(t.array, arrayBytes(t.sizearray));
        if (t.lastfree)
            each(t.node, nodeBytes(t.lsizenode));
    };
    blocks(*rawTable(L, index), [&](const void*, size_t n) { bytes.table += n; });
    for (const Copy& copy : quickLook().copies) {
        if (copy.table != rawTable(L, index))
            continue;
        bytes.heap += copy.bytes.capacity() + copy.pendingBytes.capacity();
        bytes.heap += copy.changed.capacity() * sizeof(size_t) + copy.slotOwners.capacity() * sizeof(unsigned) +
                      copy.pendingOwners.capacity() * sizeof(std::pair<size_t, unsigned>);
        for (const PartWatch* part : {&copy.arrayPages, &copy.nodePages})
            bytes.heap += part->quiet.capacity() * sizeof(uint16_t) + part->touched.capacity() / 8 +
                          part->written.capacity() * sizeof(std::pair<uintptr_t, uintptr_t>);
    }
    auto pool = [&](int at) LUA_NEEDS_STATE {
        blocks(*rawTable(L, at), [&](const void* block, size_t n) {
            bytes.pool += n;
            const unsigned tag = blockOwner(block);
            auto found = std::find_if(bytes.poolByTag.begin(), bytes.poolByTag.end(),
                                      [tag](const std::pair<unsigned, size_t>& p) { return p.first == tag; });
            if (found == bytes.poolByTag.end())
                bytes.poolByTag.emplace_back(tag, n);
            else
                found->second += n;
        });
    };
    const int base = lua_gettop(L);
    pushRegistryTable(L, &kWatch);
    lua_pushvalue(L, index);
    if (lua_rawget(L, -2) == LUA_TTABLE) {
        const int record = lua_gettop(L);
        pool(record);
        for (const int field : {kSeen, kBy, kBefore, kHeld}) {
            if (lua_rawgeti(L, record, field) == LUA_TTABLE) {
                const int pieces = lua_gettop(L);
                pool(pieces);
                for (lua_Integer i = 1; lua_rawgeti(L, pieces, i) == LUA_TTABLE; ++i) {
                    pool(lua_gettop(L));
                    lua_pop(L, 1);
                }
            }
            lua_settop(L, record);
        }
    }
    lua_settop(L, base);
    return bytes;
}

unsigned moduleTag(const char* name, unsigned requester)
{
    if (!name)
        return 0;
    Modules& m = modules();
    Module* module = moduleNamed(name);
    if (!module) {
        if (m.list.size() >= kMostModules)
            return 0;
        m.list.emplace_back();
        module = &m.list.back();
        module->name = name;
    }
    const unsigned tag = tagOf(*module);
    const Module* by = moduleOf(requester);
    const unsigned user = by ? by->keeper : requester;
    // Kept by a stopped application only where nobody running uses it (loaded again).
    if (user != 0 && !appRuns(module->keeper))
        keepOn(*module, user);
    return tag;
}

LUA_NEEDS_STATE void keepOriginals(lua_State* L)
{
    pushRegistryTable(L, &kRequirers);
    pushRegistryTable(L, &kWatch);
    const int watch = lua_gettop(L);
    pushRegistryTable(L, &kOriginals);
    const int originals = lua_gettop(L);
    lua_pushglobaltable(L);
    keepTable(L, originals, -1, 2);
    lua_pop(L, 1);
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1)) {
        keepTable(L, originals, -1, 0);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    keepNamedTables(L, originals);
    watchOriginals(L, originals, watch);
    lua_pop(L, 3);
    lua_State* thread = lua_newthread(L);
    lua_sethook(thread, nullptr, 0, 0);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kLookThread);
    quickLook().raw = layoutHolds(L);
}

LUA_NEEDS_STATE void noteRequire(lua_State* L, const char* name, unsigned appId)
{
    if (!name || !lua_checkstack(L, 12))
        return;
    const int base = lua_gettop(L);
    pushRegistryTable(L, &kRequirers);
    const int requirers = lua_gettop(L);
    lua_pushstring(L, name);
    const int key = lua_gettop(L);
    lua_pushvalue(L, key);
    if (lua_rawget(L, requirers) != LUA_TTABLE) {
        // Its first load: the named metatables it made (a library's classes) are shared now.
        lua_pop(L, 1);
        pushRegistryTable(L, &kWatch);
        pushRegistryTable(L, &kOriginals);
        keepNamedTables(L, lua_gettop(L));
        watchOriginals(L, lua_gettop(L), lua_gettop(L) - 1);
        lua_pop(L, 2);
        lua_newtable(L);
        lua_pushvalue(L, key);
        lua_pushvalue(L, -2);
        lua_rawset(L, requirers);
    }
    if (appId != 0) {
        lua_pushinteger(L, appId);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
        if (Module* module = moduleNamed(name)) {
            if (std::find(module->requirers.begin(), module->requirers.end(), appId) == module->requirers.end())
                module->requirers.push_back(appId);
            module->givenBack = false;
            if (module->keeper == 0 || !appRuns(module->keeper))
                if (const unsigned user = firstUser(*module))
                    keepOn(*module, user);
        }
    }
    lua_settop(L, base);
}

LUA_NEEDS_STATE void noteChanges(lua_State* L, unsigned appId)
{
    if (appId == 0 || compareAll(quickLook()))
        return;
    lua_State* thread = lookThread(L);
    if (!thread || !lua_checkstack(thread, 4))
        return;
    lua_pushcfunction(thread, lookBody);
    lua_pushinteger(thread, appId);
    if (lua_pcall(thread, 1, 0, 0) != LUA_OK) {
        lua_settop(thread, 0);
        tagCutRecords(thread);
    }
    lua_settop(thread, 0);
}

LUA_NEEDS_STATE void keepAsLibrary(lua_State* L)
{
    if (compareAll(quickLook()))
        return;
    lua_State* thread = lookThread(L);
    if (!thread || !lua_checkstack(thread, 4))
        return;
    lua_pushcfunction(thread, lookBody);
    lua_pushinteger(thread, 0);
    if (lua_pcall(thread, 1, 0, 0) != LUA_OK) {
        lua_settop(thread, 0);
        tagCutRecords(thread);
    }
    lua_settop(thread, 0);
}

LUA_NEEDS_STATE void showPatches(lua_State* L, unsigned appId)
{
    Patches& p = patches();
    if (p.count == 0 || p.shown == appId)
        return;
    lua_State* thread = lookThread(L);
    if (!thread || !lua_checkstack(thread, 10))
        return;
    const int base = lua_gettop(thread);
    if (lua_rawgetp(thread, LUA_REGISTRYINDEX, &kPatches) != LUA_TTABLE) {
        lua_settop(thread, base);
        return;
    }
    const int patches = base + 1;
    const int table = base + 2;
    const int keys = base + 3;
    const int key = base + 4;
    const int standin = base + 5;
    const int function = base + 6;
    lua_pushnil(thread);
    while (lua_next(thread, patches) != 0) {
        lua_pushnil(thread);
        while (lua_next(thread, keys) != 0) {
            lua_getupvalue(thread, standin, 1);
            lua_getupvalue(thread, standin, 2);
            const unsigned owner = static_cast<unsigned>(lua_tointeger(thread, -1));
            lua_pop(thread, 1);
            const bool own = owner == appId && running(owner);
            const int shown = own ? function : standin;
            const int hidden = own ? standin : function;
            lua_pushvalue(thread, key);
            lua_rawget(thread, table);
            // Set only where the key holds the other one: no room is needed, no Lua runs.
            if (lua_rawequal(thread, -1, hidden)) {
                lua_pushvalue(thread, key);
                lua_pushvalue(thread, shown);
                lua_rawset(thread, table);
                refreshCopy(lua_topointer(thread, table), lua_topointer(thread, hidden), lua_topointer(thread, shown));
            }
            lua_settop(thread, key);
        }
        lua_settop(thread, table);
    }
    lua_settop(thread, base);
    p.shown = appId;
}

LUA_NEEDS_STATE void forgetRun(lua_State* L, unsigned appId)
{
    if (!lua_checkstack(L, 20))
        return;
    const int base = lua_gettop(L);
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kWatch) == LUA_TTABLE) {
        forEachWatch(L, lua_gettop(L), [&](const Watch& w) LUA_NEEDS_STATE {
            forEachEntry(L, w.before, [&](int, int entry) LUA_NEEDS_STATE {
                if (isBox(L, entry, &kLayers)) {
                    for (const int field : {kValues, kWhen}) {
                        lua_rawgeti(L, entry, field);
                        lua_pushnil(L);
                        lua_rawseti(L, -2, appId);
                        lua_pop(L, 1);
                    }
                } else if (isBox(L, entry, &kWeakBox) && boxedPutter(L, entry) == appId) {
                    lua_pushnil(L);
                    lua_rawseti(L, entry, 1);
                }
            });
        });
    }
    lua_settop(L, base);
    for (Module& module : modules().list) {
        module.requirers.erase(std::remove(module.requirers.begin(), module.requirers.end(), appId),
                               module.requirers.end());
        if (module.keeper == appId)
            keepOn(module, firstUser(module));
    }
}

LUA_NEEDS_STATE void giveBack(lua_State* L, unsigned appId)
{
    if (!lua_checkstack(L, 40))
        return;
    const int base = lua_gettop(L);
    patches().shown = kShownUnknown;
    // What it puts back and takes out changes the records: a look cut short is made again, and the
    // records are tagged again.
    for (Copy& copy : quickLook().copies) {
        copy.pending = false;
        copy.recordsTag = kRecordsUntagged;
        lookEnded(copy);
    }
    // Its stand-ins no longer show its functions to it.
    if (patchCount() != 0 && lua_rawgetp(L, LUA_REGISTRYINDEX, &kPatches) == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            lua_pushnil(L);
            while (lua_next(L, -2) != 0) {
                lua_getupvalue(L, -1, 2);
                const bool its = static_cast<unsigned>(lua_tointeger(L, -1)) == appId;
                lua_pop(L, 2);
                if (its) {
                    lua_pushvalue(L, -1);
                    lua_pushnil(L);
                    lua_rawset(L, -4);
                    --patchCount();
                }
            }
            lua_pop(L, 1);
        }
    }
    lua_settop(L, base);
    pushRegistryTable(L, &kRequirers);
    const int requirers = lua_gettop(L);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    const int loaded = lua_gettop(L);
    pushRegistryTable(L, &kOriginals);
    const int originals = lua_gettop(L);
    pushRegistryTable(L, &kWatch);
    // What it puts back is seen by the next full look.
    quickLookIncomplete();
    for (Copy& copy : quickLook().copies)
        copy.valid = false;
    forEachWatch(L, lua_gettop(L), [&](const Watch& w) LUA_NEEDS_STATE {
        const bool modules = lua_rawequal(L, w.table, loaded) != 0;
        // What the watch saw it change or add.
        auto its = [&](int key) LUA_NEEDS_STATE {
            // What it replaced was made by an application stopped since, or is gone, or was
            // put there by an application stopped since (a number or a text too): that goes
            // too, and what that one replaced is looked at in its place.
            const int entry = lua_gettop(L) + 1;
            bool none = pushField(L, w.before, key) == LUA_TNIL;
            unsigned putter = 0;
            bool layered = false;
            if (!none && isBox(L, entry, &kLayers)) {
                // The latest value of an application still running (and whose maker runs);
                // those of stopped applications go.
                putter = pushLatest(L, entry, appId);
                layered = putter != 0;
                if (layered) {
                    for (const int field : {kValues, kWhen}) {
                        lua_rawgeti(L, entry, field);
                        lua_pushnil(L);
                        lua_rawseti(L, -2, putter);
                        lua_pop(L, 1);
                    }
                } else {
                    // None of them runs: what the first of them replaced, as if they never were.
                    lua_rawgeti(L, entry, kBase);
                    lua_replace(L, entry);
                    none = lua_isnil(L, entry);
                    if (none)
                        clearField(L, w.before, key);
                    else
                        setFieldWhereRoom(L, w.before, key, entry);
                }
            }
            if (layered) {
                // Its value is on top.
            } else if (!none && isBox(L, entry, &kWeakBox)) {
                putter = boxedPutter(L, entry);
                lua_rawgeti(L, entry, 1);
                none = lua_isnil(L, -1) || (putter != 0 && !running(putter));
            } else {
                lua_pushvalue(L, entry);
            }
            const unsigned maker = none ? 0 : madeBy(L, lua_gettop(L));
            if (none || (maker != 0 && maker != appId && !running(maker))) {
                takeOutAdded(L, w, key, modules, requirers, appId);
            } else {
                putBack(L, w, key, lua_gettop(L));
                // Back in the hands of the one that put it: it goes at that one's stop, and
                // what it replaced (the layers left) comes back then.
                if (putter != 0) {
                    setByWhereRoom(L, w, key, putter);
                    if (!layered)
                        clearField(L, w.before, key);
                }
            }
        };
        // The keys `by` leaves out, where they are its.
        if (byMost(L, w) == appId) {
            forEachEntry(L, w.seen, [&](int key, int) LUA_NEEDS_STATE {
                if (pushField(L, w.by, key) == LUA_TNIL)
                    its(key);
            });
        }
        forEachEntry(L, w.by, [&](int key, int by) LUA_NEEDS_STATE {
            if (static_cast<unsigned>(lua_tointeger(L, by)) == appId)
                its(key);
        });
        // What its code made, where the watch saw no running application put it (a look that
        // could not be made): the library's own comes back, an added one goes. What a running
        // application put there is that one's (an object a shared module's code made for it).
        lua_pushnil(L);
        while (lua_next(L, w.table) != 0) {
            const int key = lua_gettop(L) - 1;
            if (madeBy(L, key + 1) == appId && !putByAnother(L, w, key, appId)) {
                lua_pushvalue(L, w.table);
                lua_rawget(L, originals);
                lua_pushvalue(L, key);
                if (lua_rawget(L, -2) == LUA_TNIL)
                    takeOutAdded(L, w, key, modules, requirers, appId);
                else
                    putBack(L, w, key, lua_gettop(L));
            }
            lua_settop(L, key);
        }
        // Counted again at the next look.
        lua_pushinteger(L, -1);
        lua_rawseti(L, w.record, kPresent);
    });
    lua_settop(L, base);
    // The modules: a running user keeps the blocks of one it kept; one that no running application
    // uses any more gives back what its main code changed.
    Modules& m = modules();
    for (size_t i = 0; i < m.list.size(); ++i) {
        const unsigned tag = kModuleMade | static_cast<unsigned>(i + 1);
        if (m.list[i].keeper == appId)
            if (const unsigned user = firstUser(m.list[i]))
                keepOn(m.list[i], user);
        if (!m.list[i].givenBack && !m.list[i].requirers.empty() && !running(tag)) {
            m.list[i].givenBack = true;
            giveBack(L, tag);
        }
    }
}

} // namespace LuaShared
