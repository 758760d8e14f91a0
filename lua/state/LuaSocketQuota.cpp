#include "lua/state/LuaSocketQuota.h"

#include "lua/state/LuaFileQuota.h"
#include "lua/state/LuaLibs.h"

#include "lua/state/LuaApi.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace {

// Registry key of the weak-keyed table of counted sockets, each with the application that owns it.
const char kCounted = 0;

const char* const kClasses[] = {"tcp{master}",    "tcp{client}",      "tcp{server}",
                                "udp{connected}", "udp{unconnected}", nullptr};

LUA_NEEDS_STATE void pushCounted(lua_State* L)
{
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kCounted) == LUA_TTABLE)
        return;
    lua_pop(L, 1);
    newWeakKeyedTable(L);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kCounted);
}

// Gives back the place of the socket at `index` when it was counted.
LUA_NEEDS_STATE void release(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA)
        return;
    index = lua_absindex(L, index);
    pushCounted(L);
    lua_pushvalue(L, index);
    if (lua_rawget(L, -2) == LUA_TNUMBER) {
        LuaFileQuota::releaseHandle(static_cast<unsigned>(lua_tointeger(L, -1)));
        lua_pushvalue(L, index);
        lua_pushnil(L);
        lua_rawset(L, -4);
    }
    lua_pop(L, 2);
}

// A constructor or `accept` (upvalue 1): the new socket, the first result, is counted for the
// application running; at its bound nothing is made.
LUA_NEEDS_STATE int countedNew(lua_State* L)
{
    const unsigned owner = finalizerOwner();
    if (!LuaFileQuota::takeHandle(owner)) {
        lua_pushnil(L);
        lua_pushstring(L, std::strerror(EMFILE));
        return 2;
    }
    const int n = callOriginal(L);
    if (n < 1 || lua_type(L, 1) != LUA_TUSERDATA) {
        LuaFileQuota::releaseHandle(owner);
        return n;
    }
    pushCounted(L);
    lua_pushvalue(L, 1);
    lua_pushinteger(L, static_cast<lua_Integer>(owner));
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return n;
}

// `close` or `__gc` (upvalue 1) of a socket.
LUA_NEEDS_STATE int countedClose(lua_State* L)
{
    release(L, 1);
    return callOriginal(L);
}

LUA_NEEDS_STATE void wrapField(lua_State* L, int table, const char* name, lua_CFunction with)
{
    if (lua_getfield(L, table, name) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcclosure(L, with, 1);
    lua_setfield(L, table, name);
}

} // namespace

LUA_NEEDS_STATE void boundSocketHandles(lua_State* L, int core)
{
    core = lua_absindex(L, core);
    for (const char* name : {"tcp", "tcp4", "tcp6", "udp", "udp4", "udp6"})
        wrapField(L, core, name, countedNew);
    for (const char* const* c = kClasses; *c; ++c) {
        if (luaL_getmetatable(L, *c) != LUA_TTABLE) {
            lua_pop(L, 1);
            continue;
        }
        const int meta = lua_gettop(L);
        wrapField(L, meta, "__gc", countedClose);
        if (lua_getfield(L, meta, "__index") == LUA_TTABLE) {
            const int methods = lua_gettop(L);
            wrapField(L, methods, "close", countedClose);
            wrapField(L, methods, "accept", countedNew);
        }
        lua_settop(L, meta - 1);
    }
}
