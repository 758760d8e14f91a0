#include "base/MemoryPool.h"
#include "tests/lua/HeldState.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaGate.h"
#include "lua/state/LuaLibs.h"
#include "model/TimerTelemList.h"
#include "settings/Config.h"
#include "tests/lua/LuaAppProbes.h"
#include "tests/lua/SteppedLuaClock.h"
#include "tests/support/SanitizerPace.h"
#include "tests/ui/DialogFixture.h"
#include "ui/main/FormMainPage.h"

#include "lua/state/LuaApi.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double threadCpuMs()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The well-behaved application; its ID puts it after every offender below in the step's order.
constexpr const char* kPulse = "pulse.lua";
constexpr const char* kPulseSource = "return { loop = function() beats = (beats or 0) + 1 end }";

// The running firmware on a stepped clock: application code spends time only through "tick" and
// "spend", so every step's cost is exact and a step's figures do not depend on the machine.
class LuaShareTest : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        // These tests call the manager's steps and paints directly, outside the firmware's ticks
        // (a collection would be lent at each step's end, not the tick's), and count them exactly.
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
        LuaCollector::holdCollectionsForTest(false);
        harness.runOnFirmware([] {
            LuaGate::waitForState();
            Lua::close();
            Lua::luaState = 0;
            config.model.luaApps.clear();
            config.model.flightModes[0].displayedItems.clear();
            config.setDebug(0);
            config.setLuaLimit(1);
            useSteppedClock(nullptr);
        });
        setHostFileOpen(nullptr);
    }

    // Writes the applications and the pulse, loads them as the model's, with the stepped clock.
    // The main page with six tiles of the window `app` registered.
    void openTiles(const char* app)
    {
        harness.runOnFirmware([app] {
            for (int tile = 0; tile < 6; ++tile)
                config.model.flightModes[0].displayedItems.append(
                    TimerTelemList(DISPLAYED_LUA, static_cast<int>(Lua::getIdFromString(app)), 1));
        });
        harness.open(new FormMainPage());
    }

    void load(const std::vector<std::pair<std::string, std::string>>& apps)
    {
        harness.dataDir().write(std::string("Apps/") + kPulse, kPulseSource);
        for (const auto& app : apps)
            harness.dataDir().write("Apps/" + app.first, app.second);
        harness.runOnFirmware([&] {
            config.model.luaApps.clear();
            for (const auto& app : apps) {
                LuaAppCfg cfg;
                cfg.appId = Lua::getIdFromString(app.first.c_str());
                config.model.luaApps.append(cfg);
            }
            LuaAppCfg pulse;
            pulse.appId = Lua::getIdFromString(kPulse);
            config.model.luaApps.append(pulse);
            Lua::clearTextLines();
            Lua::loadApps(&config.model.luaApps, false);
            openSteppedClock(heldState());
            Lua::runStep(Lua::APP_INIT, 0);
        });
    }

    int status(const std::string& name) { return appStatus(harness, name.c_str()); }

    long long global(const char* name) { return appGlobal(harness, name); }

    bool ringHas(const char* text)
    {
        bool found = false;
        harness.runOnFirmware([&] {
            for (int age = 0; age <= 10; ++age)
                found = found || std::strstr(Lua::getTextLine(age), text) != nullptr;
        });
        return found;
    }

    struct Run {
        long long beats = 0;
        double worstMs = 0;
        double totalMs = 0;
    };

    // Firmware steps; the pulse's loop calls in them and the application time of the worst one.
    Run steps(int n)
    {
        Run run;
        const long long before = std::max(global("beats"), 0LL);
        for (int i = 0; i < n; ++i) {
            const double start = clock.ms();
            EXPECT_TRUE(harness.step());
            run.worstMs = std::max(run.worstMs, clock.ms() - start);
            run.totalMs += std::max(20.0, clock.ms() - start);
        }
        run.beats = global("beats") - before;
        return run;
    }

    static void report(const char* what, const Run& run)
    {
        std::printf("%s: pulse %.0f loop calls/s, worst step %.1f ms\n", what, run.beats * 1000.0 / run.totalMs,
                    run.worstMs);
    }

    SteppedLuaClock clock;
};

std::string turns()
{
    return "local n = 0 return { loop = function() n = n + 1 spend(n % 2 == 1 and 40 or 12) end }";
}

std::string burner()
{
    return "return { loop = function() while true do tick() end end }";
}

std::string rotating(int k)
{
    return "local n = 0 return { loop = function() n = n + 1 spend(n % 5 == " + std::to_string(k) +
           " and 18 or 10) end }";
}

struct Neighbours {
    const char* name;
    std::vector<std::pair<std::string, std::string>> apps;
    // Applications that must have been stopped by the end.
    std::vector<std::string> stopped;
};

// However the others take the step, the pulse (last in the step's order) keeps every loop call and
// is never stopped, the step stays near its budget, and the one that keeps taking more than its
// share of it is stopped.
TEST_F(LuaShareTest, AnApplicationWithinItsShareKeepsItsLoopCalls)
{
    load({});
    const Run alone = steps(50);
    EXPECT_EQ(alone.beats, 50);
    report("alone", alone);
    harness.runOnFirmware([] { Lua::close(); });

    const Neighbours cases[] = {
        {"turns and a burner", {{"turns.lua", turns()}, {"burner.lua", burner()}}, {"burner.lua"}},
        {"five in rotation",
         {{"r1.lua", rotating(1)}, {"r2.lua", rotating(2)}, {"r3.lua", rotating(3)}, {"r4.lua", rotating(4)},
          {"r5.lua", rotating(0)}},
         {}},
        {"a burner alone", {{"burner.lua", burner()}}, {"burner.lua"}},
    };
    for (int limit = 0; limit <= 1; ++limit) {
        for (const Neighbours& neighbours : cases) {
            SCOPED_TRACE(std::string(neighbours.name) + (limit ? ", limit on" : ", limit off"));
            harness.runOnFirmware([limit] { config.setLuaLimit(static_cast<uint8_t>(limit)); });
            load(neighbours.apps);
            const Run run = steps(100);
            EXPECT_EQ(run.beats, 100);
            EXPECT_EQ(status(kPulse), 0);
            // The budget, and what the applications within their share may take beside it.
            EXPECT_LE(run.worstMs, 1.3 * Lua::kTimeBoundMs);
            for (const std::string& name : neighbours.stopped)
                EXPECT_EQ(status(name), 4) << name;
            report(neighbours.name, run);
            harness.runOnFirmware([] { Lua::close(); });
        }
    }
}

// Finalizers belong to the application whose code set them (a finalizer's own finalizers too),
// run in a frame of that application's after the collection that found them, and a stop stops that
// application alone: never the pulse, whose collectgarbage() met them or whose step they ran in.
TEST_F(LuaShareTest, AFinalizerIsChargedToItsOwnerWhereverItIsFound)
{
    struct Case {
        const char* name;
        const char* source;
        bool collects;
        int hogStatus;
    };
    const Case cases[] = {
        // No loop: each finalizer makes the next one, then loops.
        {"finalizers making finalizers",
         "local function make() setmetatable({}, {__gc = function() make() while true do tick() end end}) end\n"
         "make() return {}",
         false, 4},
        {"an endless finalizer met by a neighbour's collectgarbage()",
         "return { loop = function() setmetatable({}, {__gc = function() while true do tick() end end}) end }", true, 4},
        // Within the budget: it runs on, met by collectgarbage() or not.
        {"a slow finalizer each step",
         "return { loop = function() setmetatable({}, {__gc = function() spend(30) end}) end }", true, 0},
    };
    for (int limit = 0; limit <= 1; ++limit) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (limit ? ", limit on" : ", limit off"));
            harness.runOnFirmware([limit] { config.setLuaLimit(static_cast<uint8_t>(limit)); });
            load({{"hog.lua", c.source},
                  {"calm.lua", c.collects ? "return { loop = function() calm = (calm or 0) + 1 collectgarbage() end }"
                                          : "return { loop = function() calm = (calm or 0) + 1 end }"}});
            const Run run = steps(20);
            EXPECT_EQ(run.beats, 20);
            // Each loop call of calm's waits for the collection at its step's end and goes on at
            // the next step, in place of that step's call.
            EXPECT_EQ(global("calm"), c.collects ? 10 : 20);
            EXPECT_EQ(status(kPulse), 0);
            EXPECT_EQ(status("calm.lua"), 0);
            EXPECT_EQ(status("hog.lua"), c.hogStatus);
            EXPECT_LE(run.worstMs, 1.3 * Lua::kTimeBoundMs);
            bool ownerless = false;
            harness.runOnFirmware([&] {
                for (int age = 0; age <= 10; ++age)
                    ownerless = ownerless || std::string(Lua::getTextLine(age)).find("LUA: error") != std::string::npos;
            });
            EXPECT_FALSE(ownerless) << "a finalizer without an owner";
            report(c.name, run);
            harness.runOnFirmware([] { Lua::close(); });
        }
    }
}

// A memory stop names the application that holds the pool, counting out what stopped ones still
// hold until the collection after their stop gives it back: once the filler is stopped, counters
// holding a few bytes (their garbage a few KB a loop; before and after it in the step's order) go
// on, reload after reload.
TEST_F(LuaShareTest, AMemoryStopNamesTheHolderNotTheNextInLine)
{
    const char* const counters[] = {"counter", "tally", "ticker", "abacus", "meter"};
    std::vector<std::pair<std::string, std::string>> apps = {
        {"filler.lua", "keep = {} return { loop = function()\n"
                       "  for i = 1, 20 do keep[#keep + 1] = ('x'):rep(4000) .. #keep end end }"}};
    for (const char* name : counters)
        apps.push_back({std::string(name) + ".lua", std::string("return { loop = function() ") + name + " = (" + name +
                                                        " or 0) + 1 label = ('n'):rep(3000) .. " + name + " end }"});
    harness.runOnFirmware([] { config.setLuaLimit(0); });
    for (int reload = 0; reload < 4; ++reload) {
        SCOPED_TRACE("reload " + std::to_string(reload));
        load(apps);
        const Run run = steps(120);
        EXPECT_EQ(status("filler.lua"), 2);
        EXPECT_TRUE(ringHas("Error in filler: not enough memory"));
        for (const char* name : counters) {
            EXPECT_EQ(status(std::string(name) + ".lua"), 0) << name;
            EXPECT_GE(global(name), 100) << name;
        }
        EXPECT_EQ(status(kPulse), 0);
        EXPECT_GE(run.beats, 100);
        harness.runOnFirmware([] { Lua::close(); });
    }
}

