#pragma once

#include "lua/state/Lua.h"
#include "lua/state/LuaGate.h"
#include "lua/state/LuaLibs.h"

#include "lua/state/LuaApi.h"

#include <string>

// Test chunks handed to an application through globals: the application runs the chunk in
// `job` under pcall and keeps the packed results in `result`.
namespace LuaJob {

// Loads code into the global job and clears the global result; "" when done, else the reason.
inline std::string put(const std::string& code, const std::string& job, const std::string& result)
{
    // Between two steps: the state comes back from the collection lent at the last one's end.
    LuaGate::waitForState();
    LuaGate::Entry entry;
    lua_State* L = entry.open() ? static_cast<lua_State*>(entry.state()) : nullptr;
    if (!L)
        return "no state";
    if (luaL_loadstring(L, code.c_str()) != LUA_OK) {
        std::string error = lua_tostring(L, -1);
        lua_pop(L, 1);
        return "syntax: " + error;
    }
    lua_setglobal(L, job.c_str());
    lua_pushnil(L);
    lua_setglobal(L, result.c_str());
    return "";
}

// A chunk whose collectgarbage() waits for the collection thread's collection goes on at its
// application's next loop turn: runs `step` again (a few times at most) while a call waits.
template <typename Step, typename Waits>
void finishWaiting(Step step, Waits waits)
{
    for (int i = 0; i < 4 && waits(); ++i)
        step();
}

// The packed results in the global result joined by "|" ("true|…" or "false|message"), "not
// run" without them; trimPosition drops the chunk's position from error texts.
inline std::string results(const std::string& result, bool trimPosition)
{
    // Between two steps: the state comes back from the collection lent at the last one's end.
    LuaGate::waitForState();
    LuaGate::Entry entry;
    lua_State* L = entry.open() ? static_cast<lua_State*>(entry.state()) : nullptr;
    if (!L)
        return "no state";
    std::string text = "not run";
    if (lua_getglobal(L, result.c_str()) == LUA_TTABLE) {
        text.clear();
        lua_getfield(L, -1, "n");
        const lua_Integer n = lua_tointeger(L, -1);
        lua_pop(L, 1);
        for (lua_Integer i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            std::string value = luaL_tolstring(L, -1, nullptr);
            const size_t at = value.rfind("]:1: ");
            if (trimPosition && value.rfind("[string ", 0) == 0 && at != std::string::npos)
                value.erase(0, at + 5);
            text += (i > 1 ? "|" : "") + value;
            lua_pop(L, 2);
        }
    }
    lua_pop(L, 1);
    return text;
}

} // namespace LuaJob
