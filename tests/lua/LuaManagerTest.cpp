/*
 * Drives the Lua application manager end to end: the fixture writes scripts into a temporary data
 * directory, loads them with Lua::loadApps and runs them with Lua::runStep. Results are read back
 * through the applications' status entries, the console ring, the text sent to the host log, and
 * expressions evaluated in the runtime. Lua, LuaCollector, LuaGate and config are shared by the
 * whole process, so the fixture resets them around each test. A test loads first, then runs the
 * APP_INIT step, then APP_LOOP steps. Later groups cover the watchdog, finalizers, collections
 * that hold the state, reloads, log file rows and the ring's layout.
 */
#include "base/Crc16.h"
#include "tests/lua/HeldState.h"
#include "base/HostLog.h"
#include "base/Vector.h"
#include "devices/DeviceStruct.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaGate.h"
#include "lua/state/LuaLibs.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>
#include "lua/state/LuaApi.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The id is the checksum of the file name's bytes, started from 0 and without the terminating
// zero. Extension and case both count, so "demo.lua" and "Demo.lua" are two applications.
unsigned idOf(const char* name)
{
    return getCrc16Init(name, static_cast<unsigned>(std::strlen(name)), 0);
}

// Every text the window's log pane would receive.
class LogRecorder final : public HostLogSink
{
public:
    // The recorder registers itself for as long as it lives. There is one sink slot and the
    // destructor empties it, so two recorders must not overlap.
    LogRecorder() { hostLog.set(this); }
    ~LogRecorder() override { hostLog.set(nullptr); }
    // Appends exactly the given length, so the text need not end with a zero byte.
    void postLog(const char* text, int length) override { log.append(text, static_cast<size_t>(length)); }
    std::string log;
};

// The console ring from the oldest line to the newest.
std::string ring()
{
    // Each of the eleven lines is followed by '|', so a search for "text|" also proves that the
    // line ends there. Index 10 is the line still being written. The loop must not go further,
    // because getTextLine(11) returns a null pointer, which a std::string cannot append.
    std::string text;
    for (int age = 0; age <= 10; ++age) {
        text += Lua::getTextLine(age);
        text += '|';
    }
    return text;
}

// Keeps the pieces that a test needs together. The members outlive TearDown, so the recorder still
// receives what closing the runtime logs and the data directory still exists then.
class LuaManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Earlier tests in the same process wrote to the same ring, and searches in it must find
        // this test's lines only.
        Lua::clearTextLines();
        config.setDebug(0);
        config.setLuaLimit(1);
        // These tests run the manager's steps back to back, without the firmware's sleep between
        // two ticks in which a collection ends, and count each step's calls exactly.
        LuaCollector::setPatientForTest(true);
    }

    void TearDown() override
    {
        // A test may end with the hold still on, as AReloadRetiresAStateLentToItsCollection does.
        // The hold is therefore lifted first, then the state is taken back, and only then is the
        // runtime closed.
        LuaCollector::setPatientForTest(false);
        LuaCollector::holdCollectionsForTest(false);
        LuaGate::waitForState();
        Lua::close();
        Lua::luaState = 0;
        config.setDebug(0);
        config.setLuaLimit(1);
    }

    // Writes the apps and loads those named (by file name) into a fresh runtime.
    int load(const std::vector<std::pair<std::string, std::string>>& files, const std::vector<std::string>& listed)
    {
        // Files stay on disk between calls, so a later load can list a name without giving its
        // source again; AppsOfOneStepShareOneBudget does this.
        for (const auto& file : files)
            data.write("Apps/" + file.first, file.second);
        // Starts from an empty list, so that ids from an earlier load in the same test are not
        // loaded again. The list is a member because the manager is handed its address.
        apps = Vector<LuaAppCfg>();
        for (const auto& name : listed) {
            LuaAppCfg app;
            app.appId = static_cast<uint16_t>(idOf(name.c_str()));
            apps.append(app);
        }
        // The tests below see 0 for a normal load, 1 for too many files and 5 when a listed file
        // is broken.
        return Lua::loadApps(&apps, false);
    }

    // Loads a single application as app.lua and runs its init step. The result is that of the load
    // alone; an error in init shows up in the status and the ring instead.
    int loadOne(const std::string& source)
    {
        const int rc = load({{"app.lua", source}}, {"app.lua"});
        Lua::runStep(Lua::APP_INIT, 0);
        return rc;
    }

    // Looks the entry up anew at each call, so a test does not carry a pointer over a reload. The
    // result is null when no loaded application has that id.
    Lua::AppData* app(const char* name = "app.lua") { return Lua::getAppById(idOf(name)); }

    // Evaluates an expression in the runtime as text (through the applications' tostring).
    std::string eval(const std::string& expression)
    {
        // The chunk shares its globals with the applications, which is how eval("n") reads a
        // counter that a loop function keeps. tostring shows the first value only, so expressions
        // use select(2, ...) to see an error message.
        const std::string chunk = "return tostring(" + expression + ")";
        // Whether compiling or running fails, the message is left on top of the stack, so one
        // branch serves both. The calls go straight to Lua, so the state must not be lent to a
        // collection here.
        if (luaL_loadstring(heldState(), chunk.c_str()) != LUA_OK || lua_pcall(heldState(), 0, 1, 0) != LUA_OK) {
            std::string error = std::string("error: ") + lua_tostring(heldState(), -1);
            lua_pop(heldState(), 1);
            return error;
        }
        // The characters belong to the Lua string, so they are copied before the pop lets go of
        // it. Each path pops its one value and leaves the stack as it was.
        std::string text = lua_tostring(heldState(), -1);
        lua_pop(heldState(), 1);
        return text;
    }

    TempDataDir data;
    LogRecorder recorder;
    Vector<LuaAppCfg> apps;
};

