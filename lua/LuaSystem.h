#pragma once

#include "lua/Lua.h"

struct lua_State;

// Parts of the "system" library that live beside the state they work on.
int luaSystemPSave(lua_State* L);
int luaSystemPLoad(lua_State* L);
// The running application, or the error "App not running!" outside one.
Lua::AppData* luaRunningApp(lua_State* L);
