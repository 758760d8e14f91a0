// What applications ask of the outside world (file-system calls, name lookups) runs on the workers
// of LuaOutside: a share that stops answering or a resolver that never does holds a worker, not the
// step; a call left running is counted against its application and in all until it ends, and what
// it opened is closed then.
#include "graphics/PictureLoader.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaFileCalls.h"
#include "lua/state/LuaFileQuota.h"
#include "lua/state/LuaLibs.h"
#include "lua/state/LuaOutside.h"
#include "settings/Config.h"
#include "tests/graphics/PictureWriters.h"
#include "tests/lua/HeldState.h"
#include "tests/support/MachineQueue.h"
#include "tests/support/HoldingShare.h"
#include "tests/support/SanitizerPace.h"
#include "tests/support/StarvedThreads.h"
#include "tests/ui/DialogFixture.h"

#include "lua/state/LuaApi.h"

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The pool alone, on real threads.
struct Probe : LuaOutside::Call {
    std::atomic<bool>* hold;
    std::atomic<int>* lates;
    bool ran = false;
    Probe(std::atomic<bool>* hold, std::atomic<int>* lates) : hold(hold), lates(lates) {}
    void run() override
    {
        while (hold->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ran = true;
    }
    void late() override { ++*lates; }
};

// A call that does a little work of its own on its worker.
struct Work : LuaOutside::Call {
    uint64_t cpuNs;
    bool ran = false;
    explicit Work(uint64_t cpuNs) : cpuNs(cpuNs) {}
    void run() override
    {
        auto cpu = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return uint64_t(t.tv_sec) * 1000000000 + uint64_t(t.tv_nsec);
        };
        const uint64_t start = cpu();
        volatile unsigned long n = 0;
        while (cpu() - start < cpuNs)
            n = n + 1;
        ran = true;
    }
};