// Four names are listed and four entries appear, although two cannot be loaded: one has no file
// and the other is not a script. Those two get status 1 while the load still returns 0. Files that
// are present but not listed get no entry.
TEST_F(LuaManagerTest, IdsFollowNameExtensionAndCase)
{
    const std::string ok = "return { name = 'N', version = 7, loop = function() end }";
    EXPECT_EQ(load({{"Demo.lua", ok}, {"demo.lua", ok}, {"demo.lc", ok}, {"demo2.LUA", ok}, {"skip.txt", ok}},
                   {"demo.lua", "demo2.LUA", "gone.lua", "skip.txt"}),
              0);
    EXPECT_EQ(Lua::getAppsCount(), 4);
    ASSERT_NE(app("demo.lua"), nullptr);
    EXPECT_EQ(app("demo.lua")->status, 0);
    EXPECT_STREQ(app("demo.lua")->fileName, "demo");
    EXPECT_STREQ(app("demo.lua")->version, "7");
    EXPECT_EQ(app("Demo.lua"), nullptr);
    EXPECT_EQ(app("demo.lc"), nullptr);
    ASSERT_NE(app("demo2.LUA"), nullptr);
    EXPECT_EQ(app("demo2.LUA")->status, 0);
    ASSERT_NE(app("gone.lua"), nullptr);
    EXPECT_EQ(app("gone.lua")->status, 1);
    EXPECT_EQ(app("skip.txt")->status, 1);
    // The entries are in rising order of id. The strict comparison also rules out two entries with
    // the same id.
    for (int i = 1; i < Lua::getAppsCount(); ++i)
        EXPECT_LT(Lua::getApp(i - 1)->appId, Lua::getApp(i)->appId);
}

// The list takes ten applications. The eleventh makes the load return 1, but the ten before it
// stay.
TEST_F(LuaManagerTest, EleventhFileIsRefused)
{
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> names;
    for (int i = 0; i < 11; ++i) {
        files.push_back({"a" + std::to_string(i) + ".lua", "return {}"});
        names.push_back("a" + std::to_string(i) + ".lua");
    }
    EXPECT_EQ(load(files, names), 1);
    EXPECT_EQ(Lua::getAppsCount(), 10);
}

// One file does not compile and the other returns a number instead of a table. Both keep an entry
// with status 1, and the load returns 5. For the number, the report shows the returned value
// itself.
TEST_F(LuaManagerTest, BrokenFilesBecomePlaceholders)
{
    EXPECT_EQ(load({{"syntax.lua", "return {"}, {"number.lua", "return 5"}}, {"syntax.lua", "number.lua"}), 5);
    EXPECT_EQ(app("syntax.lua")->status, 1);
    EXPECT_EQ(app("number.lua")->status, 1);
    EXPECT_NE(ring().find("Error in number: 5"), std::string::npos) << ring();
    // The rest of this message is the Lua parser's own wording, so only the prefix is checked.
    EXPECT_NE(recorder.log.find("Error in syntax: "), std::string::npos);
}

// print puts a tab between its arguments, so the ring shows "init\t0". loadOne has run init only,
// so the two loop steps give "loops\t2" when close calls destroy. A step after close returns 3
// instead of 0.
TEST_F(LuaManagerTest, StepsCallInitLoopAndDestroy)
{
    loadOne("local n = 0\n"
            "return { init = function(v) print('init', v) end,\n"
            "  loop = function(v) n = n + 1 end,\n"
            "  destroy = function() print('loops', n) end }");
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    Lua::close();
    EXPECT_FALSE(Lua::isActive());
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 3);
    EXPECT_NE(ring().find("init\t0|loops\t2|"), std::string::npos) << ring();
    EXPECT_NE(recorder.log.find("init\t0\nloops\t2\n"), std::string::npos);
}

// Without applications the state is collected only once garbage has added up; steps that
// allocate nothing leave it as it is, and the next growth past the mark is still caught.
TEST_F(LuaManagerTest, StateWithoutApplicationsIsCollectedOnceGarbageAddsUp)
{
    load({}, {});
    ASSERT_TRUE(Lua::isActive());
    Lua::runStep(Lua::APP_INIT, 0);
    for (int i = 0; i < 3; ++i)
        Lua::runStep(Lua::APP_LOOP, 0);
    const int base = Lua::getMemUsed();

    // The string becomes garbage once its length is taken, and eval runs outside any step, so
    // nothing has collected it yet. About 10000 bytes are below the mark, and five steps must
    // leave the heap at exactly the same size.
    EXPECT_EQ(eval("#string.rep('x', 10000)"), "10000");
    const int small = Lua::getMemUsed();
    ASSERT_GT(small, base + 10000);
    for (int i = 0; i < 5; ++i)
        Lua::runStep(Lua::APP_LOOP, 0);
    EXPECT_EQ(Lua::getMemUsed(), small) << "below the mark nothing is collected";

    // Adds 40000 bytes to the 10000 still there. Together they pass the mark, so one step brings
    // the heap back to near its starting size, with both strings gone.
    EXPECT_EQ(eval("#string.rep('y', 40000)"), "40000");
    ASSERT_GT(Lua::getMemUsed(), base + 50000);
    Lua::runStep(Lua::APP_LOOP, 0);
    EXPECT_LT(Lua::getMemUsed(), base + 8000) << "past it the next step collects";
}

// An error sets status 2 and replaces the loop reference by kNoRef. The second step then has
// nothing to call, which shows as an unchanged ring.
TEST_F(LuaManagerTest, ErrorStopsTheApplicationOnce)
{
    loadOne("return { loop = function() error('bad') end }");
    Lua::runStep(Lua::APP_LOOP, 0);
    EXPECT_EQ(app()->status, 2);
    EXPECT_EQ(app()->functionRefs[Lua::APP_LOOP], Lua::kNoRef);
    EXPECT_NE(ring().find("Error in app: ./Apps/app.lua:1: bad"), std::string::npos) << ring();
    const std::string before = ring();
    Lua::runStep(Lua::APP_LOOP, 0);
    EXPECT_EQ(ring(), before);
}

