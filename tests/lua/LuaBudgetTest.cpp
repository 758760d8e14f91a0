#include "lua/state/LuaBudget.h"
#include "lua/state/LuaLibs.h"
#include "tests/lua/HeldState.h"
#include "model/Model.h"
#include "tests/graphics/PictureWriters.h"
#include "tests/lua/LuaFormFixture.h"
#include "tests/lua/SteppedLuaClock.h"
#include "tests/support/HeadlessEnvironment.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

class LuaBudgetTest : public LuaFormFixture
{
};

struct Route {
    const char* name;
    const char* job;
    bool waitsOutside = false; // its calls wait for the file system
};

// Library calls that ran for seconds (or for good) inside one step.
const Route kRoutes[] = {
    {"optional letters", "return string.find(('a'):rep(22), ('a?'):rep(22) .. ('a'):rep(22) .. 'b')"},
    {"lazy repeats", "return ('a'):rep(3000):find('.-.-.-b')"},
    {"gsub backtracking", "return ('a'):rep(3000):gsub('.-.-.-b', '')"},
    {"gmatch backtracking", "for x in ('a'):rep(3000):gmatch('.-.-.-b') do end"},
    {"sleep without end", "require('socket').sleep(math.huge)"},
    {"silent peer", "local s = require('socket') local u = s.udp() u:setsockname('127.0.0.1', 0) "
                    "return u:receive()"},
    {"select without timeout", "local s = require('socket') local u = s.udp() u:setsockname('127.0.0.1', 0) "
                               "return s.select({u}, nil)"},
    {"tall pictures", "while true do lcd.loadImage('Apps/tall.png') end", true},
    {"json of long texts", "local s = ('x'):rep(500000) for i = 1, 50 do json.encode(s) end"},
    {"json decoding", "local s = json.encode(('x'):rep(500000)) for i = 1, 50 do json.decode(s) end"},
    // Small reads: no collection runs within a call, so reads whose garbage outgrows the pool end it
    // for memory first.
    {"file reads", "for i = 1, 100000000 do io.readall('Apps/one.bin') end", true},
    {"counted reads", "local f = io.open('Apps/big.bin') for i = 1, 100000000 do io.seek(f, 0) io.read(f, 1) end", true},
    {"line reads", "while true do local f = io.open('Apps/big.bin') io.readline(f) io.close(f) end", true},
};

TEST_F(LuaBudgetTest, LongLibraryCallsEndTheApplicationAndTheFirmwareStepsOn)
{
    harness.dataDir().write("Apps/tall.png", pictures::png(1, 2000000, std::vector<unsigned char>(8000000, 0)));
    harness.dataDir().write("Apps/big.bin", std::string(1024 * 1024, 'z'));
    harness.dataDir().write("Apps/one.bin", "z");
    for (const Route& route : kRoutes)
        expectKilledAndSteppingOn(route.name, route.job, route.waitsOutside);
}

TEST_F(LuaBudgetTest, CatchingTheStopDoesNotHelp)
{
    stepWith("local ok = pcall(string.find, ('a'):rep(3000), '.-.-.-b') gotHere = true");
    EXPECT_EQ(record()->status, 4);
    lua_getglobal(heldState(), "gotHere");
    EXPECT_TRUE(lua_isnil(heldState(), -1));
    lua_pop(heldState(), 1);
}