// hold() signals the share's server: a moment for the signal to arrive before anything asks it.
void holdNow(HoldingShare& share)
{
    share.hold();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool settle(unsigned waiting)
{
    const auto start = Clock::now();
    while (LuaOutside::waiting() != waiting && msSince(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return LuaOutside::waiting() == waiting;
}

// A call that ends in time is the caller's; one that does not is left to its worker, counted until
// it ends, and given back (late()) then; past an application's own share a call of that application
// is refused at once, unless it is a close, which is queued; no application's calls take another's
// share.
TEST(LuaOutsidePoolTest, CallsLeftRunningCountUntilTheyEndAndAreGivenBackThen)
{
    LuaOutside::setBounds({2, 3});
    std::atomic<bool> hold{false};
    std::atomic<int> lates{0};
    auto call = [&] { return std::unique_ptr<LuaOutside::Call>(new Probe(&hold, &lates)); };

    std::unique_ptr<LuaOutside::Call> quick = call();
    EXPECT_EQ(LuaOutside::run(7, quick, 1000000000), LuaOutside::Outcome::Done);
    ASSERT_TRUE(quick);
    EXPECT_TRUE(static_cast<Probe*>(quick.get())->ran);

    hold = true;
    struct Step {
        unsigned owner;
        LuaOutside::Admit admit;
        LuaOutside::Outcome outcome;
        unsigned waiting;
    };
    const Step steps[] = {
        {7, LuaOutside::Admit::Bounded, LuaOutside::Outcome::Late, 1},
        {7, LuaOutside::Admit::Bounded, LuaOutside::Outcome::Late, 2},
        {7, LuaOutside::Admit::Bounded, LuaOutside::Outcome::Refused, 2},  // its own share
        {8, LuaOutside::Admit::Bounded, LuaOutside::Outcome::Late, 3},
        {8, LuaOutside::Admit::Bounded, LuaOutside::Outcome::Late, 4},     // a share of its own
        {8, LuaOutside::Admit::Bounded, LuaOutside::Outcome::Refused, 4},
        {7, LuaOutside::Admit::Always, LuaOutside::Outcome::Late, 5},      // a close: queued
    };
    for (const Step& step : steps) {
        std::unique_ptr<LuaOutside::Call> one = call();
        LuaOutside::Waited waited;
        EXPECT_EQ(LuaOutside::run(step.owner, one, 20000000, step.admit, &waited), step.outcome);
        EXPECT_EQ(static_cast<bool>(one), step.outcome != LuaOutside::Outcome::Late) << "a late call is the pool's";
        EXPECT_EQ(LuaOutside::waiting(), step.waiting);
        if (step.outcome == LuaOutside::Outcome::Late) {
            EXPECT_GE(waited.outsideNs, 20000000u) << "waited until the call had run for its bound";
            EXPECT_GE(waited.wallNs, waited.outsideNs);
        }
    }
    EXPECT_EQ(LuaOutside::waitingOf(7), 3u);
    EXPECT_EQ(lates.load(), 0);

    hold = false;
    ASSERT_TRUE(settle(0));
    EXPECT_EQ(lates.load(), 5) << "every call left running was given back once it ended";
    EXPECT_EQ(LuaOutside::waitingOf(7), 0u);
    std::unique_ptr<LuaOutside::Call> again = call();
    EXPECT_EQ(LuaOutside::run(9, again, 1000000000), LuaOutside::Outcome::Done);
    LuaOutside::setBounds(LuaOutside::kBounds);
}

// An application started again in the same state (its earlier run stopped): what that run left
// waiting is the file system's, as a reload's earlier instance's is, and the new run has its whole
// share at once.
TEST(LuaOutsidePoolTest, AnApplicationStartedAgainHasItsWholeShareAtOnce)
{
    LuaOutside::setBounds({2, 16});
    std::atomic<bool> hold{true};
    std::atomic<int> lates{0};
    auto call = [&] { return std::unique_ptr<LuaOutside::Call>(new Probe(&hold, &lates)); };
    const unsigned behindBefore = LuaOutside::leftBehind();
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<LuaOutside::Call> one = call();
        EXPECT_EQ(LuaOutside::run(11, one, 20000000), LuaOutside::Outcome::Late);
    }
    std::unique_ptr<LuaOutside::Call> refused = call();
    EXPECT_EQ(LuaOutside::run(11, refused, 20000000), LuaOutside::Outcome::Refused) << "its share is taken";
    std::unique_ptr<LuaOutside::Call> neighbours = call();
    EXPECT_EQ(LuaOutside::run(12, neighbours, 20000000), LuaOutside::Outcome::Late);

    LuaOutside::leaveBehind(11);
    EXPECT_EQ(LuaOutside::waitingOf(11), 0u);
    EXPECT_EQ(LuaOutside::waitingOf(12), 1u) << "a neighbour's calls stay its own";
    EXPECT_EQ(LuaOutside::leftBehind(), behindBefore + 2);
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<LuaOutside::Call> one = call();
        EXPECT_EQ(LuaOutside::run(11, one, 20000000), LuaOutside::Outcome::Late) << "the new run's share is whole";
    }
    hold = false;
    ASSERT_TRUE(settle(0));
    EXPECT_EQ(lates.load(), 5);
    LuaOutside::setBounds(LuaOutside::kBounds);
}

// The running firmware with two applications: "hostile" runs the chunk in its global "job" once in
// its loop; "heart" counts its loops.
class LuaOutsideTest : public DialogFixture
{
protected:
    static inline const PacedLuaClock pacedClock{};

    void SetUp() override
    {
        DialogFixture::SetUp();
        LuaCollector::setPatientForTest(true);
        if (kSanitizerSlowdown > 1)
            harness.runOnFirmware([] { setLuaClock(&pacedClock); });
        config.setDebug(0);
        config.setLuaLimit(1);
        harness.dataDir().write("Apps/hostile.lua",
                                "return { loop = function() local j = job if j then job = nil j() end end }");
        harness.dataDir().write("Apps/other.lua",
                                "return { loop = function() local j = job2 if j then job2 = nil j() end end }");
        harness.dataDir().write("Apps/heart.lua", "return { loop = function() beats = (beats or 0) + 1 end }");
    }

    void TearDown() override
    {
        LuaCollector::setPatientForTest(false);
        harness.runOnFirmware([] {
            Lua::close();
            Lua::luaState = 0;
            config.model.luaApps.clear();
            setLuaClock(nullptr);
        });
        setHostLookup(nullptr);
        LuaOutside::setBounds(LuaOutside::kBounds);
    }

    void load(std::initializer_list<const char*> names = {"hostile.lua", "heart.lua"})
    {
        harness.runOnFirmware([names] {
            config.model.luaApps.clear();
            for (const char* name : names) {
                LuaAppCfg app;
                app.appId = Lua::getIdFromString(name);
                config.model.luaApps.append(app);
            }
            Lua::loadApps(&config.model.luaApps, false);
            Lua::runStep(Lua::APP_INIT, 0);
        });
        harness.step();
    }

    int status(const char* name)
    {
        int value = -1;
        harness.runOnFirmware([&] {
            if (const Lua::AppData* record = Lua::getAppById(Lua::getIdFromString(name)))
                value = record->status;
        });
        return value;
    }

    // The global's value as text ("nil" for none; a table's fields 1 to 3 joined by "|").
    std::string global(const char* name)
    {
        std::string text;
        harness.runOnFirmware([&] {
            lua_State* L = heldState();
            lua_getglobal(L, name);
            if (lua_istable(L, -1)) {
                for (int i = 1; i <= 3; ++i) {
                    lua_rawgeti(L, -1, i);
                    text += (i > 1 ? "|" : "") + std::string(lua_isnil(L, -1) ? "nil" : luaL_tolstring(L, -1, nullptr));
                    lua_pop(L, lua_isnil(L, -1) ? 1 : 2);
                }
            } else {
                text = lua_isnil(L, -1) ? "nil" : luaL_tolstring(L, -1, nullptr);
                if (!lua_isnil(L, -1))
                    lua_pop(L, 1);
            }
            lua_pop(L, 1);
        });
        return text;
    }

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

    // The application's call ended at a lookup that did not answer: killed, or cut short and
    // running (its lookup then counts as waiting).
    bool endedByLookup(const char* name)
    {
        const int now = status(name);
        return now == 4 || (now == 0 && LuaOutside::leftBehind() + LuaOutside::waiting() > 0);
    }

    // Steps until `done`: on a loaded machine a step may end before an application's turn comes.
    template <typename Done>
    void stepUntil(Done done)
    {
        harness.step();
        for (int i = 0; i < 50 && !done(); ++i)
            harness.step();
        EXPECT_TRUE(done()) << "the application's turn came";
    }

    // Steps until the application's call ended at its lookup: killed, or cut short with the
    // lookup left waiting.
    void stepUntilLookupEnds(const char* name)
    {
        const unsigned before = LuaOutside::waiting();
        stepUntil([&] { return status(name) != 0 || LuaOutside::waiting() > before; });
    }

    // One step, its wall time in ms at the sanitizer's pace, less what the machine kept from the
    // firmware thread.
    double timedStep()
    {
        double queued = 0;
        harness.runOnFirmware([&] { queued = machineQueueMs(); });
        const auto start = Clock::now();
        EXPECT_TRUE(harness.step());
        const double wall = msSince(start);
        harness.runOnFirmware([&] { queued = machineQueueMs() - queued; });
        return std::max(0.0, wall - queued) / kSanitizerSlowdown;
    }

    // The requests the share recorded that the firmware thread or the test's own thread (the
    // window's stand-in) made, one "thread request path" line each. A request is recorded before
    // it is answered, so one a step waited for is there once the step has returned.
    std::string askedByStepThreads(const HoldingShare& share)
    {
        return share.askedBy({harness.firmwareTid(), currentTid()});
    }

    static unsigned idOf(const char* name) { return Lua::getIdFromString(name); }
};

// A call whose worker waits for a processor (the workers at the lowest priority on one processor
// with a busy loop) takes far longer than its bound, though its own work fits well into it: what the
// worker waits for a processor, going on or ended, is the machine's time and moves the bound on;
// its own work is not, and a bound below that ends the wait.
TEST(LuaOutsidePoolTest, WhatTheWorkerWaitsForAProcessorMovesTheBoundOn)
{
    std::unique_ptr<LuaOutside::Call> first(new Work(0));
    ASSERT_EQ(LuaOutside::run(7, first, 1000000000), LuaOutside::Outcome::Done);
    ASSERT_TRUE(settle(0));
    // Its own work counts however the machine runs it: a bound below it ends the wait. Far below:
    // the caller, kept from a processor itself, may look again only once the worker has run on.
    std::unique_ptr<LuaOutside::Call> own(new Work(100 * 1000000));
    EXPECT_EQ(LuaOutside::run(7, own, 1000000), LuaOutside::Outcome::Late) << "the call's own work is past the bound";
    ASSERT_TRUE(settle(0));
    // Not at the lowest priority: the call must end within the 1 s its bound may move on by,
    // beside other load too.
    // More than a first slice.
    constexpr uint64_t kOwnNs = 4 * 1000000;
    constexpr uint64_t kBoundNs = 10 * 1000000;
    // Every call must end Done; only one the machine kept past the bound shows the bound moving on.
    // A call that ran sooner (on a worker started after the others were kept to one processor, or
    // given its slice at once) shows nothing, so it is made again, a few times at most.
    bool keptPastTheBound = false;
    for (int attempt = 0; attempt < 5 && !keptPastTheBound; ++attempt) {
        StarvedThreads starved(ThreadKind::LuaOutside, 10);
        if (!starved.ok())
            GTEST_SKIP() << "threads cannot be kept to one processor here";
        std::unique_ptr<LuaOutside::Call> call(new Work(kOwnNs));
        LuaOutside::Waited waited;
        EXPECT_EQ(LuaOutside::run(7, call, kBoundNs, LuaOutside::Admit::Bounded, &waited), LuaOutside::Outcome::Done);
        std::printf("a 10 ms bound, 4 ms of work: the call took %.1f ms, %.1f ms of it on its worker\n",
                    static_cast<double>(waited.wallNs) / 1e6, static_cast<double>(waited.outsideNs) / 1e6);
        ASSERT_TRUE(call);
        EXPECT_TRUE(static_cast<Work*>(call.get())->ran);
        keptPastTheBound = waited.wallNs > kBoundNs;
    }
    EXPECT_TRUE(keptPastTheBound) << "no call was kept from a processor past the bound: the bound's move was not shown";
}

// Every file-system call of the applications' libraries, on a share that stops answering for a
// while: no step waits for it (each ends its call at the step's wall bound), the neighbour's loop
// goes on, and what a call left running opened is closed and its handle given back once the share
// answers.
TEST_F(LuaOutsideTest, NoFileCallOnAShareThatStopsAnsweringHoldsTheStep)
{
    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    FILE* out = std::fopen((source.path().toStdString() + "/data.txt").c_str(), "wb");
    ASSERT_TRUE(out);
    std::fputs("first line\nsecond line\n", out);
    std::fclose(out);
    out = std::fopen((source.path().toStdString() + "/mod.lua").c_str(), "wb");
    ASSERT_TRUE(out);
    std::fputs("return 1", out);
    std::fclose(out);
    // More entries than a folder's open reads ahead.
    ASSERT_EQ(::mkdir((source.path().toStdString() + "/many").c_str(), 0755), 0);
    for (int i = 0; i < 600; ++i)
        std::fclose(std::fopen((source.path().toStdString() + "/many/" + std::to_string(i)).c_str(), "wb"));
    HoldingShare::Options options;
    options.recordsCallers = true;
    HoldingShare share(source.path().toStdString(), harness.dataDir().path() + "/share", options);
    SKIP_WITHOUT_SHARE(share);

    struct Case {
        const char* what;
        const char* before;  // run while the share answers
        const char* job;     // run while it does not
    };
    const char* const opened = "f = io.open('share/data.txt', 'r')";
    // lcd.loadImage's file is read on the picture loading threads, with the call's own bound
    // (LuaLcdTest.PicturesLoadOnTheLoadingThreadsWithinTheCallsBound).
    const Case cases[] = {
        {"io.open", "", "io.open('share/data.txt', 'r')"},
        // Past what the open read ahead.
        {"io.read", opened, "io.read(f, 100)"},
        {"io.readline", "f = io.open('share/data.txt', 'r') io.readline(f) io.readline(f)", "io.readline(f)"},
        {"io.readall", "", "io.readall('share/data.txt')"},
        {"io.write", opened, "io.write(f, 'x')"},
        {"io.seek", opened, "io.seek(f, 'end')"},
        {"io.remove", "", "io.remove('share/data.txt')"},
        {"io.rename", "", "io.rename('share/data.txt', 'share/moved.txt')"},
        {"io.mkdir", "", "io.mkdir('share/new')"},
        {"dir", "", "dir('share')"},
        // Past what the open read ahead.
        {"dir's iterator", "d = dir('share/many')", "for i = 1, 600 do d() end"},
        {"loadfile", "", "loadfile('share/mod.lua')"},
        {"dofile", "", "dofile('share/mod.lua')"},
        {"require", "", "package.path = 'share/?.lua' require('mod')"},
        {"system.openExternal", "", "system.openExternal('share/data.txt')"},
    };
    constexpr int kHoldMs = 1500;
    double worstOfAll = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load();
        if (*c.before) {
            // The share answers, but on a busy machine perhaps not within one step's wall bound.
            const char* made = *c.before == 'f' ? "f" : "d";
            for (int i = 0; i < 5 && global(made) == "nil"; ++i) {
                put("job", c.before);
                harness.step();
            }
            ASSERT_NE(global(made), "nil");
        }
        put("job", c.job);
        const unsigned hostile = idOf("hostile.lua");
        const unsigned handlesBefore = LuaFileQuota::handlesOf(hostile);
        double worst = 0;
        int steps = 0;
        unsigned waitingHeld = 0;
        share.forgetCallers();
        holdNow(share);
        {
            ShareReleaser releaser(share, kHoldMs);
            while (!releaser.released()) {
                worst = std::max(worst, timedStep());
                ++steps;
                if (!releaser.released())
                    waitingHeld = std::max(waitingHeld, LuaOutside::waitingOf(hostile));
            }
        }
        const std::vector<HoldingShare::Call> held = share.callers();
        const std::string askedByStep = askedByStepThreads(share);
        ASSERT_TRUE(settle(0)) << "every call left running ends once the share answers";
        harness.step();
        std::printf("%-15s worst step %7.1f ms over %d steps of a %d ms hold, calls left running %u\n", c.what,
                    worst, steps, kHoldMs, waitingHeld);
        worstOfAll = std::max(worstOfAll, worst);
        EXPECT_EQ(waitingHeld, 1u) << "the call waits on its worker, counted for its application";
        EXPECT_FALSE(held.empty()) << "the call reached the share while it held";
        EXPECT_EQ(askedByStep, "") << "no step waits for the share: asked by the firmware or the window's thread";
        EXPECT_GT(steps, 8);
        EXPECT_EQ(status("heart.lua"), 0);
        EXPECT_LE(LuaFileQuota::handlesOf(hostile), handlesBefore)
            << "a handle a late call took with it is given back once closed";
        harness.runOnFirmware([] { Lua::close(); });
        EXPECT_EQ(LuaFileQuota::handlesOf(hostile), 0u);
    }
    RecordProperty("worst step ms", std::to_string(worstOfAll));
}

