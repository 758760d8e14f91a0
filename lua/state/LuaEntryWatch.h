#pragma once

#include "lua/state/LuaGate.h"

struct lua_State;

// Puts a watched entry in place of each C function the libraries give applications (the global
// table, the registry's named tables, the string metatable, and what a module of package.preload
// opens later), but those known to call no function: entering one turns on the watchdog's watch
// of calls for the thread running it (LuaBudget::watchCalls), so that a loop of C functions
// calling each other meets the clock at each call. Called once, as the libraries are opened.
LUA_NEEDS_STATE void watchLibraryEntries(lua_State* L);

// Whether the value at `index` is no C function, or one that a loop of calls inside it cannot
// escape the watchdog through: a watched entry, or one known to call nothing.
LUA_NEEDS_STATE bool entryWatched(lua_State* L, int index);
