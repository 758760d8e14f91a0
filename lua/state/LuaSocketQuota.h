#pragma once

#include "lua/state/LuaGate.h"
struct lua_State;

// Puts LuaSocket's sockets (the library table at `core`) under the per-application bound on open
// handles: the constructors and `accept` count a new socket for the application that made it, and
// answer nil, "Too many open files" at the bound; closing or collecting a socket gives its place
// back. Called once the socket classes' methods are in place.
LUA_NEEDS_STATE void boundSocketHandles(lua_State* L, int core);