// The data folder itself on a share whose names the kernel keeps, as a network share's: there an
// open of a name looked up before waits in the kernel for the share's answer to the open itself,
// and one made from the firmware thread would hold it. The share's file calls are the workers':
// while it stops answering the steps go on (the reader's call is cut at its bound, which counts
// toward no stop: it reads again once the share answers).
TEST_F(LuaOutsideTest, ADataFolderOnAShareThatStopsAnsweringHoldsNoStep)
{
    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    const std::string from = source.path().toStdString();
    ::mkdir((from + "/Apps").c_str(), 0755);
    for (const auto& file : {std::make_pair("data.txt", "abcd"),
                             std::make_pair("Apps/reader.lua",
                                            "return { loop = function() local f = io.open('data.txt', 'r')\n"
                                            "  if f and io.read(f, 4) == 'abcd' then reads = (reads or 0) + 1 end\n"
                                            "  if f then io.close(f) end end }"),
                             std::make_pair("Apps/heart.lua", "return { loop = function() beats = (beats or 0) + 1 end }")}) {
        FILE* out = std::fopen((from + "/" + file.first).c_str(), "wb");
        ASSERT_TRUE(out);
        std::fputs(file.second, out);
        std::fclose(out);
    }
    const std::string mount = harness.dataDir().path() + "/share";
    HoldingShare::Options options;
    options.keepsNames = true;
    options.recordsCallers = true;
    HoldingShare share(from, mount, options);
    SKIP_WITHOUT_SHARE(share);
    uint64_t answeredBefore = 0;
    harness.runOnFirmware([&] { answeredBefore = LuaFileCalls::answeredHere(); });
    char home[PATH_MAX];
    ASSERT_TRUE(::getcwd(home, sizeof home));
    ASSERT_EQ(::chdir(mount.c_str()), 0);
    // Before the hold the share only has to answer: on a busy machine its server may be slow
    // enough for the reader's first calls to end it, which is the share's time and no concern here.
    for (int attempt = 0; attempt < 5; ++attempt) {
        load({"reader.lua", "heart.lua"});
        for (int i = 0; i < 20 && global("reads") == "nil" && status("reader.lua") == 0; ++i)
            harness.step();
        if (global("reads") != "nil" && status("reader.lua") == 0)
            break;
    }
    ASSERT_NE(global("reads"), "nil") << "the share answers";
    ASSERT_EQ(status("reader.lua"), 0);
    uint64_t answeredHere = 0;
    harness.runOnFirmware([&] { answeredHere = LuaFileCalls::answeredHere(); });

    // The share holds for a while, and until the reader's share of calls waiting is full (its calls
    // were cut at four steps running, more than enough to stop it were the cuts counted) and the
    // steps went on past it: on a busy machine the steps of a while may be few.
    constexpr int kHoldMs = 1500;
    const unsigned reader = idOf("reader.lua");
    double worst = 0;
    int steps = 0;
    unsigned readerWaiting = 0;
    share.forgetCallers();
    holdNow(share);
    {
        ShareReleaser releaser(share, {harness.firmwareTid(), currentTid()});
        const auto start = Clock::now();
        while (!releaser.released() && steps < 100000 &&
               (msSince(start) < kHoldMs || readerWaiting < 4 || steps <= 8)) {
            worst = std::max(worst, timedStep());
            ++steps;
            readerWaiting = LuaOutside::waitingOf(reader);
        }
    }
    const bool reached = !share.callers().empty();
    const std::string askedByStep = askedByStepThreads(share);
    ASSERT_TRUE(settle(0));
    const int heart = status("heart.lua");
    // The reader's calls the share did not answer were cut, never counted toward stopping it: it
    // reads again once the share answers.
    const int readerHeld = status("reader.lua");
    const std::string readsHeld = global("reads");
    std::string reads = readsHeld;
    for (int i = 0; i < 50 && reads == readsHeld && status("reader.lua") == 0; ++i) {
        harness.step();
        reads = global("reads");
        // A share's server kept from a processor may answer a read after the step's wall bound:
        // the next read once that one ended.
        if (reads == readsHeld)
            settle(0);
    }
    const int readerAfter = status("reader.lua");
    harness.runOnFirmware([] { Lua::close(); });
    ASSERT_EQ(::chdir(home), 0);
    std::printf("worst step %.1f ms over %d steps of the hold; the reader's status %d, reads %s after it\n", worst,
                steps, readerAfter, reads.c_str());
    EXPECT_TRUE(reached) << "the reader's calls reached the share while it held";
    EXPECT_EQ(askedByStep, "") << "no step waits for the share: asked by the firmware or the window's thread";
    EXPECT_EQ(readerWaiting, 4u) << "the reader's calls cut at four steps running, left to their workers";
    EXPECT_GT(steps, 8);
    EXPECT_EQ(heart, 0);
    EXPECT_EQ(readerHeld, 0) << "a wait the share did not answer stopped the reader";
    EXPECT_EQ(readerAfter, 0);
    EXPECT_NE(reads, readsHeld) << "the reader does not read again once the share answers";
    EXPECT_EQ(answeredHere, answeredBefore) << "no call to the share is made on the firmware thread";
}

