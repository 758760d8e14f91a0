// Library functions whose work grows with their input, wrapped so that they charge it to the
// budget of the call in progress: json encoding and decoding, and LuaSocket's blocking calls,
// which never wait longer than what is left of the budget, nor for a name lookup. Standard
// functions whose loops a hostile length could make endless check the time as they go.
#include "lua/state/LuaLibs.h"
#include "base/MemoryPool.h"
#include "lua/state/LuaOutside.h"
#include "lua/libs/LuaPattern.h"
#include "lua/state/LuaSocketQuota.h"

#include "lua/state/LuaApi.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

extern "C" {
LUA_NEEDS_STATE int luaopen_socket_core(lua_State* L);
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

LUA_NEEDS_STATE int jsonDecode(lua_State* L)
{
    size_t length = 0;
    if (lua_type(L, 1) == LUA_TSTRING)
        lua_tolstring(L, 1, &length);
    chargeBudget(L, length * kJsonDecodeNs);
    return callOriginal(L);
}

LUA_NEEDS_STATE int jsonEncode(lua_State* L)
{
    const int n = callOriginal(L);
    size_t length = 0;
    if (n > 0 && lua_type(L, 1) == LUA_TSTRING)
        lua_tolstring(L, 1, &length);
    chargeBudget(L, length * kJsonEncodeNs);
    return n;
}

LUA_NEEDS_STATE void wrap(lua_State* L, int table, const char* name, lua_CFunction with)
{
    lua_getfield(L, table, name);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcclosure(L, with, 1);
    lua_setfield(L, table, name);
}

// The C functions of the json table at `table` share a configuration object whose metatable is
// named nowhere: its finalizer is guarded as the named libraries' are, so that it never runs on the
// collection thread.
LUA_NEEDS_STATE void guardJsonConfig(lua_State* L, int table)
{
    table = lua_absindex(L, table);
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        if (lua_iscfunction(L, -1)) {
            for (int i = 1; lua_getupvalue(L, -1, i) != nullptr; ++i) {
                if (lua_type(L, -1) == LUA_TUSERDATA && lua_getmetatable(L, -1)) {
                    guardMetatable(L, -1);
                    lua_pop(L, 1);
                }
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
}

LUA_NEEDS_STATE void budgetJson(lua_State* L, int table)
{
    guardJsonConfig(L, table);
    wrap(L, table, "decode", jsonDecode);
    wrap(L, table, "encode", jsonEncode);
}

// json.new: an instance of the module with a configuration of its own, under the module's guards.
LUA_NEEDS_STATE int jsonNew(lua_State* L)
{
    const int n = callOriginal(L);
    if (n > 0 && lua_istable(L, 1))
        budgetJson(L, 1);
    return n;
}

// Registry key of the weak-keyed table of the timeouts applications set on their sockets.
const char kTimeouts = 0;

double leftSeconds()
{
    return static_cast<double>(budgetLeft()) / 1e9;
}

// The timeouts an application set on the socket at `index` ("b" and "t"; negative: none).
LUA_NEEDS_STATE void userTimeouts(lua_State* L, int index, double* block, double* total)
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
LUA_NEEDS_STATE int socketSettimeout(lua_State* L)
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

LUA_NEEDS_STATE void setTimeout(lua_State* L, int socket, int settimeout, double value, const char* mode)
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

LUA_NEEDS_STATE bool timedOut(lua_State* L, int first, int n)
{
    for (int i = first; i < first + n; ++i) {
        const char* text = lua_type(L, i) == LUA_TSTRING ? lua_tostring(L, i) : nullptr;
        if (text && std::strcmp(text, "timeout") == 0)
            return true;
    }
    return false;
}

// A wait's wall time less what the firmware thread waited for a processor in it.
uint64_t ownPart(uint64_t wall, uint64_t machine)
{
    return wall > machine ? wall - machine : 0;
}

// A blocking socket method (upvalue 1; upvalue 2 the class's settimeout): runs with its timeouts
// cut to what is left of the budget; the time it took is charged, and a wait that the budget cut
// short ends the call.
LUA_NEEDS_STATE int socketBlocking(lua_State* L)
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
    int rc;
    uint64_t machine = 0;
    {
        AppTimeCharged waits(&machine);
        rc = lua_pcall(L, n, LUA_MULTRET, 0);
    }
    const uint64_t spent = ownPart(nowNs() - start, machine);
    const int results = lua_gettop(L) - settimeout;
    setTimeout(L, 1, settimeout, block, "b");
    setTimeout(L, 1, settimeout, total, "t");
    if (rc != LUA_OK)
        return lua_error(L);
    if (!spendBudget(spent) || (cut && timedOut(L, settimeout + 1, results)))
        raiseKilled(L);
    return results;
}

LUA_NEEDS_STATE int socketSleep(lua_State* L)
{
    const double seconds = luaL_checknumber(L, 1);
    const double left = leftSeconds();
    const bool cut = !(seconds <= left);
    const uint64_t start = nowNs();
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushnumber(L, cut ? left : seconds);
    uint64_t machine = 0;
    {
        AppTimeCharged waits(&machine);
        lua_call(L, 1, 0);
    }
    if (!spendBudget(ownPart(nowNs() - start, machine)) || cut)
        raiseKilled(L);
    return 0;
}

LUA_NEEDS_STATE int socketSelect(lua_State* L)
{
    lua_settop(L, 3);
    const double asked = lua_isnoneornil(L, 3) ? -1 : luaL_checknumber(L, 3);
    const double left = leftSeconds();
    const bool cut = asked < 0 || !(asked <= left);
    lua_pushnumber(L, cut ? left : asked);
    lua_replace(L, 3);
    const uint64_t start = nowNs();
    int results;
    uint64_t machine = 0;
    {
        AppTimeCharged waits(&machine);
        results = callOriginal(L);
    }
    if (!spendBudget(ownPart(nowNs() - start, machine)) || (cut && timedOut(L, 1, results)))
        raiseKilled(L);
    return results;
}

// Name lookups: the resolver may take seconds (or never answer) and no socket timeout covers it.
// They run on a worker of LuaOutside, for at most the time left; LuaSocket is then handed the
// numeric addresses found, so it never asks the resolver itself.
struct Resolved {
    std::vector<std::pair<int, std::string>> addresses;
    std::string name;
};

void realLookup(const char* host, bool reverse, Resolved* out)
{
    if (reverse) {
        sockaddr_storage address = {};
        socklen_t length = 0;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        if (inet_pton(AF_INET, host, &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            length = sizeof *v4;
        } else if (inet_pton(AF_INET6, host, &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            length = sizeof *v6;
        } else {
            return;
        }
        char name[NI_MAXHOST];
        if (getnameinfo(reinterpret_cast<sockaddr*>(&address), length, name, sizeof name, nullptr, 0, NI_NAMEREQD) == 0)
            out->name = name;
        return;
    }
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0)
        return;
    for (addrinfo* a = result; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* at = a->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                                                 : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
        if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) && inet_ntop(a->ai_family, at, text, sizeof text))
            out->addresses.emplace_back(a->ai_family, text);
        if (a->ai_canonname && out->name.empty())
            out->name = a->ai_canonname;
    }
    freeaddrinfo(result);
}

std::atomic<void (*)(const char*, bool)> testLookup{nullptr};

struct LookupCall : LuaOutside::Call {
    std::string host;
    bool reverse = false;
    void (*stand)(const char*, bool) = nullptr;
    Resolved result;
    void run() override
    {
        if (stand)
            stand(host.c_str(), reverse);
        else
            realLookup(host.c_str(), reverse, &result);
    }
};

enum class Lookup : uint8_t {
    None,     // nothing to look up (numeric, "*", no text)
    Found,    // looked up in time (it may have found nothing)
    Refused,  // too many lookups wait already
};

// Runs the lookup on a worker of LuaOutside, waiting for at most the time left (a lookup that did
// not end then is left to end by itself, still counted).
LuaOutside::Outcome lookupInTime(const std::string& host, bool reverse, Resolved* out)
{
    auto* lookup = new LookupCall;
    std::unique_ptr<LuaOutside::Call> call(lookup);
    lookup->host = host;
    lookup->reverse = reverse;
    lookup->stand = testLookup.load();
    // The lookup's own time is the application's, as a wait it asked for; the machine's is not.
    LuaOutside::Waited waited;
    const uint64_t cpu = threadCpuTime();
    const LuaOutside::Outcome outcome =
        LuaOutside::run(LuaOutside::waiter(), call, timeLeft(), LuaOutside::Admit::Bounded, &waited);
    if (outcome != LuaOutside::Outcome::Refused)
        chargeOutsideWait(waited.wallNs, waited.outsideNs, true, threadCpuTime() - cpu);
    if (outcome == LuaOutside::Outcome::Done)
        *out = std::move(lookup->result);
    return outcome;
}

// nil, "Too many name lookups waiting".
LUA_NEEDS_STATE int lookupsRefused(lua_State* L)
{
    lua_pushnil(L);
    lua_pushliteral(L, "Too many name lookups waiting");
    return 2;
}

bool numericHost(const char* host)
{
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
}

// The name at `index` looked up within the time left (the call ends when that fails); None when
// there is nothing to look up (numeric, "*", no text).
LUA_NEEDS_STATE Lookup lookUp(lua_State* L, int index, bool reverse, Resolved* out)
{
    // A number is a name too: LuaSocket takes its text.
    if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER)
        return Lookup::None;
    size_t length = 0;
    const char* host = lua_tolstring(L, index, &length);
    // No name is longer than 253 bytes: LuaSocket refuses such at once.
    if (length == 0 || length > 255 || std::memchr(host, '\0', length) || std::strcmp(host, "*") == 0 ||
        (numericHost(host) && !reverse))
        return Lookup::None;
    switch (lookupInTime(std::string(host, length), reverse, out)) {
    case LuaOutside::Outcome::Done:
        return Lookup::Found;
    case LuaOutside::Outcome::Refused:
        return Lookup::Refused;
    case LuaOutside::Outcome::Late:
        break;
    }
    chargeTime(L, UINT64_MAX);
    return Lookup::Found;
}