// One endless script: the body of the loop function, the debug setting it runs under and the
// status it must end with. Status 2 means stopped by an error, 4 means killed.
struct WatchdogCase {
    const char* source;
    int debug;
    int status;
};

class LuaWatchdogTest : public LuaManagerTest, public ::testing::WithParamInterface<WatchdogCase>
{
};

TEST_P(LuaWatchdogTest, EndsEveryLoop)
{
    config.setDebug(static_cast<unsigned char>(GetParam().debug));
    loadOne(std::string("return { loop = function()\n") + GetParam().source + "\nend }");
    // The step itself returns 0 even though its application was stopped; the outcome is in the
    // status.
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    EXPECT_EQ(app()->status, GetParam().status) << ring();
    if (GetParam().status == 4) {
        EXPECT_NE(ring().find("Error in app: Script killed"), std::string::npos) << ring();
    }
}

// The plain loop is ended by an error, giving 2. The next four catch that error through pcall,
// xpcall or a coroutine and start over, so they end only by being killed, giving 4. With debug set
// to 1 the plain loop is killed as well.
INSTANTIATE_TEST_SUITE_P(
    Loops, LuaWatchdogTest,
    ::testing::Values(WatchdogCase{"while true do end", 0, 2},
                      WatchdogCase{"while true do pcall(function() while true do end end) end", 0, 4},
                      WatchdogCase{"while true do xpcall(function() while true do end end, print) end", 0, 4},
                      WatchdogCase{"local co = coroutine.create(function() while true do end end)\n"
                                   "while true do coroutine.resume(co) end",
                                   0, 4},
                      WatchdogCase{"local f = coroutine.wrap(function() while true do end end)\n"
                                   "while true do pcall(f) end",
                                   0, 4},
                      WatchdogCase{"while true do end", 1, 4}));

// The '|' directly after the colon and the space proves that nothing follows the prefix on that
// line.
TEST_F(LuaManagerTest, EndlessLoopGivesAnEmptyMessage)
{
    loadOne("return { loop = function() while true do end end }");
    Lua::runStep(Lua::APP_LOOP, 0);
    EXPECT_EQ(app()->status, 2);
    EXPECT_NE(ring().find("Error in app: |"), std::string::npos) << ring();
}

TEST_F(LuaManagerTest, AppsOfOneStepShareOneBudget)
{
    // The guard on v confines the work to calls with 0, the value the loop steps pass here.
    const char* work = "return { loop = function(v) if v == 0 then local s = 0 for i = 1, 6000 do s = s + i end end end }";
    load({{"one.lua", work}, {"two.lua", work}}, {"one.lua"});
    Lua::runStep(Lua::APP_INIT, 1);
    Lua::runStep(Lua::APP_LOOP, 0);
    EXPECT_EQ(app("one.lua")->status, 0);
    // Run alone, the loop must cost at least 50 and less than 100. It then fits into a step by
    // itself, while two of them reach 100 or more. If the cost of the work changes, the 6000 has
    // to be adjusted to keep it in this range.
    EXPECT_GE(app("one.lua")->maxCpu, 50);
    EXPECT_LT(app("one.lua")->maxCpu, 100);

    // Both files are still on disk from the first load, so only the list changes.
    load({}, {"one.lua", "two.lua"});
    Lua::runStep(Lua::APP_INIT, 1);
    Lua::runStep(Lua::APP_LOOP, 0);
    // Counts the stopped applications instead of naming one, so the test does not depend on which
    // of the two runs first.
    const int stopped = (app("one.lua")->status == 2) + (app("two.lua")->status == 2);
    EXPECT_EQ(stopped, 1);
}

// A table given as the name makes the load return 5 and leaves that entry at status 1. The runtime
// is not disabled, and the second application runs its one loop step, so its counter reads 1.
TEST_F(LuaManagerTest, ABadTextInTheTableFailsThatLoadOnly)
{
    EXPECT_EQ(load({{"app.lua", "return { name = {} }"}, {"ok.lua", "return { name = 'ok', loop = function() n = (n or 0) + 1 end }"}},
                   {"app.lua", "ok.lua"}),
              5);
    EXPECT_FALSE(Lua::isDisabled());
    EXPECT_NE(ring().find("Error in app: 'name' must be a string (got table)"), std::string::npos) << ring();
    EXPECT_EQ(app()->status, 1);
    Lua::runStep(Lua::APP_INIT, 0);
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    EXPECT_EQ(app("ok.lua")->status, 0);
    EXPECT_EQ(eval("n"), "1");
}

// A finalizer that fails, however it fails and wherever its collection runs, stops the application
// that set it; another one goes on.
struct FinalizerCase {
    // The body starts on the second line of the script, which is why the report for error('gc')
    // reads app.lua:2.
    const char* body;
    int debug;
    int status;
    const char* report;
};

class LuaFinalizerTest : public LuaManagerTest, public ::testing::WithParamInterface<FinalizerCase>
{
};

TEST_P(LuaFinalizerTest, AFailingFinalizerStopsItsOwnApplicationOnly)
{
    // The init function sets the finalizer on a table that nothing refers to, so the object is
    // garbage as soon as init returns.
    config.setDebug(static_cast<unsigned char>(GetParam().debug));
    load({{"app.lua", std::string("return { init = function() setmetatable({}, { __gc = function()\n") +
                          GetParam().body + "\nend }) end, loop = function() end }"},
          {"ok.lua", "return { loop = function() n = (n or 0) + 1 end }"}},
         {"app.lua", "ok.lua"});
    Lua::runStep(Lua::APP_INIT, 0);
    // The collection ending the step found it; it runs at the next.
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    EXPECT_FALSE(Lua::isDisabled());
    EXPECT_EQ(app()->status, GetParam().status);
    EXPECT_NE(ring().find(GetParam().report), std::string::npos) << ring();
    // With these two, three loop steps have run. The counter of ok.lua must be 3, so it was called
    // even in the step that had to end the other application's finalizer.
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    EXPECT_EQ(app("ok.lua")->status, 0);
    EXPECT_EQ(eval("n"), "3");
}

