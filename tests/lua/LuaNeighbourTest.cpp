#include "graphics/Display.h"
#include "lua/state/LuaCollector.h"
#include "tests/lua/HeldState.h"
#include "graphics/DisplayAdapter.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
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
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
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

// The running firmware with well-behaved applications on either side of "hostile" in the step's
// order (the list runs by ID: early.lua, hostile.lua, late.lua). Each beat counts its loops in a
// global of its own name; hostile runs the chunk in its global "job" once in its loop, and the one
// in "paintJob" at every paint of its window.
class LuaNeighbourTest : public DialogFixture
{
protected:
    static constexpr const char* kBeat = "return { loop = function() %s = (%s or 0) + 1 end }";

    void SetUp() override
    {
        DialogFixture::SetUp();
        // These tests call the manager's steps and paints directly, outside the firmware's ticks
        // (a collection would be lent at each step's end, not the tick's), and count them exactly.
        LuaCollector::setPatientForTest(true);
        config.setDebug(0);
        config.setLuaLimit(1);
        for (const char* name : {"early", "late"}) {
            char source[128];
            std::snprintf(source, sizeof source, kBeat, name, name);
            harness.dataDir().write(std::string("Apps/") + name + ".lua", source);
        }
        harness.dataDir().write("Apps/hostile.lua",
                                "function paint() local j = paintJob if j then j() end end\n"
                                "return { loop = function() local j = job if j then job = nil j() end end }");
    }

    void TearDown() override
    {
        LuaCollector::setPatientForTest(false);
        harness.runOnFirmware([] {
            Lua::close();
            Lua::luaState = 0;
            config.model.luaApps.clear();
            config.model.flightModes[0].displayedItems.clear();
            config.setDebug(0);
            config.setLuaLimit(1);
        });
        setHostFileOpen(nullptr);
    }

    void load(const std::vector<const char*>& names)
    {
        harness.runOnFirmware([&] {
            config.model.luaApps.clear();
            for (const char* name : names) {
                LuaAppCfg app;
                app.appId = Lua::getIdFromString(name);
                config.model.luaApps.append(app);
            }
            Lua::clearTextLines();
            Lua::loadApps(&config.model.luaApps, false);
            Lua::runStep(Lua::APP_INIT, 0);
        });
    }

    void loadAll() { load({"early.lua", "hostile.lua", "late.lua"}); }

    int status(const char* name) { return appStatus(harness, name); }

    long long global(const char* name) { return appGlobal(harness, name); }

    void put(const char* name, const std::string& code)
    {
        std::string failed;
        harness.runOnFirmware([&] {
            if (luaL_loadstring(heldState(), code.c_str()) != LUA_OK) {
                failed = lua_tostring(heldState(), -1);
                lua_pop(heldState(), 1);
                return;
            }
            lua_setglobal(heldState(), name);
        });
        ASSERT_EQ(failed, "");
    }

    bool ringHas(const char* text)
    {
        bool found = false;
        harness.runOnFirmware([&] {
            for (int age = 0; age <= 10; ++age)
                found = found || std::strstr(Lua::getTextLine(age), text) != nullptr;
        });
        return found;
    }

    // Gives the hostile application a telemetry window painted by its global "paint".
    void giveWindow()
    {
        harness.runOnFirmware([] {
            Lua::AppData* record = Lua::getAppById(Lua::getIdFromString("hostile.lua"));
            lua_getglobal(heldState(), "paint");
            record->telemetry[0].index = 1;
            record->telemetry[0].size = 1;
            record->telemetry[0].printRef = luaL_ref(heldState(), LUA_REGISTRYINDEX);
        });
    }

    // One step as the main page with six tiles of the hostile window, the header item of it and a
    // log row make it; its wall time in ms, and the firmware thread's CPU time in it.
    double fullStep(double* cpuMs = nullptr)
    {
        DisplayAdapter view(harness.display());
        view.setDimensions(0, 0, 100, 60);
        double ms = 0;
        harness.runOnFirmware([&] {
            const unsigned id = Lua::getIdFromString("hostile.lua");
            const double cpuStart = threadCpuMs();
            const auto start = std::chrono::steady_clock::now();
            Lua::runStep(Lua::APP_LOOP, 0);
            for (int tile = 0; tile < 7; ++tile)
                Lua::runPrintTelemetry(id, 1, &view);
            String row;
            FILE* none = nullptr;
            Lua::runSaveLogfile(row, &none, 20);
            ms = msSince(start);
            if (cpuMs)
                *cpuMs = threadCpuMs() - cpuStart;
        });
        return ms;
    }
};