// The first address found, IPv4 first unless only IPv6 will do.
const char* firstAddress(const Resolved& found, bool v6Only)
{
    for (int family : {AF_INET, AF_INET6})
        for (const auto& a : found.addresses)
            if (a.first == family && (!v6Only || family == AF_INET6))
                return a.second.c_str();
    return nullptr;
}

LUA_NEEDS_STATE int notFound(lua_State* L)
{
    lua_pushnil(L);
    lua_pushliteral(L, "host not found");
    return 2;
}

// What replaceNames found.
enum class Names : uint8_t { Replaced, NotFound, Refused };

// Replaces each name among the arguments at the positions in the bit mask (bit 0: argument 1) by
// an address found in time (IPv6 first when only IPv6 will do).
LUA_NEEDS_STATE Names replaceNames(lua_State* L, lua_Integer positions, bool v6Only)
{
    for (int at = 1; at <= 8; ++at) {
        if (!(positions & (1 << (at - 1))))
            continue;
        Resolved found;
        const Lookup lookup = lookUp(L, at, false, &found);
        if (lookup == Lookup::None)
            continue;
        if (lookup == Lookup::Refused)
            return Names::Refused;
        const char* address = firstAddress(found, v6Only);
        if (!address)
            return Names::NotFound;
        lua_pushstring(L, address);
        lua_replace(L, at);
    }
    return Names::Replaced;
}

// nil and the message for names that were not replaced.
LUA_NEEDS_STATE int namesFailed(lua_State* L, Names names)
{
    return names == Names::Refused ? lookupsRefused(L) : notFound(L);
}

// A function or method (upvalue 1) whose arguments at the positions in the bit mask of upvalue 2
// (bit 0: argument 1) name hosts: each name is replaced by an address found in time.
LUA_NEEDS_STATE int namedCall(lua_State* L)
{
    const Names names = replaceNames(L, lua_tointeger(L, lua_upvalueindex(2)), false);
    if (names != Names::Replaced)
        return namesFailed(L, names);
    return callOriginal(L);
}

// The resolved table of LuaSocket's dns functions: name, aliases (none here) and addresses.
LUA_NEEDS_STATE void pushResolved(lua_State* L, const std::string& name, const std::vector<std::string>& addresses)
{
    lua_createtable(L, 0, 3);
    lua_pushstring(L, name.c_str());
    lua_setfield(L, -2, "name");
    lua_newtable(L);
    lua_setfield(L, -2, "alias");
    lua_createtable(L, static_cast<int>(addresses.size()), 0);
    int i = 0;
    for (const std::string& a : addresses) {
        lua_pushstring(L, a.c_str());
        lua_rawseti(L, -2, ++i);
    }
    lua_setfield(L, -2, "ip");
}

// socket.dns.toip: the IPv4 addresses of a name, or the name of an address, as the original
// answers, every lookup bounded.
LUA_NEEDS_STATE int dnsToip(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER)
        return callOriginal(L);
    const std::string given = lua_tostring(L, 1);
    in_addr v4;
    if (inet_pton(AF_INET, given.c_str(), &v4) == 1) {
        Resolved reverse;
        if (lookUp(L, 1, true, &reverse) == Lookup::Refused)
            return lookupsRefused(L);
        lua_pushstring(L, given.c_str());
        pushResolved(L, reverse.name.empty() ? given : reverse.name, {given});
        return 2;
    }
    Resolved found;
    const Lookup lookup = lookUp(L, 1, false, &found);
    if (lookup != Lookup::Found)
        return lookup == Lookup::Refused ? lookupsRefused(L) : notFound(L);
    std::vector<std::string> addresses;
    for (const auto& a : found.addresses)
        if (a.first == AF_INET)
            addresses.push_back(a.second);
    if (addresses.empty())
        return notFound(L);
    lua_pushstring(L, addresses[0].c_str());
    pushResolved(L, found.name.empty() ? given : found.name, addresses);
    return 2;
}

// socket.dns.getaddrinfo: the list of the addresses found, as the original gives it.
LUA_NEEDS_STATE int dnsGetaddrinfo(lua_State* L)
{
    Resolved found;
    const Lookup lookup = lookUp(L, 1, false, &found);
    if (lookup == Lookup::Refused)
        return lookupsRefused(L);
    if (lookup == Lookup::None)
        return callOriginal(L);
    if (found.addresses.empty())
        return notFound(L);
    lua_createtable(L, static_cast<int>(found.addresses.size()), 0);
    int i = 0;
    for (const auto& a : found.addresses) {
        lua_createtable(L, 0, 2);
        lua_pushstring(L, a.first == AF_INET ? "inet" : "inet6");
        lua_setfield(L, -2, "family");
        lua_pushstring(L, a.second.c_str());
        lua_setfield(L, -2, "addr");
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}

// socket.dns.tohostname and getnameinfo: the name of an address (of a name's first address).
LUA_NEEDS_STATE int dnsReverse(lua_State* L)
{
    const bool list = lua_toboolean(L, lua_upvalueindex(2));
    if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER)
        return callOriginal(L);
    std::string address = lua_tostring(L, 1);
    Resolved forward;
    const Lookup lookup = lookUp(L, 1, false, &forward);
    if (lookup == Lookup::Refused)
        return lookupsRefused(L);
    if (lookup == Lookup::Found) {
        const char* first = firstAddress(forward, false);
        if (!first)
            return notFound(L);
        address = first;
    }
    lua_pushstring(L, address.c_str());
    Resolved reverse;
    const Lookup back = lookUp(L, lua_gettop(L), true, &reverse);
    if (back == Lookup::Refused)
        return lookupsRefused(L);
    if (back == Lookup::None || reverse.name.empty())
        return notFound(L);
    if (list) {
        lua_createtable(L, 1, 0);
        lua_pushstring(L, reverse.name.c_str());
        lua_rawseti(L, -2, 1);
        if (lua_type(L, 2) == LUA_TSTRING) {
            // The service's name comes from the system's own table, with no lookup.
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_pushnil(L);
            lua_pushvalue(L, 2);
            lua_call(L, 2, 2);
            lua_pop(L, 1);
            return 2;
        }
        return 1;
    }
    lua_pushstring(L, reverse.name.c_str());
    pushResolved(L, reverse.name, {address});
    return 2;
}

LUA_NEEDS_STATE void wrapNamed(lua_State* L, int table, const char* name, int positions)
{
    if (lua_getfield(L, table, name) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        return;
    }
    lua_pushinteger(L, positions);
    lua_pushcclosure(L, namedCall, 2);
    lua_setfield(L, table, name);
}

