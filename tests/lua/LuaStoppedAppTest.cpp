#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaGate.h"
#include "lua/state/LuaShared.h"
#include "settings/Config.h"
#include "tests/lua/HeldState.h"
#include "tests/lua/LuaAppProbes.h"
#include "tests/lua/SteppedLuaClock.h"
#include "tests/ui/DialogFixture.h"

#include "lua/state/LuaApi.h"

#include <algorithm>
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

    // Writes Apps/again.lua and loads it twice in the same state: "second_run" is set between the
    // two loads. Answers both loads' results.
    std::pair<int, int> loadTwice(const std::string& source)
    {
        harness.dataDir().write("Apps/again.lua", source);
        std::pair<int, int> results(-1, -1);
        harness.runOnFirmware([&] {
            unsigned id = 0;
            results.first = Lua::loadSingleFile("./Apps/again.lua", &id, 3);
        });
        check("second_run = true");
        harness.runOnFirmware([&] {
            unsigned id = 0;
            results.second = Lua::loadSingleFile("./Apps/again.lua", &id, 3);
        });
        return results;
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

const char* const kBeat = "return { loop = function() beats = (beats or 0) + 1 end }";

// The end of a loop that fails once the test sets the application's "fail_<name>".
std::string failing(const char* name)
{
    return std::string(" if fail_") + name + " then error('stopped by the test') end ";
}

// An application that wraps library functions (as a profiler or a compatibility shim does) and is
// stopped gives back what it replaced: its neighbour goes on calling them and finds the originals.
// The globals it made go, the one its neighbour's code names as well.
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
                             "    and (settings or {x = 5}).x == 5 and 1 or 0)\n"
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
    EXPECT_EQ(check("return own == nil and settings == nil"), 1)
        << "the globals it made go, whatever another application's code names";
    EXPECT_FALSE(ringHas("Error in user"));
    std::printf("shim stopped: neighbour status %d, %lld of its 4 loops since ran through, the six put back: %lld\n",
                status("user.lua"), global("uses") - 3, check("return same()"));
}

// A module in ./Apps/lib that two applications required stays loaded when the one that loaded it
// first is stopped, and its code runs on as the other one's; one that nobody else required goes.
// An object the module's code made for the second application (a class's instance in its own
// global) is that application's global: it stays.
TEST_F(LuaStoppedAppTest, AModuleAnotherApplicationRequiredStaysLoaded)
{
    const char* const module = "local M = {n = 0}\n"
                               "local function add(k) M.n = M.n + k return M.n end\n"
                               "function M.bump() return add(1) end\n"
                               "return M";
    load({{"Apps/lib/counter.lua", module},
          {"Apps/lib/private.lua", "return {big = string.rep('x', 100000)}"},
          {"Apps/lib/animal.lua", "local Animal = {} Animal.__index = Animal\n"
                                  "function Animal.new(name) return setmetatable({name = name}, Animal) end\n"
                                  "function Animal:speak() return self.name .. ' speaks' end\n"
                                  "return Animal"},
          {"Apps/first.lua", "return { init = function() require('counter') require('private') require('animal') end,\n"
                             "  loop = function()" + failing("first") + "end }"},
          {"Apps/second.lua", "return { init = function() dog = require('animal').new('fido') end,\n"
                              "  loop = function() count = require('counter').bump() said = #dog:speak() end }"}});
    EXPECT_TRUE(harness.step(20));
    EXPECT_EQ(global("count"), 20);
    EXPECT_EQ(check("return package.loaded.private and 1 or 0"), 1);
    stop("first");
    EXPECT_EQ(status("first.lua"), 2);
    EXPECT_TRUE(harness.step(3));
    EXPECT_EQ(status("second.lua"), 0);
    EXPECT_EQ(global("count"), 24) << "the same module, its count kept and its functions running";
    EXPECT_EQ(global("said"), 11) << "the neighbour's own global, an object the module's code made for it";
    EXPECT_EQ(check("return package.loaded.private and 1 or 0"), 0) << "nobody else required it";
    std::printf("module shared by two applications, first one stopped: count %lld after 21 + 3 loops\n",
                global("count"));
}

