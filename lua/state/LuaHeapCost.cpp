#include "lua/state/LuaHeapCost.h"

#include "lua/state/LuaLibs.h"

#include "lua/state/LuaApi.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// Registry key of the weak-keyed set of the tables that were given a metatable: whether it makes
// them weak-keyed is read when the census runs (its __mode may be set later).
const char kWeakTables = 0;

constexpr int kAskEvery = 256;

// A weak-keyed metatable whose values stay strong: Lua's ephemeron table.
LUA_NEEDS_STATE bool ephemeronMode(lua_State* L, int metatable)
{
    lua_pushliteral(L, "__mode");
    const bool weakKeys = lua_rawget(L, metatable) == LUA_TSTRING && std::strchr(lua_tostring(L, -1), 'k') &&
                          !std::strchr(lua_tostring(L, -1), 'v');
    lua_pop(L, 1);
    return weakKeys;
}

bool collectable(int type)
{
    return type == LUA_TTABLE || type == LUA_TFUNCTION || type == LUA_TUSERDATA || type == LUA_TTHREAD;
}

void addCost(LuaHeapCost::Census& census, unsigned owner, uint64_t units)
{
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

// How far into the tables of an entry's value its link is looked for, and how many values at most.
constexpr int kNestedDepth = 3;
constexpr int kNestedVisits = 64;

// The table at `index` has a weak-keyed metatable whose values stay strong, as it is now.
LUA_NEEDS_STATE bool ephemeronAt(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TTABLE || !lua_getmetatable(L, index))
        return false;
    const bool ephemeron = ephemeronMode(L, lua_gettop(L));
    lua_pop(L, 1);
    return ephemeron;
}

// Who made the object at `index`: the allocator's tag of a table or a Lua function; for other
// objects (whose address is not their block's) the one who made the table holding it.
LUA_NEEDS_STATE unsigned ownerOf(lua_State* L, int index, unsigned holder)
{
    const int type = lua_type(L, index);
    if (type == LUA_TTABLE || (type == LUA_TFUNCTION && !lua_iscfunction(L, index)))
        return blockOwner(lua_topointer(L, index));
    return holder;
}

// The first key of a weak-keyed table that the value on top is, or reaches through plain tables
// (no deeper than `depth`, no more than `budget` values); null for none.
LUA_NEEDS_STATE const void* reachedKey(lua_State* L, int value, const std::unordered_map<const void*, unsigned>& keys, int depth,
                       int& budget)
{
    if (!collectable(lua_type(L, value)) || --budget < 0)
        return nullptr;
    const void* object = lua_topointer(L, value);
    if (keys.count(object))
        return object;
    if (lua_type(L, value) != LUA_TTABLE || depth == 0 || ephemeronAt(L, value))
        return nullptr;
    const void* found = nullptr;
    lua_pushnil(L);
    while (!found && lua_next(L, value) != 0) {
        found = reachedKey(L, lua_gettop(L) - 1, keys, 0, budget);
        if (!found)
            found = reachedKey(L, lua_gettop(L), keys, depth - 1, budget);
        lua_pop(L, 1);
    }
    if (found)
        lua_pop(L, 1);
    return found;
}

} // namespace

namespace LuaHeapCost {

LUA_NEEDS_STATE void noteMetatable(lua_State* L, int table, int metatable)
{
    table = lua_absindex(L, table);
    if (lua_type(L, metatable) != LUA_TTABLE)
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

LUA_NEEDS_STATE void weigh(lua_State* L, Census& census, bool (*enough)())
{
    census = Census();
    if (!lua_checkstack(L, 8 + 2 * kNestedDepth))
        return;
    const int top = lua_gettop(L);
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kWeakTables) != LUA_TTABLE) {
        lua_settop(L, top);
        return;
    }
    const int set = lua_gettop(L);
    int asked = 0;
    auto cutShort = [&]() LUA_NEEDS_STATE {
        if (enough && ++asked % kAskEvery == 0 && enough()) {
            census.complete = false;
            lua_settop(L, top);
            return true;
        }
        return false;
    };
    // Every key of the weak-keyed tables (their __mode as it is now), and who made it.
    std::unordered_map<const void*, unsigned> keyOwners;
    lua_pushnil(L);
    while (lua_next(L, set) != 0) {
        lua_pop(L, 1);
        if (!ephemeronAt(L, lua_gettop(L)))
            continue;
        const int table = lua_gettop(L);
        const unsigned tableOwner = blockOwner(lua_topointer(L, table));
        lua_pushnil(L);
        while (lua_next(L, table) != 0) {
            if (collectable(lua_type(L, -2)))
                keyOwners.emplace(lua_topointer(L, -2), ownerOf(L, -2, tableOwner));
            lua_pop(L, 1);
            if (cutShort())
                return;
        }
    }
    // Each entry's link: the key its value reaches, directly or through tables of its own, that is
    // a key of a weak-keyed table again (marking it marks that one within the same pass).
    std::vector<const void*> keys;
    std::unordered_map<const void*, const void*> links;
    lua_pushnil(L);
    while (lua_next(L, set) != 0) {
        lua_pop(L, 1);
        if (!ephemeronAt(L, lua_gettop(L)))
            continue;
        const int table = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, table) != 0) {
            if (collectable(lua_type(L, -2))) {
                const void* key = lua_topointer(L, -2);
                keys.push_back(key);
                int budget = kNestedVisits;
                const void* link = reachedKey(L, lua_gettop(L), keyOwners, kNestedDepth, budget);
                if (link)
                    links[key] = link;
            }
            lua_pop(L, 1);
            if (cutShort())
                return;
        }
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
            if (known != chain.end()) {
                beyond = known->second;
                break;
            }
            auto link = links.find(at);
            // Marked as on the path: a loop ends here.
            chain[at] = 0;
            path.push_back(at);
            if (link == links.end())
                break;
            at = link->second;
        }
        for (auto it = path.rbegin(); it != path.rend(); ++it)
            chain[*it] = ++beyond;
    }
    // Each entry is charged to whoever made its key, wherever it is stored.
    for (const void* key : keys)
        addCost(census, keyOwners[key], chain[key]);
}

} // namespace LuaHeapCost
