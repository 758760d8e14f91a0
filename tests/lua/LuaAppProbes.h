#pragma once

#include "lua/state/Lua.h"
#include "lua/state/LuaGate.h"
#include "lua/state/LuaApi.h"
#include "tests/support/FirmwareHarness.h"

// Reads of the running applications, taken on the firmware thread.

// The status of the application loaded from `name` (0 running, 2 error, 4 killed); -1 when none.
inline int appStatus(FirmwareHarness& harness, const char* name)
{
    int value = -1;
    harness.runOnFirmware([&] {
        if (const Lua::AppData* record = Lua::getAppById(Lua::getIdFromString(name)))
            value = record->status;
    });
    return value;
}

// An integer global of the applications' state; -1 without a state.
inline long long appGlobal(FirmwareHarness& harness, const char* name)
{
    long long n = -1;
    harness.runOnFirmware([&] {
        LuaGate::waitForState();
        LuaGate::Entry entry;
        if (!entry.open())
            return;
        lua_getglobal(entry.state(), name);
        n = lua_tointeger(entry.state(), -1);
        lua_pop(entry.state(), 1);
    });
    return n;
}