// What a module's main code changed in the shared places (a library function patched once, the
// globals' strict-mode metatable; here a module that the module the applications require requires
// in turn) stays while any application that required it runs, whichever of them is listed first
// and stops first; once the last one is stopped it is given back, and the modules go, so that an
// application that never required them sees the library again.
TEST_F(LuaStoppedAppTest, AModulesChangesGoWithItsLastUser)
{
    const char* const module = "if not rawget(string, '_unitPatched') then local format = string.format\n"
                               "  string.format = function(f, ...) return (format(f, ...):gsub('{V}', ' V')) end\n"
                               "  string._unitPatched = true end\n"
                               "setmetatable(_G, {__index = function(_, k) if k == 'strictProbe' then return 'strict' end end})\n"
                               "return {}";
    const char* const order[][2] = {{"first", "second"}, {"second", "first"}};
    for (const auto& stops : order) {
        SCOPED_TRACE(std::string(stops[0]) + " stops first");
        load({{"Apps/lib/unitpatch.lua", module},
              {"Apps/lib/units.lua", "local patch = require('unitpatch') return {patched = patch}"},
              {"Apps/first.lua", std::string("return { init = function() require('units') end, loop = function()") +
                                     failing("first") + "end }"},
              {"Apps/second.lua", std::string("return { init = function() require('units') end, loop = function()") +
                                      failing("second") + "end }"},
              {"Apps/reader.lua", "return { loop = function() volts = string.format('%.1f{V}', 3.8)\n"
                                  "  probe = rawget(_G, 'strictProbe') or strictProbe or 'none' end }"}});
        std::string text;
        const auto read = [&] {
            harness.runOnFirmware([&] {
                lua_State* L = heldState();
                luaL_dostring(L, "return volts .. ' ' .. probe .. ' ' .. tostring(rawget(package.loaded, 'units') ~= nil) ..\n"
                                 "  ' ' .. tostring(rawget(package.loaded, 'unitpatch') ~= nil)");
                text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(none)";
                lua_settop(L, 0);
            });
            return text;
        };
        EXPECT_TRUE(harness.step(2));
        EXPECT_EQ(read(), "3.8 V strict true true");
        stop(stops[0]);
        EXPECT_TRUE(harness.step(2));
        EXPECT_EQ(read(), "3.8 V strict true true") << "one application using it still runs";
        stop(stops[1]);
        EXPECT_TRUE(harness.step(2));
        EXPECT_EQ(read(), "3.8{V} none false false") << "nobody running uses it";
        EXPECT_EQ(status("reader.lua"), 0);
        harness.runOnFirmware([] { Lua::close(); });
    }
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
        // The caller's loops that finish in the first five steps.
        int leastBeats = 4;
    };
    const Case cases[] = {
        {"a library entry it replaced",
         "return { init = function() local format = string.format\n"
         "  string.format = function(...) spend(60) return format(...) end end }",
         "return { loop = function() text = string.format('%d', 1) beats = (beats or 0) + 1 end }"},
        {"a library entry it replaced, after a collection it waited for",
         "return { init = function() local format = string.format\n"
         "  string.format = function(...) collectgarbage() spend(60) return format(...) end end }",
         "return { loop = function() text = string.format('%d', 1) beats = (beats or 0) + 1 end }", false, 3},
        {"its function, after the caller's callback in it waited for a collection",
         "return { init = function() callbacks.run = function(cb) cb() spend(60) end end }",
         "callbacks = {} return { loop = function() if callbacks.run then pcall(callbacks.run, function() collectgarbage() end) end\n"
         "  beats = (beats or 0) + 1 end }", false, 3},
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
        EXPECT_GE(beats, c.leastBeats) << "only the call that met the stop was cut short";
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

// A module handed over to an application still using it is handed over whole, however large or
// deep its data: a module of 150,000 or 200,000 numbers, or a chain of 6,000 tables its main code
// made or the first application's call of it grew (a function of that call's making at its end),
// required by two applications, the first stopped; the second goes on calling it and the
// heartbeat goes on.
TEST_F(LuaStoppedAppTest, AModuleOfAnySizeIsHandedOverWhole)
{
    const char* const chain = "local node = M.data for i = 1, 6000 do node.next = {} node = node.next end\n"
                              "node.f = function() return 7 end M.last = node";
    struct Case {
        const char* name;
        std::string build;
        std::string grow;
    };
    const Case cases[] = {
        {"150,000 numbers", "for i = 1, 150000 do M.data[i] = i end", ""},
        {"200,000 numbers", "for i = 1, 200000 do M.data[i] = i end", ""},
        {"a chain of 6,000 tables", chain, ""},
        {"a chain of 6,000 tables the first one's call grew", "", chain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.runOnFirmware([] { config.setLuaLimit(0); });
        load({{"Apps/lib/numbers.lua", "local M = {data = {}}\n" + c.build + "\n"
                                       "function M.grow() " + c.grow + " end\n"
                                       "function M.at() return M.last and M.last.f() or 7 end\n"
                                       "return M"},
              {"Apps/first.lua", "return { init = function() require('numbers').grow() end,\n"
                                 "  loop = function()" + failing("first") + "end }"},
              {"Apps/second.lua", "return { loop = function() got = nil got = require('numbers').at() end }"},
              {"Apps/pulse.lua", "return { loop = function() beats = (beats or 0) + 1 end }"}});
        ASSERT_EQ(status("first.lua"), 0);
        EXPECT_TRUE(harness.step(3));
        EXPECT_EQ(global("got"), 7);
        stop("first");
        EXPECT_EQ(status("first.lua"), 2);
        const long long beats = global("beats");
        EXPECT_TRUE(harness.step(5));
        bool disabled = true;
        harness.runOnFirmware([&] { disabled = Lua::isDisabled(); });
        EXPECT_FALSE(disabled);
        EXPECT_FALSE(ringHas("Lua disabled"));
        EXPECT_EQ(global("beats"), beats + 5) << "the heartbeat stopped";
        EXPECT_EQ(status("second.lua"), 0);
        EXPECT_EQ(global("got"), 7) << "the module's functions run on for the second one";
        std::printf("module of %s handed over: state %s, heartbeat %lld of 5 loops, second gets %lld\n", c.name,
                    disabled ? "disabled" : "running", global("beats") - beats, global("got"));
        harness.runOnFirmware([] {
            Lua::close();
            Lua::luaState = 0;
        });
    }
}

// Whatever a stopped application changed in the shared places comes back: a library's entry given
// another library's function, a number, a text, taken out, or given a wrapped coroutine; the
// metatable of the globals (the strict-mode idiom) and of a library's table; a method in the class
// metatable LuaSocket makes on its first load. The neighbour reading an unset global goes on.
TEST_F(LuaStoppedAppTest, WhatAStoppedApplicationChangedIsPutBackWhateverItsKind)
{
    struct Change {
        const char* made;
        const char* original;
    };
    const Change changes[] = {
        {"string.format = string.rep", "string.format"},
        {"string.find = nil", "string.find"},
        {"math.pi = 3", "math.pi"},
        {"package.path = ''", "package.path"},
        {"table.concat = coroutine.wrap(function() while true do coroutine.yield('c') end end)", "table.concat"},
        {"setmetatable(_G, {__index = function(t) rawset(t, 'strict', (rawget(t, 'strict') or 0) + 1) end,\n"
         "  __newindex = function(t, k, v) rawset(t, k, v) end})",
         "getmetatable(_G)"},
        {"setmetatable(string, {__index = function() return 'changed' end})", "getmetatable(string)"},
        {"getmetatable(socket.tcp()).__index.connect = function() return nil, 'changed' end",
         "getmetatable(socket.tcp()).__index.connect"},
    };
    std::string keep = "local socket = require('socket')\noriginals = {}\n";
    std::string made = "local socket = require('socket')\nreturn { init = function()\n";
    std::string same = "local socket = require('socket') return ";
    for (size_t i = 0; i < sizeof changes / sizeof changes[0]; ++i) {
        const std::string at = "originals[" + std::to_string(i + 1) + "]";
        keep += at + " = " + changes[i].original + " or false\n";
        made += changes[i].made + std::string("\n");
        same += "((" + std::string(changes[i].original) + " or false) == " + at + " and 1 or 0) * " +
                std::to_string(1 << i) + " + ";
    }
    made += "end, loop = function()" + failing("changer") + "end }";
    same += "0";
    load({{"Apps/aakeeper.lua", keep + "return { loop = function() local seen = never_set\n"
                                       "  reads = (reads or 0) + 1 end }"},
          {"Apps/changer.lua", made}});
    ASSERT_EQ(status("aakeeper.lua"), 0);
    ASSERT_EQ(status("changer.lua"), 0);
    const long long all = (1 << (sizeof changes / sizeof changes[0])) - 1;
    harness.runOnFirmware([] { Lua::clearTextLines(); });
    EXPECT_TRUE(harness.step(2));
    EXPECT_EQ(check(same), 0) << "every change took";
    stop("changer");
    EXPECT_EQ(status("changer.lua"), 2);
    const long long reads = global("reads");
    EXPECT_TRUE(harness.step(5));
    const long long back = check(same);
    for (size_t i = 0; i < sizeof changes / sizeof changes[0]; ++i)
        EXPECT_TRUE(back & (1 << i)) << changes[i].made;
    EXPECT_EQ(back, all);
    EXPECT_EQ(status("aakeeper.lua"), 0);
    EXPECT_EQ(global("reads"), reads + 5) << "the neighbour reading an unset global no longer completes its loop";
    std::printf("changes of every kind put back: %d of %zu; the neighbour's loops since: %lld of 5\n",
                __builtin_popcountll(static_cast<unsigned long long>(back)), sizeof changes / sizeof changes[0],
                global("reads") - reads);
}

// What the manager does for an application inside another's code (the look at a big shared table
// the first one made) is the first one's time: the frames open meanwhile stand still, their bounds
// move on by it, and the step's account is that application's. Inside its own frame, or for
// nobody, the time stays where it is.
TEST_F(LuaStoppedAppTest, WorkForAnApplicationIsItsTimeWhoeverRuns)
{
    load({{"Apps/maker.lua", "return { loop = function() end }"}, {"Apps/caller.lua", "return { loop = function() end }"}});
    const unsigned kMaker = Lua::getIdFromString("maker.lua");
    const unsigned kCaller = Lua::getIdFromString("caller.lua");
    constexpr uint64_t kMs = 1000000;
    struct Case {
        const char* name;
        unsigned workFor;
        uint64_t callerUsed;
        uint64_t makerCharged;
    };
    const Case cases[] = {
        {"for the maker", kMaker, 2 * kMs, 30 * kMs},
        {"for the caller itself", kCaller, 32 * kMs, 0},
        {"for nobody", 0, 32 * kMs, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.runOnFirmware([&] {
            LuaGate::waitForState();
            LuaBudget::beginStep();
            const uint64_t makerBefore = LuaBudget::stepCpuOf(kMaker);
            LuaBudget::TimeFrame frame;
            LuaBudget::openFrame(frame, LuaBudget::kTimeBoundNs, true, kCaller);
            clock.work(kMs);
            {
                LuaBudget::WorkFor work(c.workFor);
                clock.work(30 * kMs);
            }
            clock.work(kMs);
            EXPECT_FALSE(LuaBudget::pastDeadline());
            EXPECT_EQ(LuaBudget::closeFrame(frame), c.callerUsed);
            EXPECT_EQ(LuaBudget::stepCpuOf(kMaker) - makerBefore, c.makerCharged);
        });
    }
}

// A big global table churned a little at every call: the look after each call finds each key
// added, changed, taken out or moved in the table's memory (a colliding key moved aside). Stopping
// the churner puts back the library's globals it changed or took out and its neighbour's it
// changed, and takes out the ones it added; what the neighbours added stays.
TEST_F(LuaStoppedAppTest, EveryChangeInABigTableIsSeenWhateverMovesInIt)
{
    load({{"Apps/filler.lua", "for i = 1, 3000 do _G['still' .. i] = i end\n"
                              "return { loop = function() end }"},
          {"Apps/churner.lua", "local n = 0\n"
                               "return { loop = function() n = n + 1\n"
                               "  if n == 1 then select = nil elseif n == 2 then type = 42 end\n"
                               "  for j = 1, 40 do\n"
                               "    local k = 40 * n + j\n"
                               "    _G['c' .. k] = {}\n"
                               "    _G['c' .. (k - 30)] = nil\n"
                               "    _G['still' .. k] = 'changed'\n"
                               "    rawset(_G, 'still' .. (k + 1500), false)\n"
                               "  end\n"
                               "  churned = n" + failing("churner") + "end }"},
          {"Apps/keeper.lua", "local n = 0\n"
                              "return { loop = function() n = n + 1 _G['kept' .. n] = n kept = n end }"}});
    ASSERT_EQ(status("filler.lua"), 0);
    ASSERT_EQ(status("churner.lua"), 0);
    ASSERT_EQ(status("keeper.lua"), 0);
    EXPECT_TRUE(harness.step(12));
    ASSERT_GE(global("churned"), 10);
    EXPECT_EQ(check("return type == 42 and select == nil and still41 == 'changed' and still1541 == false"), 1);
    stop("churner");
    EXPECT_EQ(status("churner.lua"), 2);
    EXPECT_TRUE(harness.step(2));
    const char* const back = "for i = 1, 3000 do if rawget(_G, 'still' .. i) ~= i then return i end end return 0";
    EXPECT_EQ(check(back), 0) << "a neighbour's global it changed or took out, at that index, is not back";
    EXPECT_EQ(check("local n = 0 for k in pairs(_G) do if type(k) == 'string' and k:match('^c%d') then\n"
                    "  n = n + 1 end end return n"),
              0)
        << "globals it added are left";
    EXPECT_EQ(check("return select('#', 1, 2) == 2 and type(1) == 'number'"), 1) << "the library's globals";
    EXPECT_EQ(check("for i = 1, kept do if rawget(_G, 'kept' .. i) ~= i then return i end end return 0"), 0)
        << "the neighbour's own globals stay";
    EXPECT_EQ(status("filler.lua"), 0);
    EXPECT_EQ(status("keeper.lua"), 0);
}

// Seeded churn of a global table large enough that the look compares only the pages written since
// the last one: the churner changes a neighbour's globals at random places (one seed a case),
// writes some with the value they hold, adds, takes out and re-adds its own; another neighbour adds
// one now and then; collections run between the steps. The churner pauses long enough for the
// pages it wrote to be protected again, goes on, and at last writes all over the table (compared
// whole). Stopping it puts back every global of the filler's it changed and the library's it
// changed or took out, and takes out every one it added, whatever the seed; and so where the pool
// has no room for the holder of the look's copy (a table that changed is then looked at key by key).
TEST_F(LuaStoppedAppTest, EveryChangeOnAWatchedPageIsSeenWhateverTheSeed)
{
    constexpr int kStill = 12000;
    for (const bool refused : {false, true})
    for (const int seed : {1, 7, 1234}) {
        SCOPED_TRACE(seed);
        SCOPED_TRACE(refused ? "no room for holders" : "holders made");
        harness.runOnFirmware([refused] { LuaShared::refuseHoldersForTest(refused); });
        const std::string still = std::to_string(kStill);
        // The filler's main chunk runs past one call's count of instructions.
        harness.runOnFirmware([] { config.setLuaLimit(0); });
        load({{"Apps/filler.lua", "for i = 1, " + still + " do _G['still' .. i] = i end\n"
                                  "return { loop = function() end }"},
              {"Apps/churner.lua", "local x = " + std::to_string(seed) + "\n"
                                   "local function pick(n) x = (x * 1103515245 + 12345) % 2147483648\n"
                                   "  return x % n + 1 end\n"
                                   "local n = 0\n"
                                   "return { loop = function() n = n + 1\n"
                                   "  if n == 3 then tostring = 7 elseif n == 4 then select = nil end\n"
                                   "  local ops = (n <= 12 or (n > 400 and n <= 412)) and 2 or n > 412 and 60 or 0\n"
                                   "  for j = 1, ops do\n"
                                   "    local k, op = pick(" + still + "), pick(6)\n"
                                   "    if op == 1 then _G['still' .. k] = 'changed'\n"
                                   "    elseif op == 2 then _G['still' .. k] = k + 0.5\n"
                                   "    elseif op == 3 then rawset(_G, 'still' .. k, rawget(_G, 'still' .. k))\n"
                                   "    elseif op == 4 then _G['c' .. k] = k\n"
                                   "    elseif op == 5 then _G['c' .. k] = nil\n"
                                   "    else _G['c' .. k] = {} end\n"
                                   "  end\n"
                                   "  churned = n" + failing("churner") + "end }"},
              {"Apps/keeper.lua", "local n = 0\n"
                                  "return { loop = function() n = n + 1 kept = n\n"
                                  "  if n % 100 == 0 then _G['kept' .. n] = n end end }"}});
        harness.runOnFirmware([] { config.setLuaLimit(1); });
        ASSERT_EQ(status("filler.lua"), 0);
        ASSERT_EQ(status("churner.lua"), 0);
        ASSERT_EQ(status("keeper.lua"), 0);
        EXPECT_TRUE(harness.step(418));
        ASSERT_GE(global("churned"), 416);
        EXPECT_GT(check("local n = 0 for i = 1, " + still + " do if rawget(_G, 'still' .. i) ~= i then n = n + 1 end end\n"
                        "return n"),
                  100);
        stop("churner");
        EXPECT_EQ(status("churner.lua"), 2);
        EXPECT_TRUE(harness.step(2));
        EXPECT_EQ(check("for i = 1, " + still + " do if rawget(_G, 'still' .. i) ~= i then return i end end return 0"), 0)
            << "a neighbour's global it changed or took out, at that index, is not back";
        EXPECT_EQ(check("local n = 0 for k in pairs(_G) do if type(k) == 'string' and k:match('^c%d') then\n"
                        "  n = n + 1 end end return n"),
                  0)
            << "globals it added are left";
        EXPECT_EQ(check("return select('#', 1, 2) == 2 and tostring(1) == '1'"), 1) << "the library's globals";
        EXPECT_EQ(check("for i = 100, kept, 100 do if rawget(_G, 'kept' .. i) ~= i then return i end end return 0"), 0)
            << "the neighbour's own globals stay";
        EXPECT_EQ(status("filler.lua"), 0);
        EXPECT_EQ(status("keeper.lua"), 0);
        harness.runOnFirmware([] {
            LuaGate::waitForState();
            Lua::close();
            Lua::luaState = 0;
            LuaShared::refuseHoldersForTest(false);
        });
    }
}

// Where the pool has no room for what a look finds (keys an application added beside 12,000
// globals, and one it changed), the look is cut short; it is not made again at each call while the
// table is as it cut it and the pool has no room (a neighbour that changes nothing there), and made
// again only at the slots changed where a neighbour counts in a global meanwhile: no look at every
// key either way. Once there is room, what the application changed is seen as its own, whoever's
// look comes first: put back at its stop.
TEST_F(LuaStoppedAppTest, ALookCutShortForWantOfRoomWaitsAndMissesNothing)
{
    for (const bool counting : {false, true}) {
        SCOPED_TRACE(counting ? "a neighbour counting in a global" : "a neighbour changing nothing");
        harness.runOnFirmware([] { config.setLuaLimit(0); });
        load({{"Apps/adder.lua", "local n = 0\n"
                                 "return { loop = function() n = n + 1\n"
                                 "  if n == 4 then for i = 1, 3 do _G['added' .. i] = i end still7 = 'changed' end\n" +
                                     failing("adder") + "end }"},
              {"Apps/filler.lua", "for i = 1, 12000 do _G['still' .. i] = i end\n"
                                  "return { loop = function() end }"},
              {"Apps/other.lua", counting ? "return { loop = function() counted = (counted or 0) + 1 end }"
                                          : "return { loop = function() end }"}});
        harness.runOnFirmware([] { config.setLuaLimit(1); });
        EXPECT_TRUE(harness.step(2));
        harness.runOnFirmware([] { LuaShared::refuseRoomForTest(true); });
        EXPECT_TRUE(harness.step(2));
        uint64_t walks = 0;
        harness.runOnFirmware([&] { walks = LuaShared::fullLooksForTest(); });
        EXPECT_TRUE(harness.step(20));
        harness.runOnFirmware([&] {
            walks = LuaShared::fullLooksForTest() - walks;
            LuaShared::refuseRoomForTest(false);
        });
        EXPECT_EQ(walks, 0u) << "looks at every key of _G while the pool had no room";
        EXPECT_TRUE(harness.step(2));
        EXPECT_EQ(check("return added1 + added2 + added3"), 6);
        stop("adder");
        EXPECT_EQ(status("adder.lua"), 2);
        EXPECT_TRUE(harness.step(2));
        EXPECT_EQ(check("return added1 == nil and added2 == nil and added3 == nil and still7 == 7"), 1)
            << "what the application changed while the pool had no room";
        EXPECT_EQ(check("for i = 1, 12000 do if rawget(_G, 'still' .. i) ~= i then return i end end return 0"), 0);
        EXPECT_EQ(status("filler.lua"), 0);
        EXPECT_EQ(status("other.lua"), 0);
        if (counting) {
            EXPECT_GE(global("counted"), 27);
        }
        harness.runOnFirmware([] {
            LuaGate::waitForState();
            Lua::close();
            Lua::luaState = 0;
        });
    }
}

// Beside 30,000 globals (made a thousand a call), the look's records of _G and the holder of its
// copy are kept in many small pieces: a neighbour counts, another changes some of the globals and
// adds its own at each call. Stopping that one puts back each global it changed and takes out each
// it added; the others go on.
TEST_F(LuaStoppedAppTest, ALookBesideThirtyThousandGlobalsStaysExact)
{
    load({{"Apps/filler.lua", "local done = 0\n"
                              "return { loop = function() if done < 30000 then\n"
                              "  for i = done + 1, done + 1000 do _G['still' .. i] = i end done = done + 1000 end\n"
                              "  filled = done end }"},
          {"Apps/churner.lua", "local n = 0\n"
                               "return { loop = function() if (filled or 0) < 30000 then return end n = n + 1\n"
                               "  _G['still' .. (n * 7919 % 30000 + 1)] = 'changed' _G['c' .. n] = n\n"
                               "  churned = n" + failing("churner") + "end }"},
          {"Apps/counter.lua", "return { loop = function() counted = (counted or 0) + 1 end }"}});
    EXPECT_TRUE(harness.step(40));
    ASSERT_EQ(global("filled"), 30000);
    ASSERT_GE(global("churned"), 5);
    EXPECT_EQ(check("local n = 0 for i = 1, 30000 do if rawget(_G, 'still' .. i) == 'changed' then n = n + 1 end end\n"
                    "return n"),
              global("churned"));
    stop("churner");
    EXPECT_EQ(status("churner.lua"), 2);
    EXPECT_TRUE(harness.step(2));
    EXPECT_EQ(check("for i = 1, 30000 do if rawget(_G, 'still' .. i) ~= i then return i end end return 0"), 0)
        << "a neighbour's global it changed, at that index, is not back";
    EXPECT_EQ(check("local n = 0 for k in pairs(_G) do if type(k) == 'string' and k:match('^c%d') then\n"
                    "  n = n + 1 end end return n"),
              0)
        << "globals it added are left";
    EXPECT_EQ(status("filler.lua"), 0);
    EXPECT_EQ(status("counter.lua"), 0);
    EXPECT_GE(global("counted"), 42);
}

// What the watch keeps for _G beside 10,000 and 30,000 globals a filler made (a thousand a call),
// while neighbours add and take out globals and count: the copy of its bytes on the heap, and in the
// pool records less than three times the table, all of it on the filler's account while it runs.
// A look cut short for want of room keeps a second copy of the bytes only until a look ends whole.
// Once the filler is stopped, its globals go and nothing of the records stays on its account.
TEST_F(LuaStoppedAppTest, TheLooksRecordsOfABigTableAreFewAndItsMakers)
{
    for (const int keys : {10000, 30000}) {
        SCOPED_TRACE(keys);
        const std::string n = std::to_string(keys);
        load({{"Apps/filler.lua", "local done = 0\n"
                                  "return { loop = function() if done < " + n + " then\n"
                                  "  for i = done + 1, done + 1000 do _G['still' .. i] = i end done = done + 1000 end\n"
                                  "  filled = done" + failing("filler") + "end }"},
              {"Apps/adder.lua", "local n, last = 0, nil\n"
                                 "return { loop = function() n = n + 1 if last then _G[last] = nil end\n"
                                 "  last = 'added' .. n _G[last] = n end }"},
              {"Apps/counter.lua", "return { loop = function() counted = (counted or 0) + 1 end }"}});
        const unsigned filler = Lua::getIdFromString("filler.lua");
        const auto measure = [&] {
            LuaShared::RecordBytes bytes;
            harness.runOnFirmware([&] {
                lua_State* L = heldState();
                lua_pushglobaltable(L);
                bytes = LuaShared::recordBytesForTest(L, -1);
                lua_pop(L, 1);
            });
            return bytes;
        };
        const auto pooledBy = [](const LuaShared::RecordBytes& bytes, unsigned tag) {
            size_t sum = 0;
            for (const auto& part : bytes.poolByTag)
                sum += part.first == tag ? part.second : 0;
            return sum;
        };
        EXPECT_TRUE(harness.step(keys / 1000 + 10));
        ASSERT_EQ(global("filled"), keys);
        const LuaShared::RecordBytes kept = measure();
        std::printf("_G at %d keys: table %zu bytes, the copy's heap %zu, records in the pool %zu (%.0f bytes a key)\n",
                    keys, kept.table, kept.heap, kept.pool, static_cast<double>(kept.heap + kept.pool) / keys);
        EXPECT_LE(kept.heap, kept.table + kept.table / 16);
        EXPECT_LE(kept.pool, 3 * kept.table);
        EXPECT_EQ(pooledBy(kept, filler), kept.pool);

        harness.runOnFirmware([] { LuaShared::refuseRoomForTest(true); });
        EXPECT_TRUE(harness.step(2));
        EXPECT_GE(measure().heap, 2 * kept.table) << "no look was cut short";
        harness.runOnFirmware([] { LuaShared::refuseRoomForTest(false); });
        EXPECT_TRUE(harness.step(2));
        EXPECT_LE(measure().heap, kept.table + kept.table / 16) << "a cut look's copy outlives it";

        stop("filler");
        EXPECT_EQ(status("filler.lua"), 2);
        EXPECT_TRUE(harness.step(2));
        EXPECT_EQ(pooledBy(measure(), filler), 0u);
        EXPECT_EQ(check("for i = 1, " + n + " do if rawget(_G, 'still' .. i) ~= nil then return i end end return 0"), 0)
            << "a global the filler added is left";
        EXPECT_EQ(check("local n = 0 for k in pairs(_G) do if type(k) == 'string' and k:match('^added') then\n"
                        "  n = n + 1 end end return n"),
                  1)
            << "the adder's own global";
        EXPECT_EQ(status("adder.lua"), 0);
        EXPECT_EQ(status("counter.lua"), 0);
        harness.runOnFirmware([] {
            LuaGate::waitForState();
            Lua::close();
            Lua::luaState = 0;
        });
    }
}

// Blame follows the code: a change to the shared places that an application's function makes is
// that application's, whoever's call it runs in. A caller runs its neighbour's functions, each
// making one kind of change, and changes three places itself: before them, after them and in a
// callback the neighbour's code calls. Stopping the caller puts back its own three and leaves the
// author's; stopping the author puts back its changes (an integer made the equal float included)
// and takes out the global it added.
TEST_F(LuaStoppedAppTest, AChangeIsTheAuthorsWhoeverCallsItsCode)
{
    struct Change {
        const char* made;
        const char* original;
        bool byCaller;
    };
    const Change changes[] = {
        {"string.format = string.rep", "string.format", false},
        {"string.find = nil", "string.find", false},
        {"rawset(math, 'pi', 3)", "math.pi", false},
        {"math.mininteger = -2^63", "math.type(math.mininteger)", false},
        {"package.path = ''", "package.path", false},
        {"table.concat = function() return 'changed' end", "table.concat", false},
        {"setmetatable(string, {__index = function() return 'changed' end})", "getmetatable(string)", false},
        {"getmetatable(socket.tcp()).__index.connect = function() return nil, 'changed' end",
         "getmetatable(socket.tcp()).__index.connect", false},
        {"string.reverse = string.upper", "string.reverse", true},
        {"string.lower = string.upper", "string.lower", true},
        {"string.byte = string.upper", "string.byte", true},
    };
    const size_t count = sizeof changes / sizeof changes[0];
    std::string keep = "local socket = require('socket')\noriginals = {}\n";
    std::string author = "local socket = require('socket')\nreturn { init = function() relay = function(f) f() end\n"
                         "  added_by_author = nil\n  changes = {\n";
    std::string same = "local socket = require('socket') return ";
    long long ofCaller = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::string at = "originals[" + std::to_string(i + 1) + "]";
        keep += at + " = " + changes[i].original + " or false\n";
        if (!changes[i].byCaller)
            author += "    function() " + std::string(changes[i].made) + " end,\n";
        same += "((" + std::string(changes[i].original) + " or false) == " + at + " and 1 or 0) * " +
                std::to_string(1 << i) + " + ";
        ofCaller |= changes[i].byCaller ? 1 << i : 0;
    }
    author += "    function() added_by_author = 1 end } end,\n  loop = function()" + failing("author") + "end }";
    same += "0";
    load({{"Apps/aakeeper.lua", keep + "return { loop = function() end }"},
          {"Apps/author.lua", author},
          {"Apps/caller.lua", "local done\nreturn { loop = function() if not done then done = true\n"
                              "    " + std::string(changes[count - 3].made) + "\n"
                              "    for _, change in ipairs(changes) do change() end\n"
                              "    " + std::string(changes[count - 2].made) + "\n"
                              "    relay(function() " + std::string(changes[count - 1].made) + " end)\n"
                              "  end" + failing("caller") + "end }"}});
    ASSERT_EQ(status("author.lua"), 0);
    ASSERT_EQ(status("caller.lua"), 0);
    EXPECT_TRUE(harness.step(2));
    ASSERT_EQ(check(same), 0) << "every change took";
    ASSERT_EQ(check("return added_by_author"), 1);
    stop("caller");
    EXPECT_EQ(status("caller.lua"), 2);
    EXPECT_TRUE(harness.step(3));
    const long long afterCaller = check(same);
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ((afterCaller >> i) & 1, changes[i].byCaller ? 1 : 0)
            << changes[i].made << (changes[i].byCaller ? ": the caller's own change stayed" : ": the author's change was put back with the caller");
    EXPECT_EQ(check("return added_by_author"), 1) << "the author's global went with the caller";
    stop("author");
    EXPECT_EQ(status("author.lua"), 2);
    EXPECT_TRUE(harness.step(3));
    const long long afterAuthor = check(same);
    for (size_t i = 0; i < count; ++i)
        EXPECT_TRUE((afterAuthor >> i) & 1) << changes[i].made << ": not put back";
    EXPECT_EQ(check("return added_by_author == nil"), 1) << "the author's global stayed";
    const unsigned long long all = (1ull << count) - 1;
    std::printf("at the caller's stop %d of %zu places as they should be (its own back, the author's kept); at the "
                "author's stop %d of %zu back\n",
                __builtin_popcountll(~(static_cast<unsigned long long>(afterCaller) ^ ofCaller) & all), count,
                __builtin_popcountll(static_cast<unsigned long long>(afterAuthor) & all), count);
}

// A neighbour that took the library's function while a stopped application's wrapper stood there
// keeps working: the one that kept it in a local, and the one that wrapped it once more.
TEST_F(LuaStoppedAppTest, ANeighboursCachedLibraryFunctionKeepsWorking)
{
    load({{"Apps/author.lua", "return { init = function() local format = string.format\n"
                              "  string.format = function(...) through = (through or 0) + 1 return format(...) end end,\n"
                              "  loop = function()" + failing("author") + "end }"},
          {"Apps/cacher.lua", "local fmt\n"
                              "return { loop = function() fmt = fmt or string.format cached = nil\n"
                              "  cached = tonumber(fmt('%d', 7)) end }"},
          {"Apps/wrapper.lua", "local wrapped\n"
                               "return { loop = function() if not wrapped then wrapped = true local previous = string.format\n"
                               "    string.format = function(...) return previous(...) end end\n"
                               "  second = nil second = tonumber(string.format('%d', 8)) end }"}});
    EXPECT_TRUE(harness.step(3));
    EXPECT_EQ(global("cached"), 7);
    EXPECT_EQ(global("second"), 8);
    EXPECT_GE(global("through"), 2) << "the neighbours called the author's wrapper";
    stop("author");
    EXPECT_EQ(status("author.lua"), 2);
    const long long through = global("through");
    check("cached = 0 second = 0");
    EXPECT_TRUE(harness.step(3));
    EXPECT_EQ(status("cacher.lua"), 0);
    EXPECT_EQ(status("wrapper.lua"), 0);
    EXPECT_EQ(global("cached"), 7) << "the cached wrapper of a stopped author";
    EXPECT_EQ(global("second"), 8) << "a wrapper over a stopped author's wrapper";
    EXPECT_EQ(global("through"), through) << "the stopped author's code ran again";
    std::printf("cached library function after its wrapper's author stopped: cached %lld, second wrapper %lld\n",
                global("cached"), global("second"));
}

// A patching application sees its own function where it put it, from one call to the next: the
// patch-once idiom takes the library's function as the original and never recurses. A neighbour
// meanwhile calls the patch through what stands there, and gets the library's once the patcher stops.
TEST_F(LuaStoppedAppTest, APatchingApplicationSeesItsOwnFunction)
{
    load({{"Apps/patcher.lua", "local orig\n"
                               "local function rep(s, n) reps = (reps or 0) + 1 return orig(s, n) end\n"
                               "local function fmt(...) return string.lower(orig_fmt(...)) end\n"
                               "return { init = function() orig_fmt = string.format string.format = fmt end,\n"
                               "  loop = function() if string.rep ~= rep then orig = string.rep string.rep = rep end\n"
                               "    own = (string.format == fmt and rawequal(string.rep, rep)) and 1 or 0\n"
                               "    mine = #string.rep('ab', 3) + (string.format('%X', 255) == 'ff' and 1 or 0)" +
                                   failing("patcher") + "end }"},
          {"Apps/user.lua", "local cached\n"
                            "return { loop = function() cached = cached or string.rep\n"
                            "  theirs = nil theirs = #string.rep('x', 4) + #cached('y', 2) + tonumber(string.format('%d', 5))\n"
                            "  upper = string.format('%X', 255) == 'FF' and 1 or 0 end }"}});
    EXPECT_TRUE(harness.step(4));
    EXPECT_EQ(status("patcher.lua"), 0) << "the patch-once idiom recursed";
    EXPECT_EQ(global("own"), 1) << "the patcher does not see its own functions";
    EXPECT_EQ(global("mine"), 7);
    EXPECT_EQ(global("theirs"), 11);
    EXPECT_EQ(global("upper"), 0) << "the neighbour does not call the patch";
    EXPECT_GE(global("reps"), 4);
    stop("patcher");
    EXPECT_EQ(status("patcher.lua"), 2);
    const long long reps = global("reps");
    EXPECT_TRUE(harness.step(3));
    EXPECT_EQ(status("user.lua"), 0);
    EXPECT_EQ(global("theirs"), 11);
    EXPECT_EQ(global("upper"), 1) << "the library's string.format is not back";
    EXPECT_EQ(global("reps"), reps) << "the stopped patcher's code ran again";
}

// What a stopped application added to the shared places goes, by one rule: nothing in another
// application's code keeps it (a neighbour's table constructor with the same word), and the room it
// held comes back for a neighbour's garbage (5 MB a call, its texts and
// their buffers, begun once it is stopped).
TEST_F(LuaStoppedAppTest, WhatAStoppedApplicationAddedGoes)
{
    load({{"Apps/maker.lua", "return { init = function() data = string.rep('x', 3500000) end,\n"
                             "  loop = function()" + failing("maker") + "end }"},
          {"Apps/worder.lua", "return { loop = function() local t = {data = 1} words = (words or 0) + t.data end }"},
          {"Apps/churner.lua", "return { loop = function() if not churn then return end local parts = {}\n"
                               "  for i = 1, 25 do parts[i] = string.rep('y', 100000 + i) end\n"
                               "  churned = (churned or 0) + 1 end }"}});
    EXPECT_TRUE(harness.step(2));
    EXPECT_EQ(check("return #data"), 3500000);
    stop("maker");
    EXPECT_EQ(status("maker.lua"), 2);
    EXPECT_TRUE(harness.step(2));
    int used = 0;
    harness.runOnFirmware([&] {
        LuaGate::waitForState();
        used = Lua::getMemUsed();
    });
    EXPECT_LT(used, 1000000) << "its 3.5 MB came back";
    check("churn = true");
    const long long churned = std::max(global("churned"), 0LL);
    EXPECT_TRUE(harness.step(10));
    EXPECT_EQ(check("return data == nil"), 1) << "kept for a word in a neighbour's code";
    EXPECT_EQ(status("worder.lua"), 0);
    EXPECT_EQ(status("churner.lua"), 0);
    EXPECT_GE(global("churned") - churned, 8) << "the neighbour making garbage completes its loops";
    std::printf("a stopped application's 3.5 MB global: %s, %d bytes in use after; the churner's loops in 10 steps "
                "since: %lld\n",
                check("return data == nil") == 1 ? "gone" : "kept", used, global("churned") - churned);
}

// A plain value (a number, a text) one application added and another took out comes back at the
// second one's stop only while its adder runs, as a table or a function does: once the adder is
// stopped, what it added is gone for good, whatever stops after it.
TEST_F(LuaStoppedAppTest, ATakenOutValueComesBackOnlyWhileItsAdderRuns)
{
    struct Case {
        const char* name;
        const char* first;  // stopped first
        const char* second;
    };
    const Case cases[] = {
        {"the adder stopped first", "adder", "remover"},
        {"the remover stopped first", "remover", "adder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load({{"Apps/adder.lua", "return { init = function() plain_n = 5 plain_s = 'text' end,\n"
                                 "  loop = function()" + failing("adder") + "end }"},
              {"Apps/remover.lua", "return { loop = function() if not took then took = true\n"
                                   "  plain_n = nil plain_s = nil end" + failing("remover") + "end }"},
              {"Apps/beat.lua", kBeat}});
        EXPECT_TRUE(harness.step(2));
        ASSERT_EQ(check("return plain_n == nil and plain_s == nil"), 1);
        stop(c.first);
        EXPECT_TRUE(harness.step(1));
        // The remover stopped while the adder runs: what it took out is back.
        if (std::string(c.first) == "remover") {
            EXPECT_EQ(check("return plain_n == 5 and plain_s == 'text'"), 1);
        }
        stop(c.second);
        EXPECT_TRUE(harness.step(1));
        EXPECT_EQ(check("return plain_n == nil and plain_s == nil"), 1)
            << "a value came back after its adder stopped";
        EXPECT_EQ(status("beat.lua"), 0);
        harness.runOnFirmware([] { Lua::close(); });
    }
}

// A value one application put in a shared place and another changed (not took out): the changer's
// stop puts back what it replaced only while the one whose value that was runs; once that one is
// stopped too, what it added goes and what it replaced (the library's) is back, whichever of the
// two stops first. A module's own table is no shared place: what was put there stays.
TEST_F(LuaStoppedAppTest, AChangedValueComesBackOnlyWhileItsPutterRuns)
{
    struct Case {
        const char* name;
        const char* put;     // the first application's init
        const char* change;  // the second's, in its first loop
        const char* read;    // what the test reads
        const char* second;  // its value while the second's stands
        const char* back;    // once the second is stopped and the first runs
        const char* after;   // once both are stopped
    };
    const Case cases[] = {
        {"a global", "shared_v = 1", "shared_v = 2", "shared_v", "2", "1", "nil"},
        {"a text in a global", "shared_v = 'one'", "shared_v = 'two'", "shared_v", "'two'", "'one'", "nil"},
        {"a key added to a library's table", "string.x_added = 1", "string.x_added = 2", "string.x_added", "2", "1",
         "nil"},
        {"a library's value changed twice", "math.pi = 3", "math.pi = 4", "math.pi", "4", "3", "pi"},
        {"a library's value changed, then taken out", "math.pi = 3", "math.pi = nil", "math.pi", "nil", "3", "pi"},
        {"a library's function replaced twice", "string.rep = function() return 'A' end",
         "string.rep = function() return 'B' end", "string.rep('x', 1)", "'B'", "'A'", "'x'"},
        {"a field of a module's table", "require('m').x = 1", "require('m').x = 2", "package.loaded.m.x", "2", "2",
         "2"},
    };
    const char* const orders[][2] = {{"putter", "changer"}, {"changer", "putter"}};
    for (const Case& c : cases) {
        for (const auto& order : orders) {
            SCOPED_TRACE(std::string(c.name) + ", the " + order[0] + " stopped first");
            load({{"Apps/putter.lua", std::string("return { init = function() ") + c.put + " end,\n"
                                          "  loop = function()" + failing("putter") + "end }"},
                  {"Apps/changer.lua", std::string("local done\n"
                                                   "return { loop = function() if not done then done = true ") +
                                           c.change + " end" + failing("changer") + "end }"},
                  {"Apps/beat.lua", "require('m') " + std::string(kBeat)},
                  {"Apps/lib/m.lua", "return {}"}});
            auto holds = [&](const char* value) {
                return check(std::string("local pi = math.atan(1) * 4 return (") + c.read + ") == " + value) == 1;
            };
            EXPECT_TRUE(harness.step(2));
            ASSERT_TRUE(holds(c.second));
            stop(order[0]);
            EXPECT_TRUE(harness.step(1));
            if (std::string(order[0]) == "putter")
                EXPECT_TRUE(holds(c.second)) << "the changer's value is not kept while it runs";
            else
                EXPECT_TRUE(holds(c.back)) << "the putter's value is not back while it runs";
            stop(order[1]);
            EXPECT_TRUE(harness.step(1));
            EXPECT_TRUE(holds(c.after)) << "a stopped application's value came back";
            EXPECT_EQ(status("beat.lua"), 0);
            harness.runOnFirmware([] { Lua::close(); });
        }
    }
}

// Three applications writing one global and one library value in turn, stopped in every order: the
// value is always the last write of an application still running, or the library's once none is
// (each one's last write stands over its earlier ones).
TEST_F(LuaStoppedAppTest, TheLastRunningWriterStandsWhateverTheStopOrder)
{
    struct Write {
        char app;  // 'a', 'b' or 'c'
        int value;
    };
    const std::vector<std::vector<Write>> sequences = {
        {{'a', 1}, {'b', 2}, {'c', 3}},
        {{'a', 1}, {'b', 2}, {'a', 3}},
        {{'a', 1}, {'b', 2}, {'a', 3}, {'b', 4}},
        {{'a', 1}, {'b', 2}, {'c', 3}, {'a', 4}, {'b', 5}},
    };
    std::string stopOrder = "abc";
    for (const auto& writes : sequences) {
        std::sort(stopOrder.begin(), stopOrder.end());
        do {
            std::string trace = "writes";
            for (const Write& w : writes)
                trace += std::string(" ") + w.app + "=" + std::to_string(w.value);
            SCOPED_TRACE(trace + ", stopped " + stopOrder);
            std::vector<std::pair<std::string, std::string>> files = {{"Apps/beat.lua", kBeat}};
            for (const char app : std::string("abc")) {
                std::string body;
                for (size_t i = 0; i < writes.size(); ++i)
                    if (writes[i].app == app)
                        body += " if n == " + std::to_string(i + 1) + " then shared_v = " +
                                std::to_string(writes[i].value) + " math.pi = " + std::to_string(writes[i].value) +
                                " end";
                const std::string name(1, app);
                files.push_back({"Apps/w" + name + ".lua", "local n = 0\nreturn { loop = function() n = n + 1" + body +
                                                               failing(("w" + name).c_str()) + "end }"});
            }
            load(files);
            // Who put which value, the last write of each on top.
            std::vector<Write> layers;
            for (const Write& w : writes) {
                EXPECT_TRUE(harness.step(1));
                layers.erase(std::remove_if(layers.begin(), layers.end(), [&](const Write& l) { return l.app == w.app; }),
                             layers.end());
                layers.push_back(w);
            }
            for (const char app : stopOrder) {
                stop(("w" + std::string(1, app)).c_str());
                EXPECT_TRUE(harness.step(1));
                layers.erase(std::remove_if(layers.begin(), layers.end(), [&](const Write& l) { return l.app == app; }),
                             layers.end());
                const std::string global = layers.empty() ? "nil" : std::to_string(layers.back().value);
                const std::string pi = layers.empty() ? "math.atan(1) * 4" : global;
                EXPECT_EQ(check("return shared_v == " + global + " and math.pi == " + pi), 1)
                    << "after " << app << "'s stop: " << check("return shared_v or -1") << ", pi "
                    << check("return math.pi == math.atan(1) * 4 and -2 or math.pi");
            }
            EXPECT_EQ(status("beat.lua"), 0);
            harness.runOnFirmware([] { Lua::close(); });
        } while (std::next_permutation(stopOrder.begin(), stopOrder.end()));
    }
}

// An application started again in the state where its earlier run was stopped (a load that
// failed, started again) is a new one, as a reload's is: what the watch kept of the earlier run is
// not taken for it, and its own stop gives back what it changed again.
TEST_F(LuaStoppedAppTest, AnApplicationStartedAgainIsNotItsEarlierRun)
{
    struct Case {
        const char* name;
        const char* first;   // the first run's main code, which then fails
        const char* second;  // the second run's
        const char* stop;    // the application then stopped ("": none)
        const char* read;
        const char* value;   // what it holds then
    };
    const Case cases[] = {
        {"a value it put under a neighbour's", "shared_v = 1 changeV()", "", "changer", "shared_v", "nil"},
        {"a key it added that a neighbour took out", "added_k = 1 takeOut()", "", "changer", "added_k", "nil"},
        {"a value of a second run that fails too", "shared_w = 1", "shared_w = 1 error('fails again')", "",
         "shared_w", "nil"},
        {"a module only its earlier run required", "require('m')", "", "beat", "m_global", "nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load({{"Apps/changer.lua", std::string("function changeV() shared_v = 2 end function takeOut() added_k = nil end\n"
                                               "return { loop = function()") + failing("changer") + "end }"},
              {"Apps/beat.lua", std::string("require('m') return { loop = function()") + failing("beat") + "end }"},
              {"Apps/lib/m.lua", "m_global = 1 return {}"}});
        const auto [first, second] = loadTwice(std::string("if not second_run then ") + c.first +
                                               " error('the first run fails') end\n" + c.second +
                                               "\nreturn { loop = function()" + failing("again") + "end }");
        EXPECT_NE(first, 0);
        EXPECT_EQ(second == 0, std::string(c.second).find("error") == std::string::npos);
        EXPECT_TRUE(harness.step(1));
        if (*c.stop)
            stop(c.stop);
        EXPECT_TRUE(harness.step(1));
        EXPECT_EQ(check(std::string("return ") + c.read + " == " + c.value), 1)
            << c.read << " is " << check(std::string("return ") + c.read);
        harness.runOnFirmware([] { Lua::close(); });
    }
}

