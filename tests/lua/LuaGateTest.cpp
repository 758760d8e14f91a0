#include "lua/state/LuaCollector.h"
#include "lua/state/LuaFileCalls.h"
#include "lua/state/LuaGate.h"
#include "lua/state/LuaHeldEvents.h"
#include "base/MemoryPool.h"
#include "tests/lua/HeldState.h"
#include "tests/lua/LuaFormFixture.h"
#include "tests/lua/SteppedLuaClock.h"
#include "tests/support/HeadlessEnvironment.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/FormMainPage.h"

#include <atomic>
#include <climits>
#include <dirent.h>
#include <unistd.h>
#include <chrono>
#include <string>
#include <thread>

namespace {

// What the test build's holder check caught, counted instead of ending the run.
std::atomic<int> caught{0};

void countCaught()
{
    ++caught;
}

// True while this process holds a file of that name open (the closes handed over made first).
bool fileOpen(const std::string& name)
{
    for (int i = 0; i < 2500 && LuaFileCalls::closesWaiting() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    bool found = false;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(folder)) {
            char target[PATH_MAX];
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0)
                continue;
            const std::string path(target, static_cast<size_t>(n));
            found = found || (path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0 &&
                              path[path.size() - name.size() - 1] == '/');
        }
        closedir(folder);
    }
    return found;
}

class LuaGateTest : public LuaFormFixture
{
protected:
    void SetUp() override
    {
        LuaFormFixture::SetUp();
        LuaHeldEvents::clearForTest();
    }

    void TearDown() override
    {
        LuaCollector::holdCollectionsForTest(false);
        harness.runOnFirmware([] {
            LuaGate::lendForTest(false);
            LuaGate::waitForState();
        });
        LuaGate::setHolderCheck(HeadlessEnvironment::stateTouchedWhileLent);
        LuaHeldEvents::clearForTest();
        LuaFormFixture::TearDown();
    }

    // Lends the state to a real collection on its thread (held there until released), as the end
    // of a tick does; the collections finished before it.
    unsigned lendHeld()
    {
        unsigned before = 0;
        harness.runOnFirmware([&before] {
            LuaGate::waitForState();
            LuaCollector::holdCollectionsForTest(true);
            before = LuaCollector::collections();
            Lua::requestCollection();
            Lua::doGC();
        });
        return before;
    }