// An error in a finalizer gives status 2 with its message, as in a loop function. An endless one
// is killed with status 4 even when debug is 0, whereas the same plain loop in a loop function
// ends with 2.
INSTANTIATE_TEST_SUITE_P(
    Loops, LuaFinalizerTest,
    ::testing::Values(FinalizerCase{"error('gc')", 0, 2, "Error in app: ./Apps/app.lua:2: gc"},
                      FinalizerCase{"while true do end", 0, 4, "Error in app: Script killed"},
                      FinalizerCase{"while true do pcall(function() while true do end end) end", 0, 4,
                                    "Error in app: Script killed"},
                      FinalizerCase{"local co = coroutine.wrap(function() while true do end end)\n"
                                    "while true do pcall(co) end",
                                    0, 4, "Error in app: Script killed"},
                      FinalizerCase{"xpcall(function() while true do end end, function() while true do end end)", 0,
                                    4, "Error in app: Script killed"},
                      FinalizerCase{"while true do end", 1, 4, "Error in app: Script killed"}));

TEST_F(LuaManagerTest, EndlessFinalizerInsideACallStopsThatApp)
{
    loadOne("local mt = { __gc = function() while true do end end }\n"
            "return { loop = function() setmetatable({}, mt) collectgarbage() end }");
    EXPECT_FALSE(Lua::isDisabled());
    // The collection the call asked for ends the step; its finalizers run at the next.
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    EXPECT_EQ(app()->status, 4);
    EXPECT_NE(ring().find("Error in app: Script killed|"), std::string::npos) << ring();
    // Looks for two identical reports on neighbouring lines, which would mean that the kill was
    // written twice.
    EXPECT_EQ(ring().find("Script killed|Error in app: Script killed"), std::string::npos) << "reported once";
    EXPECT_FALSE(Lua::isDisabled());
}

// The loop function keeps a reference to "keep", so its endless finalizer cannot run before close,
// and close must still return. The two objects made by init have no reference left and are
// finalized by the step after it. Lua runs finalizers in the reverse order of marking, so 2 is
// printed before 1.
TEST_F(LuaManagerTest, FinalizersStillRunAndCloseEndsEndlessOnes)
{
    loadOne("local keep = setmetatable({}, { __gc = function() while true do end end })\n"
            "local mt = { __gc = function(o) print('gone', o.n, getmetatable(o) ~= nil) end }\n"
            "return { init = function() setmetatable({ n = 1 }, mt) setmetatable({ n = 2 }, mt) end,\n"
            "  loop = function() return keep end }");
    EXPECT_FALSE(Lua::isDisabled());
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    EXPECT_NE(ring().find("gone\t2\ttrue|gone\t1\ttrue|"), std::string::npos) << ring();
    Lua::close();
    EXPECT_FALSE(Lua::isActive());
}

// An application cannot slip an unguarded finalizer past setmetatable: however the "__gc" field
// is replaced afterwards, the next collection runs it under the watchdog.
class LuaReplacedFinalizerTest : public LuaManagerTest, public ::testing::WithParamInterface<const char*>
{
};

// The parameter becomes the body of init. It can use the locals loop, mt and other declared above
// it, so each case only spells out how it replaces the finalizer.
TEST_P(LuaReplacedFinalizerTest, ReplacedFinalizerIsStillKilled)
{
    loadOne(std::string("local loop = function() while true do end end\n"
                        "local mt = { __gc = function() end }\n"
                        "local other = { __gc = function() end }\n"
                        "return { init = function()\n") +
            GetParam() + "\nend }");
    EXPECT_FALSE(Lua::isDisabled());
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    // The owner is killed; one that the budget had stopped before runs no finalizer any more.
    EXPECT_TRUE(ring().find("Script killed") != std::string::npos || app()->status == 2) << ring();
}

// Lua marks an object for finalization when setmetatable finds a "__gc" field, whatever its value.
// That is why the case with true as a placeholder belongs here. The case with 20000 tables does
// enough work in init that it may run out of budget first, which is why the test also accepts
// status 2.
INSTANTIATE_TEST_SUITE_P(
    Replacements, LuaReplacedFinalizerTest,
    ::testing::Values("setmetatable({}, mt) mt.__gc = loop",
                      "setmetatable({}, mt) rawset(mt, '__gc', loop)",
                      "local t = setmetatable({}, { __gc = true }) getmetatable(t).__gc = loop",
                      // a finalizer that swaps another one run in the same collection
                      "setmetatable({}, other) setmetatable({}, { __gc = function() other.__gc = loop end })",
                      // the automatic collector cannot be turned back on to run it mid-call
                      "collectgarbage('restart') setmetatable({}, mt) mt.__gc = loop\n"
                      "for i = 1, 20000 do local s = {} end",
                      // the libraries' own metatables, reached through their objects
                      "getmetatable(io.open('gc.txt', 'w')).__gc = loop",
                      "local sock = require('socket').udp() getmetatable(sock).__gc = loop"));

// The replacement is made inside the loop call, which then asks twice for a collection. Two steps
// are run because the finalizer may come only after the call that set it has ended.
TEST_F(LuaManagerTest, ReplacedFinalizerInsideACollectCallStopsThatApp)
{
    loadOne("local mt = { __gc = function() end }\n"
            "return { loop = function() setmetatable({}, mt) mt.__gc = function() while true do end end\n"
            "  collectgarbage('step') collectgarbage() end }");
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    EXPECT_EQ(app()->status, 4);
    EXPECT_NE(ring().find("Error in app: Script killed"), std::string::npos) << ring();
    EXPECT_FALSE(Lua::isDisabled());
}