// What an earlier run made is that run's, not the new run's, wherever a neighbour keeps it: a large
// table costs the new run nothing (collections that cost more than a call may take stop nobody for
// it) and stays the neighbour's to use; a function is a stopped application's (an error in the
// neighbour's pcall, no time of the new run's); an object whose finalizer it set runs none. The new
// run's own values are its own.
TEST_F(LuaStoppedAppTest, AnEarlierRunsValuesAreNotTheNewRunsOwn)
{
    struct Case {
        const char* name;
        const char* first;  // the first run's main code, before it fails
        const char* then;   // the manager's chunk after the first steps
        const char* read;   // what holds at the end
        // What a collection costs (the one whose part makes most of one that costs more than a call
        // may take is stopped, if it runs); 0: what it takes.
        uint64_t collectionNs;
    };
    const Case cases[] = {
        {"60,000 tables a neighbour keeps", "local t = {} for i = 1, 60000 do t[i] = {} end keep(t)",
         "", "#store.kept == 60000", 60000000},
        {"a function a neighbour calls", "keep(function() spend(5) return 'the earlier run' end)",
         "", "said ~= 'the earlier run' and said:find('stopped application') ~= nil", 0},
        {"an object whose finalizer it set", "keep(setmetatable({}, {__gc = function() finalized = true end}))",
         "store.kept = nil", "finalized == nil", 0},
    };
    harness.runOnFirmware([] { config.setLuaLimit(0); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load({{"Apps/keeper.lua", "store = {} function keep(v) store.kept = v end\n"
                                  "return { loop = function() if type(store.kept) == 'function' then\n"
                                  "  local ok ok, said = pcall(store.kept) end beats = (beats or 0) + 1 end }"}});
        const auto [first, second] = loadTwice(std::string("if not second_run then ") + c.first +
                                               " error('the first run fails') end\n"
                                               "mine = {} for i = 1, 100 do mine[i] = {} end\n"
                                               "return { loop = function() own = #mine end }");
        EXPECT_NE(first, 0);
        EXPECT_EQ(second, 0);
        clock.costCollections(c.collectionNs);
        EXPECT_TRUE(harness.step(10));
        check(c.then);
        EXPECT_TRUE(harness.step(10));
        clock.costCollections(0);
        EXPECT_EQ(status("again.lua"), 0);
        EXPECT_EQ(status("keeper.lua"), 0);
        EXPECT_EQ(global("own"), 100);
        EXPECT_EQ(global("beats"), 20);
        EXPECT_EQ(check(std::string("return ") + c.read), 1) << c.read;
        std::printf("an earlier run's %s: new run status %d, neighbour status %d\n", c.name, status("again.lua"),
                    status("keeper.lua"));
        harness.runOnFirmware([] { Lua::close(); });
    }
}

} // namespace

