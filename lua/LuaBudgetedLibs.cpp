// Library functions whose work grows with their input, wrapped so that they charge it to the
// budget of the call in progress: json encoding and decoding, and LuaSocket's blocking calls,
// which never wait longer than what is left of the budget.
#include "lua/LuaLibs.h"
#include "lua/LuaPattern.h"

#include "lua/LuaApi.h"

#include <chrono>
#include <cmath>
#include <cstring>

extern "C" {
int luaopen_socket_core(lua_State* L);
}

namespace {

// Estimated costs, in nanoseconds per byte.
constexpr uint64_t kJsonDecodeNs = 12;
constexpr uint64_t kJsonEncodeNs = 14;

uint64_t nowNs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Calls the original (upvalue 1) with every argument; its results stay on the stack.
int callOriginal(lua_State* L)
{
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    return lua_gettop(L);
}

int jsonDecode(lua_State* L)
{
    size_t length = 0;
    if (lua_type(L, 1) == LUA_TSTRING)
        lua_tolstring(L, 1, &length);
    chargeBudget(L, length * kJsonDecodeNs);
    return callOriginal(L);
}

int jsonEncode(lua_State* L)
{
    const int n = callOriginal(L);
    size_t length = 0;
    if (n > 0 && lua_type(L, 1) == LUA_TSTRING)
        lua_tolstring(L, 1, &length);
    chargeBudget(L, length * kJsonEncodeNs);
    return n;
}

void wrap(lua_State* L, int table, const char* name, lua_CFunction with)
{
    lua_getfield(L, table, name);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcclosure(L, with, 1);
    lua_setfield(L, table, name);
}

// Registry key of the weak-keyed table of the timeouts applications set on their sockets.
const char kTimeouts = 0;

double leftSeconds()
{
    return static_cast<double>(budgetLeft()) / 1e9;
}

// The timeouts an application set on the socket at `index` ("b" and "t"; negative: none).
void userTimeouts(lua_State* L, int index, double* block, double* total)
{
    *block = -1;
    *total = -1;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kTimeouts);
    lua_pushvalue(L, index);
    if (lua_rawget(L, -2) == LUA_TTABLE) {
        lua_rawgeti(L, -1, 1);
        lua_rawgeti(L, -2, 2);
        *block = lua_tonumber(L, -2);
        *total = lua_tonumber(L, -1);
        lua_pop(L, 2);
    }
    lua_pop(L, 2);
}

// settimeout (original: upvalue 1): remembers what the application asked for.
int socketSettimeout(lua_State* L)
{
    const double value = luaL_optnumber(L, 2, -1);
    const char* mode = luaL_optstring(L, 3, "b");
    double block = 0;
    double total = 0;
    userTimeouts(L, 1, &block, &total);
    if (*mode == 'b')
        block = value;
    else if (*mode == 't' || *mode == 'r')
        total = value;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kTimeouts);
    lua_pushvalue(L, 1);
    lua_createtable(L, 2, 0);
    lua_pushnumber(L, block);
    lua_rawseti(L, -2, 1);
    lua_pushnumber(L, total);
    lua_rawseti(L, -2, 2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return callOriginal(L);
}

void setTimeout(lua_State* L, int socket, int settimeout, double value, const char* mode)
{
    lua_pushvalue(L, settimeout);
    lua_pushvalue(L, socket);
    if (value < 0)
        lua_pushnil(L);
    else
        lua_pushnumber(L, value);
    lua_pushstring(L, mode);
    lua_call(L, 3, 0);
}

bool timedOut(lua_State* L, int first, int n)
{
    for (int i = first; i < first + n; ++i) {
        const char* text = lua_type(L, i) == LUA_TSTRING ? lua_tostring(L, i) : nullptr;
        if (text && std::strcmp(text, "timeout") == 0)
            return true;
    }
    return false;
}

