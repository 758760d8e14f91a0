#include "lua/Lua.h"
#include "lua/LuaAppCfg.h"
#include "lua/LuaCollector.h"
#include "lua/LuaGate.h"
#include "settings/Config.h"
#include "tests/lua/HeldState.h"
#include "tests/lua/LuaAppProbes.h"
#include "tests/lua/SteppedLuaClock.h"
#include "tests/ui/DialogFixture.h"

#include "lua/LuaApi.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// The running firmware (its ticks, each step's collection on its own thread) on a stepped clock:
// application code spends time only through "tick" and "spend", so that who spent what is exact.
// The test stops an application by setting its global "fail": each one here ends its loop with
// an error then.
class LuaStoppedAppTest : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        LuaCollector::setPatientForTest(true);
        harness.runOnFirmware([this] {
            config.setDebug(0);
            config.setLuaLimit(1);
            useSteppedClock(&clock);
        });
    }

    void TearDown() override
    {
        LuaCollector::setPatientForTest(false);
        harness.runOnFirmware([] {
            LuaGate::waitForState();
            Lua::close();
            Lua::luaState = 0;
            config.model.luaApps.clear();
            config.setDebug(0);
            config.setLuaLimit(1);
            useSteppedClock(nullptr);
        });
    }

    // Writes the files (paths below the data folder) and loads the ".lua" ones under Apps/ as the
    // model's applications; runs their init.
    void load(const std::vector<std::pair<std::string, std::string>>& files)
    {
        for (const auto& file : files)
            harness.dataDir().write(file.first, file.second);
        harness.runOnFirmware([&] {
            config.model.luaApps.clear();
            for (const auto& file : files) {
                if (file.first.rfind("Apps/", 0) != 0 || file.first.find('/', 5) != std::string::npos)
                    continue;
                LuaAppCfg cfg;
                cfg.appId = Lua::getIdFromString(file.first.substr(5).c_str());
                config.model.luaApps.append(cfg);
            }
            Lua::clearTextLines();
            Lua::loadApps(&config.model.luaApps, false);
            openSteppedClock(heldState());
            Lua::runStep(Lua::APP_INIT, 0);
        });
    }

    int status(const char* name) { return appStatus(harness, name); }
    long long global(const char* name) { return appGlobal(harness, name); }

    // Runs a chunk of the manager's own (no application's) and answers its result as a number.
    long long check(const std::string& code)
    {
        long long n = -1;
        harness.runOnFirmware([&] {
            lua_State* L = heldState();
            if (luaL_dostring(L, code.c_str()) == LUA_OK)
                n = lua_isboolean(L, -1) ? lua_toboolean(L, -1) : lua_tointeger(L, -1);
            lua_settop(L, 0);
        });
        return n;
    }

    void stop(const char* name)
    {
        check(std::string("fail_") + name + " = true");
        EXPECT_TRUE(harness.step());
    }

    bool ringHas(const char* text)
    {
        bool found = false;
        harness.runOnFirmware([&] {
            for (int age = 0; age <= 10; ++age)
                found = found || std::string(Lua::getTextLine(age)).find(text) != std::string::npos;
        });
        return found;
    }

    SteppedLuaClock clock;
};

// The end of a loop that fails once the test sets the application's "fail_<name>".
std::string failing(const char* name)
{
    return std::string(" if fail_") + name + " then error('stopped by the test') end ";
}

