#pragma once

// Lua's API as the firmware uses it: the console writers replace Lua's own output macros.
#include <lua5.3/lua.hpp>

#undef lua_writestring
#undef lua_writeline
#undef lua_writestringerror

#include "lua/Lua.h"