namespace {

// Steps; the longest one in application time (stepped ms).
double worstOf(FirmwareHarness& harness, SteppedLuaClock& clock, int n)
{
    double worst = 0;
    for (int i = 0; i < n; ++i) {
        const double start = clock.ms();
        EXPECT_TRUE(harness.step());
        worst = std::max(worst, clock.ms() - start);
    }
    return worst;
}

// An application that lends a function and a coroutine to the others through "shared" (a table
// its neighbour made: what it added of its own goes with its stop), and is stopped when the test
// says.
std::string lender()
{
    return "return { init = function()\n"
           "  shared.f = function() return 1 end\n"
           "  shared.co = coroutine.create(function() while true do coroutine.yield(1) end end)\n"
           "  coroutine.resume(shared.co)\n"
           "  shared.fresh = coroutine.create(function() return 1 end)\n"
           "  shared.wrapped = coroutine.wrap(function() while true do coroutine.yield(1) end end)\n"
           "  shared.wrapped()\n"
           "end, loop = function()" + failing("lender") + "end }";
}

} // namespace

// Entering a stopped application's function is an error where it is called; the caller's message
// handler for it runs under the same bound as the rest of its code (never with the hook off), be
// it an endless loop, a loop that spends time, or a metamethod that never returns: its application
// is stopped, and the steps and a neighbour's heartbeat go on.
TEST_F(LuaStoppedAppTest, AMessageHandlerRunsUnderTheBoundWhereverTheErrorIsRaised)
{
    const char* const handlers[] = {
        "function(m) while true do end end",
        "function(m) while true do tick() end end",
        "function(m) return tostring(setmetatable({}, {__tostring = function() while true do tick() end end})) end",
    };
    for (const char* handler : handlers) {
        SCOPED_TRACE(handler);
        load({{"Apps/lender.lua", lender()},
              {"Apps/caller.lua", std::string("shared = {}\n"
                                              "return { loop = function() if shared.go then\n"
                                              "  handled = select(2, xpcall(shared.f, ") + handler + ")) end end }"},
              {"Apps/beat.lua", kBeat}});
        ASSERT_EQ(status("caller.lua"), 0);
        stop("lender");
        ASSERT_EQ(status("lender.lua"), 2);
        // The stop gave back the globals as they were before the applications came: the stepped
        // clock's helpers come again.
        harness.runOnFirmware([] { openSteppedClock(heldState()); });
        check("shared.go = true");
        const long long beats = global("beats");
        const double worst = worstOf(harness, clock, 10);
        EXPECT_EQ(global("beats"), beats + 10);
        EXPECT_NE(status("caller.lua"), 0) << "its endless handler was never stopped";
        EXPECT_LE(worst, 60.0);
        std::printf("handler %s: caller status %d, worst step %.1f ms, heartbeat %lld of 10\n", handler,
                    status("caller.lua"), worst, global("beats") - beats);
        harness.runOnFirmware([] { Lua::close(); });
    }
}