// While a collection holds the state (held on its thread here), the manager's entry points make no
// Lua call: steps and calls are skipped as for a spent budget, the heap is the one last read, a
// released reference waits for the take-back; then everything goes on where it was.
TEST_F(LuaManagerTest, EntryPointsLeaveALentStateAlone)
{
    // Each step makes garbage, so that each lends its collection.
    loadOne("return { loop = function() n = (n or 0) + 1 local garbage = {} end }");
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    // A boolean in the registry serves as a marker. Once luaL_unref has freed the slot it no
    // longer holds a boolean, so the type alone tells whether the reference is still there.
    lua_pushboolean(heldState(), 1);
    const int ref = luaL_ref(heldState(), LUA_REGISTRYINDEX);
    // The next step still runs its loop, raising n to 2, and then lends the state at its end. The
    // step and the callback after that are skipped, so n must still be 2 when the state is back.
    LuaCollector::holdCollectionsForTest(true);
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    ASSERT_TRUE(LuaGate::stateLent());
    const int used = Lua::getMemUsed();
    EXPECT_GT(used, 0);
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    EXPECT_TRUE(lastCallSkipped());
    EXPECT_EQ(Lua::runLuaCb(idOf("app.lua"), app()->functionRefs[Lua::APP_LOOP], "i", 0), 0);
    EXPECT_TRUE(lastCallSkipped());
    // The reference cannot be freed while the state is lent. It is kept aside and freed at the
    // take-back, which is checked further down.
    Lua::destroyCallback(ref);
    Lua::doGC();
    EXPECT_EQ(Lua::getMemUsed(), used);
    EXPECT_TRUE(LuaGate::stateLent());

    // Read while the collection is still held, since the count rises when it ends. An increase of
    // exactly one shows that the doGC call above started no second collection.
    const unsigned collections = LuaCollector::collections();
    LuaCollector::holdCollectionsForTest(false);
    LuaGate::waitForState();
    EXPECT_FALSE(LuaGate::stateLent());
    EXPECT_EQ(LuaCollector::collections(), collections + 1) << "one collection at a time";
    // lua_rawgeti pushes the slot's value whatever its type, hence the pop after each of these
    // checks.
    EXPECT_NE(lua_rawgeti(heldState(), LUA_REGISTRYINDEX, ref), LUA_TBOOLEAN) << "released at the take-back";
    lua_pop(heldState(), 1);
    EXPECT_EQ(eval("n"), "2");
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    EXPECT_EQ(eval("n"), "3");

    // Lent without a collection (as tests of other paths lend it): released at the next step.
    lua_pushboolean(heldState(), 1);
    const int other = luaL_ref(heldState(), LUA_REGISTRYINDEX);
    LuaGate::lendForTest(true);
    Lua::destroyCallback(other);
    LuaGate::lendForTest(false);
    EXPECT_EQ(lua_rawgeti(heldState(), LUA_REGISTRYINDEX, other), LUA_TBOOLEAN);
    lua_pop(heldState(), 1);
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    EXPECT_NE(lua_rawgeti(heldState(), LUA_REGISTRYINDEX, other), LUA_TBOOLEAN);
    lua_pop(heldState(), 1);
}

// A step lends its collection only when the heap changed since the last one was lent: an idle
// application's steps wake no collection thread, one that allocates lends at each step that does,
// and one asked for is lent all the same.
TEST_F(LuaManagerTest, AStepLendsItsCollectionOnlyWhenTheHeapChanged)
{
    // The body of a loop function and the number of collections that five of its steps must lend.
    struct Case {
        const char* loop;
        unsigned lent;  // collections lent by 5 steps
    };
    // Integer counting allocates nothing, so it lends no collection, while a table in each call
    // gives five. In the third case n is even at 4 and 6 during the counted steps. These make
    // strings of 104 and 106 characters, two new ones, so two collections.
    const Case cases[] = {
        {"n = (n or 0) + 1", 0},
        {"local t = {} n = (n or 0) + 1", 5},
        // A new string every second step (n is 3 to 7 over the five).
        {"if (n or 0) % 2 == 0 then local s = ('x'):rep(100 + (n or 0)) end n = (n or 0) + 1", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop);
        loadOne(std::string("return { loop = function() ") + c.loop + " end }");
        // The first steps' own allocations (the globals' table, the call's thread) are behind.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
        // The counter keeps running across cases, so only the difference is compared.
        const unsigned before = LuaCollector::collections();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
        EXPECT_EQ(LuaCollector::collections() - before, c.lent);
    }

    // Asked for (an application's collectgarbage, the pool running short): lent all the same.
    loadOne("return { loop = function() n = (n or 0) + 1 end }");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    const unsigned idle = LuaCollector::collections();
    // The request is used up by one collection: two steps follow, and the count rises by one only.
    Lua::requestCollection();
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    EXPECT_EQ(LuaCollector::collections() - idle, 1u);
}