// Memory follows the code that keeps it: an application's string.format wrapper that keeps what it
// makes in its own upvalue, called by a neighbour that keeps nothing, fills the pool; the wrapper's
// author is the one stopped ("not enough memory"), and the caller and the pulse go on.
TEST_F(LuaShareTest, MemoryAnAuthorsFunctionKeepsIsItsOwn)
{
    harness.runOnFirmware([] { config.setLuaLimit(0); });
    load({{"keeper.lua", "return { init = function() local keep, format = {}, string.format\n"
                         "  string.format = function(...) keep[#keep + 1] = ('k'):rep(20000) .. #keep\n"
                         "    return format(...) end end }"},
          {"caller.lua", "return { loop = function() for i = 1, 10 do label = string.format('%d', i) end\n"
                         "  calls = (calls or 0) + 1 end }"}});
    const Run run = steps(100);
    std::printf("a wrapper keeping what it makes: its author status %d, the caller's loops %lld of 100\n",
                status("keeper.lua"), global("calls"));
    EXPECT_EQ(status("keeper.lua"), 2);
    EXPECT_TRUE(ringHas("Error in keeper: not enough memory"));
    EXPECT_EQ(status("caller.lua"), 0);
    EXPECT_FALSE(ringHas("Error in caller"));
    EXPECT_GE(global("calls"), 90);
    EXPECT_EQ(run.beats, 100);
    harness.runOnFirmware([] { Lua::close(); });
}

// A finalizer runs as Lua runs one, where nothing may yield: a yield inside it is an error its own
// pcall catches (false and Lua's message), and its application runs on; one it does not catch
// stops only its application, with that message.
TEST_F(LuaShareTest, AFinalizersYieldIsAnErrorItsPcallCatches)
{
    const char* const caught =
        "return { loop = function() made = (made or 0) + 1 if made == 1 then\n"
        "  setmetatable({}, {__gc = function() local ok, e = pcall(coroutine.yield)\n"
        "    yielded = ok and 1 or (tostring(e):find('yield across a C%-call boundary') and 2 or 3) end}) end end }";
    const char* const uncaught =
        "return { loop = function() made = (made or 0) + 1 if made == 1 then\n"
        "  setmetatable({}, {__gc = function() coroutine.yield() end}) end end }";
    load({{"fin.lua", caught}});
    steps(4);
    EXPECT_EQ(global("yielded"), 2);
    EXPECT_EQ(status("fin.lua"), 0);
    EXPECT_EQ(global("made"), 4);
    harness.runOnFirmware([] { Lua::close(); });

    load({{"fin.lua", uncaught}});
    steps(4);
    EXPECT_EQ(status("fin.lua"), 2);
    EXPECT_EQ(status(kPulse), 0);
    bool told = false;
    harness.runOnFirmware([&] {
        for (int age = 0; age <= 10; ++age)
            told = told || std::strstr(Lua::getTextLine(age), "yield across a C-call boundary") != nullptr;
    });
    EXPECT_TRUE(told);
}

// A finalizer waits for a collection as a call does, and goes on where it was: collectgarbage() in
// it collects (the weak entry it made unreachable is gone, as under stock Lua); when its
// application is stopped meanwhile, it never goes on, and the pulse keeps every loop call.
TEST_F(LuaShareTest, AFinalizerWaitsForItsCollectionAndGoesOn)
{
    const char* const collects =
        "local weak = setmetatable({}, {__mode = 'k'})\n"
        "return { loop = function() made = (made or 0) + 1 if made == 1 then\n"
        "  setmetatable({}, {__gc = function() weak[{}] = 2 collectgarbage() fin = next(weak) == nil and 1 or 0 end})\n"
        "  collectgarbage() end end }";
    // What the stopped application's finalizer did is seen in its neighbour's table.
    const char* const stops =
        "return { loop = function() made = (made or 0) + 1 if made == 1 then\n"
        "  setmetatable({}, {__gc = function() shelf.waited = 1 collectgarbage() shelf.fin = 1 end})\n"
        "  collectgarbage() if shelf.waited then error('stops') end end end }";
    const char* const shelf =
        "shelf = {} return { loop = function() waited = shelf.waited or 0 fin = shelf.fin or 0 end }";
    load({{"fin.lua", collects}});
    Run run = steps(8);
    EXPECT_EQ(global("fin"), 1);
    EXPECT_EQ(status("fin.lua"), 0);
    EXPECT_EQ(run.beats, 8);
    harness.runOnFirmware([] { Lua::close(); });

    load({{"fin.lua", stops}, {"shelf.lua", shelf}});
    run = steps(8);
    EXPECT_EQ(global("waited"), 1);
    EXPECT_EQ(status("fin.lua"), 2);
    EXPECT_EQ(global("fin"), 0) << "the finalizer went on after its application stopped";
    EXPECT_EQ(run.beats, 8);
    EXPECT_EQ(status(kPulse), 0);
    harness.runOnFirmware([] { Lua::close(); });
}

// A slow memory card: every file open waits 20 ms. The application whose loop and whose window (on
// six tiles of the main page) open files for 800 ms each time is cut short where the step's wall
// time ends and stopped once it goes on; the pulse keeps every loop call.
TEST_F(LuaShareTest, WaitsOfAStepHaveOneBound)
{
    harness.dataDir().write("Apps/data.txt", "x");
    setHostFileOpen([](const char*) {
        if (steppedLuaClock)
            steppedLuaClock->wait(20000000);
    });
    load({{"waiter.lua", "local function opens(ms) local t = tick() + ms\n"
                         "  while tick() < t do local f = io.open('Apps/data.txt', 'r') if f then io.close(f) end end end\n"
                         "local function paint() painted = (painted or 0) + 1 opens(800) end\n"
                         "return { init = function() system.registerTelemetry(1, 'Waits', 1, paint) end,\n"
                         "  loop = function() opens(800) end }"}});
    openTiles("waiter.lua");
    // Its globals go once it is stopped: its count of paints is read while it runs.
    Run run;
    long long painted = 0;
    for (int i = 0; i < 20; ++i) {
        const Run one = steps(1);
        run.beats += one.beats;
        run.worstMs = std::max(run.worstMs, one.worstMs);
        run.totalMs += one.totalMs;
        painted = std::max(painted, global("painted"));
    }
    EXPECT_EQ(run.beats, 20);
    EXPECT_EQ(status(kPulse), 0);
    EXPECT_EQ(status("waiter.lua"), 4);
    EXPECT_GT(painted, 0);
    // The step's wall bound, and the one wait that may pass it.
    EXPECT_LE(run.worstMs, LuaBudget::kStepWallNs / 1e6 + 25.0);
    report("slow file opens on six tiles", run);
}

// A busy machine that takes the processor from the firmware thread for over a second inside a
// step gives the calls after it no budget of their own: the loop and the main page's six tiles of
// a greedy window keep to one budget together, the window's application is stopped, the pulse
// keeps every loop call.
TEST_F(LuaShareTest, AStepTheMachineHoldsUpKeepsOneBudget)
{
    load({{"greedy.lua", "local function paint() painted = (painted or 0) + 1 spend(45) end\n"
                         "return { init = function() system.registerTelemetry(1, 'Greedy', 1, paint) end,\n"
                         "  loop = function() preempted(1200) spend(45) end }"}});
    openTiles("greedy.lua");
    double worstCpu = 0;
    long long painted = 0;
    long long beats = 0;
    int steps = 0;
    while (steps < 20 && status("greedy.lua") == 0) {
        const long long before = std::max(global("beats"), 0LL);
        const uint64_t cpu = clock.cpuNs();
        EXPECT_TRUE(harness.step());
        worstCpu = std::max(worstCpu, static_cast<double>(clock.cpuNs() - cpu) / 1e6);
        beats += global("beats") - before;
        painted = std::max(painted, global("painted"));
        ++steps;
    }
    EXPECT_EQ(status("greedy.lua"), 4) << "stopped after " << steps << " steps";
    EXPECT_GT(painted, 0);
    EXPECT_EQ(beats, steps);
    EXPECT_EQ(status(kPulse), 0);
    // One budget, not one for the loop and one for the tiles after the machine's second.
    EXPECT_LE(worstCpu, Lua::kTimeBoundMs + 0.5);
    std::printf("a step the machine holds up: worst application time %.1f ms, stopped after %d steps\n", worstCpu,
                steps);
}

