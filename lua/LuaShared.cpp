#include "lua/LuaShared.h"

#include "lua/Lua.h"
#include "lua/LuaLibs.h"

#include "lua/LuaApi.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Registry tables: each shared table with a copy of what it held when the libraries were opened;
// the names each application's code uses, and each module's; who required each module.
const char kOriginals = 0;
const char kNames = 0;
const char kModuleNames = 0;
const char kRequirers = 0;

// The most objects of a module handed to another application that are walked: what lies beyond stays
// the stopped application's.
constexpr unsigned kMostAdopted = 20000;

// Pushes the registry table at `key`, made when missing.
void pushRegistryTable(lua_State* L, const char* key)
{
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, key) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, key);
    }
}

// Pushes the table at `field` of the table at `index`, made when missing.
void pushSubtable(lua_State* L, int index, int keyIndex)
{
    index = lua_absindex(L, index);
    keyIndex = lua_absindex(L, keyIndex);
    lua_pushvalue(L, keyIndex);
    if (lua_rawget(L, index) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, keyIndex);
        lua_pushvalue(L, -2);
        lua_rawset(L, index);
    }
}

// Keeps a copy of the table at `index` in the originals (at `originals`), and of the tables in it
// down to `depth` more levels; one kept already is left as it is.
void keepTable(lua_State* L, int originals, int index, int depth)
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

// The string constants of a chunk as lua_dump writes it (Lua 5.3's format, the sizes its header
// gives), each handed to `take`. Reads nothing past the end: a dump it does not know ends the
// reading.
class DumpReader
{
public:
    DumpReader(const std::string& dump, void (*take)(const char*, size_t, void*), void* context)
        : at_(reinterpret_cast<const unsigned char*>(dump.data())), end_(at_ + dump.size()), take_(take),
          context_(context)
    {
    }

    void read()
    {
        static const unsigned char kHead[] = {0x1B, 'L', 'u', 'a', 0x53, 0, 0x19, 0x93, '\r', '\n', 0x1A, '\n'};
        const unsigned char* head = bytes(sizeof kHead);
        if (!head || std::memcmp(head, kHead, sizeof kHead) != 0)
            return;
        const unsigned char* sizes = bytes(5);
        if (!sizes)
            return;
        intSize_ = sizes[0];
        sizeSize_ = sizes[1];
        instructionSize_ = sizes[2];
        integerSize_ = sizes[3];
        numberSize_ = sizes[4];
        if (intSize_ > 8 || sizeSize_ > 8 || integerSize_ > 8 || numberSize_ > 8)
            return;
        bytes(integerSize_ + numberSize_ + 1);
        function(0);
    }

private:
    const unsigned char* bytes(size_t n)
    {
        if (failed_ || static_cast<size_t>(end_ - at_) < n) {
            failed_ = true;
            return nullptr;
        }
        const unsigned char* start = at_;
        at_ += n;
        return start;
    }

    uint64_t number(size_t n)
    {
        const unsigned char* p = bytes(n);
        uint64_t value = 0;
        if (p)
            std::memcpy(&value, p, n);
        return value;
    }

    // A count of items each at least `least` bytes long: 0 once it cannot be.
    size_t count(size_t least)
    {
        const uint64_t n = number(intSize_);
        if (failed_ || n > static_cast<uint64_t>(end_ - at_) / (least ? least : 1)) {
            failed_ = true;
            return 0;
        }
        return static_cast<size_t>(n);
    }

    void string(bool constant)
    {
        const unsigned char* first = bytes(1);
        if (!first)
            return;
        uint64_t size = *first;
        if (size == 0xFF)
            size = number(sizeSize_);
        if (size == 0)
            return;
        if (size - 1 > static_cast<uint64_t>(end_ - at_)) {
            failed_ = true;
            return;
        }
        const unsigned char* text = bytes(static_cast<size_t>(size - 1));
        if (text && constant)
            take_(reinterpret_cast<const char*>(text), static_cast<size_t>(size - 1), context_);
    }

    void function(int depth)
    {
        if (depth > 250) {
            failed_ = true;
            return;
        }
        string(false);
        bytes(2 * intSize_ + 3);
        bytes(count(instructionSize_) * instructionSize_);
        for (size_t n = count(1); n > 0 && !failed_; --n) {
            const unsigned char* type = bytes(1);
            if (!type)
                return;
            switch (*type) {
            case 0:
                break;
            case 1:
                bytes(1);
                break;
            case 3:
                bytes(numberSize_);
                break;
            case 19:
                bytes(integerSize_);
                break;
            case 4:
            case 20:
                string(true);
                break;
            default:
                failed_ = true;
                return;
            }
        }
        bytes(count(2) * 2);
        for (size_t n = count(1); n > 0 && !failed_; --n)
            function(depth + 1);
        bytes(count(intSize_) * intSize_);
        for (size_t n = count(1); n > 0 && !failed_; --n) {
            string(false);
            bytes(2 * intSize_);
        }
        for (size_t n = count(1); n > 0 && !failed_; --n)
            string(false);
    }

