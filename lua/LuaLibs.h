#pragma once

struct lua_State;

// Opens the applications' libraries into a new state, with their limits.
void openLuaLibraries(lua_State* L);

// True once the watchdog has stopped the call in progress; a catching call passes it on.
bool watchdogTripped();
// Raises the error that ends a call the watchdog stopped.
[[noreturn]] void raiseKilled(lua_State* L);
