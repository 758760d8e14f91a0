#pragma once

#include <cstdint>

struct lua_State;

// Opens the applications' libraries into a new state, with their limits.
void openLuaLibraries(lua_State* L);

// Loads a chunk file of the applications (a regular file, never waiting) with the load mode
// ("b", "t" or "bt"). It is precompiled only when its very first byte is the chunk mark: Lua's
// own file loader would also take one behind a byte-order mark or a "#" line.
int loadAppFile(lua_State* L, const char* path, const char* mode);

// True once the watchdog has stopped the call in progress; a catching call passes it on.
bool watchdogTripped();
// Raises the error that ends a call the watchdog stopped.
[[noreturn]] void raiseKilled(lua_State* L);

// Library calls whose work grows with their input charge it to the budget of the call in
// progress, in nanoseconds of estimated work (a whole budget is 10 ms); the Lua instructions and
// the library work of one call share that budget. False once it has run out.
bool spendBudget(uint64_t nanoseconds);
// Charges and ends the call ("Script killed") when the budget has run out.
void chargeBudget(lua_State* L, uint64_t nanoseconds);
// The budget left to the call in progress, in nanoseconds.
uint64_t budgetLeft();

// Puts the budget on the libraries whose work grows with their input (patterns, json, sockets).
void openBudgetedLibraries(lua_State* L);

// An application finalizer (upvalue 1) run in a fresh coroutine with a budget of its own: Lua runs
// finalizers with hooks off on the collecting thread, so the watchdog could not stop them there.
int guardedFinalizer(lua_State* L);

// Wraps again every finalizer an application could have replaced since its objects were marked.
// The automatic collector is off: every collection is started after this.
void guardFinalizers(lua_State* L);

// Puts a library's metatable (at `index`) under the same guard as the applications' own: its
// "__gc", or one an application puts there later, runs wrapped.
void guardMetatable(lua_State* L, int index);