// A handle whose call is left running counts against its application until the share answers and
// the worker has closed it; the application's handle is closed meanwhile.
TEST_F(LuaOutsideTest, AHandleHeldByACallLeftRunningCountsUntilClosed)
{
    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    FILE* out = std::fopen((source.path().toStdString() + "/data.txt").c_str(), "wb");
    ASSERT_TRUE(out);
    std::fputs("bytes", out);
    std::fclose(out);
    HoldingShare share(source.path().toStdString(), harness.dataDir().path() + "/share");
    SKIP_WITHOUT_SHARE(share);
    load();
    put("job", "f = io.open('share/data.txt', 'r')");
    harness.step();
    const unsigned hostile = idOf("hostile.lua");
    ASSERT_EQ(LuaFileQuota::handlesOf(hostile), 1u);
    put("job", "io.read(f, 100)");
    holdNow(share);
    {
        ShareReleaser safety(share, 20000);
        for (int i = 0; i < 3; ++i)
            timedStep();
        EXPECT_EQ(LuaFileQuota::handlesOf(hostile), 1u) << "still open on the worker";
        put("job", "ok, message = pcall(io.read, f, 100)");
        harness.step();
        EXPECT_EQ(global("message"), "attempt to use a closed file") << "the application's handle went with the call";
        EXPECT_FALSE(safety.released());
    }
    ASSERT_TRUE(settle(0));
    EXPECT_EQ(LuaFileQuota::handlesOf(hostile), 0u);
}

