/*
 * Estimates how much work ephemeron tables will give the garbage collector, and charges it to the
 * owners of those tables. Tables are registered in a weak-keyed set in the Lua registry when they
 * receive a metatable; the weighing later walks that set, so a table that was never registered is
 * not counted. It first copies keys and links out of the Lua state as plain addresses, then
 * measures the chains they form without touching the state.
 */
#include "lua/LuaHeapCost.h"

#include "lua/LuaLibs.h"

#include "lua/LuaApi.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// Registry key of the weak-keyed set of the tables that were given a weak-keyed metatable.
const char kWeakTables = 0;

// Counted over the entries of all tables together, so many small tables also reach the question.
constexpr int kAskEvery = 256;

// A weak-keyed metatable whose values stay strong: Lua's ephemeron table.
bool ephemeronMode(lua_State* L, int metatable)
{
    // Read raw, so no metamethod runs. A mode of "k" qualifies, "kv" does not.
    lua_pushliteral(L, "__mode");
    const bool weakKeys = lua_rawget(L, metatable) == LUA_TSTRING && std::strchr(lua_tostring(L, -1), 'k') &&
                          !std::strchr(lua_tostring(L, -1), 'v');
    lua_pop(L, 1);
    return weakKeys;
}

bool collectable(int type)
{
    // Strings are left out: Lua never removes them from weak tables, treating them as plain values
    // there.
    return type == LUA_TTABLE || type == LUA_TFUNCTION || type == LUA_TUSERDATA || type == LUA_TTHREAD;
}

void addCost(LuaHeapCost::Census& census, unsigned owner, uint64_t units)
{
    // Once the census is full, a new owner's units are dropped, while owners already listed keep
    // adding up.
    for (unsigned i = 0; i < census.count; ++i) {
        if (census.costs[i].owner == owner) {
            census.costs[i].units += units;
            return;
        }
    }
    if (census.count < LuaHeapCost::kMaxOwners) {
        census.costs[census.count].owner = owner;
        census.costs[census.count].units = units;
        ++census.count;
    }
}

} // namespace

namespace LuaHeapCost {

void noteMetatable(lua_State* L, int table, int metatable)
{
    // Made absolute first, since the pushes below would shift what a negative index means.
    table = lua_absindex(L, table);
    metatable = lua_absindex(L, metatable);
    if (!ephemeronMode(L, metatable))
        return;
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kWeakTables) != LUA_TTABLE) {
        lua_pop(L, 1);
        newWeakKeyedTable(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kWeakTables);
    }
    lua_pushvalue(L, table);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void weigh(lua_State* L, Census& census, bool (*enough)())
{
    census = Census();
    if (!lua_checkstack(L, 8))
        return;
    const int top = lua_gettop(L);
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kWeakTables) != LUA_TTABLE) {
        lua_settop(L, top);
        return;
    }
    const int set = lua_gettop(L);
    // Every entry with a collectable key: its key, and its value when collectable (a link).
    struct Table {
        unsigned owner;
        size_t first;
        size_t end;
    };
    std::vector<Table> tables;
    std::vector<const void*> keys;
    std::unordered_map<const void*, const void*> links;
    int asked = 0;
    lua_pushnil(L);
    while (lua_next(L, set) != 0) {
        // Only the value is popped: the key, which is the registered table, stays on top for the
        // checks and for the next lua_next.
        lua_pop(L, 1);
        if (lua_type(L, -1) != LUA_TTABLE || !lua_getmetatable(L, -1))
            continue;
        // Checked again because the metatable may have been replaced or its mode changed since the
        // table was noted.
        const bool ephemeron = ephemeronMode(L, lua_gettop(L));
        lua_pop(L, 1);
        if (!ephemeron)
            continue;
        const int table = lua_gettop(L);
        Table weighed{blockOwner(lua_topointer(L, table)), keys.size(), keys.size()};
        lua_pushnil(L);
        while (lua_next(L, table) != 0) {
            if (collectable(lua_type(L, -2))) {
                const void* key = lua_topointer(L, -2);
                keys.push_back(key);
                // Links are shared by all tables, so a chain may run from one table into another.
                links[key] = collectable(lua_type(L, -1)) ? lua_topointer(L, -1) : nullptr;
            }
            lua_pop(L, 1);
            if (enough && ++asked % kAskEvery == 0 && enough()) {
                // Costs are added only after the whole walk, so a census cut short here lists no
                // owners.
                census.complete = false;
                lua_settop(L, top);
                return;
            }
        }
        weighed.end = keys.size();
        tables.push_back(weighed);
    }
    lua_settop(L, top);
    // The chain each key starts: links followed while the value is a key again; a loop ends it.
    std::unordered_map<const void*, uint64_t> chain;
    std::vector<const void*> path;
    for (const void* start : keys) {
        if (chain.count(start))
            continue;
        path.clear();
        const void* at = start;
        uint64_t beyond = 0;
        for (;;) {
            auto known = chain.find(at);
            // Reaching a key measured earlier reuses its length, so each key is walked once
            // however many chains share it.
            if (known != chain.end()) {
                beyond = known->second;
                break;
            }
            auto link = links.find(at);
            if (link == links.end())
                break;
            // Marked as on the path: a loop ends here.
            chain[at] = 0;
            path.push_back(at);
            at = link->second;
            if (!at)
                break;
        }
        // Lengths are set from the end back: for A to B to C, where C's value is a number, C gets
        // 1, B 2 and A 3, and their table is charged 6 units. A long chain thus costs far more
        // than as many separate entries.
        for (auto it = path.rbegin(); it != path.rend(); ++it)
            chain[*it] = ++beyond;
    }
    for (const Table& table : tables) {
        uint64_t units = 0;
        for (size_t i = table.first; i < table.end; ++i)
            units += chain[keys[i]];
        addCost(census, table.owner, units);
    }
}

} // namespace LuaHeapCost