LUA_NEEDS_STATE void wrapWith(lua_State* L, int table, const char* name, lua_CFunction with, bool flag)
{
    if (lua_getfield(L, table, name) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        return;
    }
    lua_pushboolean(L, flag);
    lua_pushcclosure(L, with, 2);
    lua_setfield(L, table, name);
}

// Calls the method at upvalue `method` on the socket at `socket` with the arguments at `first`
// and `first + 1`; true when it gave a result, else false with nil and its message on the stack
// and the socket closed.
LUA_NEEDS_STATE bool socketCall(lua_State* L, int method, int socket, int first)
{
    const int top = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(method));
    lua_pushvalue(L, socket);
    lua_pushvalue(L, first);
    lua_pushvalue(L, first + 1);
    lua_call(L, 3, 2);
    if (!lua_isnil(L, top + 1)) {
        lua_settop(L, top);
        return true;
    }
    lua_pushvalue(L, lua_upvalueindex(4));
    lua_pushvalue(L, socket);
    lua_call(L, 1, 0);
    return false;
}

// socket.connect (connect4 and connect6 call it): the original waits for the peer with no
// timeout, minutes for an address that never answers. The same is done here with a new socket
// of the family asked for and its bind and connect methods, whose waits the budget bounds.
// Upvalues: the library table, the methods bind, connect and close of a new socket.
LUA_NEEDS_STATE int globalConnect(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    const bool local = !lua_isnoneornil(L, 3);
    if (local)
        luaL_checkstring(L, 3);
    luaL_optstring(L, 4, "0");
    static const char* const families[] = {"unspec", "inet", "inet6", nullptr};
    const int family = luaL_checkoption(L, 5, "unspec", families);
    const Names names = replaceNames(L, 1 | 4, family == 2);
    if (names != Names::Replaced)
        return namesFailed(L, names);
    lua_settop(L, 4);
    if (lua_isnil(L, 4)) {
        lua_pushliteral(L, "0");
        lua_replace(L, 4);
    }
    static const char* const creators[] = {"tcp", "tcp4", "tcp6"};
    lua_getfield(L, lua_upvalueindex(1), creators[family]);
    lua_call(L, 0, 2);
    if (lua_isnil(L, 5))
        return 2;
    lua_pop(L, 1);
    if ((local && !socketCall(L, 2, 5, 3)) || !socketCall(L, 3, 5, 1))
        return 2;
    lua_settop(L, 5);
    return 1;
}

// setfd: a socket takes no descriptor but its own: any other number is a descriptor of the
// program's (its files, serial port, window) or one it would leak, none for an application.
LUA_NEEDS_STATE int socketSetfd(lua_State* L)
{
    const lua_Number asked = luaL_checknumber(L, 2);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    const bool own = lua_isnumber(L, -1) && lua_tonumber(L, -1) == asked;
    lua_pop(L, 1);
    luaL_argcheck(L, own, 2, "descriptor not allowed");
    return callOriginal(L);
}

// socket.core with its waits bounded.
LUA_NEEDS_STATE int openBudgetedSocketCore(lua_State* L)
{
    luaopen_socket_core(L);
    const int core = lua_gettop(L);
    wrap(L, core, "sleep", socketSleep);
    wrap(L, core, "select", socketSelect);
    wrapNamed(L, core, "bind", 1);
    if (lua_getfield(L, core, "dns") == LUA_TTABLE) {
        const int dns = lua_gettop(L);
        wrapWith(L, dns, "toip", dnsToip, false);
        wrapWith(L, dns, "getaddrinfo", dnsGetaddrinfo, false);
        wrapWith(L, dns, "tohostname", dnsReverse, false);
        wrapWith(L, dns, "getnameinfo", dnsReverse, true);
    }
    lua_settop(L, core);

    newWeakKeyedTable(L);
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
        wrapNamed(L, methods, "connect", 2);
        wrapNamed(L, methods, "bind", 2);
        wrapNamed(L, methods, "setpeername", 2);
        wrapNamed(L, methods, "setsockname", 2);
        wrapNamed(L, methods, "sendto", 4);
        lua_pushvalue(L, original);
        lua_pushcclosure(L, socketSettimeout, 1);
        lua_setfield(L, methods, "settimeout");
        if (lua_getfield(L, methods, "setfd") == LUA_TFUNCTION && lua_getfield(L, methods, "getfd") == LUA_TFUNCTION) {
            lua_pushcclosure(L, socketSetfd, 2);
            lua_setfield(L, methods, "setfd");
        }
        lua_settop(L, core);
    }

    boundSocketHandles(L, core);

    // After the methods: the new socket's methods are the bounded ones.
    if (luaL_getmetatable(L, "tcp{master}") == LUA_TTABLE && lua_getfield(L, -1, "__index") == LUA_TTABLE &&
        lua_getfield(L, core, "connect") == LUA_TFUNCTION) {
        const int methods = lua_gettop(L) - 1;
        lua_pop(L, 1);
        lua_pushvalue(L, core);
        for (const char* method : {"bind", "connect", "close"})
            lua_getfield(L, methods, method);
        if (lua_isfunction(L, -1) && lua_isfunction(L, -2) && lua_isfunction(L, -3)) {
            lua_pushcclosure(L, globalConnect, 4);
            lua_setfield(L, core, "connect");
        }
    }
    lua_settop(L, core);
    return 1;
}

// Estimated costs of string.rep: per piece copied and per byte.
constexpr uint64_t kRepPieceNs = 12;
constexpr uint64_t kRepByteNs = 1;

// The largest string the stock string.rep makes: one whose length fits into an int.
constexpr size_t kRepMaxSize = sizeof(size_t) < sizeof(int) ? ~static_cast<size_t>(0) : static_cast<size_t>(INT_MAX);