TEST_F(LuaBudgetTest, OrdinaryWorkFitsTheBudget)
{
    harness.dataDir().write("Apps/small.png", pictures::png(320, 240));
    const std::string text(20000, 'w');
    harness.dataDir().write("Apps/text.txt", text);
    // The first read of a file just written notes its access time, which may wait for the journal
    // of a disk other tests keep busy; the test's pictures are read on the firmware thread. Read
    // once here, so that the verdict is the work's.
    EXPECT_FALSE(harness.dataDir().read("Apps/small.png").empty());
    EXPECT_EQ(harness.dataDir().read("Apps/text.txt"), text);
    // On a clock that moves only when told, what stops an application here is the instruction
    // count, the memory bound or a wait taken for a stop; the work's speed is measured in
    // the benchmarks, beside the bound.
    SteppedLuaClock clock;
    harness.runOnFirmware([&clock] { useSteppedClock(&clock); });
    struct SystemClockAgain {
        FirmwareHarness& harness;
        ~SystemClockAgain() { harness.runOnFirmware([] { useSteppedClock(nullptr); }); }
    } again{harness};
    loadApp(luaFormApp());
    EXPECT_EQ(run("local p = lcd.loadImage('Apps/small.png') return p.width, p.height"), "true|320|240");
    EXPECT_EQ(run("local t = io.readall('Apps/text.txt') return #t, (t:gsub('w', 'v')):sub(1, 3), t:find('w+$')"),
              "true|20000|vvv|1|20000");
    EXPECT_EQ(run("local t = json.decode(json.encode({a = ('q'):rep(10000)})) return #t.a"), "true|10000");
    EXPECT_EQ(run("local s = require('socket') local u = s.udp() u:setsockname('127.0.0.1', 0) u:settimeout(0) "
                  "return u:receive()"),
              "true|nil|timeout")
        << "a poll that the application bounded itself is no stop";
    EXPECT_EQ(run("require('socket').sleep(0.001) return 1"), "true|1");
    EXPECT_EQ(record()->status, 0);
}

// A loopback port that takes connections: its queue filled (quiet) the kernel drops every new
// connection's first packet, as an address that never answers does; otherwise they connect.
class Listener
{
public:
    explicit Listener(bool quiet)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, quiet ? 0 : 16) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no loopback listener";
        port = ntohs(address.sin_port);
        for (int i = 0; quiet && i < 4; ++i) {
            fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
            connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), length);
        }
    }
    ~Listener()
    {
        for (int filler : fillers)
            close(filler);
        close(fd);
    }
    std::string text() const { return std::to_string(port); }

private:
    int fd = -1;
    int port = 0;
    std::vector<int> fillers;
};

// LuaSocket's own connect waits with no timeout: minutes when the peer never answers.
TEST_F(LuaBudgetTest, AnAddressThatNeverAnswersEndsTheApplication)
{
    const Listener quiet(true);
    const std::string at = "'127.0.0.1', " + quiet.text();
    const std::string s = "local s = require('socket') ";
    expectKilledAndSteppingOn("connect", s + "s.connect(" + at + ")");
    expectKilledAndSteppingOn("connect4", s + "s.connect4(" + at + ")");
    expectKilledAndSteppingOn("connect from a local address", s + "s.connect(" + at + ", '127.0.0.1', 0)");
    expectKilledAndSteppingOn("connect method", s + "s.tcp():connect(" + at + ")");
}

TEST_F(LuaBudgetTest, ConnectStillConnects)
{
    const Listener open(false);
    loadApp(luaFormApp());
    const std::string s = "local s = require('socket') ";
    EXPECT_EQ(run(s + "local c = s.connect('127.0.0.1', " + open.text() + ") return tostring(c):match('^[^:]+'), "
                      "c:getpeername()"),
              "true|tcp{client}|127.0.0.1|" + open.text() + "|inet");
    EXPECT_EQ(run(s + "local c = s.connect4('localhost', " + open.text() + ", '127.0.0.1', 0) "
                      "return tostring(c):match('^[^:]+'), (c:getsockname())"),
              "true|tcp{client}|127.0.0.1");
    EXPECT_EQ(run(s + "local c = s.connect('127.0.0.1', " + open.text() + ") c:settimeout(0) return c:receive()"),
              "true|nil|timeout|")
        << "the socket given back has the application's own timeouts";
    std::string closed;
    {
        const Listener gone(false);
        closed = gone.text();
    }
    EXPECT_EQ(run(s + "return s.connect('127.0.0.1', " + closed + ")"), "true|nil|connection refused");
    setHostLookup([](const char*, bool) {});
    EXPECT_EQ(run(s + "return s.connect('no.such.name.invalid', 80)"), "true|nil|host not found");
    setHostLookup(nullptr);
    // The message as the original's (the name it gives the function varies with the loading).
    const std::string why = "local ok, e = pcall(s.connect, ...) return ok, e:match('^bad argument #%d') .. e:match(' %(.*')";
    EXPECT_EQ(run(s + "return (function(...) " + why + " end)('127.0.0.1', 80, nil, nil, 'ipx')"),
              "true|false|bad argument #5 (invalid option 'ipx')");
    EXPECT_EQ(run(s + "return (function(...) " + why + " end)(nil, 80)"),
              "true|false|bad argument #1 (string expected, got nil)");
    EXPECT_EQ(record()->status, 0);
}

