#pragma once

// Lua's API as the firmware uses it: the console writers replace Lua's own output macros.
#include "lua/state/LuaApiHeld.h"

#undef lua_writestring
#undef lua_writeline
#undef lua_writestringerror

#include "lua/state/Lua.h"