    // Waits (the firmware thread parked) until the collection lent is over on its thread.
    static void awaitCollection(unsigned before)
    {
        for (int i = 0; i < 5000 && LuaCollector::collections() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(LuaCollector::collections(), before);
    }
};

// A use of the state around the gate is caught by the test build's check where the state is
// touched; through the gate the same use is "not now" and touches nothing.
TEST_F(LuaGateTest, AUseAroundTheGateIsCaughtWhileTheStateIsLent)
{
    caught = 0;
    LuaGate::setHolderCheck(countCaught);
    harness.runOnFirmware([] {
        LuaGate::waitForState();
        lua_State* kept = nullptr;
        {
            LuaGate::Entry entry;
            kept = entry.state();
        }
        LuaGate::lendForTest(true);
        {
            LuaGate::Entry entry;
            EXPECT_FALSE(entry.open());
        }
        EXPECT_FALSE(Lua::protect([](lua_State* L, void*) { lua_pushstring(L, "through the gate"); }, nullptr));
        EXPECT_EQ(Lua::runLuaCb(appId(), Lua::kNoRef, ""), 0);
        EXPECT_EQ(caught.load(), 0);
        // The state asked of an Entry that did not open: none is handed out.
        {
            LuaGate::Entry entry;
            EXPECT_EQ(static_cast<lua_State*>(entry.state()), nullptr);
        }
        EXPECT_EQ(caught.load(), 1);
        caught = 0;
        // Lent without a collection: nothing else holds the state, so the forgotten gate is safe here.
        lua_pushstring(kept, "made around the gate");
        lua_pop(kept, 1);
        LuaGate::lendForTest(false);
    });
    EXPECT_GE(caught.load(), 1);
}

// Asking whether the state is lent takes nothing back: a collection that is over keeps the state
// Lent until the take-back, which is a call of its own; and no Entry opens on a lent state.
// The state is its holder's thread's: another thread (the window's, a worker) that asks through the
// gate is caught and touches nothing; one that uses a kept pointer is caught at its allocation.
TEST_F(LuaGateTest, AnotherThreadThanTheHoldersIsCaught)
{
    caught = 0;
    LuaGate::setHolderCheck(countCaught);
    lua_State* kept = nullptr;
    harness.runOnFirmware([&kept] {
        LuaGate::waitForState();
        LuaGate::Entry entry;
        if (entry.open())
            kept = entry.state();
    });
    ASSERT_NE(kept, nullptr);
    struct Case {
        const char* name;
        void (*use)(lua_State* kept);
        bool touches;
    };
    static std::atomic<bool> ran{false};
    const Case cases[] = {
        {"the window's thread asks for the heap", [](lua_State*) { Lua::getMemUsed(); }, false},
        {"a worker calls through the gate",
         [](lua_State*) { Lua::protect([](lua_State*, void*) { ran = true; }, nullptr); }, false},
        {"a worker pushes a result through a kept pointer",
         [](lua_State* L) { lua_pushstring(L, "pushed by a worker"); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        caught = 0;
        ran = false;
        std::thread other(c.use, kept);
        other.join();
        EXPECT_GE(caught.load(), 1);
        EXPECT_FALSE(ran.load()) << "code ran on a thread that does not hold the state";
        if (c.touches)
            harness.runOnFirmware([] {
                LuaGate::Entry entry;
                if (entry.open())
                    lua_settop(entry.state(), 0);
            });
    }
}

TEST_F(LuaGateTest, AskingIsNoTakeBack)
{
    const unsigned before = lendHeld();
    harness.runOnFirmware([] {
        EXPECT_EQ(LuaGate::phase(), LuaGate::Phase::Lent);
        LuaGate::Entry entry;
        EXPECT_FALSE(entry.open());
    });
    LuaCollector::holdCollectionsForTest(false);
    awaitCollection(before);
    harness.runOnFirmware([] {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(LuaGate::stateLent()) << "a question";
        EXPECT_TRUE(LuaGate::reclaim());
        EXPECT_EQ(LuaGate::phase(), LuaGate::Phase::Idle);
        LuaGate::Entry entry;
        EXPECT_TRUE(entry.open());
        EXPECT_EQ(LuaGate::phase(), LuaGate::Phase::InCall);
        EXPECT_FALSE(LuaGate::mayLend()) << "never lent under a use";
    });
}

// A finalizer that asks a question while the state closes (a reload, a model change) runs the
// ticks of the question's screen: none of them calls into the closing state or lends it, with
// collections running on their thread or held there until the close is over. The program's closes
// come from inside a tick (the reload key, the model screens), where the destroy step's collection
// waits for the tick's end and the close runs at once; from outside one it comes at the take-back.
TEST_F(LuaGateTest, AFinalizerAskingDuringACloseNeverMeetsACollection)
{
    struct Road {
        const char* name;
        bool inTick;
        void (*close)(Vector<LuaAppCfg>*);
    };
    const auto reload = [](Vector<LuaAppCfg>* list) { Lua::loadApps(list, true); };
    // As Form::disableLuaBackup and enableLuaLoad do with the model's list.
    const auto modelChange = [](Vector<LuaAppCfg>* list) {
        Lua::backupAppParams(list);
        Lua::close();
        Lua::loadApps(list, false);
    };
    const Road roads[] = {
        {"reload in a tick", true, reload},
        {"model change in a tick", true, modelChange},
        {"reload", false, reload},
        {"model change", false, modelChange},
    };
    for (int close = 0; close < 16; ++close) {
        const Road& road = roads[close % 4];
        SCOPED_TRACE(std::string(road.name) + " " + std::to_string(close));
        EXPECT_EQ(run("asker = setmetatable({}, {__gc = function() answer = form.question('Close?') end})"
                      " return true"),
                  "true|true");
        const lua_State* closing = nullptr;
        harness.runOnFirmware([&closing] { closing = heldState(); });
        unsigned generation = 0;
        // Whatever is lent on the way (the destroy step's own collection) stays on its thread
        // until released: the close then comes at its take-back.
        harness.runOnFirmware([this, &road, &generation] {
            LuaGate::waitForState();
            generation = Lua::getGeneration();
            LuaCollector::holdCollectionsForTest(true);
            if (road.inTick) {
                Lua::TickCollection tick;
                road.close(&apps);
            } else {
                road.close(&apps);
            }
        });
        if (!dynamic_cast<FormYesNo*>(top())) {
            EXPECT_TRUE(LuaCollector::holds(closing)) << "retired while lent";
            LuaCollector::holdCollectionsForTest(false);
            for (int i = 0; i < 50 && !dynamic_cast<FormYesNo*>(top()); ++i)
                harness.step();
        }
        ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr) << "the finalizer's question";
        LuaCollector::holdCollectionsForTest(false);
        const unsigned before = LuaCollector::collections();
        harness.step(4);
        EXPECT_FALSE(LuaCollector::busy()) << "nothing lent while a state closes";
        EXPECT_EQ(LuaCollector::collections(), before);
        tap(KEY_ESC);
        harness.step(4);
        EXPECT_EQ(dynamic_cast<FormYesNo*>(top()), nullptr);
        ASSERT_TRUE(Lua::isActive());
        // A state closed at once may leave its address to the new one: the generation tells them apart.
        EXPECT_NE(Lua::getGeneration(), generation);
        harness.runOnFirmware([] { Lua::runStep(Lua::APP_INIT, 0); });
        EXPECT_EQ(run("return 1"), "true|1") << "the new state runs";
    }
}

// A reload or a model change never waits for the collection of the state it retires, with saved
// parameters or without: they are read from the copy made when the state was lent, and reach the
// new state.
TEST_F(LuaGateTest, AReloadWithSavedParametersNeverWaitsForTheRetiredCollection)
{
    struct Road {
        const char* name;
        void (*close)(Vector<LuaAppCfg>*);
    };
    const Road roads[] = {
        {"reload", [](Vector<LuaAppCfg>* list) { Lua::loadApps(list, true); }},
        {"model change",
         [](Vector<LuaAppCfg>* list) {
             // As Form::disableLuaBackup and enableLuaLoad do with the model's list.
             Lua::backupAppParams(list);
             Lua::close();
             Lua::loadApps(list, false);
         }},
    };
    int round = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        ++round;
        const std::string saved = "true|true";
        EXPECT_EQ(run("system.pSave('round', " + std::to_string(round) + ") system.pSave('list', {4, 5})"
                      " return true"),
                  saved);
        // The collection is held on its thread: waiting for it would never end by itself.
        const lua_State* old = nullptr;
        harness.runOnFirmware([&old] { old = heldState(); });
        const LuaGate::StateId oldId = LuaGate::identity();
        const unsigned before = lendHeld();
        harness.runOnFirmware([this, &road] {
            ASSERT_TRUE(LuaGate::stateLent());
            road.close(&apps);
            Lua::runStep(Lua::APP_INIT, 0);
        });
        EXPECT_NE(LuaGate::identity(), oldId);
        EXPECT_TRUE(LuaCollector::holds(old)) << "the retired state's collection goes on";
        EXPECT_EQ(LuaCollector::collections(), before) << "nothing waited for it";
        EXPECT_EQ(run("local l = system.pLoad('list') return system.pLoad('round'), l[1], l[2]"),
                  "true|" + std::to_string(round) + "|4|5");
        LuaCollector::holdCollectionsForTest(false);
        awaitCollection(before);
        harness.step(2);
        EXPECT_FALSE(LuaCollector::holds(old));
    }
}

// The pilot's keys are never the ones dropped from the events held for the state: after a flood
// of the application's own releases, or of keys, the pilot's ESC still closes the screen.
TEST_F(LuaGateTest, ThePilotsEscOutlastsAFloodOfHeldEvents)
{
    for (bool releases : {true, false}) {
        SCOPED_TRACE(releases ? "a flood of releases" : "a flood of keys");
        LuaHeldEvents::clearForTest();
        lua("calls = {} onKey = nil");
        FormLuaApp* app = openForm();
        ASSERT_NE(app, nullptr);
        std::vector<int> refs;
        harness.runOnFirmware([&refs, releases] {
            LuaGate::waitForState();
            LuaGate::Entry entry;
            for (int i = 0; releases && i < 3000; ++i) {
                lua_pushboolean(entry.state(), 1);
                refs.push_back(luaL_ref(entry.state(), LUA_REGISTRYINDEX));
            }
            LuaGate::lendForTest(true);
        });
        harness.runOnFirmware([app, &refs, releases] {
            for (int ref : refs)
                LuaHeldEvents::release(ref);
            for (int i = 0; !releases && i < 9000; ++i)
                app->buttonClicked(KEY_UP, 1);
            app->buttonClicked(KEY_ESC, 1);
        });
        EXPECT_EQ(top(), app);
        harness.runOnFirmware([] { LuaGate::lendForTest(false); });
        for (int i = 0; i < 400 && LuaHeldEvents::holdsAny(); ++i)
            harness.step();
        harness.step(2);
        EXPECT_FALSE(LuaHeldEvents::holdsAny());
        EXPECT_NE(dynamic_cast<FormLuaApp*>(top()), app) << "the screen closed on the pilot's ESC";
        const std::string got = calls();
        EXPECT_NE(got.find("key " + std::to_string(static_cast<int>(KEY_ESC)) + ",close"), std::string::npos);
    }
}

// A close, an init or a key whose call is skipped because the step's budget is spent (as inside a
// loop or a paint of a slow step) is delivered once at a later step, never forgotten.
TEST_F(LuaGateTest, OneShotEventsSkippedForTheStepsBudgetComeOnceLater)
{
    struct Case {
        const char* name;
        void (*event)(FormLuaApp** app);
        const char* expected;
    };
    const Case cases[] = {
        {"close", [](FormLuaApp** app) { delete *app; *app = nullptr; }, "init 1 7,close"},
        {"key", [](FormLuaApp** app) { (*app)->buttonClicked(KEY_1, 1); }, "init 1 7,key 1"},
        {"init",
         [](FormLuaApp** app) {
             delete *app;
             *app = new FormLuaApp(appId(), 1, String("First"), 8);
         },
         "init 1 7,close,init 1 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LuaHeldEvents::clearForTest();
        lua("calls = {}");
        FormLuaApp* app = nullptr;
        harness.runOnFirmware([&app] { app = new FormLuaApp(appId(), 1, String("First"), 7); });
        SteppedLuaClock clock;
        harness.runOnFirmware([&clock, &app, &c] {
            LuaGate::waitForState();
            useSteppedClock(&clock);
            LuaBudget::beginStep();
            {
                // The application's own work took the whole step.
                LuaBudget::BudgetScope work(LuaBudget::kTimeBoundNs, true, appId());
                clock.work(60 * 1000000ull);
            }
            struct Body {
                FormLuaApp** app;
                void (*event)(FormLuaApp**);
            } body{&app, c.event};
            Lua::runGuardedBody([](lua_State*, void* context) {
                Body* b = static_cast<Body*>(context);
                b->event(b->app);
            }, &body);
            useSteppedClock(nullptr);
        });
        for (int i = 0; i < 20 && LuaHeldEvents::holdsAny(); ++i)
            harness.step();
        harness.step(2);
        EXPECT_FALSE(LuaHeldEvents::holdsAny());
        EXPECT_EQ(calls(), c.expected);
        harness.runOnFirmware([&app] { delete app; });
        harness.step();
    }
}

// The running program's immediate form: an application registers it with a close callback, the
// main page opens it, key 5 closes it. The form goes at the end of the key's tick, after the state
// was lent to its collection: the close is held, and by the time it is delivered the registration
// it came from is cleared. The held close carries its callback and runs it once, with the
// collection held on its thread over that moment and with collections running freely.
TEST_F(LuaGateTest, AnImmediateFormsCloseHeldForTheCollectionRunsItsCallbackOnce)
{
    harness.open(new FormMainPage());
    ASSERT_NE(dynamic_cast<FormMainPage*>(top()), nullptr);
    lua("closed = 0");
    const std::string registration = "return system.registerForm(1, 0, 'Now', function() form.addLabel({label = 'x'}) end,"
                                     " nil, nil, function() closed = closed + 1 end)";
    int expected = 0;
    for (const bool held : {true, false, true}) {
        SCOPED_TRACE(held ? "collection held over the close" : "collections running");
        ASSERT_EQ(run(registration), "true|1");
        harness.step(3);
        FormLuaApp* shown = dynamic_cast<FormLuaApp*>(top());
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->formIndex, 0);
        if (held) {
            harness.runOnFirmware([] {
                LuaGate::waitForState();
                LuaCollector::holdCollectionsForTest(true);
                Lua::requestCollection();
            });
        }
        harness.press(KEY_5);
        harness.step();
        EXPECT_NE(dynamic_cast<FormMainPage*>(top()), nullptr) << "key 5 closes the form";
        if (held) {
            EXPECT_TRUE(LuaHeldEvents::holdsAny()) << "the close waits for the state";
            harness.runOnFirmware([] { EXPECT_EQ(Lua::immediateAppID, 0u) << "the registration is cleared"; });
            LuaCollector::holdCollectionsForTest(false);
        }
        harness.release();
        for (int i = 0; i < 50 && LuaHeldEvents::holdsAny(); ++i)
            harness.step();
        harness.step(3);
        ++expected;
        EXPECT_EQ(run("return closed"), "true|" + std::to_string(expected));
    }
}

// Reloads, some while the state is lent to its collection, then a close: with no state after it
// (Select Model, the USB screen), the state retired while lent is still closed within a few steps
// once its collection is over; its heap goes back to the pool and its files are closed.
TEST_F(LuaGateTest, AStateRetiredWhileLentClosesWithNoStateAfterIt)
{
    // What is under test is where the retired state goes, not how fast its large text is made: on
    // a clock that moves only when told, no call's CPU time stops the application, whatever the
    // machine.
    SteppedLuaClock clock;
    harness.runOnFirmware([&clock] { useSteppedClock(&clock); });
    struct SystemClockAgain {
        FirmwareHarness& harness;
        ~SystemClockAgain() { harness.runOnFirmware([] { useSteppedClock(nullptr); }); }
    } again{harness};
    harness.runOnFirmware([] { Lua::close(); });
    harness.step(2);
    size_t freeBefore = 0;
    harness.runOnFirmware([&freeBefore] { freeBefore = tlsf_free_size(); });
    const std::string keep = "kept = io.open('kept.txt', 'w') big = {}\n"
                             "big[1] = ('x'):rep(300000) return kept ~= nil";
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        loadApp(luaFormApp());
        ASSERT_EQ(run(keep), "true|true");
        const bool last = round == 5;
        if (round % 2 == 0 && !last)
            continue;
        const unsigned before = lendHeld();
        harness.runOnFirmware([last, this] {
            ASSERT_TRUE(LuaGate::stateLent());
            if (last) {
                Lua::close();
            } else {
                Lua::loadApps(&apps, false);
                Lua::runStep(Lua::APP_INIT, 0);
            }
        });
        EXPECT_TRUE(fileOpen("kept.txt"));
        LuaCollector::holdCollectionsForTest(false);
        awaitCollection(before);
    }
    harness.runOnFirmware([] { EXPECT_FALSE(Lua::isActive()); });
    size_t freeAfter = 0;
    int steps = 0;
    for (; steps < 5; ++steps) {
        harness.step();
        harness.runOnFirmware([&freeAfter] { freeAfter = tlsf_free_size(); });
        if (!fileOpen("kept.txt") && freeAfter + 16 * 1024 >= freeBefore)
            break;
    }
    EXPECT_LT(steps, 5);
    EXPECT_FALSE(fileOpen("kept.txt"));
    EXPECT_GE(freeAfter + 16 * 1024, freeBefore) << "the retired state's heap is back in the pool";
}

