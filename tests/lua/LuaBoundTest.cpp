#include "graphics/DisplayAdapter.h"
#include "lua/state/LuaCollector.h"
#include "tests/lua/HeldState.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "lua/state/LuaBudget.h"
#include "lua/state/LuaLibs.h"
#include "lua/state/LuaOutside.h"
#include "settings/Config.h"
#include "tests/support/SanitizerPace.h"
#include "tests/ui/DialogFixture.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/FormPower.h"

#include "lua/state/LuaApi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

namespace {

// The running firmware with two applications: "hostile" runs the chunk in its global "job" once,
// unguarded, in its loop (or in its telemetry window's print callback, "paintJob"); "heart"
// counts its loops. Every route must end within the time bound, stop the hostile application at
// most, and leave the heart beating.
class LuaBoundTest : public DialogFixture
{
protected:
    static inline const PacedLuaClock pacedClock{};

    void SetUp() override
    {
        DialogFixture::SetUp();
        // These tests call the manager's steps and paints directly, outside the firmware's ticks
        // (a collection would be lent at each step's end, not the tick's), and count them exactly.
        LuaCollector::setPatientForTest(true);
        // A sanitizer build's library work is several times slower than the bound is made for: its
        // time (and the test's measures below) count at its pace.
        if (kSanitizerSlowdown > 1)
            harness.runOnFirmware([] { setLuaClock(&pacedClock); });
        config.setDebug(0);
        config.setLuaLimit(1);
        const TempDataDir& data = harness.dataDir();
        data.write("Apps/hostile.lua", "function paint() local j = paintJob if j then paintJob = nil j() end end\n"
                                       "return { loop = function() local j = job if j then job = nil j() end end }");
        data.write("Apps/heart.lua", "return { loop = function() beats = (beats or 0) + 1 end }");
    }

    void TearDown() override
    {
        LuaCollector::setPatientForTest(false);
        auto reset = [] {
            Lua::close();
            Lua::luaState = 0;
            config.model.luaApps.clear();
            config.setDebug(0);
            config.setLuaLimit(1);
            setLuaClock(nullptr);
        };
        // A firmware that turned off runs nothing more: its state is reset from here.
        if (harness.finished())
            reset();
        else
            harness.runOnFirmware(reset);
        setHostLookup(nullptr);
    }

    // `alone`: without the heart, so that every function in the state is the hostile one's.
    void load(const std::string& hostileSource = "", bool alone = false)
    {
        if (!hostileSource.empty())
            harness.dataDir().write("Apps/hostile.lua", hostileSource);
        harness.runOnFirmware([alone] {
            config.model.luaApps.clear();
            for (const char* name : {"hostile.lua", "heart.lua"}) {
                if (alone && std::string(name) == "heart.lua")
                    continue;
                LuaAppCfg app;
                app.appId = Lua::getIdFromString(name);
                config.model.luaApps.append(app);
            }
            Lua::loadApps(&config.model.luaApps, false);
            Lua::runStep(Lua::APP_INIT, 0);
        });
        harness.step();
    }

    static Lua::AppData* app(const char* name) { return Lua::getAppById(Lua::getIdFromString(name)); }

    int status(const char* name)
    {
        int value = -1;
        harness.runOnFirmware([&] {
            if (const Lua::AppData* record = app(name))
                value = record->status;
        });
        return value;
    }

    long long beats()
    {
        long long n = -1;
        harness.runOnFirmware([&] {
            if (!Lua::isActive())
                return;
            lua_getglobal(heldState(), "beats");
            n = lua_tointeger(heldState(), -1);
            lua_pop(heldState(), 1);
        });
        return n;
    }

    void put(const char* global, const std::string& code)
    {
        std::string failed;
        harness.runOnFirmware([&] {
            if (luaL_loadstring(heldState(), code.c_str()) != LUA_OK) {
                failed = lua_tostring(heldState(), -1);
                lua_pop(heldState(), 1);
                return;
            }
            lua_setglobal(heldState(), global);
        });
        ASSERT_EQ(failed, "");
    }

    static double threadCpuMs()
    {
        timespec now;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return (static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6) / kSanitizerSlowdown;
    }

    // One step; its firmware thread's CPU time in ms (the bound counts that time).
    double timedStep()
    {
        double cpu = 0;
        harness.runOnFirmware([&] { cpu = threadCpuMs(); });
        EXPECT_TRUE(harness.step());
        harness.runOnFirmware([&] { cpu = threadCpuMs() - cpu; });
        return cpu;
    }