struct Ending {
    const char* name;
    const char* job;
    int debug;
    int status;
    // Stopped only at the next step (a finalizer runs after the collection ending the step).
    bool atNextStep = false;
    // Ended by the time bound; the others end however long the machine takes, so time stands still
    // for them.
    bool byTime = true;
};

// Each way a call ends; the application's status after it (2 error, 4 killed).
const Ending kEndings[] = {
    {"instructions", "while true do end", 0, 2, false, false},
    {"instructions, caught", "while true do pcall(function() while true do end end) end", 0, 4},
    {"backtracking pattern", "string.find(('a'):rep(3000), '.-.-.-b')", 0, 4},
    {"wrapped coroutines in pcall", "while true do pcall(coroutine.wrap(function() while true do end end)) end", 0, 4},
    // Without garbage: no collection runs within a call, so garbage that outgrows the pool ends it
    // for memory first.
    {"time", "local s = ('x'):rep(300000) while true do s:find('y', 1, true) end", 1, 4},
    {"memory", "local s = ('x'):rep(1 << 20) while true do s = s .. s end", 0, 2, false, false},
    {"finalizer", "setmetatable({}, {__gc = function() while true do end end}) collectgarbage()", 0, 4, true},
    {"error", "error('broken')", 0, 2, false, false},
};

// However the hostile call ends, the applications before and after it in the step go on beating,
// from the very next step; the hostile step itself may skip the later one when its budget is spent.
TEST_F(LuaNeighbourTest, AStoppedCallNeverStopsAnotherApplication)
{
    // An ending not by time (running out of memory before the time is up, however slow the machine)
    // runs on a clock that stands still; those by time on the system's, at a sanitizer's pace.
    static const PacedLuaClock paced;
    static SteppedLuaClock still;
    struct SystemClockAgain {
        FirmwareHarness& harness;
        ~SystemClockAgain() { harness.runOnFirmware([] { useSteppedClock(nullptr); }); }
    } systemClockAgain{harness};
    for (const Ending& ending : kEndings) {
        SCOPED_TRACE(ending.name);
        harness.runOnFirmware([&] {
            useSteppedClock(nullptr);
            if (!ending.byTime)
                useSteppedClock(&still);
            else if (kSanitizerSlowdown > 1)
                setLuaClock(&paced);
        });
        loadAll();
        harness.runOnFirmware([&] { config.setDebug(static_cast<unsigned char>(ending.debug)); });
        harness.step();
        put("job", ending.job);
        const long long early = global("early");
        const long long late = global("late");
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(harness.step());
        const double worst = msSince(start);
        if (!ending.atNextStep) {
            EXPECT_EQ(status("hostile.lua"), ending.status);
        }
        EXPECT_EQ(global("early"), early + 1);
        EXPECT_TRUE(harness.step(3));
        EXPECT_EQ(status("hostile.lua"), ending.status);
        EXPECT_EQ(global("early"), early + 4);
        EXPECT_GE(global("late"), late + 3);
        EXPECT_EQ(status("early.lua"), 0);
        EXPECT_EQ(status("late.lua"), 0);
        EXPECT_FALSE(ringHas("Error in early"));
        EXPECT_FALSE(ringHas("Error in late"));
        std::printf("ending %-28s hostile step %7.1f ms\n", ending.name, worst);
        RecordProperty(std::string("ending ") + ending.name, std::to_string(worst));
    }
}