// string.rep as the stock one, but the work is known before it starts: one that cannot end in
// time is not begun, and an empty result is given at once however many times it is asked for.
// Too large a result is the stock error, and one larger than the whole heap fails its allocation
// before any copying, so neither is charged.
LUA_NEEDS_STATE int stringRep(lua_State* L)
{
    size_t length = 0;
    size_t separator = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    const lua_Integer n = luaL_checkinteger(L, 2);
    const char* between = luaL_optlstring(L, 3, "", &separator);
    const size_t piece = length + separator;
    if (n <= 0 || piece == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    if (piece < length || piece > kRepMaxSize / static_cast<lua_Unsigned>(n))
        return luaL_error(L, "resulting string too large");
    const uint64_t count = static_cast<uint64_t>(n);
    const size_t total = static_cast<size_t>(count) * length + static_cast<size_t>(count - 1) * separator;
    if (total <= tlsf_total_size())
        chargeTime(L, count * kRepPieceNs + total * kRepByteNs);
    luaL_Buffer b;
    char* out = luaL_buffinitsize(L, &b, total);
    for (uint64_t i = 1; i < count; ++i) {
        std::memcpy(out, text, length);
        out += length;
        std::memcpy(out, between, separator);
        out += separator;
    }
    std::memcpy(out, text, length);
    luaL_pushresultsize(&b, total);
    return 1;
}

// string.format as the standard library has it, but an __tostring that a "%s" item meets is called
// here, where a wait for a collection inside it goes on where it was, its text put in place of the
// argument; then the library's function (upvalue 1) writes the text. The items are scanned as that
// function scans them, and every argument it would refuse is refused here first, in the same order
// and with the same error, so that the errors name the function as Lua's own do.
constexpr char kFormatFlags[] = "-+ #0";
// A continuation's context: where the scan goes on, whether the "%s" item had modifiers, and the
// argument whose __tostring was called.
constexpr int kFormatArgBits = 21;
static_assert(sizeof(lua_KContext) >= 8, "a scan's place fits into a continuation's context");

LUA_NEEDS_STATE int formatGoesOn(lua_State* L, int status, lua_KContext context);

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The text an __tostring returned (on top) put in place of argument `arg`.
LUA_NEEDS_STATE void formatText(lua_State* L, int arg, bool modified)
{
    if (!lua_isstring(L, -1))
        luaL_error(L, "'__tostring' must return a string");
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    if (modified)
        luaL_argcheck(L, length == std::strlen(text), arg, "string contains zeros");
    lua_replace(L, arg);
}

// The scan from `at` in the format, `arg` the last argument an item took.
LUA_NEEDS_STATE int formatSteps(lua_State* L, size_t at, int arg)
{
    const int top = lua_gettop(L);
    size_t length = 0;
    const char* format = lua_tolstring(L, 1, &length);
    while (at < length) {
        if (format[at++] != '%')
            continue;
        // The text ends with a zero byte: a '%' at its end reads it, as the library does.
        if (format[at] == '%') {
            ++at;
            continue;
        }
        if (++arg > top)
            return luaL_argerror(L, arg, "no value");
        const size_t item = at;
        while (format[at] != '\0' && std::strchr(kFormatFlags, format[at]))
            ++at;
        if (at - item >= sizeof kFormatFlags)
            return luaL_error(L, "invalid format (repeated flags)");
        for (int digits = 0; digits < 2 && isDigit(format[at]); ++digits)
            ++at;
        if (format[at] == '.') {
            ++at;
            for (int digits = 0; digits < 2 && isDigit(format[at]); ++digits)
                ++at;
        }
        if (isDigit(format[at]))
            return luaL_error(L, "invalid format (width or precision too long)");
        const bool modified = at != item;
        const char option = format[at++];
        switch (option) {
        case 'c':
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            luaL_checkinteger(L, arg);
            break;
        case 'a':
        case 'A':
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            luaL_checknumber(L, arg);
            break;
        case 'q': {
            const int type = lua_type(L, arg);
            if (type != LUA_TSTRING && type != LUA_TNUMBER && type != LUA_TNIL && type != LUA_TBOOLEAN)
                return luaL_argerror(L, arg, "value has no literal form");
            break;
        }
        case 's':
            if (luaL_getmetafield(L, arg, "__tostring") != LUA_TNIL) {
                lua_pushvalue(L, arg);
                const lua_KContext context = static_cast<lua_KContext>(
                    (static_cast<uint64_t>(at) << (kFormatArgBits + 1)) | (uint64_t{modified} << kFormatArgBits) |
                    static_cast<uint64_t>(arg));
                lua_callk(L, 1, 1, context, formatGoesOn);
                formatText(L, arg, modified);
                format = lua_tolstring(L, 1, &length);
            } else if (modified && lua_type(L, arg) == LUA_TSTRING) {
                size_t size = 0;
                const char* text = lua_tolstring(L, arg, &size);
                luaL_argcheck(L, size == std::strlen(text), arg, "string contains zeros");
            }
            break;
        default:
            return luaL_error(L, "invalid option '%%%c' to 'format'", option);
        }
    }
    // The library's function runs in this call's place, on its arguments as they are now.
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

// Back from an __tostring that may have waited for a collection: the scan goes on after its item.
LUA_NEEDS_STATE int formatGoesOn(lua_State* L, int, lua_KContext context)
{
    const uint64_t place = static_cast<uint64_t>(context);
    const int arg = static_cast<int>(place & ((uint64_t{1} << kFormatArgBits) - 1));
    formatText(L, arg, ((place >> kFormatArgBits) & 1) != 0);
    return formatSteps(L, static_cast<size_t>(place >> (kFormatArgBits + 1)), arg);
}

// Whether no argument but texts has a metatable, so that no item meets an __tostring this call
// should wait in. A text's __tostring (the string metatable's, which applications leave alone) is
// left to the library's function, where a wait in it is not kept: this check costs a call a few
// instructions.
LUA_NEEDS_STATE bool formatArgumentsPlain(lua_State* L)
{
    const int top = lua_gettop(L);
    for (int arg = 2; arg <= top; ++arg)
        if (lua_type(L, arg) != LUA_TSTRING && lua_getmetatable(L, arg)) {
            lua_pop(L, 1);
            return false;
        }
    return true;
}

LUA_NEEDS_STATE int stringFormat(lua_State* L)
{
    luaL_checklstring(L, 1, nullptr);
    // Nothing to call: the library's function runs in this call's place at once.
    if (formatArgumentsPlain(L))
        return lua_tocfunction(L, lua_upvalueindex(1))(L);
    return formatSteps(L, 0, 1);
}

// table.insert, table.remove and table.move as the standard library has them, their loops, as
// long as the length an application claims, checking the time as they go.
constexpr int kTableRead = 1;
constexpr int kTableWrite = 2;
constexpr int kTableLength = 4;

LUA_NEEDS_STATE bool hasField(lua_State* L, const char* key, int n)
{
    lua_pushstring(L, key);
    return lua_rawget(L, -n) != LUA_TNIL;
}

LUA_NEEDS_STATE void checkTable(lua_State* L, int arg, int what)
{
    if (lua_type(L, arg) == LUA_TTABLE)
        return;
    int n = 1;
    if (lua_getmetatable(L, arg) && (!(what & kTableRead) || hasField(L, "__index", ++n)) &&
        (!(what & kTableWrite) || hasField(L, "__newindex", ++n)) &&
        (!(what & kTableLength) || hasField(L, "__len", ++n)))
        lua_pop(L, n);
    else
        luaL_checktype(L, arg, LUA_TTABLE);
}

LUA_NEEDS_STATE lua_Integer tableLength(lua_State* L, int arg, int what)
{
    checkTable(L, arg, what | kTableLength);
    return luaL_len(L, arg);
}

// Every few thousand elements: ends the call once its time is over.
LUA_NEEDS_STATE inline void tick(lua_State* L, lua_Integer i)
{
    if ((i & 4095) == 0)
        chargeTime(L, 0);
}

LUA_NEEDS_STATE int tableInsert(lua_State* L)
{
    // A length of math.maxinteger wraps around as in Lua's own library, without overflowing.
    const lua_Integer e =
        static_cast<lua_Integer>(static_cast<lua_Unsigned>(tableLength(L, 1, kTableRead | kTableWrite)) + 1u);
    lua_Integer pos = e;
    switch (lua_gettop(L)) {
    case 2:
        break;
    case 3:
        pos = luaL_checkinteger(L, 2);
        luaL_argcheck(L, 1 <= pos && pos <= e, 2, "position out of bounds");
        for (lua_Integer i = e; i > pos; --i) {
            tick(L, i);
            lua_geti(L, 1, i - 1);
            lua_seti(L, 1, i);
        }
        break;
    default:
        return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_seti(L, 1, pos);
    return 0;
}

LUA_NEEDS_STATE int tableRemove(lua_State* L)
{
    const lua_Integer size = tableLength(L, 1, kTableRead | kTableWrite);
    lua_Integer pos = luaL_optinteger(L, 2, size);
    if (pos != size)
        luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u <= static_cast<lua_Unsigned>(size), 1,
                      "position out of bounds");
    lua_geti(L, 1, pos);
    for (; pos < size; ++pos) {
        tick(L, pos);
        lua_geti(L, 1, pos + 1);
        lua_seti(L, 1, pos);
    }
    lua_pushnil(L);
    lua_seti(L, 1, pos);
    return 1;
}

LUA_NEEDS_STATE int tableMove(lua_State* L)
{
    const lua_Integer f = luaL_checkinteger(L, 2);
    const lua_Integer e = luaL_checkinteger(L, 3);
    const lua_Integer t = luaL_checkinteger(L, 4);
    const int tt = !lua_isnoneornil(L, 5) ? 5 : 1;
    checkTable(L, 1, kTableRead);
    checkTable(L, tt, kTableWrite);
    if (e >= f) {
        luaL_argcheck(L, f > 0 || e < LUA_MAXINTEGER + f, 3, "too many elements to move");
        const lua_Integer n = e - f + 1;
        luaL_argcheck(L, t <= LUA_MAXINTEGER - n + 1, 4, "destination wrap around");
        if (t > e || t <= f || (tt != 1 && !lua_compare(L, 1, tt, LUA_OPEQ))) {
            for (lua_Integer i = 0; i < n; ++i) {
                tick(L, i);
                lua_geti(L, 1, f + i);
                lua_seti(L, tt, t + i);
            }
        } else {
            for (lua_Integer i = n - 1; i >= 0; --i) {
                tick(L, i);
                lua_geti(L, 1, f + i);
                lua_seti(L, tt, t + i);
            }
        }
    }
    lua_pushvalue(L, tt);
    return 1;
}

// Pushes t[i], the table t at `t`, as lua_geti does; true when it met an __index function on the
// way (the table's, or one down a chain of __index tables) and left it on top with its two
// arguments instead, for the caller to call through lua_callk with its continuation (one result),
// so that a wait for a collection inside it goes on where it was. A value other than a table on the
// way is indexed by lua_geti itself.
LUA_NEEDS_STATE bool pushElement(lua_State* L, int t, lua_Integer i)
{
    // Lua's own bound of an __index chain.
    constexpr int kChainBound = 2000;
    lua_pushvalue(L, t);
    for (int link = 0; link < kChainBound; ++link) {
        if (lua_type(L, -1) != LUA_TTABLE) {
            lua_geti(L, -1, i);
            lua_remove(L, -2);
            return false;
        }
        if (lua_rawgeti(L, -1, i) != LUA_TNIL) {
            lua_remove(L, -2);
            return false;
        }
        lua_pop(L, 1);
        if (luaL_getmetafield(L, -1, "__index") == LUA_TNIL) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return false;
        }
        if (lua_type(L, -1) == LUA_TFUNCTION) {
            lua_insert(L, -2);
            lua_pushinteger(L, i);
            return true;
        }
        lua_remove(L, -2);
    }
    return luaL_error(L, "'__index' chain too long; possible loop") != 0;
}

// Sets t[i] to the value on top (popped), the table t at `t`, as lua_seti does; true when it met a
// __newindex function on the way (the table's, or one down a chain of __newindex tables) and left
// it on top with its three arguments instead, for the caller to call through lua_callk with its
// continuation (no result), so that a wait for a collection inside it goes on where it was. A value
// other than a table on the way is written through lua_seti itself.
LUA_NEEDS_STATE bool setElement(lua_State* L, int t, lua_Integer i)
{
    // Lua's own bound of a __newindex chain.
    constexpr int kChainBound = 2000;
    lua_pushvalue(L, t);
    for (int link = 0; link < kChainBound; ++link) {
        // The value below the table written now.
        if (lua_type(L, -1) != LUA_TTABLE) {
            lua_insert(L, -2);
            lua_seti(L, -2, i);
            lua_pop(L, 1);
            return false;
        }
        const bool held = lua_rawgeti(L, -1, i) != LUA_TNIL;
        lua_pop(L, 1);
        if (held || luaL_getmetafield(L, -1, "__newindex") == LUA_TNIL) {
            lua_insert(L, -2);
            lua_rawseti(L, -2, i);
            lua_pop(L, 1);
            return false;
        }
        if (lua_type(L, -1) == LUA_TFUNCTION) {
            // function, table, key, value
            lua_insert(L, -3);
            lua_insert(L, -2);
            lua_pushinteger(L, i);
            lua_insert(L, -2);
            return true;
        }
        lua_remove(L, -2);
    }
    return luaL_error(L, "'__newindex' chain too long; possible loop") != 0;
}

// Pushes the length of the value at `index`, as lua_len does; true when it has an __len and left
// it on top with its two arguments instead, for the caller to call as setElement's.
LUA_NEEDS_STATE bool pushLength(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TSTRING && luaL_getmetafield(L, index, "__len") != LUA_TNIL) {
        lua_pushvalue(L, index);
        lua_pushvalue(L, index);
        return true;
    }
    lua_len(L, index);
    return false;
}