// A file open that waits 1.2 s for an answer inside a step (a busy machine's worker: nobody's time)
// gives the calls after it no budget of their own: the greedy loop and the six tiles of its window
// keep to one budget, the application that waited is not stopped, the pulse keeps every loop call.
TEST_F(LuaShareTest, AStepThatWaitsForTheOutsideKeepsOneBudget)
{
    harness.dataDir().write("Apps/slow.txt", "x");
    setHostFileOpen([](const char* path) {
        if (steppedLuaClock && std::strstr(path, "slow.txt"))
            steppedLuaClock->machineWait(1200000000);
    });
    load({{"aawaiter.lua", "return { loop = function() spend(10) local f = io.open('Apps/slow.txt', 'r')\n"
                           "  if f then io.close(f) end opened = (opened or 0) + 1 end }"},
          {"greedy.lua", "local function paint() painted = (painted or 0) + 1 spend(45) end\n"
                         "return { init = function() system.registerTelemetry(1, 'Greedy', 1, paint) end,\n"
                         "  loop = function() spend(45) end }"}});
    openTiles("greedy.lua");
    double worstCpu = 0;
    long long painted = 0;
    long long beats = 0;
    int steps = 0;
    int greedySteps = 0;
    for (; steps < 20; ++steps) {
        const long long before = std::max(global("beats"), 0LL);
        const uint64_t cpu = clock.cpuNs();
        EXPECT_TRUE(harness.step());
        worstCpu = std::max(worstCpu, static_cast<double>(clock.cpuNs() - cpu) / 1e6);
        beats += global("beats") - before;
        painted = std::max(painted, global("painted"));
        greedySteps += status("greedy.lua") == 0 ? 1 : 0;
    }
    EXPECT_EQ(status("greedy.lua"), 4);
    EXPECT_GT(painted, 0);
    EXPECT_EQ(beats, steps);
    EXPECT_EQ(status(kPulse), 0);
    EXPECT_EQ(status("aawaiter.lua"), 0) << "stopped for a wait that was nobody's";
    EXPECT_GE(global("opened"), steps);
    // One budget, not one for the calls after the wait.
    EXPECT_LE(worstCpu, Lua::kTimeBoundMs + 0.5);
    std::printf("a step that waits 1.2 s for a file: worst application time %.1f ms, the greedy one ran %d "
                "steps, the waiter %lld loops of %d steps and its status is %d\n",
                worstCpu, greedySteps, global("opened"), steps, status("aawaiter.lua"));
}

// A weak-keyed table whose 20,000 keys each hold the one before against the table's order: every
// collection of it takes about a second in Lua's own code, where no bound reaches. Made at once (kept
// by the application's function, or in a global everyone shares) or a little in each loop call, the
// costly heap is charged to the application that made it, which is stopped; the pulse keeps every
// loop call, and collections wait while a costly one is paid off.
TEST_F(LuaShareTest, ACostlyHeapIsChargedToTheApplicationHoldingIt)
{
    const std::string chain = "local function grow(t, n) local prev = last for i = 1, n do local k = {} t[k] = prev "
                              "prev = k end last = prev end\n";
    struct Case {
        const char* name;
        std::string source;
        int limit;
    };
    // Made at once: without the instruction limit, which would stop the making.
    const Case cases[] = {
        {"made at once, kept by its function",
         chain + "local t = setmetatable({}, {__mode = 'k'}) grow(t, 20000)\n"
                 "return { init = function() return t end }",
         0},
        {"made at once, kept in a global", chain + "keep = setmetatable({}, {__mode = 'k'}) grow(keep, 20000)\n"
                                                   "return {}",
         0},
        {"made a little in each loop call",
         chain + "local t = setmetatable({}, {__mode = 'k'})\n"
                 "return { loop = function() if (made or 0) < 30000 then grow(t, 500) made = (made or 0) + 500 end end }",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.runOnFirmware([this, &c] {
            config.setLuaLimit(static_cast<uint8_t>(c.limit));
            clock.followCollectionCpu();
        });
        load({{"heap.lua", c.source}});
        int stoppedAt = -1;
        Run run;
        for (int i = 0; i < 60; ++i) {
            const auto start = std::chrono::steady_clock::now();
            run.beats += steps(1).beats;
            run.worstMs = std::max(run.worstMs, std::chrono::duration<double, std::milli>(
                                                    std::chrono::steady_clock::now() - start).count());
            if (stoppedAt < 0 && status("heap.lua") != 0)
                stoppedAt = i;
        }
        std::printf("%s: stopped at step %d, pulse %lld of 60 loop calls, worst step %.0f ms (wall)\n", c.name,
                    stoppedAt, run.beats, run.worstMs);
        EXPECT_GE(run.beats, 60 * 9 / 10);
        EXPECT_EQ(status(kPulse), 0);
        EXPECT_EQ(status("heap.lua"), 4);
        harness.runOnFirmware([] { Lua::close(); });
    }
}

// The collection runs beside the steps: held on its thread while a costly heap is collected, every
// firmware step returns and the applications' calls wait (none runs on a state lent, none is lost
// or charged); once the collection is taken back, its cost stops the application holding the heap,
// never the pulse.
TEST_F(LuaShareTest, ACostlyCollectionRunsBesideTheSteps)
{
    harness.runOnFirmware([this] {
        config.setLuaLimit(0);
        clock.followCollectionCpu();
    });
    load({{"heap.lua", "local t = setmetatable({}, {__mode = 'k'})\n"
                       "return { loop = function() n = (n or 0) + 1 if n == 3 then local prev for i = 1, 20000 do "
                       "local k = {} t[k] = prev prev = k end last = prev end end }"}});
    EXPECT_EQ(steps(2).beats, 2);
    LuaCollector::holdCollectionsForTest(true);
    EXPECT_TRUE(harness.step());
    bool lent = false;
    int heapStatus = -1;
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(harness.step());
        harness.runOnFirmware([&] {
            lent = LuaGate::stateLent();
            heapStatus = Lua::getAppById(Lua::getIdFromString("heap.lua"))->status;
        });
        EXPECT_TRUE(lent);
        EXPECT_EQ(heapStatus, 0) << "charged only once taken back";
    }
    LuaCollector::holdCollectionsForTest(false);
    harness.runOnFirmware([] { LuaGate::waitForState(); });
    EXPECT_EQ(status("heap.lua"), 4);
    EXPECT_GT(LuaCollector::lastCollectionCpuNs(), LuaBudget::kTimeBoundNs);
    EXPECT_EQ(global("beats"), 3) << "no call while the state was lent";
    EXPECT_EQ(steps(10).beats, 10);
    EXPECT_EQ(status(kPulse), 0);
    harness.runOnFirmware([] { Lua::close(); });
}

// The same heap built a little in each loop call, with the instruction limit on: the collection
// that grows costly runs on its own thread, not the firmware's, and stops the heap's owner once
// taken back; the pulse keeps every loop call.
TEST_F(LuaShareTest, AHeapBuiltAPieceALoopIsCollectedBesideTheSteps)
{
    harness.runOnFirmware([this] {
        config.setLuaLimit(1);
        clock.followCollectionCpu();
    });
    load({{"heap.lua", "local t = setmetatable({}, {__mode = 'k'})\n"
                       "return { loop = function() if (made or 0) < 40000 then local prev = last for i = 1, 500 do "
                       "local k = {} t[k] = prev prev = k end last = prev made = (made or 0) + 500 end end }"}});
    int stepped = 0;
    uint64_t firmwareCpu = 0;
    uint64_t collectionCpu = 0;
    for (; stepped < 80 && status("heap.lua") == 0; ++stepped) {
        uint64_t before = 0;
        uint64_t after = 0;
        harness.runOnFirmware([&] { before = LuaClock().cpuNs(); });
        EXPECT_TRUE(harness.step());
        harness.runOnFirmware([&] { after = LuaClock().cpuNs(); });
        firmwareCpu = after - before;
        collectionCpu = LuaCollector::lastCollectionCpuNs();
    }
    std::printf("heap built a piece a loop: stopped at step %d, its collection %.0f ms on its thread, the "
                "firmware's step %.1f ms\n",
                stepped, collectionCpu / 1e6, firmwareCpu / 1e6);
    EXPECT_EQ(status("heap.lua"), 4);
    EXPECT_GT(collectionCpu, LuaBudget::kTimeBoundNs);
    EXPECT_LT(firmwareCpu, collectionCpu) << "the collection is not the firmware thread's work";
    EXPECT_EQ(global("beats"), stepped);
    EXPECT_EQ(steps(10).beats, 10);
    EXPECT_EQ(status(kPulse), 0);
    harness.runOnFirmware([] { Lua::close(); });
}

// A costly heap its stopped maker left in a running neighbour's table stays costly, and no further
// stop makes it cheaper: each costly collection in a row waits twice as long as the one before, so
// the steps it holds grow ever rarer instead of coming back at the same pace for ever. The pulse
// runs every step.
TEST_F(LuaShareTest, ACostlyHeapNobodyRunningHoldsIsCollectedEverMoreRarely)
{
    harness.runOnFirmware([this] {
        config.setLuaLimit(0);
        clock.followCollectionCpu();
    });
    load({{"shelf.lua", "shelf = {} return { loop = function() end }"},
          {"heap.lua", "local prev local keep = setmetatable({}, {__mode = 'k'})\n"
                       "for i = 1, 12000 do local k = {} keep[k] = prev prev = k end\n"
                       "return { init = function() shelf.keep = keep shelf.last = prev end }"}});
    EXPECT_EQ(status("heap.lua"), 4);
    // Steps whose collection took longer than a call may: the costly collections (0.15-0.4 s each,
    // as the keys fall in the table); the others take a few ms.
    std::vector<int> held;
    long long beats = 0;
    int stepped = 0;
    for (; stepped < 4000 && held.size() < 4; ++stepped) {
        const unsigned before = LuaCollector::collections();
        beats += steps(1).beats;
        if (LuaCollector::collections() != before && LuaCollector::lastCollectionCpuNs() > LuaBudget::kTimeBoundNs)
            held.push_back(stepped);
    }
    std::string at;
    for (int step : held)
        at += " " + std::to_string(step);
    std::printf("costly collections of a heap nobody running holds, at steps:%s\n", at.c_str());
    ASSERT_EQ(held.size(), 4u);
    // Two doublings: four times the first gap, give or take how the machine's load moves the cost
    // of each collection.
    EXPECT_GE(held[3] - held[2], 2 * (held[1] - held[0]));
    EXPECT_EQ(beats, stepped);
    EXPECT_EQ(status(kPulse), 0);
    harness.runOnFirmware([] { Lua::close(); });
}

