#include "lua/Lua.h"

// Stand-ins until the application manager lands: no runtime, nothing to restart.
bool Lua::isActive()
{
    return false;
}

void Lua::init() {}