// The length on top (popped), as luaL_len takes it.
LUA_NEEDS_STATE lua_Integer lengthGot(lua_State* L)
{
    int isNumber = 0;
    const lua_Integer n = lua_tointegerx(L, -1, &isNumber);
    if (!isNumber)
        return luaL_error(L, "object length is not an integer");
    lua_pop(L, 1);
    return n;
}

// Whether the value at `index` is a table that Lua reads, writes and measures without calling
// anything: no __index, __newindex or __len.
LUA_NEEDS_STATE bool plainTable(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TTABLE)
        return false;
    if (!lua_getmetatable(L, index))
        return true;
    bool plain = true;
    for (const char* field : {"__index", "__newindex", "__len"}) {
        lua_pushstring(L, field);
        plain = plain && lua_rawget(L, -2) == LUA_TNIL;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return plain;
}

// table.sort as the standard library has it (the same quicksort: the same pivots, comparisons and
// moves, with the same values on the stack, so the same order and the same calls of the
// comparator), its place kept in a userdata at kSortState instead of on the C stack: a
// comparator's call, an __lt's, or an __index or __newindex function's reading or writing an
// element, that waits for a collection goes on where it was.
constexpr int kSortState = 3;
// Over ranges this long a pivot is drawn at random once a partition came out too uneven.
constexpr unsigned kSortRandomRange = 100;
// The ranges left for later: each is longer than the one sorted meanwhile, so 31 at most.
constexpr int kSortPending = 32;

struct SortState {
    // What the sort does next: take a range, or use the answer of the comparison it asked for.
    enum Phase : uint8_t { kRange, kEnds, kLowPivot, kHighPivot, kPartition, kBelow, kAbove };
    struct Range {
        unsigned lo;
        unsigned up;
        unsigned random;
    };
    // What a phase asks of the table and the comparator, in order, before the next phase: read
    // a[index] onto the stack, write the value on top to a[index] (popped), copy the value on top,
    // compare the values at `a` and `b` (counted from the top).
    struct Op {
        enum Kind : uint8_t { kRead, kWrite, kCopy, kCompare };
        Kind kind;
        int8_t a;
        int8_t b;
        unsigned index;
    };
    static constexpr int kMaxOps = 8;
    Range pending[kSortPending];
    int depth = 0;
    // The range sorted now (lengths are below INT_MAX), its pivot and the partition's ends.
    unsigned lo = 0;
    unsigned up = 0;
    unsigned p = 0;
    unsigned i = 0;
    unsigned j = 0;
    unsigned random = 0;
    Phase phase = kRange;
    // The answer of the last comparison.
    bool less = false;
    // A table with no __index, __newindex or __len when the sort began: read and written as
    // lua_geti and lua_seti do.
    bool plain = false;
    uint8_t opCount = 0;
    uint8_t opAt = 0;
    Op ops[kMaxOps];
    lua_Integer compared = 0;

    void ask(Op::Kind kind, unsigned index) { ops[opCount++] = Op{kind, 0, 0, index}; }
    void compare(int a, int b) { ops[opCount++] = Op{Op::kCompare, static_cast<int8_t>(a), static_cast<int8_t>(b), 0}; }
};
static_assert(std::is_trivially_destructible<SortState>::value, "a sort's state is never destroyed");

unsigned randomPivotSeed()
{
    const clock_t c = clock();
    const time_t t = time(nullptr);
    unsigned words[(sizeof c + sizeof t) / sizeof(unsigned)];
    std::memcpy(words, &c, sizeof c);
    std::memcpy(reinterpret_cast<unsigned char*>(words) + sizeof c, &t, sizeof t);
    unsigned seed = 0;
    for (unsigned word : words)
        seed += word;
    return seed;
}

LUA_NEEDS_STATE int sortGoesOn(lua_State* L, int status, lua_KContext context);

// Whether the value at `a` sorts before the one at `b` (both below the top), by Lua's '<', in
// st.less; true when it left the comparator or the __lt to call on top with its two arguments
// instead.
LUA_NEEDS_STATE bool sortCompare(lua_State* L, SortState& st, int a, int b)
{
    tick(L, ++st.compared);
    if (lua_isnil(L, 2)) {
        const int ta = lua_type(L, a);
        const int tb = lua_type(L, b);
        // An __lt is called as Lua calls it (the first operand's, else the second's).
        if ((ta == tb && (ta == LUA_TNUMBER || ta == LUA_TSTRING)) ||
            (luaL_getmetafield(L, a, "__lt") == LUA_TNIL && luaL_getmetafield(L, b, "__lt") == LUA_TNIL)) {
            st.less = lua_compare(L, a, b, LUA_OPLT) != 0;
            return false;
        }
    } else {
        lua_pushvalue(L, 2);
    }
    lua_pushvalue(L, a - 1);
    lua_pushvalue(L, b - 2);
    return true;
}