// While costly collections wait, a neighbour's garbage may not fill the pool the firmware's own
// texts and pictures share: once the pool's last megabyte is reached, the collection runs anyway,
// its cost falling on the heap left costly, so the neighbour goes on.
TEST_F(LuaShareTest, GarbageDoesNotFillThePoolWhileCostlyCollectionsWait)
{
    harness.runOnFirmware([this] {
        config.setLuaLimit(0);
        clock.followCollectionCpu();
    });
    load({{"heap.lua", "local prev keep = setmetatable({}, {__mode = 'k'})\n"
                       "for i = 1, 8000 do local k = {} keep[k] = prev prev = k end last = prev return {}"},
          {"junk.lua", "return { loop = function()\n"
                       "  local t = {} for i = 1, 100 do t[i] = ('x'):rep(1000) .. i end junk = (junk or 0) + 1 end }"}});
    EXPECT_EQ(status("heap.lua"), 4);
    size_t leastFree = SIZE_MAX;
    long long beats = 0;
    for (int i = 0; i < 120; ++i) {
        beats += steps(1).beats;
        harness.runOnFirmware([&] { leastFree = std::min(leastFree, tlsf_free_size()); });
    }
    std::printf("pool beside a costly heap nobody runs: at least %zu bytes free\n", leastFree);
    // The last megabyte, less what a few loop calls take of it (a step whose budget is spent
    // leaves its collection to the next).
    EXPECT_GE(leastFree, size_t(512) << 10);
    EXPECT_EQ(global("junk"), 120);
    EXPECT_EQ(beats, 120);
    EXPECT_EQ(status(kPulse), 0);
    harness.runOnFirmware([] { Lua::close(); });
}

// Beside a heap another application left costly (its collections wait), the one making garbage in
// every call meets the pool's last free space: its call is cut short, never collecting inside it,
// and the step's collection gives the room back; it goes on, never stopped. Application code takes
// stepped time and only the collections' CPU counts, so the heap is built whole and the path is the
// same on every machine and under any load.
TEST_F(LuaShareTest, AFullHeapIsCollectedBesideTheCallerNotInIt)
{
    harness.runOnFirmware([this] {
        config.setLuaLimit(0);
        clock.followCollectionCpu();
    });
    load({{"heap.lua", "local prev keep = setmetatable({}, {__mode = 'k'})\n"
                       "for i = 1, 10000 do local k = {} keep[k] = prev prev = k end last = prev return {}"},
          {"calm.lua", "return { loop = function()\n"
                       "  local t = {} for i = 1, 1000 do t[i] = ('x'):rep(500) .. i end calm = (calm or 0) + 1 end }"}});
    const unsigned before = LuaBudget::emergencyCollections();
    const Run run = steps(60);
    std::printf("full heap collected beside the calls: pulse %lld, the one making garbage %lld of 60 loop calls\n",
                run.beats, global("calm"));
    EXPECT_GE(run.beats, 60 * 9 / 10);
    EXPECT_GE(global("calm"), 60 * 9 / 10);
    EXPECT_EQ(status("calm.lua"), 0);
    EXPECT_EQ(LuaBudget::emergencyCollections(), before) << "a collection ran on the firmware thread";
    EXPECT_EQ(status(kPulse), 0);
    harness.runOnFirmware([] { Lua::close(); });
}