    const unsigned char* at_;
    const unsigned char* end_;
    void (*take_)(const char*, size_t, void*);
    void* context_;
    bool failed_ = false;
    size_t intSize_ = 4;
    size_t sizeSize_ = 8;
    size_t instructionSize_ = 4;
    size_t integerSize_ = 8;
    size_t numberSize_ = 8;
};

int writeDump(lua_State*, const void* piece, size_t size, void* out)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(piece), size);
    return 0;
}

// Names longer than this are no identifiers anybody writes.
constexpr size_t kLongestName = 255;

struct NameSink {
    lua_State* L;
    int sets[2];
    int count;
};

void takeName(const char* text, size_t length, void* context)
{
    const NameSink* sink = static_cast<NameSink*>(context);
    if (length > kLongestName)
        return;
    for (int i = 0; i < sink->count; ++i) {
        lua_pushlstring(sink->L, text, length);
        lua_pushboolean(sink->L, 1);
        lua_rawset(sink->L, sink->sets[i]);
    }
}

bool running(unsigned appId)
{
    const Lua::AppData* record = appId ? Lua::getAppById(appId) : nullptr;
    return record && record->status == 0;
}

// The application of a table or a Lua function (0: none, or another kind of value).
unsigned ownerOf(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    if (type == LUA_TTABLE)
        return blockOwner(lua_topointer(L, index));
    if (type == LUA_TFUNCTION)
        return functionOwner(L, index);
    return 0;
}

// A running application, other than `stopped`, that required the module whose name is at `name`
// (the requirers' table at `requirers`); 0: none.
unsigned runningRequirer(lua_State* L, int requirers, int name, unsigned stopped)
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

// The registry tables giveBack reads (stack indices).
struct Places {
    int names;
    int requirers;
    int moduleNames;
};