// Each open of the applications' files waits 5 ms on a clock that moves only when told, and a
// little while for real, while the object lives; the system's clock and opens come back after.
class SlowOpensOnASteppedClock
{
public:
    explicit SlowOpensOnASteppedClock(FirmwareHarness& harness) : harness(harness)
    {
        harness.runOnFirmware([] { useSteppedClock(&clock); });
        setHostFileOpen([](const char*) {
            clock.wait(5000000);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~SlowOpensOnASteppedClock()
    {
        setHostFileOpen(nullptr);
        harness.runOnFirmware([] { useSteppedClock(nullptr); });
    }
    SlowOpensOnASteppedClock(const SlowOpensOnASteppedClock&) = delete;
    SlowOpensOnASteppedClock& operator=(const SlowOpensOnASteppedClock&) = delete;

    static inline SteppedLuaClock clock;

private:
    FirmwareHarness& harness;
};

// A slow file system (a memory card, a network share, a traced program) makes opening a file take
// long without the application's doing: the wait is not its time.
TEST_F(LuaNeighbourTest, WaitingForTheFileSystemIsNotTheApplicationsTime)
{
    for (int i = 0; i < 20; ++i)
        harness.dataDir().write("Apps/data" + std::to_string(i) + ".txt", "line " + std::to_string(i) + "\n");
    harness.dataDir().write("Apps/hostile.lua",
                            "local function readAll() local n = 0\n"
                            "  for i = 0, 19 do local f = io.open('Apps/data' .. i .. '.txt', 'r')\n"
                            "    n = n + #io.read(f, 100) io.close(f) end return n end\n"
                            "return { init = function() opened = readAll() end,\n"
                            "  loop = function() opened = opened + readAll() end }");
    // Each open waits 5 ms on a clock that moves only when told, and a little while for real: 100 ms
    // of waiting a step, twice what a call may spend, and half the step's wall bound, whatever the
    // machine makes of the real sleeps.
    SlowOpensOnASteppedClock slow(harness);
    const auto start = std::chrono::steady_clock::now();
    loadAll();
    const double initMs = msSince(start);
    EXPECT_EQ(status("hostile.lua"), 0);
    EXPECT_EQ(global("opened"), 150);
    double worst = 0;
    for (int i = 0; i < 3; ++i) {
        const auto at = std::chrono::steady_clock::now();
        EXPECT_TRUE(harness.step());
        worst = std::max(worst, msSince(at));
    }
    EXPECT_EQ(status("hostile.lua"), 0);
    EXPECT_EQ(global("opened"), 4 * 150);
    EXPECT_EQ(global("late"), 3);
    std::printf("slow file system: init %.1f ms, worst step %.1f ms\n", initMs, worst);
    RecordProperty("init", std::to_string(initMs));
}

// What nothing else bounds, the step's wall time does: opening files for good on a slow file system
// is cut short at the step's wall bound, the application is stopped once it goes on doing so, and
// the others go on.
TEST_F(LuaNeighbourTest, EndlessWaitsMeetTheStepsWallBound)
{
    harness.dataDir().write("Apps/data.txt", "x");
    // Each open waits 5 ms on a clock that moves only when told, and a little while for real: the
    // step meets its wall bound after the same opens, whatever the machine makes of the real sleeps.
    SlowOpensOnASteppedClock slow(harness);
    loadAll();
    harness.step();
    put("job", "while true do io.close(io.open('Apps/data.txt', 'r')) end");
    const double start = SlowOpensOnASteppedClock::clock.ms();
    EXPECT_TRUE(harness.step());
    const double ms = SlowOpensOnASteppedClock::clock.ms() - start;
    EXPECT_EQ(global("late"), 2) << "the step after the waits goes on";
    EXPECT_LE(ms, LuaBudget::kStepWallNs / 1e6 + 5.0) << "the waits end at the step's wall bound";
    EXPECT_GE(ms, 2.0 * Lua::kTimeBoundMs) << "waits are not the application's CPU time";
    std::printf("endless waits: the step took %.1f ms of stepped time\n", ms);
    for (int i = 0; i < 4 && status("hostile.lua") == 0; ++i) {
        put("job", "while true do io.close(io.open('Apps/data.txt', 'r')) end");
        EXPECT_TRUE(harness.step());
    }
    EXPECT_EQ(status("hostile.lua"), 4);
    setHostFileOpen(nullptr);
    const long long late = global("late");
    EXPECT_TRUE(harness.step(2));
    EXPECT_EQ(global("late"), late + 2);
    EXPECT_EQ(status("late.lua"), 0);
}

// A share that pauses and then answers: the first open of each loop waits 190 ms for it, the next
// ones 5 ms each, so the call meets the step's wall bound a few opens after the pause. That one
// wait is most of the call: the cut is the share's, counted toward no stop, step after step; the
// reader reads again at once when the share answers quickly, and its neighbours keep every loop.
// (Opens that each wait 5 ms for good stop their application: EndlessWaitsMeetTheStepsWallBound.)
TEST_F(LuaNeighbourTest, AShareThatPausesAndAnswersLateStopsNobody)
{
    harness.dataDir().write("Apps/data.txt", "x");
    harness.dataDir().write("Apps/paused.txt", "x");
    static std::atomic<bool> pauses{true};
    pauses = true;
    SlowOpensOnASteppedClock slow(harness);
    setHostFileOpen([](const char* path) {
        SteppedLuaClock& clock = SlowOpensOnASteppedClock::clock;
        if (pauses && std::strstr(path, "paused.txt"))
            clock.outsideWait(190000000);
        else
            clock.outsideWait(5000000);
    });
    loadAll();
    const std::string read = "local f = io.open('Apps/paused.txt', 'r') io.close(f)\n"
                             "for i = 1, 6 do io.close(io.open('Apps/data.txt', 'r')) end reads = (reads or 0) + 1";
    const long long early = global("early");
    const long long late = global("late");
    constexpr int kSteps = 8;
    for (int i = 0; i < kSteps; ++i) {
        put("job", read);
        EXPECT_TRUE(harness.step());
        EXPECT_EQ(status("hostile.lua"), 0) << "stopped at step " << i << " for the share's pause";
    }
    EXPECT_EQ(global("reads"), 0) << "every call met the wall bound";
    EXPECT_EQ(global("early"), early + kSteps);
    EXPECT_EQ(global("late"), late + kSteps);
    pauses = false;
    put("job", read);
    EXPECT_TRUE(harness.step());
    EXPECT_EQ(global("reads"), 1) << "the reader reads again once the share answers";
    EXPECT_EQ(status("hostile.lua"), 0);
}

// CpuLimit off: every call of the greedy application stays just under the bound of a call, in its
// loop and in each of the seven paints of its window. The step's calls together keep to one budget:
// the calls left are skipped, the others' are not stopped, and the greedy application is stopped
// once it has spent the budget of a few steps in a row.
TEST_F(LuaNeighbourTest, TheCallsOfAStepShareOneBudget)
{
    harness.runOnFirmware([] { config.setLuaLimit(0); });
    loadAll();
    giveWindow();
    const std::string burn = "local t = os.clock() + 0.045 while os.clock() < t do end ";
    put("paintJob", "painted = (painted or 0) + 1 " + burn);
    double worst = 0;
    double worstCpu = 0;
    int steps = 0;
    while (steps < 10 && status("hostile.lua") == 0) {
        put("job", burn);
        double cpu = 0;
        worst = std::max(worst, fullStep(&cpu));
        worstCpu = std::max(worstCpu, cpu);
        ++steps;
    }
    EXPECT_EQ(status("hostile.lua"), 4) << "stopped after " << steps << " steps";
    EXPECT_LE(steps, 5);
    EXPECT_LT(global("painted"), 7 * steps) << "paints past the budget are skipped";
    // Loose: the step's budget and the manager's work, not the eight calls' 360 ms.
    EXPECT_LT(worstCpu, 2.0 * Lua::kTimeBoundMs);
    const long long early = global("early");
    const long long late = global("late");
    for (int i = 0; i < 3; ++i)
        fullStep();
    EXPECT_EQ(global("early"), early + 3);
    EXPECT_EQ(global("late"), late + 3);
    EXPECT_EQ(status("early.lua"), 0);
    EXPECT_EQ(status("late.lua"), 0);
    std::printf("greedy neighbour: worst step %.1f ms (CPU %.1f ms), stopped after %d steps\n", worst, worstCpu, steps);
    RecordProperty("worst", std::to_string(worst));
}

// The same on the main page as the pilot has it: six tiles of the greedy application's window.
TEST_F(LuaNeighbourTest, AMainPageOfGreedyTilesKeepsToTheBudget)
{
    harness.runOnFirmware([] { config.setLuaLimit(0); });
    harness.dataDir().write("Apps/hostile.lua",
                            "local function burn() local t = os.clock() + 0.045 while os.clock() < t do end end\n"
                            "local function paint() painted = (painted or 0) + 1 lcd.drawFilledRectangle(0, 0, 9, 9) burn() end\n"
                            "return { init = function() system.registerTelemetry(1, 'Greedy', 1, paint) end,\n"
                            "  loop = function() burn() end }");
    loadAll();
    harness.runOnFirmware([] {
        for (int tile = 0; tile < 6; ++tile)
            config.model.flightModes[0].displayedItems.append(
                TimerTelemList(DISPLAYED_LUA, static_cast<int>(Lua::getIdFromString("hostile.lua")), 1));
    });
    harness.open(new FormMainPage());
    double worst = 0;
    double worstCpu = 0;
    int steps = 0;
    // Its globals go once it is stopped: its count of paints is read while it runs.
    long long painted = 0;
    while (steps < 20 && status("hostile.lua") == 0) {
        double cpu = 0;
        harness.runOnFirmware([&] { cpu = threadCpuMs(); });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(harness.step());
        worst = std::max(worst, msSince(start));
        harness.runOnFirmware([&] { cpu = threadCpuMs() - cpu; });
        worstCpu = std::max(worstCpu, cpu);
        ++steps;
        painted = std::max(painted, global("painted"));
    }
    EXPECT_EQ(status("hostile.lua"), 4) << "stopped after " << steps << " steps";
    EXPECT_GT(painted, 0);
    // Loose: one budget and the page's own drawing, not seven calls' 315 ms.
    EXPECT_LT(worstCpu, 2.0 * Lua::kTimeBoundMs);
    const long long late = global("late");
    EXPECT_TRUE(harness.step(3));
    EXPECT_EQ(global("late"), late + 3);
    EXPECT_EQ(status("early.lua"), 0);
    EXPECT_EQ(status("late.lua"), 0);
    std::printf("greedy main page: worst step %.1f ms (CPU %.1f ms), stopped after %d steps\n", worst, worstCpu, steps);
    RecordProperty("main page worst", std::to_string(worst));
}

// A paint skipped for the step's budget leaves the picture the window drew last in its place.
TEST_F(LuaNeighbourTest, ASkippedPaintKeepsItsLastPicture)
{
    harness.runOnFirmware([] { config.setLuaLimit(0); });
    loadAll();
    giveWindow();
    put("paintJob", "painted = (painted or 0) + 1 lcd.setColor(255, 0, 0) lcd.drawFilledRectangle(0, 0, 40, 20)\n"
                    "if slow then local t = os.clock() + 0.045 while os.clock() < t do end end");
    DisplayAdapter screen(harness.display());
    DisplayAdapter first(&screen);
    first.setDimensions(0, 0, 40, 20);
    DisplayAdapter second(&screen);
    second.setDimensions(200, 100, 40, 20);
    const unsigned id = Lua::getIdFromString("hostile.lua");
    auto pixel = [&](int x, int y) {
        const unsigned char* at = harness.display()->getFrameBuffer() + (y * Display::WIDTH + x) * 3;
        return (at[0] << 16) | (at[1] << 8) | at[2];
    };
    harness.runOnFirmware([&] {
        Lua::runStep(Lua::APP_LOOP, 0);
        Lua::runPrintTelemetry(id, 1, &second);
    });
    const int red = pixel(210, 105);
    ASSERT_NE(red, 0);
    // The loop leaves the step a few ms beyond what its neighbours keep: the first paint starts, the
    // second finds nothing left.
    put("job", "slow = true local t = os.clock() + 0.040 while os.clock() < t do end");
    harness.runOnFirmware([&] {
        screen.setColor(0xFF000000u);
        screen.filledRectangle(0, 0, Display::WIDTH, Display::HEIGHT);
        Lua::runStep(Lua::APP_LOOP, 0);
        Lua::runPrintTelemetry(id, 1, &first);
        Lua::runPrintTelemetry(id, 1, &second);
    });
    EXPECT_EQ(global("painted"), 2) << "the second place's paint was skipped";
    EXPECT_EQ(pixel(210, 105), red) << "the skipped paint's place shows the last picture";
    EXPECT_EQ(pixel(100, 200), 0) << "nothing else is drawn";
    EXPECT_EQ(status("hostile.lua"), 0);
}

// A paint skipped for the step's budget answers as a paint does; an application whose calls fit
// is never skipped, with a busy neighbour or without.
TEST_F(LuaNeighbourTest, CallsThatFitAreNeverSkipped)
{
    loadAll();
    giveWindow();
    put("paintJob", "painted = (painted or 0) + 1");
    for (int i = 0; i < 5; ++i)
        fullStep();
    EXPECT_EQ(global("painted"), 35);
    EXPECT_EQ(global("early"), 5);
    EXPECT_EQ(global("late"), 5);
    EXPECT_EQ(status("hostile.lua"), 0);
}

} // namespace