// Screens use the state only inside their own calls: with the Console (or an application's
// screen) open, the state is lent at the end of the ticks as it is on the main page, and no
// Entry outlives the tick that opened it.
TEST_F(LuaGateTest, CollectionsGoOnWhileAScreenIsOpen)
{
    caught = 0;
    LuaGate::setHolderCheck(countCaught);
    const auto tick = [this] {
        const unsigned seen = LuaCollector::collections();
        // A step whose heap did not change lends nothing: each of these has a collection due.
        harness.runOnFirmware([] { Lua::requestCollection(); });
        harness.step();
        // As the firmware's sleep between two ticks: the collection lent at the tick's end ends.
        for (int i = 0; i < 5000 && LuaCollector::busy() && LuaCollector::collections() == seen; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    struct Screen {
        const char* name;
        Form* (*make)();
    };
    const Screen screens[] = {
        {"Console", [] { return static_cast<Form*>(new FormLuaDebug()); }},
        {"an application's screen", [] { return static_cast<Form*>(new FormLuaApp(appId(), 1, String("First"), 7)); }},
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        harness.runOnFirmware([&screen] { FormManager::instance(nullptr)->addForm(screen.make(), true); });
        const unsigned before = LuaCollector::collections();
        for (int i = 0; i < 20; ++i)
            tick();
        EXPECT_GE(LuaCollector::collections() - before, 5u) << "collections while the screen is open";
        harness.runOnFirmware([this] { top()->removeForm(); });
        tick();
    }
    EXPECT_EQ(caught.load(), 0) << "an Entry outlived its tick, or the state was used off its thread";
}

} // namespace
