#include "lua/Lua.h"

// Stand-ins until the application manager lands: no runtime, nothing to restart.
bool Lua::isActive()
{
    return false;
}

void Lua::init() {}

// Stand-in until applications save parameters in the model: no list exists to free.
void Lua::DynamicParam::destroyList(DynamicParam*) {}
