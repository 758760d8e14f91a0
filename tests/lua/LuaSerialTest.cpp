#include "lua/state/LuaCollector.h"
#include "tests/lua/HeldState.h"
#include "lua/state/LuaGate.h"
#include "lua/libs/SerialPortWrapper.h"
#include "tests/lua/ListedPorts.h"
#include "tests/lua/LuaAppFixture.h"
#include "tests/support/HeapPeak.h"

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <unistd.h>

namespace {

// The applications' port on the far end of a pseudo-terminal pair whose near end the test holds.
class LuaSerialTest : public LuaAppFixture
{
protected:
    void SetUp() override
    {
        LuaAppFixture::SetUp();
        hostSerialPorts.set(&ports);
        char path[64] = {};
        ASSERT_EQ(openpty(&peer, &far, path, nullptr, nullptr), 0);
        const std::string full = path;
        ASSERT_EQ(full.rfind("/dev/", 0), 0u);
        portName = full.substr(5);
        ASSERT_LE(portName.size(), 7u);
        ports.names = {"ttyS9", portName};
        ASSERT_EQ(loadApps({{"host.lua", hostApp("host")}, {"other.lua", hostApp("other")}}, {"host.lua", "other.lua"},
                           list),
                  0);
    }

    void TearDown() override
    {
        LuaCollector::setPatientForTest(false);
        LuaAppFixture::TearDown();
        serial.deInit();
        hostSerialPorts.set(nullptr);
        close(peer);
        close(far);
    }

    std::string open() { return run("return serial.init('" + portName + "', 115200)"); }

    // Sends from the peer and waits until every byte sent since the last step is readable at
    // the far end (the terminal layer passes them on asynchronously).
    void send(const std::string& bytes)
    {
        ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        pending += static_cast<int>(bytes.size());
        int held = 0;
        for (int tries = 0; tries < 2000000 && held < pending; ++tries) {
            pollfd ready{far, POLLIN, 0};
            poll(&ready, 1, 1);
            ioctl(far, FIONREAD, &held);
        }
        ASSERT_EQ(held, pending);
    }

    void step()
    {
        Lua::runStep(Lua::APP_LOOP, 0);
        pending = 0;
    }

    std::string received(size_t count)
    {
        std::string bytes;
        while (bytes.size() < count) {
            pollfd ready{peer, POLLIN, 0};
            if (poll(&ready, 1, 2000) != 1)
                break;
            char buffer[64];
            const ssize_t n = read(peer, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<size_t>(n));
        }
        return bytes;
    }

    std::string global(const char* name)
    {
        lua_getglobal(heldState(), name);
        const std::string text = luaL_tolstring(heldState(), -1, nullptr);
        lua_pop(heldState(), 2);
        return text;
    }

    ListedPorts ports;
    int peer = -1;
    int far = -1;
    int pending = 0;
    std::string portName;
    Vector<LuaAppCfg> list;
};

} // namespace

TEST_F(LuaSerialTest, BytesGoOutAndComeBackThroughTheCallback)
{
    // The steps run back to back, without the firmware's sleep in which a collection ends, and each
    // step's delivery is looked at exactly (bytes wait in the ring while the state is lent).
    LuaCollector::setPatientForTest(true);
    ASSERT_EQ(open(), "true|1");
    EXPECT_EQ(Lua::SerialAppID, idOf("host.lua"));
    EXPECT_EQ(run("return serial.write(1, 65, 'ab', 10)"), "true|4");
    EXPECT_EQ(received(4), "Aab\n");
    EXPECT_EQ(run("return serial.write(1)"), "true|0");

    EXPECT_EQ(run("return serial.onRead(1, function(s) got = (got or '') .. '[' .. s .. ']' end)"), "true|true");
    send("hello");
    send(" world");
    step();
    EXPECT_EQ(global("got"), "[hello world]") << "one string per step";

    EXPECT_EQ(run("return serial.onRead(1)"), "true|true");
    send("lost");
    step();
    EXPECT_EQ(run("return serial.onRead(1, function(s) got = got .. '[' .. s .. ']' end)"), "true|true");
    step();
    send("new");
    step();
    EXPECT_EQ(global("got"), "[hello world][new]") << "bytes without a callback are dropped";

    {
        HeapPeak heap;
        Lua::serialTimerTick();
        EXPECT_EQ(heap.peak(), 0u) << "nothing arrived, nothing allocated";
    }
    EXPECT_EQ(run("return serial.setBaudrate(1, 9600)"), "true|true");
    EXPECT_EQ(run("return serial.deinit(1)"), "true|true");
    EXPECT_FALSE(serial.isInitialized());
    EXPECT_EQ(Lua::SerialRef, Lua::kNoRef);
    EXPECT_EQ(open(), "true|1") << "open again after deinit";
}