// A call that makes twice the pool in garbage (16 MB in one loop call; the pool is 8 MiB) finishes,
// as in stock Lua, whose collector runs inside it: at the pool's last free space it waits for the
// collection thread's collection and goes on where it was, never cut short and started again; so
// does one inside a coroutine of its own, and one whose loop calls nothing (the wait is acted on at
// its next instruction). No collection runs on the firmware thread, and the pulse goes on.
TEST_F(LuaShareTest, ACallFillingThePoolWithGarbagePausesAndGoesOn)
{
    harness.runOnFirmware([] { config.setLuaLimit(0); });
    const char* const churn = "local function churn() local n = 0\n"
                              "  for i = 1, 400 do n = n + #(('x'):rep(40000) .. i) end return n end\n";
    // No call in the loop: the hook's count meets it only every 50 or so 64 KB texts.
    const char* const concat = "local base = ('x'):rep(65536)\n"
                               "local function churn() local n = 0\n"
                               "  for i = 1, 250 do local t = base .. i n = n + #t - 65536 end return n + 16000450 end\n";
    const std::pair<const char*, std::string> cases[] = {
        {"in the call", std::string(churn) + "return { loop = function() if not made then made = churn() end end }"},
        {"in its coroutine",
         std::string(churn) + "return { loop = function() if not made then\n"
                              "  made = select(2, coroutine.resume(coroutine.create(churn))) end end }"},
        {"in a loop with no call", std::string(concat) + "return { loop = function() if not made then made = churn() end end }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        load({{"churn.lua", c.second}});
        const unsigned before = LuaBudget::emergencyCollections();
        const Run run = steps(20);
        std::printf("16 MB of garbage in one call %s: made %lld bytes, pulse %lld of 20\n", c.first, global("made"),
                    run.beats);
        EXPECT_EQ(global("made"), 16001092);
        EXPECT_EQ(status("churn.lua"), 0);
        EXPECT_EQ(run.beats, 20);
        EXPECT_EQ(LuaBudget::emergencyCollections(), before) << "a collection ran on the firmware thread";
        harness.runOnFirmware([] { Lua::close(); });
    }
}

// The same garbage made inside a function that a library function or Lua itself calls back (8 MB in
// each call): the call waits for the collection where it is and goes on, with what stock Lua 5.3
// computes (each figure is stock Lua's), beside the pulse; no collection runs on the firmware thread.
// A call waits for a collection that fits into half its time left where it is, and finishes in its
// first step, as in stock Lua. Where each collection costs 20 ms (as a neighbour's big heap makes
// it), the collections a call needs do not fit into its time: it waits for them at the steps' ends
// and goes on where it was, never started again from the top.
TEST_F(LuaShareTest, GarbageMadeInACallbackWaitsForTheCollectionAndGoesOn)
{
    harness.runOnFirmware([] { config.setLuaLimit(0); });
    const std::string prefix =
        "local big = ('y'):rep(524288)\n"
        "local function garbage() local n = 0 for i = 1, 16 do local t = big .. i n = n + #t - 524288 end return n end\n"
        "local function digest(s) local h = 0 for i = 1, #s do h = (h * 31 + s:byte(i)) % 1000000007 end return h end\n"
        // A table whose elements are read and written through functions that make the garbage.
        "local store = {}\n"
        "local proxy = setmetatable({}, {__index = function(_, i) garbage() return store[i] end,\n"
        "  __newindex = function(_, i, v) garbage() store[i] = v end, __len = function() return #store end})\n"
        "local function stored() local s = '' for i = 1, #store do s = s .. tostring(store[i]) .. ',' end return digest(s) end\n"
        "local function make()\n";
    struct Case {
        const char* name;
        const char* body;
        long long stock;
        uint64_t collectionMs = 0;
        // The step it finishes by: its first, as in stock Lua, where the collections fit into its time.
        int by = 1;
    };
    const char* const concatIndex =
        "local t = setmetatable({}, {__index = function(_, i) return tostring(garbage() + i) end})\n"
        "return digest(table.concat(t, ',', 1, 3))";
    const char* const sortLt =
        "local mt = {__lt = function(a, b) garbage() return a.v < b.v end}\n"
        "local t = {} for i = 1, 6 do t[i] = setmetatable({v = (i * 5) % 7}, mt) end table.sort(t)\n"
        "local s = '' for i = 1, 6 do s = s .. t[i].v end return digest(s)";
    const Case cases[] = {
        {"string.gsub's function",
         "local r, n = (('-'):rep(3000) .. 'a b c'):gsub('%a', function(c) return c .. garbage() end)\n"
         "return digest(r) + n",
         502949164},
        {"string.gsub's function, anchored",
         "local r, n = ('abcabc'):gsub('^a', function(c) return c .. garbage() end) return digest(r) + n", 652371242},
        {"string.gsub's table with an __index function",
         "return digest((('a b'):gsub('%a', setmetatable({}, {__index = function(_, c) return c .. garbage() end}))))",
         567462660},
        {"table.sort's comparator",
         "local t = {} for i = 1, 6 do t[i] = (i * 5) % 7 end\n"
         "table.sort(t, function(a, b) garbage() return a > b end) return digest(table.concat(t, ','))",
         792083812},
        {"table.sort's __lt", sortLt, 450575452},
        // As many comparisons as stock Lua makes: the same order of work.
        {"table.sort's comparisons",
         "local t = {} for i = 1, 40 do t[i] = (i * 17) % 41 end local n = 0\n"
         "table.sort(t, function(a, b) n = n + 1 if n % 8 == 0 then garbage() end return a < b end)\n"
         "for i = 2, 40 do if t[i - 1] > t[i] then return -1 end end return n",
         187},
        {"an __index function run by Lua",
         "local t = setmetatable({}, {__index = function(_, k) return garbage() + #k end}) return t.abc", 26},
        {"an __index function run by table.concat", concatIndex, 88368506},
        {"tostring's __tostring",
         "return digest(tostring(setmetatable({}, {__tostring = function() return 'o' .. garbage() end})))", 108272},
        {"pcall", "local ok, v = pcall(garbage) return v", 23},
        {"load's reader",
         "local i = 0 local f = load(function() i = i + 1 if i <= 4 then return 'x = (x or 0) + ' .. garbage() .. ' ' end end)\n"
         "f() return x + i",
         97},
        {"an __tostring run by string.format",
         "return digest(string.format('%s!', setmetatable({}, {__tostring = function() return 'o' .. garbage() end})))",
         3356465},
        // Where the callback cannot yield, it waits there for one collection on the collection thread.
        {"xpcall's message handler",
         "local ok, m = xpcall(error, function(m) return m .. garbage() end, 'e') return digest(m)", 98662},
        {"a finalizer",
         "setmetatable({}, {__gc = function() fin = garbage() end}) collectgarbage() return fin", 23, 0, 2},
        {"an __index function run by table.concat, 20 ms a collection", concatIndex, 88368506, 20, 60},
        {"an __index function run by table.concat through an __index table, 20 ms a collection",
         "local t = setmetatable({}, {__index = setmetatable({}, {__index = function(_, i)\n"
         "  return tostring(garbage() + i) end})})\n"
         "return digest(table.concat(t, ',', 1, 3))",
         88368506, 20, 60},
        {"table.sort's __lt, 20 ms a collection", sortLt, 450575452, 20, 60},
        // 45 ms a collection: one fits into a call's time, the next not. Each callback below goes on
        // where it was after each wait (an xpcall message handler cannot: Lua calls it where nothing
        // may yield, so it waits for one collection where it is, within its time left).
        {"an __len run by table.insert, 45 ms a collection",
         "local t = setmetatable({'a', 'b', 'c'}, {__len = function(t) return rawlen(t) + garbage() - 23 end})\n"
         "table.insert(t, 'd') table.insert(t, 1, 'z') local s = '' for i = 1, 5 do s = s .. rawget(t, i) end\n"
         "return digest(s)",
         115656636, 45, 60},
        {"__index and __newindex run by table.insert, 45 ms a collection",
         "store = {'a', 'b'} table.insert(proxy, 1, 'z') return stored()", 536326418, 45, 60},
        {"__index and __newindex run by table.remove, 45 ms a collection",
         "store = {'a', 'b', 'c'} local v = table.remove(proxy, 1) return stored() + #v", 2964916, 45, 60},
        {"__index and __newindex run by table.move, 45 ms a collection",
         "store = {'a', 'b', 'c'} table.move(proxy, 1, 2, 2) return stored()", 820597650, 45, 60},
        {"__index run by table.unpack, 45 ms a collection",
         "store = {'a', 'b', 'c'} return digest(table.concat({table.unpack(proxy, 1, 3)}, ','))", 90987982, 45, 60},
        {"an __len run by table.concat, 45 ms a collection",
         "return digest(table.concat(setmetatable({'a', 'b'},\n"
         "  {__len = function(t) return rawlen(t) + garbage() + garbage() - 46 end}), ','))",
         94679, 45, 60},
        {"__index and __newindex run by table.sort, 45 ms a collection",
         "store = {3, 1, 2} table.sort(proxy) return stored()", 444996775, 45, 60},
        {"__index and __newindex run by table.sort with a comparator, 45 ms a collection",
         "store = {'b', 'c', 'a'} table.sort(proxy, function(a, b) return a > b end) return stored()", 877885712,
         45, 60},
        {"an __len run by table.sort, 45 ms a collection",
         "local t = setmetatable({3, 1, 2}, {__len = function(t) return rawlen(t) + garbage() + garbage() - 46 end})\n"
         "table.sort(t) return digest(t[1] .. t[2] .. t[3])",
         48690, 45, 60},
        {"an __tostring run by string.format, twice in a call, 45 ms a collection",
         "local o = setmetatable({}, {__tostring = function() return 'o' .. garbage() end})\n"
         "return digest(string.format('%s %5.3s!', o, o))",
         83333828, 45, 60},
        {"tostring's __tostring, twice in a call, 45 ms a collection",
         "return digest(tostring(setmetatable({}, {__tostring = function() return 'o' .. garbage() .. garbage() end})))",
         104050993, 45, 60},
        {"print's __tostring, twice in a call, 45 ms a collection",
         "local n = 0 local o = setmetatable({}, {__tostring = function() n = n + 1 return 'o' .. garbage() end})\n"
         "print('printed', o, 1.5, o) return n",
         2, 45, 60},
        {"load's reader, twice in a call, 45 ms a collection",
         "local i = 0 local f = load(function() i = i + 1\n"
         "  if i <= 2 then return 'x = (x or 0) + ' .. garbage() + garbage() .. ' ' end end)\n"
         "f() return x + i",
         95, 45, 60},
        {"a finalizer, twice in a call, 45 ms a collection",
         "setmetatable({}, {__gc = function() fin = garbage() + garbage() end}) collectgarbage() return fin", 46, 45, 60},
        {"an __index function run by ipairs, 20 ms a collection",
         "local t = setmetatable({}, {__index = function(_, i) if i <= 3 then return tostring(garbage() + i) end end})\n"
         "local s = '' for _, v in ipairs(t) do s = s .. v .. ',' end return digest(s)",
         739423716, 20, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.costCollections(c.collectionMs * 1000000);
        load({{"churn.lua", prefix + c.body +
                                " end\nreturn { loop = function() if not made then made = make() end done = made and 1 or 0 end }"}});
        const unsigned before = LuaBudget::emergencyCollections();
        // The step in which it finished (its first: 1).
        int finished = 0;
        long long beats = 0;
        for (int step = 1; step <= 60; ++step) {
            beats += steps(1).beats;
            if (finished == 0 && global("done") == 1)
                finished = step;
        }
        std::printf("8 MB of garbage in each callback, %s: made %lld in step %d, pulse %lld of 60\n", c.name,
                    global("made"), finished, beats);
        EXPECT_EQ(global("done"), 1);
        EXPECT_GE(finished, 1);
        EXPECT_LE(finished, c.by);
        EXPECT_EQ(global("made"), c.stock);
        EXPECT_EQ(status("churn.lua"), 0);
        EXPECT_EQ(beats, 60);
        EXPECT_EQ(LuaBudget::emergencyCollections(), before) << "a collection ran on the firmware thread";
        harness.runOnFirmware([] { Lua::close(); });
    }
    clock.costCollections(0);
}

// An honest application's table grows to 2 MB (its array part one block) beside neighbours that
// keep memory. Where the pool's free space would hold the block but lies in pieces between a
// neighbour's many small blocks (its garbage, made among them, gone), the neighbour keeping the
// most blocks is stopped ("not enough memory") when its blocks alone could cut the free space so,
// and the grower's call goes on at its next turn, once the collection gave them back; a neighbour
// that keeps few blocks, many side by side, or little, leaves it room and stops nobody. Stock Lua 5.3, whose
// allocator has the whole heap, grows the table beside each of them.
TEST_F(LuaShareTest, AnApplicationGrowsBesideANeighbourCuttingThePoolIntoPieces)
{
    harness.runOnFirmware([] { config.setLuaLimit(0); });
    const char* const grower = "local t = {} return { loop = function()\n"
                               "  if #t < 120000 then for i = 1, 4000 do t[#t + 1] = i end end grown = #t end }";
    // Each kept text is made beside a text of garbage: once collected, holes between the kept ones.
    const auto keeper = [](int texts, int perLoop) {
        return "keep = {} local function more(n) for i = 1, n do keep[#keep + 1] = ('k'):rep(60) .. #keep end end\n"
               "return { init = function() more(" + std::to_string(texts) + ") end,\n"
               "  loop = function() more(" + std::to_string(perLoop) + ") kept = #keep end }";
    };
    struct Case {
        const char* name;
        std::string neighbour;
        // The neighbour's status at the end (-1: none).
        int neighbourStatus;
    };
    const Case cases[] = {
        {"alone", "", -1},
        {"beside a neighbour keeping 1 MB in a table and 1 MB in a text",
         "keep = {} return { init = function() for i = 1, 60000 do keep[i] = i end text = ('k'):rep(1 << 20) end,\n"
         "  loop = function() kept = #keep + #text end }",
         0},
        {"beside a neighbour keeping 20,000 small texts side by side",
         "keep = {} return { init = function() for i = 1, 20000 do keep[i] = ('k'):rep(60 + i % 7) end end,\n"
         "  loop = function() kept = #keep end }",
         0},
        {"beside a neighbour keeping 2,000 small texts among holes", keeper(2000, 0), 0},
        {"beside a neighbour keeping 20,000 small texts among holes", keeper(20000, 0), 2},
        {"beside a neighbour adding small texts among holes at every loop", keeper(2000, 600), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> apps;
        if (!c.neighbour.empty())
            apps.push_back({"keeper.lua", c.neighbour});
        apps.push_back({"grower.lua", grower});
        load(apps);
        const Run run = steps(60);
        std::printf("a table growing to 2 MB %s: %lld entries, grower status %d, neighbour status %d, pulse %lld of 60\n",
                    c.name, global("grown"), status("grower.lua"), status("keeper.lua"), run.beats);
        // A call cut short starts again at its next turn: its last loop may add more.
        EXPECT_GE(global("grown"), 120000);
        EXPECT_EQ(status("grower.lua"), 0);
        EXPECT_FALSE(ringHas("Error in grower"));
        EXPECT_EQ(status("keeper.lua"), c.neighbourStatus);
        if (c.neighbourStatus == 2) {
            EXPECT_TRUE(ringHas("Error in keeper: not enough memory"));
        }
        EXPECT_EQ(run.beats, 60);
        EXPECT_EQ(status(kPulse), 0);
        harness.runOnFirmware([] { Lua::close(); });
    }
}

// An honest application grows one array past 65,536 entries (its part of 2 MB one block) while
// making garbage texts between its entries:
// the garbage made since the last collection fills the pool, or cuts its free space, so that the
// array's next part finds no block. Lua's collection inside the request, as stock Lua 5.3 runs
// it, gives the room back and the request goes on, alone and beside neighbours; where the call has
// too little time left for it, the call is cut short and goes on at its next turn. Stock Lua 5.3
// with 7 MB for all of its heap grows each to 72,000 entries too.
TEST_F(LuaShareTest, AnApplicationsGarbageBetweenItsGrowingArrayStopsNobody)
{
    harness.runOnFirmware([] { config.setLuaLimit(0); });
    const auto grower = [](int garbageBytes, int spentMs = 0) {
        return "local t = {} return { loop = function() spend(" + std::to_string(spentMs) + ")\n"
               "  if #t < 72000 then for i = 1, 4000 do t[#t + 1] = i local g = ('g'):rep(" +
               std::to_string(garbageBytes) + ") .. i end end grown = #t end }";
    };
    struct Case {
        const char* name;
        std::string grower;
        std::string neighbour;  // "": none
        // What a collection costs (0: what it takes).
        uint64_t collectionMs = 0;
        // The steps it has, and the entries it reaches at least in them (collections that cost a
        // call's whole time are paced).
        int steps = 40;
        long long grown = 72000;
    };
    const Case cases[] = {
        {"alone, 200-byte texts", grower(200), ""},
        {"alone, 2 KB texts", grower(2000), ""},
        {"beside a neighbour keeping 1 MB in a table and 1 MB in a text", grower(2000),
         "keep = {} return { init = function() for i = 1, 60000 do keep[i] = i end text = ('k'):rep(1 << 20) end,\n"
         "  loop = function() kept = #keep + #text end }"},
        {"beside a neighbour making 2 KB texts of garbage too", grower(2000),
         "return { loop = function() for i = 1, 1000 do local g = ('n'):rep(2000) .. i end made = (made or 0) + 1 end }"},
        {"alone, 2 KB texts, a collection of 49 ms in a call that spent 10 ms: its array's part of 2 MB met",
         grower(2000, 10), "", 49, 90, 65537},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> apps;
        if (!c.neighbour.empty())
            apps.push_back({"keeper.lua", c.neighbour});
        apps.push_back({"grower.lua", c.grower});
        clock.costCollections(c.collectionMs * 1000000);
        load(apps);
        unsigned collections = 0;
        harness.runOnFirmware([&] { collections = LuaBudget::emergencyCollections(); });
        const Run run = steps(c.steps);
        harness.runOnFirmware([&] { collections = LuaBudget::emergencyCollections() - collections; });
        std::printf("an array growing past 2 MB between garbage texts %s: %lld entries, grower status %d, neighbour "
                    "status %d, %u collections inside a request, pulse %lld of %d\n",
                    c.name, global("grown"), status("grower.lua"), status("keeper.lua"),
                    collections, run.beats, c.steps);
        EXPECT_GE(global("grown"), c.grown);
        EXPECT_EQ(status("grower.lua"), 0);
        EXPECT_FALSE(ringHas("Error in grower"));
        if (!c.neighbour.empty()) {
            EXPECT_EQ(status("keeper.lua"), 0);
        }
        EXPECT_EQ(run.beats, c.steps);
        EXPECT_EQ(status(kPulse), 0);
        harness.runOnFirmware([] { Lua::close(); });
    }
    clock.costCollections(0);
}

// The collection a callback that cannot yield waits for is its call's time: one that costs more
// than the call has left ends the call (it goes on at a later turn, or is stopped), never the
// pulse's; one within it lets the call finish.
TEST_F(LuaShareTest, ACollectionInACallbackIsItsCallsTime)
{
    harness.runOnFirmware([] { config.setLuaLimit(0); });
    const std::string churn =
        "local big = ('y'):rep(524288)\n"
        "local function garbage() local n = 0 for i = 1, 16 do local t = big .. i n = n + #t - 524288 end return n end\n"
        "return { loop = function() if not made then\n"
        "  local ok, m = xpcall(error, function(m) return m .. garbage() end, 'e') made = #m end end }";
    for (const int ms : {10, 60}) {
        SCOPED_TRACE(std::to_string(ms) + " ms a collection");
        clock.costCollections(static_cast<uint64_t>(ms) * 1000000);
        load({{"churn.lua", churn}});
        const Run run = steps(30);
        std::printf("a callback's collection of %d ms: made %lld, churn status %d, pulse %lld of 30\n", ms,
                    global("made"), status("churn.lua"), run.beats);
        EXPECT_EQ(run.beats, 30);
        EXPECT_EQ(status(kPulse), 0);
        if (ms < 50) {
            EXPECT_EQ(global("made"), 3);
            EXPECT_EQ(status("churn.lua"), 0);
        } else {
            EXPECT_NE(global("made"), 3);
            EXPECT_EQ(status("churn.lua"), 4);
        }
        harness.runOnFirmware([] { Lua::close(); });
    }
    clock.costCollections(0);
}

// The stepped clock's globals are the firmware's: the first application's stop takes them from
// nobody (its neighbour kept spending, and kept its own globals).
TEST_F(LuaShareTest, TheClocksGlobalsOutliveTheFirstApplication)
{
    load({{"aaa.lua", "local n = 0 return { loop = function() n = n + 1 if n == 3 then error('x') end end }"},
          {"bbb.lua", "return { loop = function() spend(1) spent = (spent or 0) + 1 end }"}});
    const Run run = steps(10);
    EXPECT_EQ(status("aaa.lua"), 2);
    EXPECT_EQ(status("bbb.lua"), 0);
    EXPECT_EQ(global("spent"), 10);
    EXPECT_EQ(run.beats, 10);
}

// Neighbours of every kind at once, drawn at random (seeded, so a failure repeats): the pulse keeps
// at least 90 % of the loop calls it has alone (one a step) and is never stopped.
TEST_F(LuaShareTest, MixedNeighboursLeaveThePulseItsLoopCalls)
{
    harness.dataDir().write("Apps/data.txt", "x");
    setHostFileOpen([](const char*) {
        if (steppedLuaClock)
            steppedLuaClock->wait(20000000);
    });
    const char* const kinds[] = {
        "return { loop = function() end }",
        "return { loop = function() while true do tick() end end }",
        "local n = 0 return { loop = function() n = n + 1 spend(n % 2 == 1 and 40 or 12) end }",
        "return { loop = function() spend(SPEND) end }",
        "return { loop = function() spend(SPEND) collectgarbage() end }",
        "return { loop = function() setmetatable({}, {__gc = function() while true do tick() end end}) end }",
        "local function make() setmetatable({}, {__gc = function() make() while true do tick() end end}) end\n"
        "make() return {}",
        "return { loop = function() local t = tick() + SPEND * 10\n"
        "  while tick() < t do local f = io.open('Apps/data.txt', 'r') if f then io.close(f) end end end }",
        "return { loop = function() error('broken') end }",
        "return { loop = function() local t = {} for i = 1, 2000 do t[i] = {} end spend(SPEND) end }",
        // Taking turns at being the one that spends most.
        "local n = 0 return { loop = function() n = n + 1 spend(n % 3 == SPEND % 3 and 25 or 12) end }",
    };
    // Names on both sides of the pulse in the step's order.
    const char* const names[] = {"turns.lua", "hog.lua",  "heap.lua",   "r5.lua",  "burn.lua",
                                 "waiter.lua", "calm.lua", "burner.lua", "fin.lua", "slow.lua"};
    constexpr int kSteps = 60;
    std::mt19937 random(104);
    for (int round = 0; round < 30; ++round) {
        std::vector<std::pair<std::string, std::string>> apps;
        std::vector<int> order(std::size(names));
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<int>(i);
        std::shuffle(order.begin(), order.end(), random);
        const int count = 2 + static_cast<int>(random() % 5);
        std::string drawn;
        for (int i = 0; i < count; ++i) {
            std::string source = kinds[random() % std::size(kinds)];
            const size_t at = source.find("SPEND");
            const int ms = 1 + static_cast<int>(random() % 45);
            for (size_t p = at; p != std::string::npos; p = source.find("SPEND"))
                source.replace(p, 5, std::to_string(ms));
            apps.emplace_back(names[order[static_cast<size_t>(i)]], source);
            drawn += apps.back().first + ": " + source + "\n";
        }
        const int limit = static_cast<int>(random() % 2);
        SCOPED_TRACE("round " + std::to_string(round) + (limit ? ", limit on\n" : ", limit off\n") + drawn);
        harness.runOnFirmware([limit] { config.setLuaLimit(static_cast<uint8_t>(limit)); });
        load(apps);
        const Run run = steps(kSteps);
        EXPECT_GE(run.beats, kSteps * 9 / 10);
        EXPECT_EQ(status(kPulse), 0);
        harness.runOnFirmware([] { Lua::close(); });
    }
}

// A weak-keyed table whose keys each hold the one before against the table's order: Lua goes over
// its entries once per link, so that a collection of 20,000 keys takes about a second.
std::string chainMaker(const char* keptIn, int keys)
{
    return "local function grow(t, n) local prev for i = 1, n do local k = {} t[k] = prev prev = k end "
           "return prev end\n"
           "local chain = setmetatable({}, {__mode = 'k'}) local last = grow(chain, " +
           std::to_string(keys) + ")\n" + keptIn;
}

// An application stopped at its time bound while it allocates, beside a heap whose collection takes
// a second: its call ends at its next hook with the memory it asked for, and no collection runs on
// the firmware thread (Lua collects inside any request its allocator refuses). The step holds
// nothing beyond the call's bound; the holder of the heap runs on (the clock charges the
// collections nothing here).
TEST_F(LuaShareTest, AnApplicationStoppedAtItsBoundBesideACostlyHeapRunsNoCollection)
{
    harness.runOnFirmware([] { config.setLuaLimit(0); });
    load({{"keeper.lua", chainMaker("return { loop = function() kept = chain and last and 1 or 0 end }", 20000)},
          {"greedy.lua", "return { loop = function() local t = {} while true do tick() t[#t + 1] = {} end end }"}});
    const unsigned before = LuaBudget::emergencyCollections();
    uint64_t worstCpu = 0;
    for (int i = 0; i < 3; ++i) {
        uint64_t start = 0;
        uint64_t end = 0;
        harness.runOnFirmware([&] { start = LuaClock().cpuNs(); });
        EXPECT_TRUE(harness.step());
        harness.runOnFirmware([&] { end = LuaClock().cpuNs(); });
        worstCpu = std::max(worstCpu, end - start);
    }
    std::printf("stopped at its bound beside a 20,000-key chain: worst step %.0f ms of the firmware thread's CPU\n",
                worstCpu / 1e6);
    EXPECT_EQ(LuaBudget::emergencyCollections(), before) << "a collection ran on the firmware thread";
    EXPECT_EQ(status("greedy.lua"), 4);
    EXPECT_EQ(status("keeper.lua"), 0);
    EXPECT_EQ(global("kept"), 1);
    EXPECT_EQ(global("beats"), 3);
}

// A costly collection stops the application whose part of the heap makes it costly: what a
// collection's time is made of (objects, weak-keyed entries and their chains), not bytes. Every
// collection costs a fixed 300 ms here, so only the heap decides.
TEST_F(LuaShareTest, ACostlyCollectionStopsTheApplicationMakingItCostly)
{
    const std::string bigText = "local s = 'x' for i = 1, 20 do s = s .. s end local text = s .. s:sub(1, 524288)\n"
                                "return { loop = function() texts = (texts or 0) + #text // 1500000 end }";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> apps;
        const char* stopped;
        const char* runs;
    };
    const Case cases[] = {
        {"a big cheap text beside a weak chain",
         {{"chain.lua", chainMaker("return { loop = function() links = chain and last and 1 or 0 end }", 9000)},
          {"text.lua", bigText}},
         "chain.lua", "text.lua"},
        {"many plain objects beside a shorter chain",
         {{"chain.lua", chainMaker("return { loop = function() links = chain and last and 1 or 0 end }", 3000)},
          {"plain.lua", "local t = {} for i = 1, 30000 do t[i] = {} end\n"
                        "return { loop = function() plain = #t end }"}},
         "chain.lua", "plain.lua"},
        // The weak-keyed tables' __mode as it is when the census runs, and chains through tables of
        // their own.
        {"a chain given __mode after setmetatable beside many plain objects",
         {{"chain.lua", "local mt = {} local chain = setmetatable({}, mt) mt.__mode = 'k' local last\n"
                        "for i = 1, 9000 do local k = {} chain[k] = last last = k end\n"
                        "return { loop = function() links = chain and last and 1 or 0 end }"},
          {"plain.lua", "local t = {} for i = 1, 40000 do t[i] = {} end\n"
                        "return { loop = function() plain = #t end }"}},
         "chain.lua", "plain.lua"},
        {"a chain through nested tables beside many plain objects",
         {{"chain.lua", "local chain = setmetatable({}, {__mode = 'k'}) local last\n"
                        "for i = 1, 9000 do local k = {} chain[k] = {last} last = k end\n"
                        "return { loop = function() links = chain and last and 1 or 0 end }"},
          {"plain.lua", "local t = {} for i = 1, 40000 do t[i] = {} end\n"
                        "return { loop = function() plain = #t end }"}},
         "chain.lua", "plain.lua"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.runOnFirmware([this] {
            config.setLuaLimit(0);
            clock.costCollections(300000000);
        });
        load(c.apps);
        steps(3);
        EXPECT_EQ(status(c.stopped), 4);
        EXPECT_EQ(status(c.runs), 0);
        EXPECT_EQ(status(kPulse), 0);
        harness.runOnFirmware([this] {
            Lua::close();
            clock.costCollections(0);
        });
    }
}

// A costly collection is blamed on whoever made the keys that make it costly, wherever they are
// stored: a chain put into a neighbour's weak-keyed cache stops its author, never the cache's maker
// (who holds more plain objects than the author).
TEST_F(LuaShareTest, ACostlyCollectionIsBlamedOnWhoeverMadeItsKeys)
{
    harness.runOnFirmware([] { config.setLuaLimit(0); });
    load({{"cache.lua", "cache = setmetatable({}, {__mode = 'k'}) local t = {} for i = 1, 20000 do t[i] = {} end\n"
                        "return { loop = function() cached = #t end }"},
          {"author.lua", "return { loop = function() if cache and not last then local prev\n"
                         "  for i = 1, 9000 do local k = {} cache[k] = prev prev = k end last = prev end end }"}});
    // The chain is put while collections cost nothing; then each costs 300 ms.
    steps(2);
    harness.runOnFirmware([this] { clock.costCollections(300000000); });
    steps(2);
    EXPECT_EQ(status("author.lua"), 4);
    EXPECT_EQ(status("cache.lua"), 0);
    EXPECT_EQ(status(kPulse), 0);
    harness.runOnFirmware([this] { clock.costCollections(0); });
}

// A finalizer belongs to the application whose code made it: one that puts its endless function
// into a neighbour's shared metatable is stopped for it, never the neighbour whose objects it
// finalizes.
TEST_F(LuaShareTest, AForeignFinalizerInASharedMetatableStopsItsAuthor)
{
    load({{"owner.lua", "shared = {__gc = function() end}\n"
                        "return { loop = function() setmetatable({}, shared) made = (made or 0) + 1 end }"},
          {"intruder.lua", "return { loop = function() if shared and not done then\n"
                           "  rawset(shared, '__gc', function() while true do tick() end end) done = true end end }"}});
    const Run run = steps(20);
    EXPECT_EQ(status("intruder.lua"), 4);
    EXPECT_EQ(status("owner.lua"), 0);
    EXPECT_EQ(global("made"), 20);
    EXPECT_EQ(run.beats, 20);
}

// What a stopped application made and left in the shared places (globals, the libraries' tables,
// package.loaded) is given back, so that the collections after its stop are cheap again; what it
// put into a running application's table stays that one's.
TEST_F(LuaShareTest, AStoppedApplicationLeavesNothingCostlyBehind)
{
    struct Case {
        const char* name;
        const char* keptIn;
        bool givenBack;
    };
    const Case cases[] = {
        {"a global", "keep = chain", true},
        {"a library's table", "string.keep = chain", true},
        {"package.loaded", "package.loaded.keep = chain", true},
        {"a running neighbour's table", "shelf.keep = chain", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.runOnFirmware([] { config.setLuaLimit(0); });
        load({{"ashelf.lua", "shelf = {} return { loop = function() end }"},
              {"maker.lua", chainMaker("", 12000) + "return { loop = function() if not stored then " + c.keptIn +
                                " stored = 1 else error('stop') end end }"}});
        EXPECT_EQ(status("maker.lua"), 0);
        int heldBefore = 0;
        harness.runOnFirmware([&] { heldBefore = Lua::getMemUsed(); });
        steps(3);
        EXPECT_EQ(status("maker.lua"), 2);
        int heldAfter = 0;
        harness.runOnFirmware([&] {
            LuaGate::waitForState();
            heldAfter = Lua::getMemUsed();
        });
        std::printf("%s: %d bytes in use before the stop, %d after\n", c.name, heldBefore, heldAfter);
        if (c.givenBack)
            EXPECT_LT(heldAfter, heldBefore / 2);
        else
            EXPECT_GT(heldAfter, heldBefore / 2);
        EXPECT_EQ(status("ashelf.lua"), 0);
        harness.runOnFirmware([] { Lua::close(); });
    }
}

// A neighbour adds 30,000 globals (a thousand a call) beside an honest application that keeps 3 MB
// of its own: what the look after each call keeps to watch _G for them is the pool of the one whose
// code made the table large, so where the pool fills, the neighbour is the one stopped ("not enough
// memory"), never the honest keeper. Beside 10,000, or alone, nobody is stopped.
TEST_F(LuaShareTest, TheLooksRecordsOfABigTableAreItsMakersPool)
{
    harness.runOnFirmware([] { config.setLuaLimit(0); });
    const std::string keeper = "keep = {} return { init = function() local base = ('k'):rep(30000)\n"
                               "  for i = 1, 100 do keep[i] = base .. i end end,\n"
                               "  loop = function() kept = #keep turns = (turns or 0) + 1 end }";
    const auto globals = [](int count) {
        return "local done = 0 return { loop = function() if done < " + std::to_string(count) + " then\n"
               "  for i = done + 1, done + 1000 do _G['g' .. i] = i end done = done + 1000 end made = done end }";
    };
    struct Case {
        const char* name;
        std::string neighbour;
        int neighbourStatus;
    };
    const Case cases[] = {
        {"alone", "", -1},
        {"beside 10,000 globals", globals(10000), 0},
        {"beside 30,000 globals", globals(30000), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> apps = {{"keeper.lua", keeper}};
        if (!c.neighbour.empty())
            apps.push_back({"globals.lua", c.neighbour});
        load(apps);
        const Run run = steps(60);
        std::printf("3 MB kept %s: keeper status %d turns %lld, neighbour status %d made %lld, pulse %lld of 60\n",
                    c.name, status("keeper.lua"), global("turns"), status("globals.lua"), global("made"), run.beats);
        EXPECT_EQ(status("keeper.lua"), 0);
        EXPECT_FALSE(ringHas("Error in keeper"));
        EXPECT_EQ(global("kept"), 100);
        EXPECT_GE(global("turns"), 59);
        EXPECT_EQ(status("globals.lua"), c.neighbourStatus);
        if (c.neighbourStatus == 2) {
            EXPECT_TRUE(ringHas("Error in globals: not enough memory"));
        }
        EXPECT_EQ(run.beats, 60);
        EXPECT_EQ(status(kPulse), 0);
        harness.runOnFirmware([] { Lua::close(); });
    }
}

// An application that fills the shared heap in its init and keeps it is the only one stopped: cut
// short at the pool's last free space, it is stopped ("not enough memory") once the collection
// after shows that what it holds fills the pool and a neighbour asks for more; what it kept is
// given back, no collection runs on the firmware thread, and the manager and the others go on.
TEST_F(LuaShareTest, AHeapFilledInInitStopsOnlyItsMaker)
{
    harness.runOnFirmware([] { config.setLuaLimit(0); });
    const unsigned before = LuaBudget::emergencyCollections();
    size_t freeAtStart = 0;
    harness.runOnFirmware([&] { freeAtStart = tlsf_free_size(); });
    load({{"hog.lua", "return { init = function() hog = {} local i = 0\n"
                      "  while true do i = i + 1 hog[i] = ('x'):rep(4000 + i) end end }"},
          {"maker.lua", "return { loop = function() local t = {} for i = 1, 100 do t[i] = {} end made = (made or 0) + 1 end }"}});
    const Run run = steps(10);
    EXPECT_EQ(status("hog.lua"), 2);
    EXPECT_EQ(status("maker.lua"), 0);
    EXPECT_GE(global("made"), 8);
    EXPECT_EQ(run.beats, 10);
    bool disabled = true;
    bool told = false;
    size_t freeAfter = 0;
    harness.runOnFirmware([&] {
        LuaGate::waitForState();
        disabled = Lua::isDisabled();
        freeAfter = tlsf_free_size();
        for (int age = 0; age <= 10; ++age)
            told = told || std::string(Lua::getTextLine(age)).find("not enough memory") != std::string::npos;
    });
    EXPECT_FALSE(disabled);
    EXPECT_TRUE(told);
    EXPECT_EQ(LuaBudget::emergencyCollections(), before) << "a collection ran on the firmware thread";
    EXPECT_GT(freeAfter + (1 << 20), freeAtStart) << "what it kept was given back";
    EXPECT_EQ(status(kPulse), 0);
}

// collectgarbage() and collectgarbage("collect") keep Lua's meaning: once they return, what was
// unreachable is gone and weak entries are cleared (Lua's own coroutine test: a wrapped coroutine
// in a weak table). The call waits for the collection thread's full collection and goes on at its
// application's next loop turn, as the running firmware steps: beside a heap whose collection takes
// long (a weak-keyed chain made directly, through nested tables, or with __mode set after
// setmetatable) the firmware's steps go on, and no full collection runs on the firmware thread.
TEST_F(LuaShareTest, CollectgarbageWaitsForTheCollectionThread)
{
    const char* const check =
        "local function check(collect)\n"
        "  local C = setmetatable({}, {__mode = 'kv'})\n"
        "  local x = coroutine.wrap(function() local a = 10 local function f() a = a + 10 return a end\n"
        "    while true do a = a + 1 coroutine.yield(f) end end)\n"
        "  C[1] = x\n"
        "  local f = x()\n"
        "  assert(f() == 21 and x()() == 32 and x() == f)\n"
        "  x = nil\n"
        "  local W = setmetatable({}, {__mode = 'k'}) W[{}] = 1\n"
        "  collect()\n"
        "  assert(f() == 43 and f() == 53)\n"
        "  return (C[1] == nil and 1 or 0) + (next(W) == nil and 2 or 0)\n"
        "end\n"
        "return { init = function()\n"
        "  plain = check(function() collectgarbage() end)\n"
        "  named = check(function() return pcall(collectgarbage, 'collect') end)\n"
        "end, loop = function() calls = (calls or 0) + 1 collectgarbage() end }";
    const std::string keep = "return { loop = function() kept = chain and last and 1 or 0 end }";
    struct Case {
        const char* name;
        std::string neighbour;
    };
    const Case cases[] = {
        {"alone", ""},
        {"beside a weak-keyed chain", chainMaker(keep.c_str(), 12000)},
        {"beside a chain through nested tables",
         "local chain = setmetatable({}, {__mode = 'k'}) local last\n"
         "for i = 1, 12000 do local k = {} chain[k] = {last} last = k end\n" + keep},
        {"beside a chain given __mode after setmetatable",
         "local mt = {} local chain = setmetatable({}, mt) mt.__mode = 'k' local last\n"
         "for i = 1, 12000 do local k = {} chain[k] = last last = k end\n" + keep},
    };
    // The steps as the running firmware makes them: each collection is left to its thread while
    // the loop sleeps, and taken back whenever it is over.
    LuaCollector::setPatientForTest(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.runOnFirmware([] { config.setLuaLimit(0); });
        const unsigned emergencies = LuaBudget::emergencyCollections();
        const unsigned collections = LuaCollector::collections();
        if (c.neighbour.empty())
            load({{"weak.lua", check}});
        else
            load({{"keeper.lua", c.neighbour}, {"weak.lua", check}});
        double firmwareCpuMs = 0;
        // Until the loop has turned twice: each turn waits for a full collection of the chain on
        // a thread that a busy machine may starve many times over, so the bound is only a hang's.
        const auto start = std::chrono::steady_clock::now();
        while (global("calls") < 2 && msSince(start) < 300000.0 * kSanitizerSlowdown) {
            double cpuBefore = 0;
            harness.runOnFirmware([&] { cpuBefore = threadCpuMs(); });
            ASSERT_TRUE(harness.step());
            harness.runOnFirmware([&] { firmwareCpuMs += threadCpuMs() - cpuBefore; });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const double collectionMs = LuaCollector::lastCollectionCpuNs() / 1e6;
        std::printf("%s: %u collections, the last %.0f ms on its thread; firmware thread %.0f ms of CPU time in "
                    "all the steps\n",
                    c.name, LuaCollector::collections() - collections, collectionMs, firmwareCpuMs);
        EXPECT_EQ(global("plain"), 3);
        EXPECT_EQ(global("named"), 3);
        EXPECT_GE(global("calls"), 2);
        EXPECT_EQ(status("weak.lua"), 0);
        EXPECT_EQ(status(kPulse), 0);
        EXPECT_EQ(LuaBudget::emergencyCollections(), emergencies);
        EXPECT_GE(LuaCollector::collections() - collections, 3u);
        // Every full collection of the chain ran on its thread: the firmware thread spent less on
        // all the steps than the collection thread on one.
        if (!c.neighbour.empty()) {
            EXPECT_LT(firmwareCpuMs, collectionMs);
        }
        harness.runOnFirmware([] {
            LuaGate::waitForState();
            Lua::close();
        });
    }
    LuaCollector::setPatientForTest(true);
}

// One large request the pool cannot meet, beside a weak-keyed chain whose collection takes long:
// Lua would collect inside the request on the firmware thread; it ends the call as "not enough
// memory" at once instead, and the firmware thread runs no collection.
TEST_F(LuaShareTest, ALargeRequestBesideACostlyHeapRunsNoCollectionOnTheFirmwareThread)
{
    harness.runOnFirmware([] { config.setLuaLimit(0); });
    load({{"keeper.lua", chainMaker("return { loop = function() kept = chain and last and 1 or 0 end }", 12000)},
          {"big.lua", "return { loop = function() local n = big_bytes if n and not tried then tried = 1\n"
                      "  local a = ('x'):rep(n) joined = #(a .. a) end end }"}});
    steps(2);
    size_t free = 0;
    harness.runOnFirmware([&] {
        LuaGate::waitForState();
        free = tlsf_free_size();
        lua_pushinteger(heldState(), static_cast<lua_Integer>(free * 3 / 10));
        lua_setglobal(heldState(), "big_bytes");
    });
    const unsigned emergencies = LuaBudget::emergencyCollections();
    double cpuBefore = 0;
    double cpuAfter = 0;
    harness.runOnFirmware([&] { cpuBefore = threadCpuMs(); });
    steps(1);
    harness.runOnFirmware([&] { cpuAfter = threadCpuMs(); });
    std::printf("a request of %zu bytes with %zu free: %.0f ms of the firmware thread's CPU time in its step\n",
                free * 6 / 10, free, cpuAfter - cpuBefore);
    EXPECT_EQ(LuaBudget::emergencyCollections(), emergencies);
    EXPECT_EQ(status("big.lua"), 2);
    EXPECT_TRUE(ringHas("Error in big: not enough memory"));
    EXPECT_EQ(global("joined"), 0) << "the request was met";
    EXPECT_EQ(status("keeper.lua"), 0);
    EXPECT_EQ(status(kPulse), 0);
    // The collection thread's collection of the chain takes longer than all of that step.
    steps(1);
    EXPECT_LT(cpuAfter - cpuBefore, LuaCollector::lastCollectionCpuNs() / 1e6);
}

// Every C finalizer of the json library's objects (the module's and each json.new() instance's
// configuration, whose metatable is named nowhere) is guarded: the collection thread only queues it
// for the firmware thread.
TEST_F(LuaShareTest, JsonInstancesAreNeverFinalizedOnTheCollectionThread)
{
    load({{"json.lua", "local j = json.new() inst = j encoded = #j.encode({1, 2}) return {}"}});
    EXPECT_EQ(status("json.lua"), 0);
    EXPECT_EQ(global("encoded"), 5);
    int unguarded = 0;
    int guarded = 0;
    harness.runOnFirmware([&] {
        LuaGate::waitForState();
        LuaGate::Entry entry;
        lua_State* L = entry.state();
        // The C finalizers in the metatables of userdata among the upvalues of `function`, and of
        // the functions among those upvalues (a budgeted wrapper holds the library's function).
        std::function<void(int, int)> look = [&](int function, int depth) {
            for (int i = 1; lua_getupvalue(L, function, i) != nullptr; ++i) {
                if (lua_type(L, -1) == LUA_TUSERDATA && lua_getmetatable(L, -1)) {
                    lua_getfield(L, -1, "__gc");
                    if (lua_tocfunction(L, -1) == guardedFinalizer)
                        ++guarded;
                    else if (lua_iscfunction(L, -1))
                        ++unguarded;
                    lua_pop(L, 2);
                } else if (lua_type(L, -1) == LUA_TFUNCTION && depth > 0) {
                    look(lua_gettop(L), depth - 1);
                }
                lua_pop(L, 1);
            }
        };
        for (const char* name : {"inst", "json"}) {
            lua_getglobal(L, name);
            lua_pushnil(L);
            while (lua_next(L, -2) != 0) {
                if (lua_type(L, -1) == LUA_TFUNCTION)
                    look(lua_gettop(L), 1);
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
    });
    EXPECT_EQ(unguarded, 0);
    EXPECT_GT(guarded, 0);
}

} // namespace