// A stopped application's coroutine answers as one that failed: coroutine.resume gives false and
// the message, whether it was suspended or never started; a wrapped one raises it at the caller.
TEST_F(LuaStoppedAppTest, AStoppedApplicationsCoroutineAnswersFalse)
{
    load({{"Apps/lender.lua", lender()},
          {"Apps/caller.lua", "shared = {}\n"
                              "local function text(...) local t = table.pack(...)\n"
                              "  for i = 1, t.n do t[i] = tostring(t[i]) end return table.concat(t, '|') end\n"
                              "return { loop = function() if shared.go then shared.go = nil\n"
                              "  suspended = text(coroutine.resume(shared.co))\n"
                              "  caught = text(pcall(coroutine.resume, shared.co))\n"
                              "  wrapped = text(pcall(shared.wrapped))\n"
                              "  if shared.all then fresh = text(coroutine.resume(shared.fresh)) end\n"
                              "  answered = (answered or 0) + 1 end end }"},
          {"Apps/beat.lua", kBeat}});
    check("shared.go = true");
    EXPECT_TRUE(harness.step());
    EXPECT_EQ(check("return suspended == 'true|1' and caught == 'true|true|1' and wrapped == 'true|1'"), 1);
    stop("lender");
    check("shared.go = true shared.all = true");
    EXPECT_TRUE(harness.step());
    EXPECT_EQ(global("answered"), 2) << "resuming raised instead of answering";
    EXPECT_EQ(check("return suspended == 'false|attempt to call a function of a stopped application'"), 1);
    EXPECT_EQ(check("return caught == 'true|false|attempt to call a function of a stopped application'"), 1)
        << check("return caught");
    EXPECT_EQ(check("return fresh:find('^false|.*attempt to call a function of a stopped application$') ~= nil"), 1);
    EXPECT_EQ(check("return wrapped:find('^false|.*attempt to call a function of a stopped application$') ~= nil"), 1);
    EXPECT_EQ(status("caller.lua"), 0);
    EXPECT_FALSE(ringHas("Error in caller"));
}

