#pragma once

#include "lua/state/Lua.h"

#include <cstdint>

// One Lua application of a model with the parameters it saved there.
struct LuaAppCfg {
    uint32_t appId = 0;
    Lua::DynamicParam* params = nullptr;
};