// Plans the sort's next phase from where `st` is, st.less answering the comparison its phase
// asked for: what it asks of the table and the comparator goes into st.ops. True once sorted.
LUA_NEEDS_STATE bool sortPlan(lua_State* L, SortState& st)
{
    st.opCount = 0;
    st.opAt = 0;
    using Op = SortState::Op;
    for (;;) {
        switch (st.phase) {
        case SortState::kRange:
            if (st.lo >= st.up) {
                if (st.depth == 0)
                    return true;
                const SortState::Range& next = st.pending[--st.depth];
                st.lo = next.lo;
                st.up = next.up;
                st.random = next.random;
                break;
            }
            st.ask(Op::kRead, st.lo);
            st.ask(Op::kRead, st.up);
            st.compare(-1, -2);
            st.phase = SortState::kEnds;
            return false;
        case SortState::kEnds:
            if (st.less) {
                st.ask(Op::kWrite, st.lo);
                st.ask(Op::kWrite, st.up);
            } else {
                lua_pop(L, 2);
            }
            if (st.up - st.lo == 1) {
                st.phase = SortState::kRange;
                st.lo = st.up;
                if (st.opCount > 0)
                    return false;
                break;
            }
            if (st.up - st.lo < kSortRandomRange || st.random == 0) {
                st.p = (st.lo + st.up) / 2;
            } else {
                const unsigned quarter = (st.up - st.lo) / 4;
                st.p = st.random % (quarter * 2) + (st.lo + quarter);
            }
            st.ask(Op::kRead, st.p);
            st.ask(Op::kRead, st.lo);
            st.compare(-2, -1);
            st.phase = SortState::kLowPivot;
            return false;
        case SortState::kLowPivot:
            if (st.less) {
                st.ask(Op::kWrite, st.p);
                st.ask(Op::kWrite, st.lo);
                st.phase = SortState::kPartition;
                return false;
            }
            lua_pop(L, 1);
            st.ask(Op::kRead, st.up);
            st.compare(-1, -2);
            st.phase = SortState::kHighPivot;
            return false;
        case SortState::kHighPivot:
            st.phase = SortState::kPartition;
            if (st.less) {
                st.ask(Op::kWrite, st.p);
                st.ask(Op::kWrite, st.up);
                return false;
            }
            lua_pop(L, 2);
            break;
        case SortState::kPartition:
            if (st.up - st.lo == 2) {
                st.phase = SortState::kRange;
                st.lo = st.up;
                break;
            }
            // The pivot stays below the values compared with it; a[up - 1] takes its place.
            st.ask(Op::kRead, st.p);
            st.ask(Op::kCopy, 0);
            st.ask(Op::kRead, st.up - 1);
            st.ask(Op::kWrite, st.p);
            st.ask(Op::kWrite, st.up - 1);
            st.i = st.lo;
            st.j = st.up - 1;
            st.ask(Op::kRead, ++st.i);
            st.compare(-1, -2);
            st.phase = SortState::kBelow;
            return false;
        case SortState::kBelow:
            if (st.less) {
                if (st.i == st.up - 1)
                    luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1);
                st.ask(Op::kRead, ++st.i);
                st.compare(-1, -2);
                return false;
            }
            st.ask(Op::kRead, --st.j);
            st.compare(-3, -1);
            st.phase = SortState::kAbove;
            return false;
        case SortState::kAbove:
            if (st.less) {
                if (st.j < st.i)
                    luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1);
                st.ask(Op::kRead, --st.j);
                st.compare(-3, -1);
                return false;
            }
            if (st.j >= st.i) {
                st.ask(Op::kWrite, st.i);
                st.ask(Op::kWrite, st.j);
                st.ask(Op::kRead, ++st.i);
                st.compare(-1, -2);
                st.phase = SortState::kBelow;
                return false;
            }
            // Partitioned around i: the shorter side is sorted first, the longer waits.
            lua_pop(L, 1);
            st.ask(Op::kWrite, st.up - 1);
            st.ask(Op::kWrite, st.i);
            st.p = st.i;
            SortState::Range later;
            unsigned shorter;
            if (st.p - st.lo < st.up - st.p) {
                later = SortState::Range{st.p + 1, st.up, st.random};
                shorter = st.p - st.lo;
                st.up = st.p - 1;
            } else {
                later = SortState::Range{st.lo, st.p - 1, st.random};
                shorter = st.up - st.p;
                st.lo = st.p + 1;
            }
            if ((later.up - later.lo) / 128 > shorter)
                later.random = randomPivotSeed();
            if (st.depth == kSortPending)
                luaL_error(L, "array too big");
            st.pending[st.depth++] = later;
            st.phase = SortState::kRange;
            return false;
        }
    }
}

// The sort from where `st` is: the rest of its phase's reads, writes and comparisons, then the
// next phases'. Each call among them goes through lua_callk, so that one that waits for a
// collection goes on in sortGoesOn.
LUA_NEEDS_STATE int sortSteps(lua_State* L, SortState& st)
{
    using Op = SortState::Op;
    for (;;) {
        while (st.opAt < st.opCount) {
            const Op op = st.ops[st.opAt++];
            switch (op.kind) {
            case Op::kRead:
                if (st.plain)
                    lua_geti(L, 1, op.index);
                else if (pushElement(L, 1, op.index))
                    lua_callk(L, 2, 1, 0, sortGoesOn);
                break;
            case Op::kWrite:
                if (st.plain)
                    lua_seti(L, 1, op.index);
                else if (setElement(L, 1, op.index))
                    lua_callk(L, 3, 0, 0, sortGoesOn);
                break;
            case Op::kCopy:
                lua_pushvalue(L, -1);
                break;
            case Op::kCompare:
                if (sortCompare(L, st, op.a, op.b)) {
                    lua_callk(L, 2, 1, 0, sortGoesOn);
                    st.less = lua_toboolean(L, -1) != 0;
                    lua_pop(L, 1);
                }
                break;
            }
        }
        if (sortPlan(L, st))
            return 0;
    }
}