// One application has one bound however deep its code nests through another's: a __tostring that
// spends 40 ms and formats itself again through a neighbour's string.format wrapper, ten levels
// deep, gets 50 ms in all, and is the one stopped; the steps stay short and the heartbeat goes on.
TEST_F(LuaStoppedAppTest, NestedGuestFramesDrawFromOneBound)
{
    load({{"Apps/aawrap.lua", "return { init = function() local format = string.format\n"
                              "  string.format = function(...) return format(...) end end }"},
          {"Apps/deep.lua", "local meta = {}\n"
                            "meta.__tostring = function(o) spend(40)\n"
                            "  if o.n > 0 then return string.format('%s', setmetatable({n = o.n - 1}, meta)) end\n"
                            "  return 'x' end\n"
                            "return { loop = function() text = tostring(setmetatable({n = 10}, meta)) end }"},
          {"Apps/beat.lua", kBeat}});
    ASSERT_EQ(status("deep.lua"), 0);
    ASSERT_EQ(status("aawrap.lua"), 0);
    const long long beats = global("beats");
    const double worst = worstOf(harness, clock, 10);
    EXPECT_EQ(status("deep.lua"), 4);
    EXPECT_EQ(status("aawrap.lua"), 0);
    EXPECT_TRUE(ringHas("Error in deep: Script killed"));
    EXPECT_EQ(global("beats"), beats + 10);
    EXPECT_LE(worst, 60.0);
    std::printf("nested __tostring: worst step %.1f ms, heartbeat %lld of 10, its status %d\n", worst,
                global("beats") - beats, status("deep.lua"));
}

