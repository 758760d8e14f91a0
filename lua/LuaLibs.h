#pragma once

struct lua_State;

// Opens the applications' libraries into a new state, with their limits.
void openLuaLibraries(lua_State* L);

// True once the watchdog has stopped the call in progress; a catching call passes it on.
bool watchdogTripped();
// Raises the error that ends a call the watchdog stopped.
[[noreturn]] void raiseKilled(lua_State* L);

// An application finalizer (upvalue 1) run in a fresh coroutine with a budget of its own: Lua runs
// finalizers with hooks off on the collecting thread, so the watchdog could not stop them there.
int guardedFinalizer(lua_State* L);

// Wraps again every finalizer an application could have replaced since its objects were marked.
// The automatic collector is off: every collection is started after this.
void guardFinalizers(lua_State* L);

// Puts a library's metatable (at `index`) under the same guard as the applications' own: its
// "__gc", or one an application puts there later, runs wrapped.
void guardMetatable(lua_State* L, int index);