// Back from a call that waited for a collection: the sort goes on with its answer (a comparison's)
// or its value (a read's).
LUA_NEEDS_STATE int sortGoesOn(lua_State* L, int, lua_KContext)
{
    SortState& st = *static_cast<SortState*>(lua_touserdata(L, kSortState));
    if (st.ops[st.opAt - 1].kind == SortState::Op::kCompare) {
        st.less = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    return sortSteps(L, st);
}

// The sort once the length is known.
LUA_NEEDS_STATE int sortBegins(lua_State* L, lua_Integer n)
{
    if (n <= 1)
        return 0;
    luaL_argcheck(L, n < INT_MAX, 1, "array too big");
    if (!lua_isnoneornil(L, 2))
        luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    const bool plain = plainTable(L, 1);
    SortState* st = new (lua_newuserdata(L, sizeof(SortState))) SortState();
    st->lo = 1;
    st->up = static_cast<unsigned>(n);
    st->plain = plain;
    sortPlan(L, *st);
    return sortSteps(L, *st);
}

// Back from an __len call that may have waited for a collection.
LUA_NEEDS_STATE int sortMeasured(lua_State* L, int, lua_KContext)
{
    return sortBegins(L, lengthGot(L));
}

LUA_NEEDS_STATE int tableSort(lua_State* L)
{
    checkTable(L, 1, kTableRead | kTableWrite | kTableLength);
    if (pushLength(L, 1))
        lua_callk(L, 2, 1, 0, sortMeasured);
    return sortBegins(L, lengthGot(L));
}

// table.concat as the standard library has it (the same checks, errors and result). A plain table
// is joined by the library's own function; one with an __index or __len is measured through
// pushLength and read through pushElement, its place kept in a userdata at kConcatState, so that
// one of those functions that waits for a collection goes on where it was. The pieces are kept on the stack above it, each joined
// with the one below once it is as long (the joins copy each byte a logarithmic number of times).
constexpr int kConcatState = 5;

struct ConcatState {
    lua_Integer i;
    lua_Integer last;
    lua_Integer first;
};
static_assert(std::is_trivially_destructible<ConcatState>::value, "a join's state is never destroyed");

LUA_NEEDS_STATE int concatGoesOn(lua_State* L, int status, lua_KContext context);

// The string on top joins the pieces below it that are no longer than it.
LUA_NEEDS_STATE void joinPieces(lua_State* L)
{
    while (lua_gettop(L) > kConcatState + 1 && lua_rawlen(L, -1) >= lua_rawlen(L, -2))
        lua_concat(L, 2);
}

// The join from where `st` is; `got`: the value of index st.i is on top.
LUA_NEEDS_STATE int concatSteps(lua_State* L, ConcatState& st, bool got)
{
    for (;;) {
        if (got) {
            if (!lua_isstring(L, -1))
                return luaL_error(L, "invalid value (%s) at index %I in table for 'concat'", luaL_typename(L, -1),
                                  static_cast<LUAI_UACINT>(st.i));
            lua_tolstring(L, -1, nullptr);
            joinPieces(L);
            if (st.i == st.last)
                break;
            ++st.i;
            got = false;
        }
        if (st.i > st.last)
            break;
        if (st.i != st.first && lua_rawlen(L, 2) != 0) {
            if (!lua_checkstack(L, 3))
                return luaL_error(L, "stack overflow");
            lua_pushvalue(L, 2);
            joinPieces(L);
        }
        if (!lua_checkstack(L, 4))
            return luaL_error(L, "stack overflow");
        if (pushElement(L, 1, st.i))
            lua_callk(L, 2, 1, 0, concatGoesOn);
        got = true;
    }
    const int pieces = lua_gettop(L) - kConcatState;
    if (pieces == 0)
        lua_pushliteral(L, "");
    else
        lua_concat(L, pieces);
    return 1;
}

// Back from an __index call that waited for a collection: the join goes on with its value.
LUA_NEEDS_STATE int concatGoesOn(lua_State* L, int, lua_KContext)
{
    return concatSteps(L, *static_cast<ConcatState*>(lua_touserdata(L, kConcatState)), true);
}

LUA_NEEDS_STATE int concatMeasured(lua_State* L, int status, lua_KContext context);

// The join once the length is known.
LUA_NEEDS_STATE int concatBegins(lua_State* L, lua_Integer last)
{
    luaL_optlstring(L, 2, "", nullptr);
    const lua_Integer i = luaL_optinteger(L, 3, 1);
    last = luaL_optinteger(L, 4, last);
    if (lua_isnoneornil(L, 2)) {
        lua_pushliteral(L, "");
        lua_replace(L, 2);
    } else {
        // A number separator is the text it reads as.
        lua_tolstring(L, 2, nullptr);
    }
    lua_settop(L, 4);
    ConcatState* st = new (lua_newuserdata(L, sizeof(ConcatState))) ConcatState{i, last, i};
    return concatSteps(L, *st, false);
}

// Back from an __len call that may have waited for a collection.
LUA_NEEDS_STATE int concatMeasured(lua_State* L, int, lua_KContext)
{
    return concatBegins(L, lengthGot(L));
}

LUA_NEEDS_STATE int tableConcat(lua_State* L)
{
    // The library's function runs in this call's place, so that an error names the function and
    // the line as Lua's own does.
    if (plainTable(L, 1))
        return lua_tocfunction(L, lua_upvalueindex(1))(L);
    checkTable(L, 1, kTableRead | kTableLength);
    if (pushLength(L, 1))
        lua_callk(L, 2, 1, 0, concatMeasured);
    return concatBegins(L, lengthGot(L));
}

// ipairs as the standard library has it (its checks, and an __ipairs metamethod's answer as it is),
// but the iterator it gives for a value reads the value's elements through pushElement: an __index
// function that waits for a collection goes on where it was.
LUA_NEEDS_STATE int ipairsGoesOn(lua_State* L, int, lua_KContext)
{
    return lua_isnil(L, -1) ? 1 : 2;
}

LUA_NEEDS_STATE int ipairsStep(lua_State* L)
{
    const lua_Integer i = static_cast<lua_Integer>(static_cast<lua_Unsigned>(luaL_checkinteger(L, 2)) + 1u);
    lua_pushinteger(L, i);
    if (pushElement(L, 1, i))
        lua_callk(L, 2, 1, 0, ipairsGoesOn);
    return lua_isnil(L, -1) ? 1 : 2;
}

// Upvalues: the library's ipairs, and the iterator it gives (a light C function).
LUA_NEEDS_STATE int ipairsGoingOn(lua_State* L)
{
    luaL_checkany(L, 1);
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, 3);
    if (lua_rawequal(L, 1, lua_upvalueindex(2))) {
        lua_pushcfunction(L, ipairsStep);
        lua_replace(L, 1);
    }
    return 3;
}

// table.insert, table.remove, table.move and table.unpack over a table that calls something (an
// __index, __newindex or __len function), as the standard library has them (the same checks,
// errors, reads and writes in the same order), their place kept in a userdata whose slot is the
// continuation's context, so that one of those functions that waits for a collection goes on
// where it was. A move reads `left` elements from `from` on in the table at `source` and writes
// each at `to` in the one at `target`, both stepping by `step`; an unpack only reads.
struct TableSteps {
    enum Op : uint8_t { kInsert, kRemove, kMove, kUnpack };
    enum Phase : uint8_t { kLength, kMeasured, kTaken, kRead, kGot, kWritten, kLast, kDone };
    Op op;
    Phase phase;
    int source;
    int target;
    int step;
    lua_Integer from;
    lua_Integer to;
    lua_Integer left;
    // insert: where the new value goes (before the length: its number of arguments); remove:
    // where the last write, of nil, goes.
    lua_Integer pos;
};
static_assert(std::is_trivially_destructible<TableSteps>::value, "a table function's state is never destroyed");

LUA_NEEDS_STATE int tableGoesOn(lua_State* L, int status, lua_KContext slot);

lua_Integer stepped(lua_Integer i, int step)
{
    return static_cast<lua_Integer>(static_cast<lua_Unsigned>(i) + static_cast<lua_Unsigned>(step));
}

// What each function does once the length is known.
LUA_NEEDS_STATE void measured(lua_State* L, TableSteps& st, lua_Integer n)
{
    switch (st.op) {
    case TableSteps::kInsert: {
        // A length of math.maxinteger wraps around as in Lua's own library, without overflowing.
        const lua_Integer e = stepped(n, 1);
        const bool positioned = st.pos == 3;
        st.pos = e;
        if (positioned) {
            st.pos = luaL_checkinteger(L, 2);
            luaL_argcheck(L, 1 <= st.pos && st.pos <= e, 2, "position out of bounds");
        }
        st.from = stepped(e, -1);
        st.to = e;
        st.left = e - st.pos;
        st.step = -1;
        st.phase = TableSteps::kRead;
        break;
    }
    case TableSteps::kRemove: {
        const lua_Integer pos = luaL_optinteger(L, 2, n);
        if (pos != n)
            luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u <= static_cast<lua_Unsigned>(n), 1,
                          "position out of bounds");
        st.from = pos;
        st.to = pos;
        st.left = pos < n ? n - pos : 0;
        st.pos = pos < n ? n : pos;
        st.step = 1;
        st.phase = TableSteps::kTaken;
        break;
    }
    default: {
        // unpack: the elements from its second argument to the length (or its third).
        const lua_Integer i = luaL_optinteger(L, 2, 1);
        if (i > n) {
            st.left = 0;
        } else {
            const lua_Unsigned count = static_cast<lua_Unsigned>(n) - static_cast<lua_Unsigned>(i);
            if (count >= static_cast<unsigned>(INT_MAX) || !lua_checkstack(L, static_cast<int>(count + 1)))
                luaL_error(L, "too many results to unpack");
            st.left = static_cast<lua_Integer>(count + 1);
        }
        st.from = i;
        st.phase = TableSteps::kRead;
        break;
    }
    }
}