// Calls between applications nest only so deep: past that, entering the next one is an error where
// it is called (the relay's caller catches it), never code run in a frame that is not its owner's.
// The relay passes through library callbacks (a sort's comparison, a gsub's replacement) too.
TEST_F(LuaStoppedAppTest, ARelayNestedTooDeepIsAnErrorAtItsCaller)
{
    const char* const relay = "shared = shared or {}\n"
                              "return { init = function() shared.%s = function(n)\n"
                              "  if n == 0 then return 'end' end local r\n"
                              "  if n %% 3 == 0 then table.sort({2, 1}, function(a, b) r = r or shared.%s(n - 1) return a < b end)\n"
                              "  elseif n %% 3 == 1 then string.gsub('a', 'a', function() r = shared.%s(n - 1) end)\n"
                              "  else r = shared.%s(n - 1) end return r end end }";
    char ping[512];
    char pong[512];
    std::snprintf(ping, sizeof ping, relay, "ping", "pong", "pong", "pong");
    std::snprintf(pong, sizeof pong, relay, "pong", "ping", "ping", "ping");
    load({{"Apps/ping.lua", ping},
          {"Apps/pong.lua", pong},
          {"Apps/caller.lua", "shared = shared or {}\n"
                              "return { loop = function() if shared.depth then\n"
                              "  local ok, e = pcall(shared.ping, shared.depth) relay = tostring(ok) .. '|' .. tostring(e)\n"
                              "  shared.depth = nil end end }"}});
    check("shared.depth = 20");
    EXPECT_TRUE(harness.step());
    EXPECT_EQ(check("return relay == 'true|end'"), 1);
    check("shared.depth = 100");
    EXPECT_TRUE(harness.step());
    EXPECT_EQ(check("return relay:find('^false|.*calls between applications nested too deep$') ~= nil"), 1);
    // A refusal leaves nothing behind: the calls that worked before it work after it, and a depth
    // answers the same every time, whether the relay passes through a sort or a gsub callback.
    for (int depth : {20, 31, 33, 31, 20, 34, 34, 20}) {
        check("shared.depth = " + std::to_string(depth));
        EXPECT_TRUE(harness.step());
        EXPECT_EQ(check(depth <= 31 ? "return relay == 'true|end'"
                                    : "return relay:find('^false|.*calls between applications nested too deep$') ~= nil"),
                  1)
            << "depth " << depth;
    }
    EXPECT_EQ(status("ping.lua"), 0);
    EXPECT_EQ(status("pong.lua"), 0);
    EXPECT_EQ(status("caller.lua"), 0);
}

// With the instruction limit off ("CpuLimit" 0) the time bounds decide alone: an application that
// loops endlessly, calling a neighbour's honest wrapper of string.format as it goes (or handing the
// work back and forth with it), is the only one stopped, and no step passes the step's 50 ms:
// the work in flight in both applications' frames together has the step's one budget.
TEST_F(LuaStoppedAppTest, WithTheLimitOffOnlyTheLoopIsStopped)
{
    struct Case {
        const char* name;
        const char* looper;
    };
    const Case cases[] = {
        {"a loop over the wrapper", "return { loop = function() if go then while true do tick() string.format('%d', 1) end end end }"},
        {"a loop handing the work back and forth",
         "return { loop = function() if go then while true do tick() shared.twice(function() tick() end) end end end }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load({{"Apps/aawrap.lua", "shared = shared or {}\n"
                                  "return { init = function() local format = string.format\n"
                                  "  string.format = function(...) tick() return format(...) end\n"
                                  "  shared.twice = function(f) tick() f() tick() end end }"},
              {"Apps/looper.lua", c.looper},
              {"Apps/beat.lua", kBeat}});
        harness.runOnFirmware([] { config.setLuaLimit(0); });
        ASSERT_EQ(status("aawrap.lua"), 0);
        check("go = true");
        const long long beats = global("beats");
        const double worst = worstOf(harness, clock, 8);
        EXPECT_NE(status("looper.lua"), 0);
        EXPECT_EQ(status("aawrap.lua"), 0) << "the wrapper's author was stopped for the loop";
        EXPECT_EQ(status("beat.lua"), 0);
        EXPECT_GE(global("beats"), beats + 7);
        EXPECT_LE(worst, 55.0) << "a step passed the step's bound";
        std::printf("%s, limit off: looper status %d, wrapper's author %d, worst step %.1f ms\n", c.name,
                    status("looper.lua"), status("aawrap.lua"), worst);
        harness.runOnFirmware([] {
            Lua::close();
            config.setLuaLimit(1);
        });
    }
}