// An application that wraps library functions (as a profiler or a compatibility shim does) and is
// stopped gives back what it replaced: its neighbour goes on calling them and finds the originals.
// Of the globals it made, the one its neighbour's code names stays; the other goes.
TEST_F(LuaStoppedAppTest, WhatAStoppedApplicationReplacedIsPutBack)
{
    const char* const wrapped[] = {"string.format",  "string.find", "table.insert",
                                   "system.getTime", "lcd.drawText", "require"};
    std::string shim = "return { init = function() settings = {x = 5} own = {}\n";
    for (const char* name : wrapped)
        shim += "  do local original = " + std::string(name) + "\n  " + name +
                " = function(...) wrapped = (wrapped or 0) + 1 return original(...) end end\n";
    shim += "end, loop = function()" + failing("shim") + "end }";
    std::string originals = "local originals = {";
    std::string same = "function same() return ";
    for (size_t i = 0; i < sizeof wrapped / sizeof wrapped[0]; ++i) {
        originals += std::string(wrapped[i]) + ", ";
        same += std::string(wrapped[i]) + " == originals[" + std::to_string(i + 1) + "] and ";
    }
    const std::string user = originals + "}\n" + same +
                             "true end\n"
                             "return { loop = function()\n"
                             "  local t = {} table.insert(t, string.format('%d', 7)) local at = string.find('a7', t[1])\n"
                             "  local json = require('json') uses = (uses or 0) + (at == 2 and json and system.getTime()\n"
                             "    and settings.x == 5 and 1 or 0)\n"
                             "end }";
    load({{"Apps/shim.lua", shim}, {"Apps/user.lua", user}});
    EXPECT_TRUE(harness.step(3));
    EXPECT_EQ(check("return same()"), 0);
    EXPECT_EQ(global("uses"), 3);
    EXPECT_EQ(global("wrapped"), 3 * 5);
    stop("shim");
    EXPECT_EQ(status("shim.lua"), 2);
    const long long through = global("wrapped");
    EXPECT_TRUE(harness.step(3));
    EXPECT_EQ(status("user.lua"), 0);
    EXPECT_EQ(global("uses"), 7);
    EXPECT_EQ(check("return same()"), 1) << "every one of the six is the library's own again";
    EXPECT_EQ(global("wrapped"), through) << "nothing goes through its wrappers any more";
    EXPECT_EQ(check("return own == nil and settings ~= nil"), 1)
        << "of the globals it made, the one another application's code names stays";
    EXPECT_FALSE(ringHas("Error in user"));
    std::printf("shim stopped: neighbour status %d, %lld of its 4 loops since ran through, the six put back: %lld\n",
                status("user.lua"), global("uses") - 3, check("return same()"));
}

// A module in ./Apps/lib that two applications required stays loaded when the one that loaded it
// first is stopped, and its code runs on as the other one's; one that nobody else required goes.
TEST_F(LuaStoppedAppTest, AModuleAnotherApplicationRequiredStaysLoaded)
{
    const char* const module = "local M = {n = 0}\n"
                               "local function add(k) M.n = M.n + k return M.n end\n"
                               "function M.bump() return add(1) end\n"
                               "return M";
    load({{"Apps/lib/counter.lua", module},
          {"Apps/lib/private.lua", "return {big = string.rep('x', 100000)}"},
          {"Apps/first.lua", "return { init = function() require('counter') require('private') end,\n"
                             "  loop = function()" + failing("first") + "end }"},
          {"Apps/second.lua", "return { loop = function() count = require('counter').bump() end }"}});
    EXPECT_TRUE(harness.step(20));
    EXPECT_EQ(global("count"), 20);
    EXPECT_EQ(check("return package.loaded.private and 1 or 0"), 1);
    stop("first");
    EXPECT_EQ(status("first.lua"), 2);
    EXPECT_TRUE(harness.step(3));
    EXPECT_EQ(status("second.lua"), 0);
    EXPECT_EQ(global("count"), 24) << "the same module, its count kept and its functions running";
    EXPECT_EQ(check("return package.loaded.private and 1 or 0"), 0) << "nobody else required it";
    std::printf("module shared by two applications, first one stopped: count %lld after 21 + 3 loops\n",
                global("count"));
}

