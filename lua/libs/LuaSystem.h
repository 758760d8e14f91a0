#pragma once

#include "lua/state/LuaGate.h"
#include "lua/state/Lua.h"

struct lua_State;

// Parts of the "system" library that live beside the state they work on.
LUA_NEEDS_STATE int luaSystemPSave(lua_State* L);
LUA_NEEDS_STATE int luaSystemPLoad(lua_State* L);
// system.openExternal: asks for a screen of the firmware, or a viewer for a file, at the next
// loop step (lua/screens/LuaSystemScreens.cpp).
LUA_NEEDS_STATE int openExternal(lua_State* L);
// The running application, or the error "App not running!" outside one.
LUA_NEEDS_STATE Lua::AppData* luaRunningApp(lua_State* L);