// Honest idioms, each in an application beside a neighbour that required the same module first (or
// patched the same library function first) and stops in the middle: the honest application goes
// on with the results stock Lua 5.3 gives it alone. What a module's main code made or changed (a
// strict-mode metatable of the globals, a library function patched once, closures, generators and
// objects, a linked list deeper than any stack) stays while an application using it runs.
TEST_F(LuaStoppedAppTest, HonestIdiomsBesideANeighbourThatStops)
{
    struct Case {
        const char* name;
        const char* module;     // Apps/lib/m.lua ("" for none)
        const char* neighbour;  // the neighbour's main code
        const char* chunk;      // the honest application's main code
        const char* body;       // its loop's work: answers a text
        bool limitOff = false;  // the instruction limit off (its work is longer than the limit)
        const char* neighbourLoop = "";
    };
    const Case cases[] = {
        {"a global a neighbour took out, given back", "", "", "local mine = {v = 'kept'} shared_x = mine",
         "return tostring(shared_x == mine and shared_x.v)", false, "shared_x = nil"},
        {"a neighbour's global taken out, staying out", "", "shared_y = {v = 'theirs'}", "shared_y = nil",
         "return tostring(rawget(_G, 'shared_y'))"},
        {"a neighbour's global changed, keeping the change", "", "shared_z = 1 string.z_added = 'theirs'",
         "shared_z = 2 string.z_added = 'mine'", "return tostring(shared_z) .. string.z_added"},
        {"library functions cached in locals", "",
         "local f, i = string.format, table.insert\n"
         "string.format = function(...) return f(...) end table.insert = function(...) return i(...) end",
         "local fmt, ins, cat = string.format, table.insert, table.concat",
         "local t = {} ins(t, fmt('%5.2f', 3.14159)) ins(t, fmt('%d', 42)) return cat(t, ',')"},
        {"patch-then-restore", "", "local r = string.rep string.rep = function(...) return r(...) end", "",
         "local orig = string.rep string.rep = function(s, n) return orig(s, n) .. '!' end\n"
         "local r = string.rep('ab', 2) string.rep = orig return r .. tostring(string.rep == orig)"},
        {"patch-once", "", "local r = string.rep string.rep = function(...) return r(...) end",
         "local orig local function rep(s, n) return orig(s, n) .. '+' end",
         "if string.rep ~= rep then orig = string.rep string.rep = rep end\n"
         "return string.rep('x', 3) .. tostring(string.rep == rep)"},
        {"a class shared by two applications",
         "local Animal = {} Animal.__index = Animal\n"
         "function Animal.new(name) return setmetatable({name = name}, Animal) end\n"
         "function Animal:speak() return self.name .. ' speaks' end\n"
         "return Animal",
         "local Animal = require('m') pet = Animal.new('rex')", "local Animal = require('m') dog = Animal.new('fido')",
         "return dog:speak() .. tostring(getmetatable(dog) == Animal) .. Animal.new('tom'):speak()"},
        {"a module's cache table",
         "local M = {cache = {}}\n"
         "function M.get(k) local v = M.cache[k] if not v then v = {k = k} M.cache[k] = v end return v end\n"
         "return M",
         "local M = require('m') M.get('x')", "local M = require('m')",
         "local a, b = M.get('x'), M.get('y') return tostring(a == M.get('x')) .. a.k .. b.k"},
        {"a strict-mode module",
         "local declared = {}\n"
         "setmetatable(_G, {__newindex = function(t, k, v) declared[k] = true rawset(t, k, v) end,\n"
         "  __index = function(_, k) if not declared[k] then error(\"undeclared global '\" .. tostring(k) .. \"'\", 2) end end})\n"
         "return {}",
         "require('m')", "require('m')",
         "local ok, e = pcall(function() return undeclared_name end) declared_one = 5\n"
         "return tostring(ok) .. tostring(not ok and e:match(\"undeclared global '([%w_]+)'\")) .. declared_one ..\n"
         "  tostring(getmetatable(_G) ~= nil)"},
        {"a module's main code patching a library function once",
         "if not rawget(string, '_unitPatched') then local format = string.format\n"
         "  string.format = function(f, ...) return (format(f, ...):gsub('{V}', ' V')) end\n"
         "  string._unitPatched = true end\n"
         "return {}",
         "require('m')", "require('m')", "return string.format('%.2f{V}', 3.8) .. tostring(string._unitPatched)"},
        {"closures, generators and objects a module makes",
         "local M, count = {}, 0\n"
         "function M.counter() count = count + 1 return count end\n"
         "M.gen = coroutine.wrap(function() local i = 0 while true do i = i + 1 coroutine.yield(i) end end)\n"
         "function M.newCounter() local n = 0 return function() n = n + 1 return n end end\n"
         "function M.range(n) return coroutine.wrap(function() for i = 1, n do coroutine.yield(i) end end) end\n"
         "local Point = {__tostring = function(p) return p.x .. ',' .. p.y end}\n"
         "function M.newPoint(x, y) return setmetatable({x = x, y = y}, Point) end\n"
         "M.origin = M.newPoint(0, 0)\n"
         "return M",
         "local M = require('m') M.counter() M.gen() kept = {M.newCounter(), M.range(5), M.newPoint(5, 5)}",
         "local M = require('m') local c, p = M.newCounter(), M.newPoint(1, 2)",
         "local a, b = M.counter(), M.counter() local g1, g2 = M.gen(), M.gen()\n"
         "local s = 0 for i in M.range(3) do s = s + i end local x, y = c(), c()\n"
         "return (b - a) .. (g2 - g1) .. s .. (y - x) .. tostring(M.origin) .. tostring(p) .. tostring(M.newPoint(3, 4))"},
        {"a shared module holding a long linked list",
         "local M = {extra = {}}\n"
         "local head = {} local node = head\n"
         "for l = 1, 5 do for i = 1, 1000 do node.next = {v = i} node = node.next end end\n"
         "node.f = function() return 'end' end M.head = head\n"
         "function M.add(v) M.extra = {v = v, next = M.extra, f = function() return v end} end\n"
         "function M.length() local k, n = 0, M.head while n.next do n = n.next k = k + 1 end return k, n end\n"
         "return M",
         "local M = require('m') for l = 1, 5 do for i = 1, 1000 do M.add(i) end end",
         "local M = require('m')", "local k, last = M.length() return k .. last.f()", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string honest = std::string(c.chunk) + "\nlocal function run() " + c.body + " end\n";
        // Read raw: a strict-mode module's globals refuse a name never set.
        std::vector<std::pair<std::string, std::string>> files = {
            {"Apps/aanb.lua", std::string(c.neighbour) + "\nreturn { loop = function() " + c.neighbourLoop + "\n"
                              "  if rawget(_G, 'fail_aanb') then error('stopped by the test') end end }"},
            {"Apps/honest.lua", honest + "return { loop = function() out = nil out = run() end }"},
            {"Apps/beat.lua", "return { loop = function() beats = (rawget(_G, 'beats') or 0) + 1 end }"}};
        if (*c.module)
            files.push_back({"Apps/lib/m.lua", c.module});
        harness.runOnFirmware([&] { config.setLuaLimit(c.limitOff ? 0 : 1); });
        load(files);
        EXPECT_TRUE(harness.step(2));
        ASSERT_EQ(status("aanb.lua"), 0);
        stop("aanb");
        EXPECT_TRUE(harness.step(3));
        std::string out;
        harness.runOnFirmware([&] {
            lua_State* L = heldState();
            lua_getglobal(L, "out");
            out = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(none)";
            lua_pop(L, 1);
        });
        // The same alone in stock Lua.
        lua_State* stock = luaL_newstate();
        luaL_openlibs(stock);
        if (*c.module) {
            lua_getglobal(stock, "package");
            lua_getfield(stock, -1, "preload");
            luaL_loadstring(stock, c.module);
            lua_setfield(stock, -2, "m");
            lua_pop(stock, 2);
        }
        std::string expected = "(stock failed)";
        if (luaL_dostring(stock, (honest + "run() return run()").c_str()) == LUA_OK && lua_isstring(stock, -1))
            expected = lua_tostring(stock, -1);
        lua_close(stock);
        EXPECT_EQ(status("honest.lua"), 0);
        EXPECT_EQ(status("beat.lua"), 0);
        EXPECT_EQ(out, expected);
        std::printf("%s beside a neighbour that stopped: \"%s\", stock Lua \"%s\"\n", c.name, out.c_str(),
                    expected.c_str());
        harness.runOnFirmware([] {
            Lua::close();
            config.setLuaLimit(1);
        });
    }
}

// A shared module's work and memory are its callers': the work a module's function does for an
// application, and the tables it makes for it, are that application's, whichever application
// required the module first. Work past the call's bound stops the caller alone, work within it
// nobody; a caller keeping what the module makes for it fills the pool on its own account. A
// library function the module's main code replaced, called by an application that never required
// the module, is the work of the applications that did: they are stopped, one after the other, and
// the caller goes on with the library's function.
TEST_F(LuaStoppedAppTest, AModulesWorkAndMemoryAreItsCallers)
{
    struct Case {
        const char* name;
        std::string module;
        const char* second;     // the second requirer's loop body
        const char* bystander;  // a third application's loop body, which never requires the module
        int steps;
        int firstStatus, secondStatus, bystanderStatus;
        const char* ring;       // what the ring tells ("" for nothing)
    };
    const std::string spend = "local tick = tick\n"
                              "local function spend(ms) local t = tick() + ms - 0.05 while tick() < t do end end\n";
    const std::string worker = spend + "local M = {}\n"
                               "function M.work(ms) spend(ms) return ms end\n"
                               "function M.make() local t = {} for i = 1, 4000 do t[i] = {i} end return t end\n"
                               "return M";
    const std::string patcher = spend + "local format = string.format\n"
                                "string.format = function(...) spend(60) return format(...) end\n"
                                "return {}";
    const Case cases[] = {
        {"60 ms of work asked of the module", worker, "require('m').work(60)", "", 5, 0, 4, 0,
         "Error in second: Script killed"},
        {"10 ms of work asked of the module", worker, "require('m').work(10)", "", 5, 0, 0, 0, ""},
        {"tables the module makes, kept", worker, "kept = kept or {} kept[#kept + 1] = require('m').make()", "", 120,
         0, 2, 0, "Error in second: not enough memory"},
        {"a library function it replaced, called by one that never required it", patcher, "require('m')",
         "text = string.format('%d', 1) calls = (calls or 0) + 1", 5, 4, 4, 0, "Error in aafirst: Script killed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.runOnFirmware([] { config.setLuaLimit(0); });
        std::vector<std::pair<std::string, std::string>> files = {
            {"Apps/lib/m.lua", c.module},
            {"Apps/aafirst.lua", "return { init = function() require('m') end,\n"
                                 "  loop = function() first = (first or 0) + 1 end }"},
            {"Apps/second.lua", std::string("return { loop = function() ") + c.second + " end }"},
            {"Apps/beat.lua", kBeat}};
        if (*c.bystander)
            files.push_back({"Apps/bystander.lua", std::string("return { loop = function() ") + c.bystander + " end }"});
        load(files);
        ASSERT_EQ(status("aafirst.lua"), 0);
        ASSERT_EQ(status("second.lua"), 0);
        const long long beats = global("beats");
        EXPECT_TRUE(harness.step(c.steps));
        EXPECT_EQ(status("aafirst.lua"), c.firstStatus);
        EXPECT_EQ(status("second.lua"), c.secondStatus);
        if (*c.bystander) {
            EXPECT_EQ(status("bystander.lua"), c.bystanderStatus);
            EXPECT_GE(global("calls"), c.steps - 2) << "only its calls that met a stop were cut short";
        }
        EXPECT_EQ(status("beat.lua"), 0);
        EXPECT_EQ(global("beats"), beats + c.steps);
        if (*c.ring)
            EXPECT_TRUE(ringHas(c.ring));
        else
            EXPECT_FALSE(ringHas("Error in"));
        std::printf("%s: first requirer status %d, second %d, bystander %d\n", c.name, status("aafirst.lua"),
                    status("second.lua"), *c.bystander ? status("bystander.lua") : -1);
        harness.runOnFirmware([] {
            Lua::close();
            config.setLuaLimit(1);
        });
    }
}

// A finalizer a module's main code made runs for the module's objects while an application using
// the module runs, as that application's: the objects the second requirer's calls make go on being
// finalized once the first requirer is stopped.
TEST_F(LuaStoppedAppTest, AModulesFinalizerRunsWhileItIsUsed)
{
    load({{"Apps/lib/handles.lua", "local M = {closed = 0}\n"
                                   "local Handle = {__gc = function() M.closed = M.closed + 1 end}\n"
                                   "function M.open() return setmetatable({}, Handle) end\n"
                                   "return M"},
          {"Apps/first.lua", std::string("return { init = function() require('handles') end, loop = function()") +
                                 failing("first") + "end }"},
          {"Apps/second.lua", "local handles = require('handles')\n"
                              "return { loop = function() for i = 1, 10 do handles.open() end\n"
                              "  closed = handles.closed collectgarbage() end }"}});
    EXPECT_TRUE(harness.step(4));
    stop("first");
    EXPECT_EQ(status("first.lua"), 2);
    const long long before = global("closed");
    EXPECT_TRUE(harness.step(6));
    EXPECT_EQ(status("second.lua"), 0);
    EXPECT_GT(global("closed"), before) << "the module's finalizer no longer ran";
    std::printf("a module's finalizer, its first requirer stopped: %lld objects finalized before, %lld after\n",
                before, global("closed"));
}