// The steps from where `st` is (at `slot`); the results, as the library's function returns them.
LUA_NEEDS_STATE int tableSteps(lua_State* L, TableSteps& st, int slot)
{
    for (;;) {
        switch (st.phase) {
        case TableSteps::kLength:
            if (st.op != TableSteps::kUnpack)
                checkTable(L, st.source, kTableRead | kTableWrite | kTableLength);
            st.phase = TableSteps::kMeasured;
            if (pushLength(L, st.source))
                lua_callk(L, 2, 1, slot, tableGoesOn);
            break;
        case TableSteps::kMeasured:
            measured(L, st, lengthGot(L));
            break;
        case TableSteps::kTaken:
            // remove: the value taken out stays above the state, the result.
            st.from = stepped(st.from, 1);
            st.phase = TableSteps::kRead;
            if (pushElement(L, st.source, st.to))
                lua_callk(L, 2, 1, slot, tableGoesOn);
            break;
        case TableSteps::kRead:
            if (st.left == 0) {
                st.phase = TableSteps::kLast;
                break;
            }
            tick(L, st.left);
            if (!lua_checkstack(L, 4))
                return luaL_error(L, "stack overflow");
            st.phase = TableSteps::kGot;
            if (pushElement(L, st.source, st.from))
                lua_callk(L, 2, 1, slot, tableGoesOn);
            break;
        case TableSteps::kGot:
            if (st.op == TableSteps::kUnpack) {
                st.from = stepped(st.from, 1);
                --st.left;
                st.phase = TableSteps::kRead;
                break;
            }
            st.phase = TableSteps::kWritten;
            if (setElement(L, st.target, st.to))
                lua_callk(L, 3, 0, slot, tableGoesOn);
            break;
        case TableSteps::kWritten:
            st.from = stepped(st.from, st.step);
            st.to = stepped(st.to, st.step);
            --st.left;
            st.phase = TableSteps::kRead;
            break;
        case TableSteps::kLast:
            st.phase = TableSteps::kDone;
            if (st.op == TableSteps::kInsert || st.op == TableSteps::kRemove) {
                if (st.op == TableSteps::kInsert)
                    lua_pushvalue(L, 3);
                else
                    lua_pushnil(L);
                if (setElement(L, st.target, st.pos))
                    lua_callk(L, 3, 0, slot, tableGoesOn);
            }
            break;
        case TableSteps::kDone:
            switch (st.op) {
            case TableSteps::kInsert:
                return 0;
            case TableSteps::kRemove:
                return 1;
            case TableSteps::kMove:
                lua_pushvalue(L, st.target);
                return 1;
            default:
                return lua_gettop(L) - slot;
            }
        }
    }
}

// Back from a call that may have waited for a collection: the function goes on with its answer.
LUA_NEEDS_STATE int tableGoesOn(lua_State* L, int, lua_KContext slot)
{
    const int at = static_cast<int>(slot);
    return tableSteps(L, *static_cast<TableSteps*>(lua_touserdata(L, at)), at);
}

// A new state on top of the stack, at slot `slot`.
LUA_NEEDS_STATE int beginSteps(lua_State* L, int slot, const TableSteps& first)
{
    lua_settop(L, slot - 1);
    TableSteps* st = new (lua_newuserdata(L, sizeof(TableSteps))) TableSteps(first);
    return tableSteps(L, *st, slot);
}

LUA_NEEDS_STATE int tableInsertSteps(lua_State* L)
{
    if (plainTable(L, 1))
        return tableInsert(L);
    const int n = lua_gettop(L);
    if (n != 2 && n != 3) {
        tableLength(L, 1, kTableRead | kTableWrite);
        return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    // The table, the position (nil: at the end), the value.
    if (n == 2) {
        lua_pushnil(L);
        lua_insert(L, 2);
    }
    return beginSteps(L, 4, TableSteps{TableSteps::kInsert, TableSteps::kLength, 1, 1, -1, 0, 0, 0, n});
}

LUA_NEEDS_STATE int tableRemoveSteps(lua_State* L)
{
    if (plainTable(L, 1))
        return tableRemove(L);
    return beginSteps(L, 3, TableSteps{TableSteps::kRemove, TableSteps::kLength, 1, 1, 1, 0, 0, 0, 0});
}

LUA_NEEDS_STATE int tableMoveSteps(lua_State* L)
{
    const int tt = !lua_isnoneornil(L, 5) ? 5 : 1;
    if (plainTable(L, 1) && plainTable(L, tt))
        return tableMove(L);
    const lua_Integer f = luaL_checkinteger(L, 2);
    const lua_Integer e = luaL_checkinteger(L, 3);
    const lua_Integer t = luaL_checkinteger(L, 4);
    checkTable(L, 1, kTableRead);
    checkTable(L, tt, kTableWrite);
    TableSteps st{TableSteps::kMove, TableSteps::kRead, 1, tt, 1, f, t, 0, 0};
    if (e >= f) {
        luaL_argcheck(L, f > 0 || e < LUA_MAXINTEGER + f, 3, "too many elements to move");
        const lua_Integer n = e - f + 1;
        luaL_argcheck(L, t <= LUA_MAXINTEGER - n + 1, 4, "destination wrap around");
        st.left = n;
        if (!(t > e || t <= f || (tt != 1 && !lua_compare(L, 1, tt, LUA_OPEQ)))) {
            st.from = f + n - 1;
            st.to = t + n - 1;
            st.step = -1;
        }
    }
    return beginSteps(L, 6, st);
}

// table.unpack as the standard library has it: a plain table read in place, another one through
// tableSteps.
LUA_NEEDS_STATE int tableUnpack(lua_State* L)
{
    const lua_Integer i = luaL_optinteger(L, 2, 1);
    if (plainTable(L, 1)) {
        const lua_Integer e = luaL_opt(L, luaL_checkinteger, 3, static_cast<lua_Integer>(lua_rawlen(L, 1)));
        if (i > e)
            return 0;
        const lua_Unsigned count = static_cast<lua_Unsigned>(e) - static_cast<lua_Unsigned>(i);
        if (count >= static_cast<unsigned>(INT_MAX) || !lua_checkstack(L, static_cast<int>(count + 1)))
            return luaL_error(L, "too many results to unpack");
        for (lua_Unsigned k = 0; k <= count; ++k) {
            tick(L, static_cast<lua_Integer>(k + 1));
            lua_rawgeti(L, 1, static_cast<lua_Integer>(static_cast<lua_Unsigned>(i) + k));
        }
        return static_cast<int>(count + 1);
    }
    // The last argument, where given, is the end: no __len is asked for.
    const bool ended = !lua_isnoneornil(L, 3);
    const lua_Integer e = ended ? luaL_checkinteger(L, 3) : 0;
    lua_settop(L, 3);
    TableSteps* st = new (lua_newuserdata(L, sizeof(TableSteps)))
        TableSteps{TableSteps::kUnpack, TableSteps::kLength, 1, 1, 1, 0, 0, 0, 0};
    if (ended)
        measured(L, *st, e);
    return tableSteps(L, *st, 4);
}

LUA_NEEDS_STATE void replace(lua_State* L, const char* library, const char* name, lua_CFunction with)
{
    if (lua_getglobal(L, library) == LUA_TTABLE) {
        lua_pushcfunction(L, with);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
}

} // namespace

void setHostLookup(void (*lookup)(const char* host, bool reverse))
{
    testLookup = lookup;
}

LUA_NEEDS_STATE void openBudgetedLibraries(lua_State* L)
{
    openBudgetedPatterns(L);

    replace(L, "string", "rep", stringRep);
    // Its library's function, called in its own place (lua_tocfunction), is its upvalue.
    if (lua_getglobal(L, "string") == LUA_TTABLE) {
        if (lua_getfield(L, -1, "format") == LUA_TFUNCTION && lua_tocfunction(L, -1)) {
            lua_pushcclosure(L, stringFormat, 1);
            lua_setfield(L, -2, "format");
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    replace(L, "table", "insert", tableInsertSteps);
    replace(L, "table", "remove", tableRemoveSteps);
    replace(L, "table", "move", tableMoveSteps);
    replace(L, "table", "sort", tableSort);
    replace(L, "table", "unpack", tableUnpack);
    // Its library's function, called in its own place (lua_tocfunction), is its upvalue.
    if (lua_getglobal(L, "table") == LUA_TTABLE) {
        if (lua_getfield(L, -1, "concat") == LUA_TFUNCTION && lua_tocfunction(L, -1)) {
            lua_pushcclosure(L, tableConcat, 1);
            lua_setfield(L, -2, "concat");
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    if (lua_getglobal(L, "ipairs") == LUA_TFUNCTION) {
        lua_pushvalue(L, -1);
        lua_newtable(L);
        lua_call(L, 1, 1);
        if (lua_iscfunction(L, -1)) {
            lua_pushcclosure(L, ipairsGoingOn, 2);
            lua_setglobal(L, "ipairs");
        } else {
            lua_pop(L, 2);
        }
    } else {
        lua_pop(L, 1);
    }

    lua_getglobal(L, "json");
    if (lua_istable(L, -1)) {
        const int json = lua_gettop(L);
        budgetJson(L, json);
        wrap(L, json, "new", jsonNew);
    }
    lua_pop(L, 1);

    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushcfunction(L, openBudgetedSocketCore);
    lua_setfield(L, -2, "socket.core");
    lua_pop(L, 1);
}
