#pragma once

#include "lua/state/LuaGate.h"
#include "lua/state/LuaBudget.h"

struct lua_State;

// What makes a full collection costly beyond its objects: weak-keyed tables (ephemerons), whose
// entries Lua goes over again and again until no newly marked key reaches a further value. An
// entry whose value is itself a key of a weak-keyed table, or reaches one through tables of its
// own, adds a pass; a chain of them adds one pass per link. Each entry, weighed by the chain it
// starts, is charged to the application whose code made its key, whichever table holds it.
namespace LuaHeapCost {

// setmetatable gave the table at `table` the metatable at `metatable`: the table is kept (weakly)
// for the census, which reads the metatable's __mode as it is then. Firmware thread, holding the
// state.
LUA_NEEDS_STATE void noteMetatable(lua_State* L, int table, int metatable);

constexpr unsigned kMaxOwners = 32;

struct Census {
    LuaBudget::OwnerCost costs[kMaxOwners];
    unsigned count = 0;
    // All of the noted tables were weighed (`enough` did not cut it short).
    bool complete = true;
};

// Weighs the weak-keyed tables noted as they are now (a table whose metatable lost its weak keys
// weighs nothing). `enough`, when given, is asked every few hundred entries: true stops the
// census, incomplete. Whichever thread holds the state; it calls no metamethod.
LUA_NEEDS_STATE void weigh(lua_State* L, Census& census, bool (*enough)() = nullptr);

} // namespace LuaHeapCost