// True when the name at `key` is one the code of a running application other than `stopped` uses,
// its own or that of a module it required.
bool namedByRunning(lua_State* L, const Places& places, int key, unsigned stopped)
{
    if (lua_type(L, key) != LUA_TSTRING)
        return false;
    bool named = false;
    for (unsigned i = 0; i < Lua::luaScriptData.count() && !named; ++i) {
        const Lua::AppData& record = Lua::luaScriptData[i];
        if (record.status != 0 || record.appId == stopped)
            continue;
        lua_pushinteger(L, record.appId);
        if (lua_rawget(L, places.names) == LUA_TTABLE) {
            lua_pushvalue(L, key);
            named = lua_rawget(L, -2) != LUA_TNIL;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    while (!named && lua_next(L, places.requirers) != 0) {
        lua_pop(L, 1);
        if (runningRequirer(L, places.requirers, -1, stopped) != 0) {
            lua_pushvalue(L, -1);
            if (lua_rawget(L, places.moduleNames) == LUA_TTABLE) {
                lua_pushvalue(L, key);
                named = lua_rawget(L, -2) != LUA_TNIL;
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
    }
    if (named)
        lua_pop(L, 1);
    return named;
}

// Hands the functions `from`'s code made among the objects the value at `index` reaches (through
// tables, their keys, values and metatables, and functions' upvalues) to `to`: their code runs on as
// that application's. The tables stay on `from`'s account.
void adopt(lua_State* L, int index, unsigned from, unsigned to)
{
    index = lua_absindex(L, index);
    lua_newtable(L);
    const int seen = lua_gettop(L);
    lua_newtable(L);
    const int queue = lua_gettop(L);
    lua_Integer tail = 0;
    lua_pushvalue(L, index);
    lua_rawseti(L, queue, ++tail);
    unsigned handed = 0;
    for (lua_Integer head = 1; head <= tail && handed < kMostAdopted; ++head) {
        lua_rawgeti(L, queue, head);
        const int value = lua_gettop(L);
        lua_pushvalue(L, value);
        const bool met = lua_rawget(L, seen) != LUA_TNIL;
        lua_pop(L, 1);
        if (met || ownerOf(L, value) != from) {
            lua_settop(L, value - 1);
            continue;
        }
        lua_pushvalue(L, value);
        lua_pushboolean(L, 1);
        lua_rawset(L, seen);
        if (lua_type(L, value) == LUA_TFUNCTION)
            retagBlock(lua_topointer(L, value), to);
        ++handed;
        if (lua_type(L, value) == LUA_TTABLE) {
            lua_pushnil(L);
            while (lua_next(L, value) != 0) {
                lua_rawseti(L, queue, ++tail);
                lua_pushvalue(L, -1);
                lua_rawseti(L, queue, ++tail);
            }
            if (lua_getmetatable(L, value))
                lua_rawseti(L, queue, ++tail);
        } else {
            for (int i = 1; lua_getupvalue(L, value, i) != nullptr; ++i)
                lua_rawseti(L, queue, ++tail);
        }
        lua_settop(L, value - 1);
    }
    lua_pop(L, 2);
}

} // namespace

namespace LuaShared {

void keepOriginals(lua_State* L)
{
    // Made now, so that a give-back finds them.
    for (const char* key : {&kNames, &kModuleNames, &kRequirers}) {
        pushRegistryTable(L, key);
        lua_pop(L, 1);
    }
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
    // The libraries' metatables, which their objects show to applications.
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TTABLE)
            keepTable(L, originals, -1, 0);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void noteChunk(lua_State* L, int index, unsigned appId, const char* module)
{
    if (appId == 0 && !module)
        return;
    index = lua_absindex(L, index);
    if (lua_type(L, index) != LUA_TFUNCTION || lua_iscfunction(L, index) || !lua_checkstack(L, 8))
        return;
    std::string dump;
    lua_pushvalue(L, index);
    lua_dump(L, writeDump, &dump, 1);
    lua_pop(L, 1);
    const int base = lua_gettop(L);
    NameSink sink{L, {0, 0}, 0};
    if (appId != 0) {
        pushRegistryTable(L, &kNames);
        lua_pushinteger(L, appId);
        pushSubtable(L, -2, -1);
        sink.sets[sink.count++] = lua_gettop(L);
    }
    if (module) {
        pushRegistryTable(L, &kModuleNames);
        lua_pushstring(L, module);
        pushSubtable(L, -2, -1);
        sink.sets[sink.count++] = lua_gettop(L);
    }
    DumpReader(dump, takeName, &sink).read();
    lua_settop(L, base);
}

void noteRequire(lua_State* L, const char* name, unsigned appId)
{
    if (!name || appId == 0 || !lua_checkstack(L, 6))
        return;
    pushRegistryTable(L, &kRequirers);
    lua_pushstring(L, name);
    pushSubtable(L, -2, -1);
    lua_pushinteger(L, appId);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 3);
}

void giveBack(lua_State* L, unsigned appId)
{
    if (!lua_checkstack(L, 24))
        return;
    // Nothing is allocated here but to hand a module over: the pool may be full of what the stopped
    // application keeps until the next collection.
    const int base = lua_gettop(L);
    pushRegistryTable(L, &kNames);
    const int names = lua_gettop(L);
    pushRegistryTable(L, &kRequirers);
    const int requirers = lua_gettop(L);
    pushRegistryTable(L, &kModuleNames);
    const int moduleNames = lua_gettop(L);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    const int loaded = lua_gettop(L);
    pushRegistryTable(L, &kOriginals);
    const int originals = lua_gettop(L);
    const Places places{names, requirers, moduleNames};
    lua_pushnil(L);
    while (lua_next(L, originals) != 0) {
        const int table = lua_gettop(L) - 1;
        const int copy = lua_gettop(L);
        const bool modules = lua_rawequal(L, table, loaded) != 0;
        lua_pushnil(L);
        while (lua_next(L, table) != 0) {
            const int key = lua_gettop(L) - 1;
            if (ownerOf(L, -1) == appId) {
                lua_pushvalue(L, key);
                if (lua_rawget(L, copy) != LUA_TNIL) {
                    // What it replaced is put back.
                    lua_pushvalue(L, key);
                    lua_insert(L, -2);
                    lua_rawset(L, table);
                } else {
                    lua_pop(L, 1);
                    bool keep = false;
                    if (modules) {
                        const unsigned user = runningRequirer(L, requirers, key, appId);
                        if (user != 0)
                            adopt(L, -1, appId, user);
                        keep = user != 0;
                    } else {
                        keep = namedByRunning(L, places, key, appId);
                    }
                    if (!keep) {
                        lua_pushvalue(L, key);
                        lua_pushnil(L);
                        lua_rawset(L, table);
                    }
                }
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_settop(L, base);
}

} // namespace LuaShared
