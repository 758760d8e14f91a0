#pragma once

// Lua's API as the firmware uses it: the console writers replace Lua's own output macros.
#include "lua/LuaApiHeld.h"

#undef lua_writestring
#undef lua_writeline
#undef lua_writestringerror

#include "lua/Lua.h"
