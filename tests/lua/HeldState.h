#pragma once

#include "lua/state/Lua.h"
#include "lua/state/LuaGate.h"

// The applications' state for a test's own reads and writes between steps, taken back first from
// the collection lent at the last step's end and handed out by an entry: test code goes through the
// gate as firmware code does. Null without a state.
inline lua_State* heldState()
{
    LuaGate::waitForState();
    LuaGate::Entry entry;
    return entry.open() ? static_cast<lua_State*>(entry.state()) : nullptr;
}
