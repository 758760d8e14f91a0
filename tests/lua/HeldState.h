#pragma once

#include "lua/Lua.h"
#include "lua/LuaGate.h"

// The applications' state for a test's own reads and writes between steps, taken back first from
// the collection lent at the last step's end: test code goes through the gate as firmware code does.
inline lua_State* heldState()
{
    LuaGate::waitForState();
    return Lua::L;
}
