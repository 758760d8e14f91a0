#include "lua/state/LuaBudget.h"
#include "lua/state/LuaLibs.h"

#include "lua/state/LuaApi.h"

#include <cstring>

// The watchdog counts instructions; calls it watches only where code may run none between them:
// inside a C function that calls functions (a comparator, a metamethod, a reader), a loop of C
// functions calling each other. Every C function the libraries give applications is entered
// through a watched entry that turns the watch of calls on for the thread running it, but those
// known to call nothing back, kept as they are (the list below: what is not on it is watched).
// An entry calls the function itself in its own frame, with the function's own upvalues at the
// same places and its C function last: the function's name in an error, its continuations and
// yields stay Lua's own.

namespace {

// Upvalues a watched function may have (more: it is left as it is, which the tests catch).
constexpr int kMostUpvalues = 15;

// The registry's table of the values known to call nothing back, and of the originals watched
// already (each original gets one entry, wherever it stands, so that equal functions stay equal).
const char kQuiet = 0;
const char kWatched = 0;

template <int N>
LUA_NEEDS_STATE int watchedEntry(lua_State* L)
{
    LuaBudget::watchCalls(L);
    const auto function = reinterpret_cast<lua_CFunction>(lua_touserdata(L, lua_upvalueindex(N + 1)));
    return function(L);
}

// Pushes the watched entry of a function with n upvalues (n at most kMostUpvalues), taking them and
// the function's C function from the stack's top.
template <int N = 0>
LUA_NEEDS_STATE void pushEntryClosure(lua_State* L, int n)
{
    if constexpr (N < kMostUpvalues) {
        if (n != N) {
            pushEntryClosure<N + 1>(L, n);
            return;
        }
    }
    lua_pushcclosure(L, watchedEntry<N>, N + 1);
}

LUA_NEEDS_STATE int watchedLoader(lua_State* L);

// Whether f is a watched entry (or a loader watching what it opens).
template <int N = 0>
bool isEntry(lua_CFunction f)
{
    if constexpr (N == 0)
        if (f == watchedLoader)
            return true;
    if (f == watchedEntry<N>)
        return true;
    if constexpr (N < kMostUpvalues)
        return isEntry<N + 1>(f);
    return false;
}

// The library functions that call no function (no argument, no metamethod): a call of each runs
// at most the message handler of its own error, so that a chain of them ends at the C stack's
// depth. Everything in "math" is.
struct Quiet {
    const char* library;
    const char* const* names;
};
const char* const kBaseQuiet[] = {"getmetatable", "next", "rawequal", "rawget", "rawlen",
                                  "rawset",       "select", "tonumber", "type", nullptr};
const char* const kStringQuiet[] = {"byte", "char", "len", "lower", "pack", "packsize",
                                    "reverse", "sub", "unpack", "upper", nullptr};
const char* const kUtf8Quiet[] = {"char", "codepoint", "len", "offset", nullptr};
const char* const kOsQuiet[] = {"clock", "date", "difftime", nullptr};
const Quiet kQuietLists[] = {
    {nullptr, kBaseQuiet}, {"string", kStringQuiet}, {"utf8", kUtf8Quiet}, {"os", kOsQuiet}};

LUA_NEEDS_STATE void markQuiet(lua_State* L, int quiet, int index)
{
    if (lua_type(L, index) != LUA_TFUNCTION || !lua_iscfunction(L, index))
        return;
    lua_pushvalue(L, index);
    lua_pushboolean(L, 1);
    lua_rawset(L, quiet);
}

LUA_NEEDS_STATE void keepQuiet(lua_State* L, int quiet)
{
    for (const Quiet& list : kQuietLists) {
        if (list.library)
            lua_getglobal(L, list.library);
        else
            lua_pushglobaltable(L);
        if (lua_istable(L, -1))
            for (const char* const* name = list.names; *name; ++name) {
                lua_getfield(L, -1, *name);
                markQuiet(L, quiet, -1);
                lua_pop(L, 1);
            }
        lua_pop(L, 1);
    }
    if (lua_getglobal(L, "math") == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            markQuiet(L, quiet, -1);
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

// Pushes the watched entry of the C function at `index` (made once per original); nothing, and
// false, when it has too many upvalues.
LUA_NEEDS_STATE bool pushEntry(lua_State* L, int index, int watched)
{
    index = lua_absindex(L, index);
    lua_pushvalue(L, index);
    if (lua_rawget(L, watched) == LUA_TFUNCTION)
        return true;
    lua_pop(L, 1);
    int n = 0;
    while (n <= kMostUpvalues && lua_getupvalue(L, index, n + 1) != nullptr)
        ++n;
    if (n > kMostUpvalues) {
        lua_pop(L, n);
        return false;
    }
    lua_pushlightuserdata(L, reinterpret_cast<void*>(lua_tocfunction(L, index)));
    pushEntryClosure(L, n);
    lua_pushvalue(L, index);
    lua_pushvalue(L, -2);
    lua_rawset(L, watched);
    return true;
}

// Whether the C function at `index` is left as it is: an entry already, one that watches its own
// calls, or one that calls nothing.
LUA_NEEDS_STATE bool leftAsItIs(lua_State* L, int index, int quiet)
{
    const lua_CFunction f = lua_tocfunction(L, index);
    if (isEntry(f) || watchesItsOwnCalls(f))
        return true;
    lua_pushvalue(L, index);
    const bool known = lua_rawget(L, quiet) != LUA_TNIL;
    lua_pop(L, 1);
    return known;
}

// Puts watched entries in place of the C functions of the table at the stack's top and of every
// table and metatable reached from it (finalizers stay: they are the collection's, run under a
// guard of their own). `seen`: the tables done.
LUA_NEEDS_STATE void watchTables(lua_State* L, int seen, int quiet, int watched)
{
    // The tables to do, as a list: a walk as deep as the libraries nest needs no stack of calls.
    lua_newtable(L);
    const int queue = lua_gettop(L);
    lua_pushvalue(L, -2);
    lua_rawseti(L, queue, 1);
    lua_Integer count = 1;
    for (lua_Integer head = 1; head <= count; ++head) {
        lua_rawgeti(L, queue, head);
        const int t = lua_gettop(L);
        lua_pushvalue(L, t);
        if (lua_rawget(L, seen) != LUA_TNIL) {
            lua_pop(L, 2);
            continue;
        }
        lua_pop(L, 1);
        lua_pushvalue(L, t);
        lua_pushboolean(L, 1);
        lua_rawset(L, seen);
        if (lua_getmetatable(L, t)) {
            lua_rawseti(L, queue, ++count);
        }
        lua_pushnil(L);
        while (lua_next(L, t) != 0) {
            const int type = lua_type(L, -1);
            if (type == LUA_TTABLE) {
                lua_pushvalue(L, -1);
                lua_rawseti(L, queue, ++count);
            } else if (type == LUA_TFUNCTION && lua_iscfunction(L, -1) && !leftAsItIs(L, -1, quiet) &&
                       !(lua_type(L, -2) == LUA_TSTRING && std::strcmp(lua_tostring(L, -2), "__gc") == 0)) {
                if (pushEntry(L, -1, watched)) {
                    // An existing field changes: the traversal goes on.
                    lua_pushvalue(L, -3);
                    lua_insert(L, -2);
                    lua_rawset(L, t);
                }
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// Watches what the libraries in the registry's named tables (the classes a module made, its
// loaded table) and the string metatable hold.
LUA_NEEDS_STATE void watchNamedTables(lua_State* L, int seen, int quiet, int watched)
{
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TTABLE)
            watchTables(L, seen, quiet, watched);
        lua_pop(L, 1);
    }
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1)) {
        watchTables(L, seen, quiet, watched);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

LUA_NEEDS_STATE void markSeen(lua_State* L, int seen, int index)
{
    if (!lua_istable(L, index))
        return;
    lua_pushvalue(L, index);
    lua_pushboolean(L, 1);
    lua_rawset(L, seen);
}

// A loader of package.preload (upvalue 1, a C function): what the module it opens gives
// applications is watched as the libraries are. Only the tables it made are walked: the global
// table, the modules loaded before and the named tables there were are left as they are (what
// applications put there is theirs).
LUA_NEEDS_STATE int watchedLoader(lua_State* L)
{
    const int n = lua_gettop(L);
    lua_newtable(L);
    const int seen = lua_gettop(L);
    lua_pushglobaltable(L);
    markSeen(L, seen, -1);
    lua_pop(L, 1);
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING)
            markSeen(L, seen, -1);
        lua_pop(L, 1);
    }
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        markSeen(L, seen, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    for (int i = 1; i <= n; ++i)
        lua_pushvalue(L, i);
    lua_call(L, n, 1);
    const int module = lua_gettop(L);
    pushRegistryTable(L, &kQuiet);
    const int quiet = lua_gettop(L);
    pushRegistryTable(L, &kWatched);
    const int watched = lua_gettop(L);
    if (lua_istable(L, module)) {
        lua_pushvalue(L, module);
        watchTables(L, seen, quiet, watched);
        lua_pop(L, 1);
    }
    watchNamedTables(L, seen, quiet, watched);
    lua_settop(L, module);
    return 1;
}

} // namespace

LUA_NEEDS_STATE void watchLibraryEntries(lua_State* L)
{
    pushRegistryTable(L, &kQuiet);
    const int quiet = lua_gettop(L);
    keepQuiet(L, quiet);
    pushRegistryTable(L, &kWatched);
    const int watched = lua_gettop(L);
    // The C modules loaded later are watched as they open.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    const int preload = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, preload) != 0) {
        if (lua_iscfunction(L, -1)) {
            lua_pushcclosure(L, watchedLoader, 1);
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, preload);
        } else {
            lua_pop(L, 1);
        }
    }
    lua_newtable(L);
    const int seen = lua_gettop(L);
    // The loaders stand as they are: they are called by require, which is watched.
    lua_pushvalue(L, preload);
    lua_pushboolean(L, 1);
    lua_rawset(L, seen);
    lua_pushglobaltable(L);
    watchTables(L, seen, quiet, watched);
    lua_pop(L, 1);
    watchNamedTables(L, seen, quiet, watched);
    lua_pop(L, 4);
}

LUA_NEEDS_STATE bool entryWatched(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TFUNCTION || !lua_iscfunction(L, index))
        return true;
    const lua_CFunction f = lua_tocfunction(L, index);
    if (isEntry(f) || watchesItsOwnCalls(f))
        return true;
    index = lua_absindex(L, index);
    pushRegistryTable(L, &kQuiet);
    lua_pushvalue(L, index);
    const bool quiet = lua_rawget(L, -2) != LUA_TNIL;
    lua_pop(L, 2);
    return quiet;
}
