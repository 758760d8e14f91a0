#pragma once

#include "base/Crc16.h"
#include "base/Vector.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "lua/state/LuaCollector.h"
#include "settings/Config.h"
#include "tests/lua/LuaJob.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>
#include "lua/state/LuaApi.h"

#include <cstring>
#include <string>
#include <vector>

// Applications in a temporary data folder; each test application runs the chunk put in its
// global "job_<name>" at the next loop step and keeps pcall's results in "result_<name>".
class LuaAppFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Lua::clearTextLines();
        config.setDebug(0);
        config.setLuaLimit(1);
    }

    void TearDown() override
    {
        Lua::close();
        Lua::luaState = 0;
    }

    static unsigned idOf(const std::string& file) { return Lua::getIdFromString(file.c_str()); }

    static std::string hostApp(const std::string& name, const std::string& init = "")
    {
        return "return { init = function() " + init + " end, loop = function()\n"
               "  local j = job_" + name + "\n"
               "  if j then job_" + name + " = nil; result_" + name + " = table.pack(pcall(j)) end\n"
               "end }";
    }

    // Writes the files, names the listed ones in list and loads them; runs init.
    int loadApps(const std::vector<std::pair<std::string, std::string>>& files, const std::vector<std::string>& listed,
                 Vector<LuaAppCfg>& list)
    {
        for (const auto& file : files)
            data.write("Apps/" + file.first, file.second);
        for (const auto& name : listed) {
            LuaAppCfg app;
            app.appId = idOf(name);
            list.append(app);
        }
        const int rc = Lua::loadApps(&list, false);
        Lua::runStep(Lua::APP_INIT, 0);
        return rc;
    }

    // Runs code inside the application "<name>.lua"; its results joined by "|" ("true|…" or
    // "false|message").
    std::string run(const std::string& code, const std::string& name = "host")
    {
        const std::string failed = LuaJob::put(code, "job_" + name, "result_" + name);
        if (!failed.empty())
            return failed;
        Lua::runStep(Lua::APP_LOOP, 0);
        LuaJob::finishWaiting(
            [] {
                LuaCollector::awaitEndForTest();
                Lua::runStep(Lua::APP_LOOP, 0);
            },
            [] { return waitingCallCount() > 0; });
        return LuaJob::results("result_" + name, false);
    }

    TempDataDir data;
};