// A socket takes no descriptor but its own: others are the program's files, port and window.
TEST_F(LuaBudgetTest, ASocketTakesNoOtherDescriptor)
{
    loadApp(luaFormApp());
    EXPECT_EQ(run("local u = require('socket').udp() local ok, e = pcall(u.setfd, u, 1) return ok, e:match('[^(]+$')"),
              "true|false|descriptor not allowed)");
    EXPECT_EQ(run("local t = require('socket').tcp4() local ok = pcall(t.setfd, t, 0) t:close() return ok"),
              "true|false");
    EXPECT_EQ(run("local u = require('socket').udp() u:setfd(u:getfd()) return u:setsockname('127.0.0.1', 0)"),
              "true|1.0");
    EXPECT_EQ(record()->status, 0);
}

// Standard output is a pipe whose reader has stopped: printing and the sound lines wait for
// nobody. (Were they to wait, a reader steps in after seconds, so that the test ends and says so.)
TEST_F(LuaBudgetTest, AStandardOutputNobodyReadsHoldsNoStep)
{
    loadApp(luaFormApp());
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    {
        const int filler = ::open(("/proc/self/fd/" + std::to_string(ends[1])).c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(filler, 0);
        const std::string block(4096, 'f');
        while (write(filler, block.data(), block.size()) > 0) {
        }
        close(filler);
    }
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(ends[1], STDOUT_FILENO);
    std::atomic<bool> done{false};
    std::thread rescue([&] {
        for (int i = 0; i < 300 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        char sink[4096];
        while (!done)
            if (read(ends[0], sink, sizeof sink) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_EQ(LuaJob::put("for i = 1, 200 do print('line ' .. i) system.stopPlayback() end", "job", "result"), "");
    const auto start = std::chrono::steady_clock::now();
    harness.step();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    done = true;
    rescue.join();
    std::string seen;
    char chunk[4096];
    for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;)
        seen.append(chunk, static_cast<size_t>(n));
    EXPECT_EQ(seen.find("line"), std::string::npos) << "the full pipe took none of it";
    run("print('again')");
    std::fflush(stdout);
    seen.clear();
    for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;)
        seen.append(chunk, static_cast<size_t>(n));
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(ends[0]);
    close(ends[1]);
    EXPECT_LT(ms, 1000.0) << "the step waited for the reader";
    EXPECT_EQ(record()->status, 0);
    EXPECT_TRUE(ringHas("line 200")) << "the Console screen shows it all the same";
    EXPECT_EQ(seen, "again\n") << "once read, the pipe takes the output again";
}

// What the test build's nesting check caught, counted instead of ending the run.
std::atomic<int> outOfOrder{0};

void countOutOfOrder()
{
    ++outOfOrder;
}

// Frames close innermost first (a budget never outlives the one it was opened in): one closed
// before a frame opened inside it is caught by the test build's check, and so is the inner one
// closing after it, which makes the outer one innermost again.
// The allocator reads the clock once a few requests, or a few bytes, came since it was read last:
// a library function allocating in a loop past its time is caught within them, whatever read the
// clock before (here a count of the watchdog past the deadline as well).
TEST_F(LuaBudgetTest, RequestsPastTheDeadlineAreCaughtWithinAFewOfThem)
{
    SteppedLuaClock clock;
    harness.runOnFirmware([&clock] {
        useSteppedClock(&clock);
        LuaGate::waitForState();
        LuaBudget::beginStep();
        LuaBudget::TimeFrame frame;
        LuaBudget::openFrame(frame, LuaBudget::kTimeBoundNs, false);
        EXPECT_FALSE(LuaBudget::requestPastDeadline(LuaBudget::kBytesPerRead)) << "within its time";
        clock.work(2 * LuaBudget::kTimeBoundNs);
        struct Case {
            const char* name;
            size_t bytes;
            unsigned within;
        };
        const Case cases[] = {
            {"small requests", 32, LuaBudget::kRequestsPerRead},
            {"requests of a quarter of the bytes", LuaBudget::kBytesPerRead / 4, 4},
            {"one large request", LuaBudget::kBytesPerRead, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_TRUE(LuaBudget::pastDeadline());
            unsigned requests = 0;
            bool caught = false;
            while (!caught && requests < 4 * LuaBudget::kRequestsPerRead) {
                caught = LuaBudget::requestPastDeadline(c.bytes);
                ++requests;
            }
            EXPECT_TRUE(caught);
            EXPECT_EQ(requests, c.within);
        }
        LuaBudget::closeFrame(frame);
        useSteppedClock(nullptr);
    });
}

// The stepped clock, counting its readings of the firmware thread's wait for a processor.
class CountingQueueClock : public SteppedLuaClock
{
public:
    uint64_t queuedNs() const override
    {
        ++reads;
        return SteppedLuaClock::queuedNs();
    }
    mutable unsigned reads = 0;
};

constexpr uint64_t kMs = 1000000;

// The wait for a processor is a kernel read: a step whose calls each end within a millisecond
// reads nothing, one whose code lasts reads it once by then, not at every look at the clock.
TEST_F(LuaBudgetTest, TheMachinesWaitIsReadOnlyOnceAStepsCodeLasts)
{
    CountingQueueClock clock;
    harness.runOnFirmware([&clock] {
        useSteppedClock(&clock);
        LuaGate::waitForState();
        clock.reads = 0;
        for (int step = 0; step < 3; ++step) {
            LuaBudget::beginStep();
            LuaBudget::FrameGuard frame(LuaBudget::kTimeBoundNs, true, 7);
            clock.work(kMs / 2);
            EXPECT_FALSE(LuaBudget::pastDeadline());
        }
        EXPECT_EQ(clock.reads, 0u) << "short steps";
        // Short calls apart within one step (a paint after the loop call).
        LuaBudget::beginStep();
        for (int call = 0; call < 3; ++call) {
            {
                LuaBudget::FrameGuard frame(LuaBudget::kTimeBoundNs, false, 7);
                clock.work(kMs / 2);
                EXPECT_FALSE(LuaBudget::pastDeadline());
            }
            clock.wait(10 * kMs);
        }
        EXPECT_EQ(clock.reads, 0u) << "short calls 10 ms apart";
        LuaBudget::beginStep();
        {
            LuaBudget::FrameGuard frame(LuaBudget::kTimeBoundNs, true, 7);
            for (int look = 0; look < 8; ++look) {
                clock.work(kMs / 2);
                EXPECT_FALSE(LuaBudget::pastDeadline());
            }
            EXPECT_EQ(clock.reads, 1u) << "a step of 4 ms, looked at 8 times";
        }
        useSteppedClock(nullptr);
    });
}

// What the machine takes from the firmware thread is excused from a frame's wall bound only where
// it took it within the frame, whenever the step's first reading came; and it keeps the step's
// age from giving a second budget whenever it came too.
TEST_F(LuaBudgetTest, TheMachinesWaitIsExcusedOnlyWithinTheStepAndNeverRenewsItEarly)
{
    struct Case {
        const char* name;
        // Between the steps: the firmware thread's pause, and the machine's time after it.
        uint64_t pause;
        uint64_t queuedBefore;
        // Within the frame: its work before its look at the clock, and the machine's time after
        // it. Then the frame is blocked (wants no processor) up to its wall bound.
        uint64_t workFirst;
        uint64_t queuedWithin;
    };
    const uint64_t backstop = uint64_t(Lua::kBackstopMs) * kMs;
    const Case cases[] = {
        {"the machine's time before the step", 20 * kMs, 300 * kMs, 0, 0},
        {"the machine's time within the frame of a step that lasts", 20 * kMs, 0, 2 * kMs, 300 * kMs},
        {"the machine's time early in a step right after the last", 0, 0, kMs / 2, 300 * kMs},
    };
    SteppedLuaClock clock;
    harness.runOnFirmware([&] {
        useSteppedClock(&clock);
        LuaGate::waitForState();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            clock.wait(c.pause);
            clock.preempt(c.queuedBefore);
            LuaBudget::beginStep();
            LuaBudget::FrameGuard frame(LuaBudget::kTimeBoundNs, false);
            clock.work(c.workFirst);
            EXPECT_FALSE(LuaBudget::pastDeadline());
            clock.preempt(c.queuedWithin);
            clock.wait(backstop - c.workFirst - 1);
            EXPECT_FALSE(LuaBudget::pastDeadline()) << "within the bound";
            clock.wait(2);
            EXPECT_TRUE(LuaBudget::pastDeadline()) << "past it";
        }
        // The machine holds the step up at its start, before any reading, for longer than the
        // age after which the step's budget starts afresh: the step keeps its budget.
        clock.wait(20 * kMs);
        LuaBudget::beginStep();
        {
            LuaBudget::FrameGuard first(LuaBudget::kTimeBoundNs, true, 7);
            clock.work(kMs / 2);
        }
        clock.preempt(backstop + 200 * kMs);
        {
            LuaBudget::FrameGuard second(LuaBudget::kTimeBoundNs, true, 7);
            EXPECT_EQ(LuaBudget::stepCpuOf(7), kMs / 2) << "one step's budget";
        }
        useSteppedClock(nullptr);
    });
}

TEST_F(LuaBudgetTest, FramesClosedOutOfOrderAreCaught)
{
    outOfOrder = 0;
    LuaBudget::setNestingCheck(countOutOfOrder);
    harness.runOnFirmware([] {
        LuaBudget::TimeFrame outer;
        LuaBudget::TimeFrame inner;
        LuaBudget::openFrame(outer, LuaBudget::kUnbounded, false);
        LuaBudget::openFrame(inner, LuaBudget::kUnbounded, false);
        LuaBudget::closeFrame(inner);
        LuaBudget::closeFrame(outer);
        EXPECT_EQ(outOfOrder.load(), 0) << "closed innermost first";
        EXPECT_EQ(LuaBudget::currentFrame(), nullptr);

        LuaBudget::openFrame(outer, LuaBudget::kUnbounded, false);
        LuaBudget::openFrame(inner, LuaBudget::kUnbounded, false);
        LuaBudget::closeFrame(outer);
        EXPECT_EQ(outOfOrder.load(), 1) << "the outer frame closed under the inner one";
        LuaBudget::closeFrame(inner);
        EXPECT_EQ(outOfOrder.load(), 2);
        EXPECT_EQ(LuaBudget::currentFrame(), &outer) << "the closed frame is innermost again";
        LuaBudget::closeFrame(outer);
        EXPECT_EQ(LuaBudget::currentFrame(), nullptr);
    });
    LuaBudget::setNestingCheck(HeadlessEnvironment::framesOutOfOrder);
    EXPECT_EQ(outOfOrder.load(), 2);
}

} // namespace
