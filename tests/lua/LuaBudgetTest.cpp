#include "model/Model.h"
#include "tests/graphics/PictureWriters.h"
#include "tests/lua/LuaFormFixture.h"

#include <chrono>
#include <memory>

namespace {

class LuaBudgetTest : public LuaFormFixture
{
};

struct Route {
    const char* name;
    const char* job;
};

// Library calls that ran for seconds (or for good) inside one step.
const Route kRoutes[] = {
    {"optional letters", "return string.find(('a'):rep(22), ('a?'):rep(22) .. ('a'):rep(22) .. 'b')"},
    {"lazy repeats", "return ('a'):rep(3000):find('.-.-.-b')"},
    {"gsub backtracking", "return ('a'):rep(3000):gsub('.-.-.-b', '')"},
    {"gmatch backtracking", "for x in ('a'):rep(3000):gmatch('.-.-.-b') do end"},
    {"sleep", "require('socket').sleep(3)"},
    {"silent peer", "local s = require('socket') local u = s.udp() u:setsockname('127.0.0.1', 0) "
                    "return u:receive()"},
    {"select without timeout", "local s = require('socket') local u = s.udp() u:setsockname('127.0.0.1', 0) "
                               "return s.select({u}, nil)"},
    {"tall pictures", "for i = 1, 100 do lcd.loadImage('Apps/tall.png') end"},
    {"json of long texts", "local s = ('x'):rep(500000) for i = 1, 50 do json.encode(s) end"},
    {"json decoding", "local s = json.encode(('x'):rep(500000)) for i = 1, 50 do json.decode(s) end"},
    {"file reads", "for i = 1, 1000 do io.readall('Apps/big.bin') end"},
    {"counted reads", "local f = io.open('Apps/big.bin') for i = 1, 1000 do io.seek(f, 0) io.read(f, 1048576) end"},
    {"line reads", "for i = 1, 1000 do local f = io.open('Apps/big.bin') io.readline(f) io.close(f) end"},
};

TEST_F(LuaBudgetTest, LongLibraryCallsEndTheApplicationAndTheFirmwareStepsOn)
{
    harness.dataDir().write("Apps/tall.png", pictures::png(1, 2000000, std::vector<unsigned char>(8000000, 0)));
    harness.dataDir().write("Apps/big.bin", std::string(1024 * 1024, 'z'));
    for (const Route& route : kRoutes)
        expectKilledAndSteppingOn(route.name, route.job);
}

TEST_F(LuaBudgetTest, CatchingTheStopDoesNotHelp)
{
    stepWith("local ok = pcall(string.find, ('a'):rep(3000), '.-.-.-b') gotHere = true");
    EXPECT_EQ(record()->status, 4);
    lua_getglobal(Lua::L, "gotHere");
    EXPECT_TRUE(lua_isnil(Lua::L, -1));
    lua_pop(Lua::L, 1);
}

TEST_F(LuaBudgetTest, OrdinaryWorkFitsTheBudget)
{
    harness.dataDir().write("Apps/small.png", pictures::png(320, 240));
    const std::string text(20000, 'w');
    harness.dataDir().write("Apps/text.txt", text);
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

} // namespace