// A stopped application's function never runs again wherever it was put: in the string
// metatable (put back) or in a neighbour's own table of hooks (left there, never called). The
// neighbours are not stopped for it, whether they catch the call or not.
TEST_F(LuaStoppedAppTest, AStoppedApplicationsCodeNeverRunsAgain)
{
    load({{"Apps/intruder.lua",
           "return { init = function()\n"
           "  local index = getmetatable('').__index\n"
           "  getmetatable('').__index = function(s, k) ran = (ran or 0) + 1 return index[k] end\n"
           "  hooks[#hooks + 1] = function() ran = (ran or 0) + 1 end\n"
           "end, loop = function()" + failing("intruder") + "end }"},
          {"Apps/aahost.lua", "hooks = {}\n"
                              "return { loop = function() for _, h in ipairs(hooks) do pcall(h) end\n"
                              "  caught = (caught or 0) + #(('x'):upper()) end }"},
          {"Apps/plain.lua", "return { loop = function() hooks[1]() plain = (plain or 0) + 1 end }"}});
    ASSERT_EQ(status("aahost.lua"), 0);
    ASSERT_EQ(status("intruder.lua"), 0);
    EXPECT_TRUE(harness.step(3));
    EXPECT_EQ(global("caught"), 3);
    EXPECT_EQ(global("plain"), 3);
    stop("intruder");
    EXPECT_EQ(status("intruder.lua"), 2);
    const long long ran = global("ran");
    const long long plain = global("plain");
    EXPECT_TRUE(harness.step(10));
    EXPECT_EQ(global("ran"), ran) << "its code ran again";
    EXPECT_EQ(global("caught"), 14);
    EXPECT_EQ(status("aahost.lua"), 0);
    EXPECT_EQ(status("plain.lua"), 0) << "a call into a stopped application is no fault of the caller";
    EXPECT_EQ(global("plain"), plain) << "its loop ends where it calls the stopped one";
    EXPECT_FALSE(ringHas("Error in aahost"));
    EXPECT_FALSE(ringHas("Error in plain"));
    std::printf("stopped intruder's functions: %lld runs in 10 steps after its stop\n", global("ran") - ran);
}

// Time is charged to the code that runs: an application that replaces string.format with one that
// spends 60 ms, and never calls it itself, is the one stopped; the neighbour calling string.format
// once a loop goes on (with the library's own once it is put back). The same holds for a callback
// handed to the neighbour, for a coroutine it resumes, and for a wait (on the system's clock: a
// sleep of 80 ms in the callback).
TEST_F(LuaStoppedAppTest, TimeIsChargedToTheCodeThatRuns)
{
    struct Case {
        const char* name;
        const char* slow;
        const char* caller;
        bool systemClock = false;
    };
    const Case cases[] = {
        {"a library entry it replaced",
         "return { init = function() local format = string.format\n"
         "  string.format = function(...) spend(60) return format(...) end end }",
         "return { loop = function() text = string.format('%d', 1) beats = (beats or 0) + 1 end }"},
        {"a callback it handed over",
         "return { init = function() callbacks.slow = function() spend(60) end end }",
         "callbacks = {} return { loop = function() if callbacks.slow then pcall(callbacks.slow) end\n"
         "  beats = (beats or 0) + 1 end }"},
        {"a coroutine it made",
         "return { init = function() callbacks.slow = coroutine.create(function()\n"
         "  while true do coroutine.yield() spend(60) end end) coroutine.resume(callbacks.slow) end }",
         "callbacks = {} return { loop = function() if callbacks.slow then coroutine.resume(callbacks.slow) end\n"
         "  beats = (beats or 0) + 1 end }"},
        {"a wait in a callback it handed over",
         "local socket = require('socket')\n"
         "return { init = function() callbacks.slow = function() socket.sleep(0.08) end end }",
         "callbacks = {} return { loop = function() if callbacks.slow then pcall(callbacks.slow) end\n"
         "  beats = (beats or 0) + 1 end }",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.systemClock)
            harness.runOnFirmware([] { useSteppedClock(nullptr); });
        load({{"Apps/aaneighbour.lua", c.caller}, {"Apps/slow.lua", c.slow}});
        ASSERT_EQ(status("aaneighbour.lua"), 0);
        ASSERT_EQ(status("slow.lua"), 0);
        EXPECT_TRUE(harness.step(5));
        EXPECT_EQ(status("slow.lua"), 4);
        EXPECT_EQ(status("aaneighbour.lua"), 0);
        EXPECT_TRUE(ringHas("Error in slow: Script killed"));
        EXPECT_FALSE(ringHas("Error in aaneighbour"));
        const long long beats = global("beats");
        EXPECT_GE(beats, 4) << "only the call that met the stop was cut short";
        EXPECT_TRUE(harness.step(3));
        EXPECT_EQ(global("beats"), beats + 3);
        std::printf("%s: author status %d, caller status %d, the caller's loops %lld of 5\n", c.name, status("slow.lua"),
                    status("aaneighbour.lua"), beats);
        harness.runOnFirmware([this] {
            Lua::close();
            useSteppedClock(&clock);
        });
    }
}

} // namespace