// Threads that keep every processor busy while they live: two for each.
class Burners
{
public:
    Burners()
    {
        const unsigned count = 2 * std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                volatile unsigned long n = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    n = n + 1;
            });
    }
    ~Burners()
    {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// An application that opens, reads 4 KB of and closes a local file 300 times a loop is not stopped
// on a machine loaded to twice its processors: what the machine takes of its file calls (a worker
// waiting to run, the firmware thread waiting to run again) is no application's time.
TEST_F(LuaOutsideTest, AnApplicationReadingSmallFilesGoesOnOnABusyMachine)
{
    harness.dataDir().write("small.bin", std::string(4096, 'x'));
    harness.dataDir().write("Apps/reader.lua",
                            "return { loop = function() for i = 1, 300 do\n"
                            "  local f = io.open('small.bin', 'r') local s = io.read(f, 4096) io.close(f)\n"
                            "  if #s ~= 4096 then short = (short or 0) + 1 end end\n"
                            "  loops = (loops or 0) + 1 end }");
    Burners burners;
    load({"reader.lua", "heart.lua"});
    constexpr int kSteps = 30;
    harness.step(kSteps);
    EXPECT_EQ(status("reader.lua"), 0);
    EXPECT_EQ(global("short"), "nil");
    EXPECT_NE(global("loops"), "nil");
    std::printf("loops of the reader: %s in %d steps\n", global("loops").c_str(), kSteps + 1);
}

// Four applications whose reads hang (a FIFO whose writer never writes) take no worker of a
// neighbour's: its opening of its own small file answers at every loop. Reloaded, each of them
// starts with a share of its own again: its own file answers at once, while what its earlier
// instance left hanging is the file system's.
TEST_F(LuaOutsideTest, ApplicationsWhoseReadsHangTakeNoNeighboursWorkers)
{
    const std::string pipe = harness.dataDir().path() + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A writer that never writes: every read waits.
    const int writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    harness.dataDir().write("mine.txt", "mine");
    std::initializer_list<const char*> apps = {"hung1.lua", "hung2.lua", "hung3.lua", "hung4.lua", "good.lua"};
    for (int i = 1; i <= 4; ++i)
        harness.dataDir().write("Apps/hung" + std::to_string(i) + ".lua",
                                "return { loop = function()\n"
                                "  local mine = io.open('mine.txt', 'r') if mine then io.close(mine) owned.own" +
                                    std::to_string(i) + " = true end\n"
                                "  local f = io.open('pipe', 'r') if f then io.read(f, 1) end end }");
    // The hung ones are stopped, and their globals go with them: what they found is kept in the good
    // one's table and globals.
    harness.dataDir().write("Apps/good.lua", "owned = {}\n"
                                             "return { loop = function() for k, v in pairs(owned) do _G[k] = v end\n"
                                             "  local f, e = io.open('mine.txt', 'r')\n"
                                             "  if f and io.read(f, 4) == 'mine' then answered = (answered or 0) + 1\n"
                                             "  else failed = (failed or 0) + 1 why = e end\n"
                                             "  if f then io.close(f) end end }");
    // What the rounds leave behind stays within the file system's share (past it, see
    // NameLookupsWaitingForTheResolverAreBoundedPerApplication).
    LuaOutside::setBounds({LuaOutside::kBounds.perApp, 64});
    unsigned mostWaiting = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        load(apps);
        for (int i = 0; i < 12; ++i) {
            harness.step();
            mostWaiting = std::max(mostWaiting, LuaOutside::waiting());
        }
        // Each round's instances start clean: their own file answers (a hung application the step's
        // budget skipped or stopped before its first loop may not have asked).
        int answered = 0;
        for (int i = 1; i <= 4; ++i)
            answered += global(("own" + std::to_string(i)).c_str()) == "true" ? 1 : 0;
        EXPECT_GE(answered, 1);
        EXPECT_EQ(global("failed"), "nil") << global("why");
        EXPECT_EQ(status("good.lua"), 0);
        EXPECT_NE(global("answered"), "nil");
    }
    std::printf("calls waiting at most: %u, left behind: %u\n", mostWaiting, LuaOutside::leftBehind());
    EXPECT_GT(mostWaiting, LuaOutside::kBounds.perApp) << "the hanging reads were made";
    ::close(writer);
    ASSERT_TRUE(settle(0)) << "every hanging read ends once the writer is gone";
}