TEST_F(LuaSerialTest, OwnershipAndRefusals)
{
    EXPECT_EQ(run("return serial.write(1, 65)"), "true|false|Locked") << "no port open";
    EXPECT_EQ(run("return serial.init('abcdefgh', 9600)"), "true|false|Error opening: serial port")
        << "a name of 8 characters opens COM1";
    ASSERT_EQ(open(), "true|1");
    EXPECT_EQ(open(), "true|false|Already configured");
    EXPECT_EQ(run("return serial.init('" + portName + "', 9600)", "other"), "true|false|Already configured");
    for (const char* call : {"serial.write(1, 65)", "serial.deinit(1)", "serial.onRead(1, print)",
                             "serial.setBaudrate(1, 9600)", "serial.write(7, 65)"})
        EXPECT_EQ(run(std::string("return ") + call, "other"), "true|false|Locked") << call;

    const std::string errors[][2] = {
        {"serial.write(1, 256)", "invalid number"},
        {"serial.write(1, -1)", "invalid number"},
        {"serial.write(1, {})", "string expected"},
        {"serial.write(2, 65)", "Unknown serial"},
        {"serial.deinit(0)", "Unknown serial"},
    };
    for (const auto& e : errors) {
        const std::string result = run(std::string("return ") + e[0]);
        EXPECT_EQ(result.rfind("false|", 0), 0u) << e[0] << ": " << result;
        EXPECT_NE(result.find(e[1]), std::string::npos) << e[0] << ": " << result;
    }
    EXPECT_EQ(run("return serial.write(1, 66, '')"), "true|false|Overflow");
    EXPECT_EQ(received(1), "B") << "the values before the failed one were sent";
    EXPECT_EQ(run("return serial.write(1, 2.5)"), "true|1");
    EXPECT_EQ(received(1), std::string(1, '\0'));
    EXPECT_EQ(run("return type(serial.getPorts())"), "true|table");

    ASSERT_EQ(luaL_loadstring(heldState(), "return serial.init('x', 1)"), LUA_OK);
    ASSERT_EQ(lua_pcall(heldState(), 0, 1, 0), LUA_ERRRUN);
    EXPECT_NE(std::string(lua_tostring(heldState(), -1)).find("App not running!"), std::string::npos);
    lua_pop(heldState(), 1);

    // A new state closes the port the last one left open.
    Lua::init();
    EXPECT_FALSE(serial.isInitialized());
    EXPECT_EQ(Lua::SerialAppID, 0u);
}

namespace {

// A port whose opening takes the host 80 ms, as a lock file written to a slow disk does.
class SlowPort final : public HostSerialPort
{
public:
    void setPortName(const char*) override {}
    bool open() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        opened = true;
        return true;
    }
    bool isOpen() const override { return opened; }
    void close() override { opened = false; }
    bool setBaudRate(int32_t) override { return true; }
    bool setOneStopBit() override { return true; }
    bool setEightDataBits() override { return true; }
    bool setNoParity() override { return true; }
    bool setNoFlowControl() override { return true; }
    int64_t write(const char*, int64_t n) override { return n; }
    bool waitForBytesWritten(int) override { return true; }
    bool waitForReadyRead(int) override { return false; }
    int64_t bytesAvailable() const override { return 0; }
    int64_t read(char*, int64_t) override { return 0; }

private:
    bool opened = false;
};

class SlowPorts final : public HostSerialPorts
{
public:
    HostSerialPort* create() override { return new SlowPort; }
    void listNames(void (*add)(const char* name, void* context), void* context) override { add("ttyS3", context); }
};

} // namespace

// The host's wait for the port is not the application's: its opening is not stopped for it. Once
// per call: a loop of openings is stopped within the bound and one such wait.
TEST_F(LuaSerialTest, TheHostsSlowOpeningIsNotTheApplications)
{
    serial.deInit();
    SlowPorts slow;
    hostSerialPorts.set(&slow);
    EXPECT_EQ(run("return serial.init('ttyS3', 9600)"), "true|1");
    EXPECT_EQ(Lua::getAppById(idOf("host.lua"))->status, 0);
    EXPECT_EQ(run("return serial.deinit(1)"), "true|true");

    const auto start = std::chrono::steady_clock::now();
    run("for i = 1, 1000 do serial.init('ttyS3', 9600) serial.deinit(1) end");
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(Lua::getAppById(idOf("host.lua"))->status, 4);
    // Loose: catches openings the bound does not hold, not a slow machine.
    EXPECT_LT(ms, 5.0 * Lua::kTimeBoundMs + 80.0);
    EXPECT_EQ(run("return 1", "other"), "true|1") << "the other application goes on";
    serial.deInit();
    hostSerialPorts.set(&ports);
}

TEST_F(LuaSerialTest, BytesWaitWhileACollectionHoldsTheStateAndComeWhole)
{
    ASSERT_EQ(open(), "true|1");
    EXPECT_EQ(run("return serial.onRead(1, function(s) got = (got or '') .. '[' .. s .. ']' end)"), "true|true");
    send("held ");
    LuaGate::lendForTest(true);
    Lua::serialTimerTick();
    send("and more");
    Lua::serialTimerTick();
    LuaGate::lendForTest(false);
    EXPECT_EQ(global("got"), "nil") << "no callback while lent";
    step();
    EXPECT_EQ(global("got"), "[held and more]");
}

// A callback that would run on for ever is stopped within its application's bound, as every call
// of the application is; the step goes on and the neighbour runs. Unbounded, its loop would end
// after about a second and say so.
TEST_F(LuaSerialTest, AnEndlessCallbackIsStoppedWithinTheBound)
{
    LuaCollector::setPatientForTest(true);
    ASSERT_EQ(open(), "true|1");
    ASSERT_EQ(run("return serial.onRead(1, function(s) for i = 1, 3e8 do end escaped = true end)"), "true|true");
    send("x");
    step();
    EXPECT_EQ(global("escaped"), "nil") << "the callback ran past its bound";
    EXPECT_NE(Lua::getAppById(idOf("host.lua"))->status, 0) << "the application is stopped";
    EXPECT_EQ(run("return 1", "other"), "true|1") << "the other application goes on";
}
