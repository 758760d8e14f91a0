#include "base/SafeFile.h"
#include "tests/lua/HeldState.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaFileQuota.h"
#include "tests/lua/LuaAppFixture.h"
#include "tests/lua/SteppedLuaClock.h"

#include <atomic>
#include <string>
#include <sys/stat.h>

namespace {

std::atomic<uint64_t> fakeFree{0};

// A small disk: what the two logs in the data folder (the current folder) take is no longer free.
uint64_t freeSpace()
{
    uint64_t used = 0;
    struct stat st;
    for (const char* name : {"hog.log", "host.log"})
        used += ::stat(name, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return fakeFree.load() > used ? fakeFree.load() - used : 0;
}

// A hog beside a well-behaved neighbour ("host"): the hog alone meets its bounds.
class LuaFileQuotaTest : public LuaAppFixture
{
protected:
    void SetUp() override
    {
        LuaAppFixture::SetUp();
        // These tests call the manager's steps and paints directly, outside the firmware's ticks
        // (a collection would be lent at each step's end, not the tick's), and count them exactly.
        LuaCollector::setPatientForTest(true);
        LuaFileQuota::reset();
        // Loaded and first run on a clock that moves only when told: a loaded machine's time
        // stops no application before a test begins.
        SteppedLuaClock clock;
        SteppedClockInPlace stepped(clock);
        ASSERT_EQ(loadApps({{"hog.lua", hostApp("hog")}, {"host.lua", hostApp("host")}}, {"hog.lua", "host.lua"},
                           list),
                  0);
    }
    void TearDown() override
    {
        LuaCollector::setPatientForTest(false);
        LuaAppFixture::TearDown();
        LuaFileQuota::setFreeSpace(nullptr);
        LuaFileQuota::reset();
    }

    std::string hog(const std::string& code) { return run(code, "hog"); }
    std::string host(const std::string& code) { return run(code, "host"); }

    Vector<LuaAppCfg> list;
};

TEST_F(LuaFileQuotaTest, AHandleHogMeetsItsBoundAloneAndGetsHandlesBackOnClosing)
{
    data.write("x.txt", "x");
    // The bound under test is the handles': on a clock that moves only when told, the opens' and
    // collections' CPU time stops no one, whatever the machine.
    SteppedLuaClock clock;
    SteppedClockInPlace stepped(clock);
    const std::string bound = std::to_string(LuaFileQuota::kBounds.handles);
    // Kept in a global: every handle stays open across the loop calls.
    EXPECT_EQ(hog("held = {} for i = 1, 1000 do local f, e = io.open('x.txt') if not f then return #held, e end "
                  "held[i] = f end"),
              "true|" + bound + "|x.txt: Too many open files");
    EXPECT_EQ(hog("local d, e = dir('.') return d, e"), "true|nil|.: Too many open files") << "folders count too";
    EXPECT_EQ(host("local f = io.open('x.txt') local d = dir('.') return f ~= nil, d ~= nil, io.close(f)"),
              "true|true|true|true")
        << "the neighbour still opens files and folders";

    EXPECT_EQ(hog("io.close(held[1]) local f = io.open('x.txt') held[1] = f return f ~= nil"), "true|true");
    // Collected at the end of the call's step, closed by their finalizers at the next.
    EXPECT_EQ(hog("held = nil return true"), "true|true");
    EXPECT_EQ(hog("return true"), "true|true");
    EXPECT_EQ(hog("kept = io.open('x.txt') return kept ~= nil"), "true|true") << "collected handles are given back";
    EXPECT_EQ(LuaFileQuota::handlesOf(idOf("hog.lua")), 1u);

    // Code no application is known to run (as a finalizer the collection runs) shares one bound.
    ASSERT_EQ(luaL_dostring(heldState(), "unowned = {} for i = 1, 1000 do local f, e = io.open('x.txt') "
                                    "if not f then unownedError = e break end unowned[i] = f end"),
              LUA_OK);
    EXPECT_EQ(host("return #unowned, unownedError"), "true|" + bound + "|x.txt: Too many open files");
    EXPECT_EQ(host("local f = io.open('x.txt') return f ~= nil, io.close(f)"), "true|true|true");
    EXPECT_EQ(host("unowned = nil collectgarbage() return true"), "true|true");
    EXPECT_EQ(host("return true"), "true|true");
    EXPECT_EQ(LuaFileQuota::handlesOf(0), 0u);

    // A folder iterator holds its handle until it has run through or is collected.
    EXPECT_EQ(hog("for i = 1, 40 do for name in dir('.') do end end return true"), "true|true");
    Lua::close();
    EXPECT_EQ(LuaFileQuota::handlesOf(idOf("hog.lua")), 0u) << "closing the state gives every handle back";
}

// Sockets share the bound with files and folders; every way a socket is made counts, and every
// way it goes gives its place back.
// The libraries' finalizers (files, folder iterators, sockets) never run on the collection's
// thread: the objects it finds wait for the next step, where the firmware thread closes them and
// gives their handles back.
TEST_F(LuaFileQuotaTest, CollectedHandlesAreClosedByTheFirmwareThread)
{
    data.write("x.txt", "x");
    EXPECT_EQ(hog("local socket = require('socket') held = {io.open('x.txt'), io.open('x.txt'), dir('.'), "
                  "socket.udp(), socket.tcp()} return true"),
              "true|true");
    EXPECT_EQ(LuaFileQuota::handlesOf(idOf("hog.lua")), 5u);
    const unsigned collections = LuaCollector::collections();
    EXPECT_EQ(hog("held = nil return true"), "true|true");
    EXPECT_GT(LuaCollector::collections(), collections);
    EXPECT_EQ(LuaFileQuota::handlesOf(idOf("hog.lua")), 5u) << "found by the collection, not closed there";
    Lua::runStep(Lua::APP_LOOP, 0);
    EXPECT_EQ(LuaFileQuota::handlesOf(idOf("hog.lua")), 0u);
}

TEST_F(LuaFileQuotaTest, SocketsCountAgainstTheSameBound)
{
    data.write("x.txt", "x");
    const std::string bound = std::to_string(LuaFileQuota::kBounds.handles);
    const std::string makers = "socket = require('socket') makers = {socket.udp, socket.tcp, socket.udp4, socket.tcp4}";
    EXPECT_EQ(hog(makers + " held = {} for i = 1, 1000 do local s, e = makers[i % 4 + 1]() if not s then "
                           "return #held, e end held[i] = s end"),
              "true|" + bound + "|Too many open files");
    EXPECT_EQ(hog("local f, e = io.open('x.txt') return f, e"), "true|nil|x.txt: Too many open files");
    EXPECT_EQ(host(makers + " local s = socket.udp() local f = io.open('x.txt') "
                            "return s ~= nil, f ~= nil, io.close(f), s:close() == 1"),
              "true|true|true|true|true")
        << "the neighbour still makes sockets and opens files";

    EXPECT_EQ(host("server = socket.tcp() assert(server:bind('127.0.0.1', 0)) assert(server:listen()) "
                   "server:settimeout(1) local ip, port = server:getsockname() "
                   "client = socket.connect(ip, port) accepted = server:accept() return accepted ~= nil"),
              "true|true");
    EXPECT_EQ(LuaFileQuota::handlesOf(idOf("host.lua")), 3u) << "the accepted socket counts too";
    EXPECT_EQ(host("server:close() client:close() accepted:close() return true"), "true|true");
    EXPECT_EQ(LuaFileQuota::handlesOf(idOf("host.lua")), 0u);
    // A refused connection closes the socket it made at once: ten tries would leave ten. (Socket
    // waits count as the call's work, so that a hundred might outlast its budget on a loaded machine.)
    EXPECT_EQ(host("local s = socket.tcp() assert(s:bind('127.0.0.1', 0)) local ip, port = s:getsockname() "
                   "s:close() for i = 1, 10 do local c, e = socket.connect(ip, port) if c then return 'connected' end "
                   "end return true"),
              "true|true");
    EXPECT_EQ(LuaFileQuota::handlesOf(idOf("host.lua")), 0u);

    EXPECT_EQ(hog("held[1]:close() held[1]:close() local s = socket.udp() held[1] = s return s ~= nil, "
                  "socket.udp() == nil"),
              "true|true|true")
        << "a closed socket gives its place back once";
    EXPECT_EQ(hog("held = nil return true"), "true|true");
    EXPECT_EQ(hog("return true"), "true|true");
    EXPECT_EQ(hog("kept = socket.tcp() return kept ~= nil"), "true|true");
    EXPECT_EQ(LuaFileQuota::handlesOf(idOf("hog.lua")), 1u);
    Lua::close();
    EXPECT_EQ(LuaFileQuota::handlesOf(idOf("hog.lua")), 0u);
}

TEST_F(LuaFileQuotaTest, ADiskHogIsStoppedAtItsBoundWhileTheNeighbourWritesOn)
{
    LuaFileQuota::setBounds({32, 1u << 20, 1u << 20});
    fakeFree.store(100u << 20);
    LuaFileQuota::setFreeSpace(freeSpace);
    // The bound under test is the disk's: on a clock that moves only when told, the writes' CPU
    // time stops no one, whatever the machine (a sanitizer's build included).
    SteppedLuaClock clock;
    useSteppedClock(&clock);
    struct SystemClockAgain {
        ~SystemClockAgain() { useSteppedClock(nullptr); }
    } again;
    // 256 KiB appended at every loop call.
    const std::string append = "local f = io.open('hog.log', 'a') local ok, e = io.write(f, ('y'):rep(262144)) "
                               "io.close(f) return ok ~= nil, e";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(hog(append), "true|true|nil") << i;
    EXPECT_EQ(hog(append), "true|false|Disk quota exceeded");
    EXPECT_EQ(data.read("hog.log").size(), 4u << 18) << "nothing of the refused write landed";
    EXPECT_EQ(host("local f = io.open('host.log', 'a') local ok = io.write(f, ('z'):rep(100000)) io.close(f) "
                   "return ok ~= nil"),
              "true|true");

    // Near the end of the disk the reserve holds for the program's own saves, whoever writes.
    LuaFileQuota::reset();
    LuaFileQuota::setBounds({32, 64u << 20, 1u << 20});
    fakeFree.store((1u << 20) + (5u << 18) + 300000);
    LuaFileQuota::setFreeSpace(freeSpace);
    EXPECT_EQ(hog(append), "true|true|nil");
    EXPECT_EQ(hog(append), "true|false|No space left on device");
    EXPECT_EQ(host("local f = io.open('host.log', 'a') local ok = io.write(f, 'one line\\n') io.close(f) "
                   "return ok ~= nil"),
              "true|true")
        << "the neighbour's small write still fits";
    SafeFile save;
    const std::string settings(200000, 's');
    ASSERT_EQ(save.open("Config.jsn"), 0);
    ASSERT_EQ(save.write(settings.data(), static_cast<int>(settings.size())), 0);
    EXPECT_EQ(save.commit(), 0) << "the program's own save is no application's";
    EXPECT_EQ(data.read("Config.jsn"), settings);
}

// Only what a write adds counts: rewriting a file, writing over its bytes, and bytes freed again
// by emptying or removing files leave room for more.
TEST_F(LuaFileQuotaTest, RewritingInPlaceAndFreedBytesDoNotAddUp)
{
    LuaFileQuota::setBounds({32, 30000, 0});
    // What a write adds is under test, not its speed: on a clock that moves only when told, no
    // call's time cuts one short, whatever the machine.
    SteppedLuaClock clock;
    SteppedClockInPlace stepped(clock);
    const unsigned id = idOf("hog.lua");
    EXPECT_EQ(hog("for i = 1, 10 do local f = io.open('state.txt', 'w') assert(io.write(f, ('s'):rep(10000))) "
                  "io.close(f) end return true"),
              "true|true");
    EXPECT_EQ(LuaFileQuota::bytesOf(id), 10000u);
    EXPECT_EQ(hog("local f = io.open('state.txt', 'r+') for i = 1, 10 do io.seek(f, 'set', 0) "
                  "assert(io.write(f, ('t'):rep(10000))) end io.close(f) return true"),
              "true|true");
    EXPECT_EQ(LuaFileQuota::bytesOf(id), 10000u);
    EXPECT_EQ(hog("local f = io.open('state.txt', 'r+') io.seek(f, 'set', 5000) "
                  "assert(io.write(f, ('u'):rep(10000), 12345)) io.close(f) return true"),
              "true|true");
    EXPECT_EQ(LuaFileQuota::bytesOf(id), 15005u) << "only the part past the end was added";
    EXPECT_EQ(hog("return io.remove('state.txt')"), "true|true");
    EXPECT_EQ(LuaFileQuota::bytesOf(id), 0u);
    EXPECT_EQ(hog("local f = io.open('big.txt', 'w') local ok, e = io.write(f, ('b'):rep(30001)) io.close(f) "
                  "return ok ~= nil, e"),
              "true|false|Disk quota exceeded");
}

} // namespace
