#pragma once

#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "settings/Config.h"

// Run on the firmware thread: closes the applications and empties the model's list of them, so the
// next test starts with none (and, with forgetState, with no Lua state either).
inline void endModelApps(bool forgetState = false)
{
    Lua::close();
    if (forgetState)
        Lua::luaState = 0;
    for (LuaAppCfg& app : config.model.luaApps)
        Lua::DynamicParam::destroyList(app.params);
    config.model.luaApps.clear();
}