// A reload does not wait for the collection holding the state: the state is retired, the new one
// runs at once, and the old one is closed once its collection is over, charged to nobody. One whose
// applications have a destroy function waits, so that it runs.
TEST_F(LuaManagerTest, AReloadRetiresAStateLentToItsCollection)
{
    loadOne("return { loop = function() n = (n or 0) + 1 local garbage = {} end }");
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    // The old state's pointer is kept only to ask the collector about it. Whether a new state has
    // taken over is read from the gate's identity.
    const lua_State* old = heldState();
    const LuaGate::StateId oldId = LuaGate::identity();
    LuaCollector::holdCollectionsForTest(true);
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    ASSERT_TRUE(LuaGate::stateLent());
    // The old collection is still held here. The reload must nevertheless leave a state that is
    // not lent, while the collector goes on holding the old one.
    loadOne("return { loop = function() n = (n or 0) + 10 end }");
    EXPECT_NE(LuaGate::identity(), oldId);
    EXPECT_FALSE(LuaGate::stateLent());
    EXPECT_TRUE(LuaCollector::holds(old));
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    // The new state starts without a global n, so the first loop gives 10. A value carried over
    // from the old state would show up in the sum.
    EXPECT_EQ(eval("n"), "10");
    LuaCollector::holdCollectionsForTest(false);
    // Nothing waits for a retired state's collection: it ends by itself, and the next step takes
    // it back and closes the state.
    LuaGate::waitForState();
    EXPECT_TRUE(LuaCollector::holds(old));
    // After this the collection is over, but the old state is still there. It takes the following
    // step to close it, after which the collector is no longer busy; that same step raises n to
    // 20.
    LuaCollector::awaitEndForTest();
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    EXPECT_FALSE(LuaCollector::busy());
    EXPECT_EQ(eval("n"), "20");

    loadOne("return { loop = function() local garbage = {} end, destroy = function() print('destroyed') end }");
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    LuaCollector::holdCollectionsForTest(true);
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    ASSERT_TRUE(LuaGate::stateLent());
    // Called with the hold still on. Close has to get the state back from its collection first,
    // because the destroy function can only be called in a state that is not lent.
    Lua::close();
    EXPECT_FALSE(LuaCollector::busy());
    EXPECT_NE(ring().find("destroyed|"), std::string::npos) << ring();
}

// "keep" stays reachable through the loop function, so close is the first moment at which the
// replaced finalizer can run.
TEST_F(LuaManagerTest, CloseEndsAReplacedFinalizer)
{
    loadOne("local mt = { __gc = function() end }\n"
            "local keep = setmetatable({}, mt)\n"
            "return { init = function() mt.__gc = function() while true do end end end,\n"
            "  loop = function() return keep end }");
    EXPECT_FALSE(Lua::isDisabled());
    // The automatic collector is off, so an allocation in the middle of a call does not set off a
    // collection.
    EXPECT_EQ(eval("collectgarbage('isrunning')"), "false");
    Lua::close();
    EXPECT_FALSE(Lua::isActive());
}

// Requests with a reply code belong to applications: closing drops them and keeps the others.
TEST_F(LuaManagerTest, CloseDropsTheApplicationsDeviceRequests)
{
    deviceSettings.reset(true);
    const unsigned char payload[2] = {0x10, 0x00};
    // Queues one request without a reply code and one with code 77. ASSERT_TRUE returns from the
    // enclosing function, so the lambda must return void, and a failure leaves only the lambda.
    auto queue = [&] {
        ASSERT_TRUE(deviceSettings.addReadBufferCommand(payload, 2, 0x01020304u, 15));
        ASSERT_TRUE(deviceSettings.addGeneralBufferCommand('a', payload, 2, 0, 35, 77));
    };
    auto count = [](bool coded) {
        int n = 0;
        // Counts the used slots that have a code when coded is true, and those that have none when
        // it is false. The comparison binds before the &&, so free slots count as zero either way.
        for (const DeviceRequest& slot : deviceSettings.requests)
            n += !slot.isFree() && (slot.code != 0) == coded;
        return n;
    };

    queue();
    Lua::close();
    EXPECT_EQ(count(true), 1) << "no state: nothing to drop";

    loadOne("return {}");
    config.model.modified = 0;
    Lua::close();
    EXPECT_EQ(count(true), 0);
    EXPECT_EQ(count(false), 1);
    // Dropping requests must leave the editing count at zero and must not mark the model as
    // modified.
    EXPECT_EQ(modelEditing, 0);
    EXPECT_EQ(config.model.modified, 0);

    loadOne("return {}");
    ASSERT_TRUE(deviceSettings.addGeneralBufferCommand('a', payload, 2, 0, 35, 78));
    Model::startEditing();
    Lua::close();
    EXPECT_EQ(count(true), 0);
    EXPECT_EQ(modelEditing, 1) << "a bracket opened by the caller stays open";
    // Closes the bracket opened above; the editing count is global and would otherwise carry over
    // into later tests.
    config.model.finishEditing(false);
    deviceSettings.reset(true);
}

TEST_F(LuaManagerTest, TraceWritesMemoryUseToTheLogOnly)
{
    loadOne("return { loop = function() end }");
    Lua::setGCDebug(true);
    Lua::runStep(Lua::APP_LOOP, 0);
    // The switch is turned off here because TearDown does not reset it.
    Lua::setGCDebug(false);
    EXPECT_NE(recorder.log.find("GC Use: "), std::string::npos);
    EXPECT_EQ(ring().find("GC Use"), std::string::npos);
}