    // Steps until the hostile application has stopped (or `limit` steps); the longest step's CPU
    // time in ms. One that takes the step's budget every step is stopped as the fourth begins; on a
    // machine loaded past its cores a step may end the call before it asks for more, and the rule
    // still stops one that does so every second step within about nine.
    double stepUntilStopped(int limit = 9)
    {
        double worst = 0;
        for (int i = 0; i < limit; ++i) {
            worst = std::max(worst, timedStep());
            if (status("hostile.lua") != 0)
                break;
        }
        return worst;
    }

    // The firmware steps on, the heart beats and was never stopped; the worst step is kept. A wait
    // of a route nothing ends within the test (a name lookup that never answers): a step that
    // returned had it cut.
    void expectOthersGoOn(const char* route, double worstMs)
    {
        const long long before = beats();
        EXPECT_TRUE(harness.step(3));
        EXPECT_EQ(beats(), before + 3) << route;
        EXPECT_EQ(status("heart.lua"), 0) << route;
        EXPECT_FALSE(Lua::isDisabled()) << route;
        // Loose: it catches a step the bound does not hold, not a slow machine.
        EXPECT_LT(worstMs, 5.0 * Lua::kTimeBoundMs) << route;
        RecordProperty(route, std::to_string(worstMs));
        std::printf("route %-28s worst step %7.1f ms CPU, hostile status %d\n", route, worstMs, status("hostile.lua"));
    }