// A shared module's function belongs to the application that required it first; a read of a FIFO
// that hangs, made through it by another application, is that other application's wait: the
// module's owner goes on, the caller alone meets the bound.
TEST_F(LuaOutsideTest, AWaitThroughASharedModuleIsTheCallersApplications)
{
    const std::string pipe = harness.dataDir().path() + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    harness.dataDir().write("Apps/lib/fileutil.lua",
                            "local M = {}\n"
                            "function M.first(path) local f = io.open(path, 'r') if not f then return nil end\n"
                            "  local s = io.read(f, 1) io.close(f) return s end\n"
                            "return M");
    harness.dataDir().write("Apps/owner.lua", "local u = require('fileutil')\n"
                                              "return { loop = function() ownerLoops = (ownerLoops or 0) + 1 end }");
    harness.dataDir().write("Apps/caller.lua", "local u = require('fileutil')\n"
                                               "return { loop = function() callerLoops = (callerLoops or 0) + 1\n"
                                               "  u.first('pipe') end }");
    load({"owner.lua", "caller.lua", "heart.lua"});
    for (int i = 0; i < 12; ++i)
        harness.step();
    EXPECT_EQ(status("owner.lua"), 0) << "the module's owner waited for nothing";
    EXPECT_NE(status("caller.lua"), 1);
    EXPECT_GT(LuaOutside::waitingOf(idOf("caller.lua")), 0u) << "the hanging reads are the caller's";
    EXPECT_EQ(LuaOutside::waitingOf(idOf("owner.lua")), 0u);
    EXPECT_EQ(status("heart.lua"), 0);
    ::close(writer);
    ASSERT_TRUE(settle(0));
}