TEST_F(LuaManagerTest, SandboxKeepsTheApplicationsIn)
{
    data.write("Apps/lib/helper.lua", "return { answer = 42 }");
    data.write("outside.lua", "return 1");
    loadOne("return {}");
    // Each pair is an expression and the text that eval must give for it. Paths outside the data
    // directory give nil or false, while outside.lua directly inside it loads. Numbers are printed
    // with seven significant digits, as 1/3 shows. 16777217 is 2^24 + 1, which a 32-bit float
    // cannot hold, so the JSON case proves that integers are not passed through one.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"os.execute", "nil"},
        {"os.getenv", "nil"},
        {"os.time ~= nil and os.date ~= nil and os.clock ~= nil and os.difftime ~= nil", "true"},
        {"io.popen == nil and io.lines == nil and io.stdout == nil", "true"},
        {"debug.sethook", "nil"},
        {"debug.setmetatable", "nil"},
        {"debug.traceback ~= nil and debug.getinfo ~= nil", "true"},
        {"select(2, package.loadlib('x', 'y'))", "dynamic libraries not enabled; check your Lua installation"},
        {"#package.searchers", "2"},
        {"package.cpath", ""},
        {"select(2, load(string.dump(function() end)))", "attempt to load a binary chunk (mode is 'bt')"},
        {"load('return 1 + 1')()", "2"},
        {"loadfile('/etc/passwd')", "nil"},
        {"loadfile('../outside.lua')", "nil"},
        {"loadfile('outside.lua')()", "1"},
        {"pcall(dofile, '/etc/passwd')", "false"},
        {"package.searchpath('passwd', '/etc/?')", "nil"},
        {"package.searchpath('helper', './Apps/lib/?.lua')", "./Apps/lib/helper.lua"},
        {"require('helper').answer", "42"},
        {"pcall(require, 'nothing')", "false"},
        {"json.encode(16777217)", "16777217"},
        {"json.decode('[1,2]')[2] == 2", "true"},
        {"type(package.preload['socket.core'])", "function"},
        {"1/3", "0.3333333"},
        {"3.0", "3.0"},
        {"2^63", "9.223372e+18"},
        {"math.huge", "inf"},
        {"-math.huge", "-inf"},
        {"7", "7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.first), c.second) << c.first;
}

TEST_F(LuaManagerTest, BinaryChunksLoadOnlyFromApps)
{
    loadOne("return {}");
    ASSERT_EQ(luaL_loadstring(heldState(), "return string.dump(function() return 5 end)"), LUA_OK);
    ASSERT_EQ(lua_pcall(heldState(), 0, 1, 0), LUA_OK);
    size_t length = 0;
    // A binary chunk can contain zero bytes, so its length is taken along. The pointer is valid
    // only while the string is on the stack, so both files are written before the pop.
    const char* bytes = lua_tolstring(heldState(), -1, &length);
    data.write("Apps/lib/chunk.lua", std::string(bytes, length));
    data.write("chunk.lua", std::string(bytes, length));
    lua_pop(heldState(), 1);
    EXPECT_EQ(eval("loadfile('Apps/lib/chunk.lua')()"), "5");
    EXPECT_EQ(eval("loadfile('chunk.lua')"), "nil");
}

TEST_F(LuaManagerTest, SingleFilesStayInApps)
{
    data.write("Apps/dev.lua", "return { init = function(v) print('dev', v) end }");
    data.write("dev.lua", "return {}");
    // Starts at 1 so that the reset to 0 by a refused file can be seen.
    unsigned id = 1;
    EXPECT_EQ(Lua::loadSingleFile("dev.lua", &id, 3), 5);
    EXPECT_EQ(id, 0u);
    // The path begins with the Apps folder but leads out of it again, so it is refused like the
    // others.
    EXPECT_EQ(Lua::loadSingleFile("./Apps/../dev.lua", &id, 3), 5);
    EXPECT_EQ(Lua::loadSingleFile("/tmp/dev.lua", &id, 3), 5);
    // With 0 as the last argument the file yields its id but is not added to the list; with 3,
    // below, it is. The id comes from the bare file name, without the folder.
    EXPECT_EQ(Lua::loadSingleFile("./Apps/dev.lua", &id, 0), 0);
    EXPECT_EQ(id, idOf("dev.lua"));
    EXPECT_EQ(Lua::getAppsCount(), 0);
    EXPECT_EQ(Lua::loadSingleFile("./Apps/dev.lua", &id, 3), 0);
    EXPECT_EQ(Lua::getAppsCount(), 1);
    EXPECT_NE(ring().find("dev\t1|"), std::string::npos) << ring();
}

// A firmware function the application calls; it reloads the applications as a modal screen's
// Reload would, while the application's call is still running.
int reloadNow(lua_State*)
{
    // Static, so that the list whose address is given to loadApps outlives this call. It is
    // emptied first because the function may run more than once.
    static Vector<LuaAppCfg> list;
    list = Vector<LuaAppCfg>();
    LuaAppCfg app;
    app.appId = static_cast<uint16_t>(idOf("app.lua"));
    list.append(app);
    Lua::loadApps(&list, false);
    Lua::runStep(Lua::APP_INIT, 0);
    return 0;
}

TEST_F(LuaManagerTest, ReloadInsideACallbackRetiresTheState)
{
    loadOne("local loops = 0\n"
            "return { init = function() print('init') end,\n"
            "  loop = function() loops = loops + 1 if reloadNow then reloadNow() end print('after', loops) end,\n"
            "  destroy = function() print('destroy') end }");
    lua_State* first = heldState();
    const LuaGate::StateId firstId = LuaGate::identity();
    // The function is set as a global of the first state only. The reloaded script finds reloadNow
    // to be nil there, so its own loop does not reload again.
    lua_pushcfunction(first, reloadNow);
    lua_setglobal(first, "reloadNow");
    // Removes the "init" printed by loadOne, so that the one found below must come from the
    // reloaded script.
    Lua::clearTextLines();
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    EXPECT_TRUE(Lua::isActive());
    EXPECT_NE(LuaGate::identity(), firstId);
    ASSERT_NE(app(), nullptr);
    EXPECT_EQ(app()->status, 0);
    // One destroy, one init of the new state; the old call finished without touching the new list.
    EXPECT_EQ(ring().substr(0, ring().find("after")).find("destroy|init|"), ring().find("destroy|init|")) << ring();
    EXPECT_EQ(Lua::runStep(Lua::APP_LOOP, 0), 0);
    EXPECT_NE(ring().find("after\t1|"), std::string::npos) << ring();
}

TEST_F(LuaManagerTest, LogRowsAndHeader)
{
    // The loop function doubles as the log callback and picks its result by the number it gets,
    // one case for each kind of return value. Loop steps pass 0 and leave at the first line.
    loadOne("return { loop = function(n)\n"
            "  if n == 0 then return end\n"
            "  if n == 2 then return -5, 1 end\n"
            "  if n == 3 then return '12' end\n"
            "  if n == 4 then return nil end\n"
            "  if n == 5 then return {} end\n"
            "  return n * 10, 0\n"
            "end }");
    for (unsigned i = 0; i < 9; ++i) {
        Lua::AppLogVar var;
        var.appId = app()->appId;
        var.callbackRef = app()->functionRefs[Lua::APP_LOOP];
        std::snprintf(var.label, sizeof var.label, "V%u", i + 1);
        Lua::luaLoggedData[i] = var;
    }
    // Writing to the elements does not change the count, so it is set by hand.
    Lua::luaLoggedData.n = 9;
    std::strcpy(Lua::luaLoggedData[0].unit, "km");
    // An id of 0 and one that no application has: both variables are left out of the header and
    // the row.
    Lua::luaLoggedData[6].appId = 0;
    Lua::luaLoggedData[7].appId = 999;

    FILE* file = std::fopen("log.txt", "wb");
    ASSERT_NE(file, nullptr);
    String line;
    EXPECT_EQ(Lua::runSaveLogfileHeader(line, &file), 0);
    EXPECT_EQ(Lua::runSaveLogfile(line, &file, 1234), 0);
    // Closing writes out the buffered text, so it must come before the file is read back.
    std::fclose(file);
    // Each value is written as id, 1, second result, first result. V2 returns -5, 1 and gives
    // "52;1;1;4294967291", since -5 as an unsigned 32-bit number is 2^32 - 5. V3 returns the text
    // '12', which is converted, and its missing second result becomes 0. V4 and V5 return nil and
    // a table: they have header lines but no value in the row. An empty unit is written as a
    // space.
    EXPECT_EQ(data.read("log.txt"), "000000000;1234557890;51;V1;km\n"
                                    "000000000;1234557890;52;V2; \n"
                                    "000000000;1234557890;53;V3; \n"
                                    "000000000;1234557890;54;V4; \n"
                                    "000000000;1234557890;55;V5; \n"
                                    "000000000;1234557890;56;V6; \n"
                                    "000000000;1234557890;59;V9; \n"
                                    "000001234;1234557890;51;1;0;10;52;1;1;4294967291;53;1;0;12;56;1;0;60;59;1;0;90\n");
}

// A row holds at most five values. Seven variables give a row of five and a row of two, and the
// second repeats the time and the number after it. Variable i is called with i + 1, so the values
// run from 1 to 7.
TEST_F(LuaManagerTest, FiveAndTwoGroups)
{
    loadOne("return { loop = function(n) return n, 0 end }");
    for (unsigned i = 0; i < 7; ++i) {
        Lua::AppLogVar var;
        var.appId = app()->appId;
        var.callbackRef = app()->functionRefs[Lua::APP_LOOP];
        Lua::luaLoggedData[i] = var;
    }
    Lua::luaLoggedData.n = 7;
    FILE* file = std::fopen("log.txt", "wb");
    String line;
    EXPECT_EQ(Lua::runSaveLogfile(line, &file, 7), 0);
    std::fclose(file);
    EXPECT_EQ(data.read("log.txt"), "000000007;1234557890;51;1;0;1;52;1;0;2;53;1;0;3;54;1;0;4;55;1;0;5\n"
                                    "000000007;1234557890;56;1;0;6;57;1;0;7\n");
}

TEST_F(LuaManagerTest, RingLines)
{
    // The newline finishes the line and moves it up to index 9, leaving index 10 empty for the
    // next text.
    writestring("a\tb\n", false);
    EXPECT_STREQ(Lua::getTextLine(9), "a\tb");
    EXPECT_STREQ(Lua::getTextLine(10), "");

    Lua::clearTextLines();
    // Lines wrap at 60 characters, so 130 become 60, 60 and 10. The newline, sent separately,
    // moves them up to indexes 7 to 9.
    const std::string text(130, 'x');
    writestring(text.c_str(), false);
    writestring("\n", false);
    EXPECT_EQ(std::strlen(Lua::getTextLine(7)), 60u);
    EXPECT_EQ(std::strlen(Lua::getTextLine(8)), 60u);
    EXPECT_EQ(std::strlen(Lua::getTextLine(9)), 10u);

    Lua::clearTextLines();
    // Error output does not continue an open line: "normal" has no newline, yet it is finished
    // first. The two error pieces then join on one line. The byte at index 61, behind the 60
    // characters and their terminator, is 1 for error lines and 0 for others.
    writestring("normal", false);
    lua_writestringerror("Error in %s: ", "app");
    lua_writestringerror("%s\n", "boom");
    EXPECT_STREQ(Lua::getTextLine(8), "normal");
    EXPECT_EQ(Lua::getTextLine(8)[61], 0);
    EXPECT_STREQ(Lua::getTextLine(9), "Error in app: boom");
    EXPECT_EQ(Lua::getTextLine(9)[61], 1);

    Lua::clearTextLines();
    for (int i = 1; i <= 12; ++i)
        writestring(("line " + std::to_string(i) + "\n").c_str(), false);
    EXPECT_STREQ(Lua::getTextLine(0), "line 3");
    EXPECT_STREQ(Lua::getTextLine(9), "line 12");
    EXPECT_STREQ(Lua::getTextLine(10), "");
    EXPECT_EQ(Lua::getTextLine(11), nullptr);

    Lua::clearTextLines();
    // One error text is cut to 127 characters. They fill two lines of 60, and the remaining 7 stay
    // on the open line at index 10 because no newline follows.
    const std::string longError(200, 'e');
    lua_writestringerror("%s", longError.c_str());
    EXPECT_EQ(std::string(Lua::getTextLine(8)) + Lua::getTextLine(9) + Lua::getTextLine(10), std::string(127, 'e'));
}

} // namespace