// A blocking socket method (upvalue 1; upvalue 2 the class's settimeout): runs with its timeouts
// cut to what is left of the budget; the time it took is charged, and a wait that the budget cut
// short ends the call.
int socketBlocking(lua_State* L)
{
    const int n = lua_gettop(L);
    if (n < 1 || !lua_isuserdata(L, 1))
        return callOriginal(L);
    const double left = leftSeconds();
    double block = 0;
    double total = 0;
    userTimeouts(L, 1, &block, &total);
    // LuaSocket waits until the nearer of the two timeouts; none set: for good.
    const double bound = block < 0 ? total : total < 0 ? block : (block < total ? block : total);
    const bool cut = bound < 0 || bound > left;
    lua_pushvalue(L, lua_upvalueindex(2));
    const int settimeout = lua_gettop(L);
    setTimeout(L, 1, settimeout, block < 0 || block > left ? left : block, "b");
    setTimeout(L, 1, settimeout, total < 0 || total > left ? left : total, "t");
    const uint64_t start = nowNs();
    lua_pushvalue(L, lua_upvalueindex(1));
    for (int i = 1; i <= n; ++i)
        lua_pushvalue(L, i);
    const int rc = lua_pcall(L, n, LUA_MULTRET, 0);
    const uint64_t spent = nowNs() - start;
    const int results = lua_gettop(L) - settimeout;
    setTimeout(L, 1, settimeout, block, "b");
    setTimeout(L, 1, settimeout, total, "t");
    if (rc != LUA_OK)
        return lua_error(L);
    if (!spendBudget(spent) || (cut && timedOut(L, settimeout + 1, results)))
        raiseKilled(L);
    return results;
}

int socketSleep(lua_State* L)
{
    const double seconds = luaL_checknumber(L, 1);
    const double left = leftSeconds();
    const bool cut = !(seconds <= left);
    const uint64_t start = nowNs();
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushnumber(L, cut ? left : seconds);
    lua_call(L, 1, 0);
    if (!spendBudget(nowNs() - start) || cut)
        raiseKilled(L);
    return 0;
}

int socketSelect(lua_State* L)
{
    lua_settop(L, 3);
    const double asked = lua_isnoneornil(L, 3) ? -1 : luaL_checknumber(L, 3);
    const double left = leftSeconds();
    const bool cut = asked < 0 || !(asked <= left);
    lua_pushnumber(L, cut ? left : asked);
    lua_replace(L, 3);
    const uint64_t start = nowNs();
    const int results = callOriginal(L);
    if (!spendBudget(nowNs() - start) || (cut && timedOut(L, 1, results)))
        raiseKilled(L);
    return results;
}

// socket.core with its waits bounded.
int openBudgetedSocketCore(lua_State* L)
{
    luaopen_socket_core(L);
    const int core = lua_gettop(L);
    wrap(L, core, "sleep", socketSleep);
    wrap(L, core, "select", socketSelect);

    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kTimeouts);

    static const char* const classes[] = {"tcp{master}",    "tcp{client}",      "tcp{server}",
                                          "udp{connected}", "udp{unconnected}", nullptr};
    static const char* const blocking[] = {"accept", "connect", "receive", "send", "receivefrom", "sendto", nullptr};
    for (const char* const* c = classes; *c; ++c) {
        if (luaL_getmetatable(L, *c) != LUA_TTABLE || lua_getfield(L, -1, "__index") != LUA_TTABLE) {
            lua_settop(L, core);
            continue;
        }
        const int methods = lua_gettop(L);
        lua_getfield(L, methods, "settimeout");
        if (!lua_isfunction(L, -1)) {
            lua_settop(L, core);
            continue;
        }
        const int original = lua_gettop(L);
        for (const char* const* m = blocking; *m; ++m) {
            if (lua_getfield(L, methods, *m) != LUA_TFUNCTION) {
                lua_pop(L, 1);
                continue;
            }
            lua_pushvalue(L, original);
            lua_pushcclosure(L, socketBlocking, 2);
            lua_setfield(L, methods, *m);
        }
        lua_pushvalue(L, original);
        lua_pushcclosure(L, socketSettimeout, 1);
        lua_setfield(L, methods, "settimeout");
        lua_settop(L, core);
    }
    return 1;
}

} // namespace

void openBudgetedLibraries(lua_State* L)
{
    openBudgetedPatterns(L);

    lua_getglobal(L, "json");
    if (lua_istable(L, -1)) {
        const int json = lua_gettop(L);
        wrap(L, json, "decode", jsonDecode);
        wrap(L, json, "encode", jsonEncode);
    }
    lua_pop(L, 1);

    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushcfunction(L, openBudgetedSocketCore);
    lua_setfield(L, -2, "socket.core");
    lua_pop(L, 1);
}