std::atomic<bool> resolverHolds{false};

// A resolver that does not answer while resolverHolds.
void silentResolver(const char*, bool)
{
    while (resolverHolds.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Name lookups left running by a resolver that does not answer are bounded per application: each
// instance of an application starts with a share of its own, what earlier instances left running is
// the file system's up to its bound and the application's again past it; a neighbour's share is its
// own. Once the resolver answers they end and lookups are possible again.
TEST_F(LuaOutsideTest, NameLookupsWaitingForTheResolverAreBoundedPerApplication)
{
    resolverHolds = true;
    setHostLookup(silentResolver);
    LuaOutside::setBounds({2, 3});
    const std::string lookup = "result = {require('socket').dns.toip('example.invalid')}";
    const std::initializer_list<const char*> apps = {"hostile.lua", "other.lua", "heart.lua"};
    load(apps);
    for (unsigned i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        put("job", lookup);
        stepUntilLookupEnds("hostile.lua");
        // A lookup past the call's time ends the call: "Script killed", or cut short where the
        // step had less time left than the call (a loaded machine's step).
        EXPECT_TRUE(endedByLookup("hostile.lua")) << status("hostile.lua");
        load(apps);
        EXPECT_EQ(LuaOutside::leftBehind(), i);
        EXPECT_EQ(LuaOutside::waitingOf(idOf("hostile.lua")), i <= 3 ? 0u : i);
    }

    put("job", lookup);
    stepUntil([&] { return global("result") != "nil"; });
    EXPECT_EQ(global("result"), "nil|Too many name lookups waiting|nil") << "its leftovers past the file system's bound";
    EXPECT_EQ(status("hostile.lua"), 0);

    put("job2", "result2 = {require('socket').dns.toip('example.invalid')}");
    stepUntilLookupEnds("other.lua");
    EXPECT_TRUE(endedByLookup("other.lua")) << "the neighbour's lookup ran: its share is its own";
    EXPECT_EQ(status("heart.lua"), 0);

    resolverHolds = false;
    ASSERT_TRUE(settle(0));
    load(apps);
    put("job", "result = {require('socket').dns.toip('example.invalid')}");
    stepUntil([&] { return global("result") != "nil"; });
    EXPECT_EQ(global("result"), "nil|host not found|nil");
    EXPECT_EQ(status("hostile.lua"), 0);
}

// An application whose two pictures hang on a share that stopped answering holds the two loading
// threads of its share; reloaded, its new instance has its whole share at once: its own picture
// arrives within the call, while the earlier instance's loads still hang, counted against nobody.
// Beside it the honest application's pictures and the pilot's arrive all along.
TEST_F(LuaOutsideTest, AReloadedApplicationHasItsWholeShareOfThePictureLoadersAtOnce)
{
    harness.loadPicturesInline(false);
    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    const std::string picture = pictures::png(20, 10);
    for (const char* folder : {"a", "b"}) {
        const std::string path = source.path().toStdString() + "/" + folder;
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        FILE* out = std::fopen((path + "/pic.png").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(picture.data(), 1, picture.size(), out), picture.size());
        std::fclose(out);
    }
    harness.dataDir().write("Apps/own.png", pictures::png(6, 4));
    harness.dataDir().write("Apps/other.png", pictures::png(5, 3));
    harness.dataDir().write("Img/local.png", pictures::png(8, 8));
    HoldingShare share(source.path().toStdString(), harness.dataDir().path() + "/share");
    SKIP_WITHOUT_SHARE(share);
    const std::initializer_list<const char*> apps = {"hostile.lua", "other.lua", "heart.lua"};
    const unsigned hostile = idOf("hostile.lua");
    auto pilotsArrives = [] {
        PictureLoader::Request request;
        request.path = "Img/local.png";
        PictureLoader::Load load;
        return load.start(request) && load.waitFor(60ull * 1000 * 1000 * 1000) && load.result() == 0;
    };
    // The honest application's picture, in one call.
    auto honestArrives = [&] {
        put("job2", "q = lcd.loadImage('Apps/other.png') honest = q and q.width");
        harness.step();
        const bool arrived = global("honest") == "5";
        put("job2", "honest = nil");
        harness.step();
        return arrived;
    };

    load(apps);
    holdNow(share);
    for (const char* folder : {"a", "b"}) {
        put("job", std::string("lcd.loadImage('share/") + folder + "/pic.png')");
        harness.step();
    }
    const auto start = Clock::now();
    while (PictureLoader::busyOf(hostile) < 2 && msSince(start) < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(PictureLoader::busyOf(hostile), 2) << "both loading threads of its share hang";
    EXPECT_TRUE(honestArrives());
    EXPECT_TRUE(pilotsArrives());

    load(apps);
    put("job", "p = lcd.loadImage('Apps/own.png') own = p and p.width");
    harness.step();
    std::printf("reloaded beside its two hung loads: its own picture %s wide, status %d\n", global("own").c_str(),
                status("hostile.lua"));
    EXPECT_EQ(global("own"), "6") << "the new instance waits for nothing its earlier one left";
    EXPECT_EQ(status("hostile.lua"), 0);
    // The thread of its own load is its share's until it has given back what the load held, a
    // moment after the picture arrived: that thread is waited for, the hung ones stay.
    const auto arrived = Clock::now();
    while (PictureLoader::busyOf(hostile) > 2 && msSince(arrived) < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(PictureLoader::busyOf(hostile), 2) << "the earlier instance's loads still hang";
    EXPECT_TRUE(honestArrives());
    EXPECT_TRUE(pilotsArrives());
    EXPECT_EQ(status("heart.lua"), 0);

    share.release();
    const auto released = Clock::now();
    while (PictureLoader::busy() > 0 && msSince(released) < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(PictureLoader::busy(), 0);
}

} // namespace
