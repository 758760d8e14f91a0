#include "base/Vector.h"
#include "tests/lua/HeldState.h"
#include "graphics/DisplayAdapter.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "lua/state/LuaBudget.h"
#include "lua/state/LuaLibs.h"
#include "settings/Config.h"
#include "graphics/Display.h"
#include "tests/support/TempDataDir.h"
#include "ui/FormManager.h"

#include <gtest/gtest.h>
#include "lua/state/LuaApi.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Finds every function an application can reach: from the globals, through every table and every
// metatable met on the way, the libraries' own metatables, and the metatables of whatever the
// functions give back when called plainly. Then calls each one, in turn, with hostile arguments.
const char* const kSweepApp = R"(
local next, type, pcall, getmetatable, setmetatable, tostring, ipairs = next, type, pcall, getmetatable, setmetatable, tostring, ipairs
local unpack, pack, sort, require = table.unpack, table.pack, table.sort, require
local quietC = getmetatable
local function loopFn() while true do end end
local big, percents
local maxi, mini = math.maxinteger, math.mininteger
local hostile = {
  function() return 0 end, function() return -1 end, function() return 2147483647 end,
  function() return 1e308 end, function() return maxi end, function() return mini end,
  function() return 0 / 0 end, function() return 1 / 0 end, function() return -1 / 0 end,
  function() return big end, function() return percents end,
  function() return setmetatable({}, {__len = function() return maxi - 1 end}) end,
  function() return setmetatable({}, {__len = function() return maxi end, __index = function() return maxi end}) end,
  function() return setmetatable({}, {__len = loopFn, __index = loopFn, __newindex = loopFn, __tostring = loopFn,
                                      __call = loopFn, __eq = loopFn, __lt = loopFn, __le = loopFn, __concat = loopFn}) end,
  function() return loopFn end,
  -- C functions where a function is called: a loop of library code calling them runs no instruction
  -- (a length that a call's results fit: table.unpack reads each through __index).
  function() return setmetatable({}, {__len = function() return 200000 end, __index = quietC, __lt = quietC,
                                      __le = quietC, __eq = quietC, __concat = quietC, __call = quietC}) end,
  function() return quietC end,
  function() return nil end,
}
local benign = { function() return 'x' end, function() return 1 end, function() return {} end }
-- Shapes of a call: the hostile value alone, everywhere, or at argument 2, 3 or 4 behind one kind
-- of ordinary value (an object of the function's own kind in place of the table when it has one).
local shapes = 2 + 3 * 3

local found, names, seen, objects, selfOf = {}, {}, {}, {}, {}
local function keyText(k) return type(k) .. ':' .. tostring(k) end
local function walk(root, path, object)
  local queue = {{root, path}}
  local head = 1
  while queue[head] do
    local t, p = queue[head][1], queue[head][2]
    head = head + 1
    local keys = {}
    for k in next, t do keys[#keys + 1] = k end
    sort(keys, function(a, b) return keyText(a) < keyText(b) end)
    for _, k in ipairs(keys) do
      local v = t[k]
      local name = p .. '.' .. tostring(k)
      if type(v) == 'function' and not seen[v] then
        seen[v] = true
        found[#found + 1] = v
        names[#names + 1] = name
        selfOf[#found] = object
      elseif type(v) == 'table' and not seen[v] then
        seen[v] = true
        queue[#queue + 1] = {v, name}
      end
      local mt = (type(v) == 'table' or type(v) == 'userdata') and getmetatable(v)
      if type(mt) == 'table' and not seen[mt] then
        seen[mt] = true
        queue[#queue + 1] = {mt, name .. '<mt>'}
      end
    end
  end
end

function walkAll(metas, text, conversions)
  big, percents = text, conversions
  for _, m in ipairs({'socket', 'mime', 'ltn12', 'socket.url', 'socket.headers', 'socket.http', 'socket.tp',
                      'socket.ftp', 'socket.smtp', 'socket.mbox'}) do pcall(require, m) end
  for _, t in ipairs({hostile, benign, found, names, seen, objects, selfOf}) do seen[t] = true end
  for _, f in ipairs({walkAll, probe, run, nameOf, count, shapeCount, functionAt}) do seen[f] = true end
  walk(_G, '_G')
  walk(metas, 'registry')
  return #found
end

-- Calls function i plainly; the metatables of what it gives back are walked for methods, called
-- later on that object.
function probe(i)
  for _, b in ipairs({{}, {'x'}, {1}, {2, 2}}) do
    local r = pack(pcall(found[i], unpack(b)))
    for j = 2, r.n do
      local v = r[j]
      local mt = (type(v) == 'userdata' or type(v) == 'table') and getmetatable(v)
      if type(mt) == 'table' and not objects[mt] then
        objects[mt] = v
        seen[mt] = false
        walk(mt, names[i] .. '()', v)
        local index = mt.__index
        if type(index) == 'table' then walk(index, names[i] .. '():', v) end
      end
    end
  end
end

function count() return #found end
function functionAt(i) return found[i] end
function nameOf(i) return names[i] end
function shapeCount() return #hostile * shapes end

-- Runs case c of function i; Lua errors are caught (the call returned), the watchdog's stop is not.
function run(i, c)
  local f = found[i]
  local h = hostile[(c - 1) % #hostile + 1]
  local shape = (c - 1) // #hostile
  local args, n = {}, 1
  if shape == 0 then
    args[1] = h()
  elseif shape == 1 then
    args = {h(), h(), h(), h()} n = 4
  else
    local at = 2 + (shape - 2) // 3
    local kind = (shape - 2) % 3 + 1
    local fill = benign[kind]
    local object = selfOf[i]
    if kind == 3 and object ~= nil then fill = function() return object end end
    for k = 1, at - 1 do args[k] = fill() end
    args[at] = h()
    n = at
  end
  pcall(f, unpack(args, 1, n))
end

return { init = function() end }
)";

// While one lives, what the applications print or report goes nowhere: the sweep prints texts of
// megabytes, which a pipe read slowly (ctest's) would take its time to pass on, and which
// nobody reads. Standard error stays open underneath (only the stream the program writes its
// reports through is swapped): a sanitizer's report, which ends the process, still shows instead
// of an exit status 1 and not a word.
class Quiet
{
public:
    Quiet()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        out = ::dup(1);
        ::dup2(nowhere, 1);
        ::close(nowhere);
        silent = std::fopen("/dev/null", "we");
        if (silent) {
            err = stderr;
            stderr = silent;
        }
    }
    ~Quiet()
    {
        std::fflush(stdout);
        ::dup2(out, 1);
        ::close(out);
        if (silent) {
            stderr = err;
            std::fclose(silent);
        }
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    int out = -1;
    std::FILE* err = nullptr;
    std::FILE* silent = nullptr;
};

// The wall time of one guarded call, and the part of it the call spent running and waiting for a
// processor: what is left is what it waited for (sleeps, files, sockets), which the step's wall
// bound holds, whatever else loads the machine.
struct CallTimes
{
    uint64_t cpuNs = 0;
    uint64_t wallNs = 0;
    uint64_t queuedNs = 0;

    uint64_t waitedNs() const
    {
        const uint64_t busy = cpuNs + queuedNs;
        return wallNs > busy ? wallNs - busy : 0;
    }
};

const char* const kHeartApp = "local n = 0\n"
                              "return { loop = function() n = n + 1 beats = n end }";

class LuaSweepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Lua::clearTextLines();
        // No screen loop runs here: a question has nobody to answer it (its own test asks one).
        ASSERT_EQ(FormManager::instance(nullptr), nullptr);
        data.write("Apps/sweep.lua", kSweepApp);
        data.write("Apps/heart.lua", kHeartApp);
        view.setDimensions(0, 0, 320, 240);
        // No name of the sweep's leaves this machine: a resolver that finds nothing (one that never
        // answers is the bound tests' own).
        setHostLookup([](const char*, bool) {});
    }

    void TearDown() override
    {
        Lua::close();
        Lua::luaState = 0;
        config.setDebug(0);
        config.setLuaLimit(1);
        setHostLookup(nullptr);
    }

    // A state with the two applications; the functions found by the walk and the probes.
    int reload()
    {
        apps = Vector<LuaAppCfg>();
        for (const char* name : {"sweep.lua", "heart.lua"}) {
            LuaAppCfg app;
            app.appId = Lua::getIdFromString(name);
            apps.append(app);
        }
        Lua::loadApps(&apps, false);
        Lua::runStep(Lua::APP_INIT, 0);
        Lua::runStep(Lua::APP_LOOP, 0);
        lua_State* L = heldState();
        // The libraries' metatables, as their objects show them to applications.
        lua_newtable(L);
        lua_pushnil(L);
        while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TTABLE) {
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_settable(L, -4);
            } else {
                lua_pop(L, 1);
            }
        }
        lua_setglobal(L, "sweepMetas");
        // The longest text the shared pool lets an application build (it needs twice that
        // meanwhile), and one of 100,000 conversions.
        const std::string big(2 * 1024 * 1024, 'x');
        lua_pushlstring(L, big.data(), big.size());
        lua_setglobal(L, "sweepBig");
        std::string percents;
        for (int i = 0; i < 100000; ++i)
            percents += "%d";
        lua_pushlstring(L, percents.data(), percents.size());
        lua_setglobal(L, "sweepPercents");
        keepApi();
        callInt("return walkAll(sweepMetas, sweepBig, sweepPercents)");
        for (int i = 1; i <= callInt("return count()"); ++i)
            guarded("probe", i, 0);
        return callInt("return count()");
    }

    // The sweep application's global functions, kept apart from the globals: its stop gives back
    // what it left there, and the sweep makes it run again.
    static constexpr const char* kApi[] = {"walkAll", "probe", "count", "nameOf", "shapeCount", "run", "functionAt"};

    void keepApi()
    {
        lua_State* L = heldState();
        lua_newtable(L);
        for (const char* name : kApi) {
            lua_getglobal(L, name);
            lua_setfield(L, -2, name);
        }
        apiRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }

    void restoreApi()
    {
        lua_State* L = heldState();
        if (!L || apiRef == LUA_NOREF)
            return;
        lua_rawgeti(L, LUA_REGISTRYINDEX, apiRef);
        for (const char* name : kApi) {
            lua_getfield(L, -1, name);
            lua_setglobal(L, name);
        }
        lua_pop(L, 1);
    }

    // One guarded call of the sweep application's global function, its times in `times`; false
    // when there was nothing to call. A stopped application is made to run again (its state
    // stays, its functions are put back).
    bool guarded(const char* function, int a, int b, CallTimes* times = nullptr)
    {
        Lua::AppData* app = sweep();
        if (!app || !Lua::isActive())
            return false;
        app->status = 0;
        restoreApi();
        lua_getglobal(heldState(), function);
        const int ref = luaL_ref(heldState(), LUA_REGISTRYINDEX);
        int context[2] = {a, b};
        // The clock the program bounds application code by: this thread's CPU time.
        const LuaClock clock;
        const uint64_t cpuStart = clock.cpuNs();
        const uint64_t wallStart = clock.wallNs();
        const uint64_t queuedStart = clock.queuedNs();
        Lua::runGuardedCall(static_cast<unsigned>(app - &Lua::luaScriptData[0]), ref, &view, pushCase, context, false);
        if (times) {
            times->cpuNs = clock.cpuNs() - cpuStart;
            times->wallNs = clock.wallNs() - wallStart;
            times->queuedNs = clock.queuedNs() - queuedStart;
        }
        if (heldState())
            luaL_unref(heldState(), LUA_REGISTRYINDEX, ref);
        config.setDebug(0);
        config.setLuaLimit(1);
        if (Lua::isActive() && Lua::getMemUsed() > 6 * 1024 * 1024) {
            Lua::doGC();
            LuaCollector::awaitEndForTest();
        }
        return true;
    }

    int callInt(const char* code)
    {
        restoreApi();
        lua_State* L = heldState();
        int n = -1;
        if (luaL_loadstring(L, code) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK)
            n = static_cast<int>(lua_tointeger(L, -1));
        lua_settop(L, 0);
        return n;
    }

    std::string nameOf(int i)
    {
        restoreApi();
        lua_State* L = heldState();
        lua_getglobal(L, "nameOf");
        lua_pushinteger(L, i);
        std::string name = lua_pcall(L, 1, 1, 0) == LUA_OK && lua_isstring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_settop(L, 0);
        return name;
    }

    static int pushCase(lua_State* L, void* context)
    {
        const int* c = static_cast<int*>(context);
        lua_pushinteger(L, c[0]);
        lua_pushinteger(L, c[1]);
        return 2;
    }

    Lua::AppData* sweep() { return Lua::getAppById(Lua::getIdFromString("sweep.lua")); }
    Lua::AppData* heart() { return Lua::getAppById(Lua::getIdFromString("heart.lua")); }

    lua_Integer beats()
    {
        lua_getglobal(heldState(), "beats");
        const lua_Integer n = lua_tointeger(heldState(), -1);
        lua_pop(heldState(), 1);
        return n;
    }

    TempDataDir data;
    Display display;
    DisplayAdapter view{&display};
    Vector<LuaAppCfg> apps;
    int apiRef = LUA_NOREF;
};

// A loop of C functions calling each other runs no instruction for the watchdog's count: every C
// function an application reaches (the libraries, the modules it may require, the methods of the
// objects they give) turns the watch of calls on as it is entered, but those that call nothing.
TEST_F(LuaSweepTest, EveryReachableCFunctionWatchesCallsOrCallsNothing)
{
    int functions = 0;
    std::vector<std::string> unwatched;
    {
        const Quiet quiet;
        functions = reload();
        for (int i = 1; i <= functions; ++i) {
            restoreApi();
            lua_State* L = heldState();
            lua_getglobal(L, "functionAt");
            lua_pushinteger(L, i);
            ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
            // A library object's finalizer closes it, calling nothing; the manager wraps it.
            const std::string name = nameOf(i);
            const bool finalizer = name.size() > 5 && name.compare(name.size() - 5, 5, ".__gc") == 0;
            if (!finalizer && !entryWatched(L, -1))
                unwatched.push_back(name);
            lua_settop(L, 0);
        }
    }
    ASSERT_GT(functions, 150) << "the walk found too little";
    for (const std::string& name : unwatched)
        ADD_FAILURE() << name << " is entered unwatched";
}

// Every reachable function, called with every hostile argument inside a guarded call, returns,
// fails with a Lua error or is killed within the bound; the next step runs and the other
// application goes on. The bound is the call's own CPU time, and what it waits for the step's
// wall time: both are measured apart from the time other programs take the processors.
TEST_F(LuaSweepTest, EveryReachableFunctionEndsWithinTheBound)
{
    // Loose: catches work or a wait the bounds do not hold, not a slow machine.
    constexpr uint64_t cWorkLimitNs = 5 * LuaBudget::kTimeBoundNs;
    constexpr uint64_t cWaitLimitNs = 5 * LuaBudget::kStepWallNs;
    // Faults are noted while the output goes nowhere and reported after.
    std::vector<std::string> faults;
    CallTimes worst;
    std::string worstName;
    CallTimes longestWait;
    std::string longestWaitName;
    int killed = 0;
    int functions = 0;
    int shapes = 0;
    {
        const Quiet quiet;
        functions = reload();
        shapes = callInt("return shapeCount()");
        for (int i = 1; i <= functions && faults.size() < 20; ++i) {
            const std::string name = nameOf(i);
            for (int c = 1; c <= shapes; ++c) {
                const std::string where = name + " case " + std::to_string(c);
                CallTimes times;
                if (!guarded("run", i, c, &times) || Lua::isDisabled()) {
                    faults.push_back(where + ": the applications were disabled");
                    break;
                }
                if (times.cpuNs > worst.cpuNs) {
                    worst = times;
                    worstName = where;
                }
                if (times.waitedNs() > longestWait.waitedNs()) {
                    longestWait = times;
                    longestWaitName = where;
                }
                if (times.cpuNs >= cWorkLimitNs)
                    faults.push_back(where + ": " + std::to_string(times.cpuNs / 1e6) + " ms of CPU time");
                if (times.waitedNs() >= cWaitLimitNs)
                    faults.push_back(where + ": waited " + std::to_string(times.waitedNs() / 1e6) + " ms");
                const bool stopped = sweep()->status != 0;
                killed += sweep()->status == 4;
                if (stopped || c == shapes) {
                    const lua_Integer before = beats();
                    if (Lua::runStep(Lua::APP_LOOP, 0) != 0 || heart()->status != 0 || beats() != before + 1) {
                        faults.push_back(where + ": the next step did not run the other application");
                        break;
                    }
                }
            }
        }
    }
    ASSERT_GT(functions, 150) << "the walk found too little";
    ASSERT_GT(shapes, 0);
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
    RecordProperty("functions", functions);
    RecordProperty("worst_cpu_ms", std::to_string(worst.cpuNs / 1e6));
    std::printf("swept %d functions x %d cases, %d killed; most CPU time %.1f ms (%s, %.1f ms wall); longest wait "
                "%.1f ms (%s)\n",
                functions, shapes, killed, worst.cpuNs / 1e6, worstName.c_str(), worst.wallNs / 1e6,
                longestWait.waitedNs() / 1e6, longestWaitName.c_str());
}

} // namespace
