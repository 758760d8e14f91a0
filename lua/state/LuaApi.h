#pragma once

// Lua's API as the firmware uses it: the console writers replace Lua's own output macros.
#include "lua/state/LuaApiHeld.h"

#undef lua_writestring
#undef lua_writeline
#undef lua_writestringerror

#include "lua/state/Lua.h"

// Pushes the registry table at `key`, made when missing.
LUA_NEEDS_STATE inline void pushRegistryTable(lua_State* L, const void* key)
{
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, key) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, key);
    }
}