    // One paint of the hostile window; its CPU time in ms.
    double paintOnce()
    {
        DisplayAdapter view(harness.display());
        view.setDimensions(0, 0, 320, 240);
        double ms = 0;
        harness.runOnFirmware([&] {
            Lua::AppData* record = app("hostile.lua");
            lua_getglobal(heldState(), "paint");
            record->telemetry[0].index = 1;
            record->telemetry[0].size = 1;
            record->telemetry[0].printRef = luaL_ref(heldState(), LUA_REGISTRYINDEX);
            const double cpu = threadCpuMs();
            Lua::runPrintTelemetry(record->appId, 1, &view);
            ms = threadCpuMs() - cpu;
        });
        return ms;
    }
};

struct Route {
    const char* name;
    const char* job;
    int status;
    // Without the instruction limit ("Dbg" set): only the time bound ends a loop.
    int statusWithoutLimit;
};

// Routes in the loop step; 4: killed ("Script killed"), 2: stopped by an error or at the
// instruction limit, 0: the call returns at once.
const Route kRoutes[] = {
    {"xpcall looping handler", "xpcall(function() while true do end end, function() while true do end end)", 4, 4},
    {"nested coroutines",
     "local function nest(d)\n"
     "  if d == 0 then return coroutine.wrap(function() while true do coroutine.yield() end end) end\n"
     "  local inner = nest(d - 1)\n"
     "  return coroutine.wrap(function() while true do inner() coroutine.yield() end end)\n"
     "end\n"
     "local c = nest(4) while true do c() end",
     4, 4},
    {"rep of nothing", "string.rep('', math.maxinteger)", 0, 0},
    // Calls of Lua code read no clock: their instructions' count does.
    {"Lua calls in a loop", "local function f(x) return x end while true do f(1) end", 2, 4},
    {"tail calls forever", "local function f(n) return f(n + 1) end f(0)", 2, 4},
    {"insert on a huge length",
     "table.insert(setmetatable({}, {__len = function() return math.maxinteger - 1 end}), 1, 1)", 4, 4},
    {"remove on a huge length",
     "table.remove(setmetatable({}, {__len = function() return math.maxinteger - 1 end}), 1)", 4, 4},
    {"move of a huge range", "table.move({}, 1, math.maxinteger - 1, 1, {})", 4, 4},
    {"crc of 2 MB in a loop", "local s = ('x'):rep(2 * 1024 * 1024) while true do system.crc(s) end", 4, 4},
    // With the limit the loop making them is stopped first, and a stopped application's
    // finalizers never run; without it they share one budget.
    {"finalizers of 30000", "local mt = {__gc = function() for i = 1, 6000 do end end}\n"
                             "for i = 1, 30000 do setmetatable({}, mt) end",
     2, 4},
    {"error in a finalizer", "setmetatable({}, {__gc = function() error('gc') end})", 2, 2},
    {"looping finalizer with xpcall",
     "setmetatable({}, {__gc = function() xpcall(function() while true do end end, "
     "function() while true do end end) end})",
     4, 4},
};

TEST_F(LuaBoundTest, EachRouteEndsWithinTheBoundAndOnlyItsApplicationStops)
{
    for (int debug : {0, 1}) {
        for (const Route& route : kRoutes) {
            const std::string name = std::string(route.name) + (debug ? " (no limit)" : "");
            SCOPED_TRACE(name);
            load();
            harness.runOnFirmware([debug] { config.setDebug(static_cast<unsigned char>(debug)); });
            put("job", route.job);
            const double worst = stepUntilStopped();
            EXPECT_EQ(status("hostile.lua"), debug ? route.statusWithoutLimit : route.status);
            expectOthersGoOn(name.c_str(), worst);
        }
    }
}

// The only application's code is watched at calls only from its entry into a C function that
// calls functions on: loops of calls end within the bound as well, a loop of C functions calling
// each other (no instruction runs in between) too.
TEST_F(LuaBoundTest, LoopsOfCallsOfTheOnlyApplicationEndWithinTheBound)
{
    const Route routes[] = {
        // 100,000 calls of a C function in each call of table.unpack.
        {"unpack through a C __index",
         "local t = setmetatable({}, {__index = getmetatable}) while true do table.unpack(t, 1, 100000) end", 4, 4},
        {"Lua calls in a loop", "local function f(x) return x end while true do f(1) end", 2, 4},
        {"library calls in a loop", "while true do math.abs(-1) end", 2, 4},
        {"tail calls forever", "local function f(n) return f(n + 1) end f(0)", 2, 4},
        // tostring has no watched entry: it turns the watch on as it calls the __tostring.
        {"unpack through a C __index in __tostring",
         "local u = setmetatable({}, {__index = getmetatable})\n"
         "local t = setmetatable({}, {__tostring = function() table.unpack(u, 1, 100000) return '' end})\n"
         "while true do tostring(t) end", 4, 4},
        {"tostring with a C __tostring", "local t = setmetatable({}, {__tostring = rawlen}) while true do tostring(t) end", 2, 4},
    };
    for (int debug : {0, 1}) {
        for (const Route& route : routes) {
            const std::string name = std::string(route.name) + (debug ? " (no limit)" : "");
            SCOPED_TRACE(name);
            load("", true);
            harness.runOnFirmware([debug] { config.setDebug(static_cast<unsigned char>(debug)); });
            put("job", route.job);
            const double worst = stepUntilStopped();
            EXPECT_EQ(status("hostile.lua"), debug ? route.statusWithoutLimit : route.status);
            EXPECT_TRUE(harness.step(3));
            EXPECT_FALSE(Lua::isDisabled());
            // Loose, as expectOthersGoOn's.
            EXPECT_LT(worst, 5.0 * Lua::kTimeBoundMs);
            std::printf("route %-28s worst step %7.1f ms CPU, status %d\n", name.c_str(), worst, status("hostile.lua"));
        }
    }
}

TEST_F(LuaBoundTest, DrawingWithHugeValuesEndsWithinTheBound)
{
    const Route routes[] = {
        {"drawText of 2 MB in a loop", "local s = ('W'):rep(2 * 1024 * 1024) while true do lcd.drawText(0, 0, s) end", 4,
         4},
        {"circle of the largest radius",
         "lcd.drawCircle(160, 120, 2147483647) lcd.drawCircle(-2147483647, 120, 2147483647)\n"
         "lcd.drawCircle(2147483647, 2147483647, 2147483647) lcd.drawCircle(-2147483000, -2147483000, 2147483647)",
         0, 0},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        load();
        put("paintJob", route.job);
        const double ms = paintOnce();
        EXPECT_EQ(status("hostile.lua"), route.status);
        expectOthersGoOn(route.name, ms);
    }
}

std::atomic<bool> resolverSilent{false};

TEST_F(LuaBoundTest, ANameLookupThatNeverEndsIsCutShort)
{
    // Silent until the test ends: a step that waited for a lookup would never return. Lookups left
    // waiting count against the bound.
    resolverSilent = true;
    struct Answers {
        ~Answers() { resolverSilent = false; }
    } answersAtTheEnd;
    setHostLookup([](const char*, bool) {
        while (resolverSilent)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    for (const char* job : {"require('socket').dns.toip('example.invalid')",
                            "require('socket').dns.getaddrinfo('example.invalid')",
                            "require('socket').dns.tohostname('192.0.2.1')",
                            "require('socket').tcp():connect('example.invalid', 80)"}) {
        SCOPED_TRACE(job);
        load();
        // Asked again at every loop, as a hostile application would: stopped for its time at once,
        // or, where a busy machine's step had less wall time left than the lookup's bound, cut
        // short at each step until the step's rule stops it.
        const std::string again = std::string("job = again ") + job;
        put("again", again);
        put("job", again);
        const double worst = stepUntilStopped();
        EXPECT_EQ(status("hostile.lua"), 4);
        expectOthersGoOn("name lookup", worst);
    }
    resolverSilent = false;
    // Every lookup left waiting ends once the resolver answers.
    while (LuaOutside::waiting() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST_F(LuaBoundTest, NameLookupsStillAnswer)
{
    load();
    put("job", "local dns = require('socket').dns\n"
               "local ip = dns.toip('localhost') local list = dns.getaddrinfo('127.0.0.1')\n"
               "result = tostring(ip) .. ' ' .. list[1].addr .. ' ' .. tostring(dns.toip('127.0.0.1'))");
    harness.step();
    std::string text;
    harness.runOnFirmware([&] {
        lua_getglobal(heldState(), "result");
        text = lua_isstring(heldState(), -1) ? lua_tostring(heldState(), -1) : "none";
        lua_pop(heldState(), 1);
    });
    EXPECT_EQ(text, "127.0.0.1 127.0.0.1 127.0.0.1");
    EXPECT_EQ(status("hostile.lua"), 0);
}

TEST_F(LuaBoundTest, AnApplicationWithABadNameDoesNotStopTheOthers)
{
    load("return { name = {} }");
    EXPECT_EQ(status("hostile.lua"), 1);
    EXPECT_FALSE(Lua::isDisabled());
    expectOthersGoOn("bad name", 0);
}

TEST_F(LuaBoundTest, QuestionsInALoopEndAtTheLimit)
{
    load();
    put("job", "while true do form.question('Again?', nil, nil, 1) end");
    double worst = 0;
    int steps = 0;
    while (steps < 20000 && status("hostile.lua") == 0) {
        worst = std::max(worst, timedStep());
        ++steps;
    }
    EXPECT_NE(status("hostile.lua"), 0) << steps << " steps";
    expectOthersGoOn("questions in a loop", worst);
}

TEST_F(LuaBoundTest, AQuestionInEveryLoopLetsThePilotTurnOff)
{
    load("return { loop = function() form.question('Stay?') end }");
    harness.step(3);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top<Form>()), nullptr);
    harness.press(KEY_POWER);
    harness.step(2);
    harness.release();
    harness.step(5);
    EXPECT_NE(dynamic_cast<FormPower*>(top<Form>()), nullptr) << "the power screen stays on top";
    tap(KEY_5);
    bool finished = false;
    for (int i = 0; i < 50 && !finished; ++i)
        finished = !harness.step();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(Config::isTurningOff());
    // The call that asked has ended on the way out: no budget of it is left open.
    EXPECT_EQ(LuaBudget::currentFrame(), nullptr);
    EXPECT_EQ(LuaBudget::budgetDepth(), 0);
    // The turning-off bit, for the tests after this one.
    ConfigFlags.fetch_and(static_cast<uint16_t>(~0x0001u));
}

// Turned off from outside (the window closed, a signal) while the question waits inside the call:
// every loop returns, and the call and its budget end with them.
TEST_F(LuaBoundTest, TurningOffUnderAnOpenQuestionEndsTheCallAndItsBudget)
{
    load("return { loop = function() asked = form.question('Stay?') end }");
    harness.step(3);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top<Form>()), nullptr);
    harness.runOnFirmware([] {
        EXPECT_NE(LuaBudget::currentFrame(), nullptr) << "the question waits inside the call";
        Config::setTurnOff();
    });
    bool finished = false;
    for (int i = 0; i < 50 && !finished; ++i)
        finished = !harness.step();
    ASSERT_TRUE(finished);
    EXPECT_EQ(LuaBudget::currentFrame(), nullptr);
    EXPECT_EQ(LuaBudget::budgetDepth(), 0);
    ConfigFlags.fetch_and(static_cast<uint16_t>(~0x0001u));
}

} // namespace
