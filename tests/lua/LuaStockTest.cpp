/*
 * Runs Lua chunks inside an application on the running firmware and compares the answers, as text,
 * with those of a plain Lua state or with expected strings written out in the test. A chunk goes
 * to the host application through a global, its loop runs it at the next firmware step, and the
 * packed results are read back on the firmware thread. Where a call waits for a garbage
 * collection, the harness is stepped after the collection has ended until the call is finished.
 * Both sides put the success flag first and join the values with "|", so an error's wording and
 * position are compared as well.
 */
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaFileCalls.h"
#include "lua/state/Lua.h"
#include "tests/lua/HeldState.h"
#include "lua/state/LuaAppCfg.h"
#include "lua/state/LuaLibs.h"
#include "settings/Config.h"
#include "tests/lua/LuaJob.h"
#include "tests/ui/DialogFixture.h"

#include "lua/state/LuaApi.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

// An application on the running firmware that runs the chunk in its global "job" under pcall,
// beside a plain state with Lua's own libraries that runs the same chunk the same way.
class LuaStockTest : public DialogFixture
{
protected:
    // Builds both sides: the host application, loaded and started by the firmware on its own
    // thread, and the plain state, which the test thread uses directly. Each test gets a fresh
    // plain state, while the chunks within one test share it.
    void SetUp() override
    {
        // The base set-up has to come first, because the lines below write files and post work
        // through its harness.
        DialogFixture::SetUp();
        config.setDebug(0);
        config.setLuaLimit(1);
        // The loop clears job before it calls the chunk, so a chunk that fails or is stopped is
        // not started again at the next turn. The call is a pcall, so an ordinary error becomes
        // the values false and message instead of failing the host. table.pack records the count
        // in n, which keeps trailing nils in the results.
        harness.dataDir().write("Apps/host.lua", "return { loop = function()\n"
                                                 "  local j = job\n"
                                                 "  if j then job = nil result = table.pack(pcall(j)) end\n"
                                                 "end }");
        // The model's list is emptied before the host is added, so the host is the one application
        // the load is given. The list must be complete before loadApps, and the init turn follows
        // the load.
        harness.runOnFirmware([] {
            config.model.luaApps.clear();
            LuaAppCfg app;
            app.appId = Lua::getIdFromString("host.lua");
            config.model.luaApps.append(app);
            Lua::loadApps(&config.model.luaApps, false);
            Lua::runStep(Lua::APP_INIT, 0);
        });
        stock = luaL_newstate();
        luaL_openlibs(stock);
    }

    void TearDown() override
    {
        // The plain state belongs to the test thread and is closed there, while the firmware's
        // state is closed on the firmware thread, where it was loaded. The model's list is emptied
        // as well, since config outlives the fixture.
        lua_close(stock);
        harness.runOnFirmware([] {
            Lua::close();
            Lua::luaState = 0;
            config.model.luaApps.clear();
        });
    }

    // The chunk's results in the application at the next firmware step, joined by "|".
    std::string run(const std::string& code)
    {
        // A non-empty answer from put is returned as the result with no step made. The test then
        // sees that text instead of waiting for a result that no loop turn would produce.
        std::string failed;
        harness.runOnFirmware([&] { failed = LuaJob::put(code, "job", "result"); });
        if (!failed.empty())
            return failed;
        // This step gives the host the turn that takes the job. Most chunks are done after it; a
        // chunk that calls collectgarbage() or reaches a file may still be waiting, and its result
        // global is set only once its pcall has returned.
        harness.step();
        LuaJob::finishWaiting(
            [this] {
                // Waiting for the collection to end comes before the step, so that the step finds
                // it over and the waiting call can go on. Stepping first could use up turns while
                // the collection is still running.
                LuaCollector::awaitEndForTest();
                harness.step();
            },
            [this] {
                // The count of waiting calls is read on the firmware thread, as the state itself
                // is, and copied out through a local variable. While it is above zero the result
                // is not complete yet.
                bool waits = false;
                harness.runOnFirmware([&] { waits = waitingCallCount() > 0; });
                return waits;
            });
        // The text is built on the firmware thread and brought out as a std::string, so the test
        // thread holds no pointer into the Lua state after the call.
        std::string text;
        harness.runOnFirmware([&] { text = LuaJob::results("result", false); });
        return text;
    }

    // The same in the plain state.
    std::string runStock(const std::string& code)
    {
        // A chunk that does not compile leaves just its message on the stack. It is copied into a
        // std::string before lua_settop drops it, because the pointer from lua_tostring is good
        // only while the value stays in the state.
        if (luaL_loadstring(stock, code.c_str()) != LUA_OK) {
            std::string error = lua_tostring(stock, -1);
            lua_settop(stock, 0);
            return "syntax: " + error;
        }
        // The stack is empty before the chunk is loaded, so with LUA_MULTRET the results fill the
        // slots from 1 to the top. After an error the one value there is the error object. A chunk
        // returning 1, 'a' gives "true|1|a", and one raising 'e' without a position gives
        // "false|e".
        const bool ok = lua_pcall(stock, 0, LUA_MULTRET, 0) == LUA_OK;
        std::string text = ok ? "true" : "false";
        for (int i = 1; i <= lua_gettop(stock); ++i) {
            text += '|';
            // luaL_tolstring pushes the text as an extra value, honouring __tostring and __name.
            // It is popped in the same round because the loop's bound is the top of the stack;
            // left there, the texts would be counted as further results.
            text += luaL_tolstring(stock, i, nullptr);
            lua_pop(stock, 1);
        }
        // Emptying the stack keeps the next chunk's results starting at slot 1. Globals are not
        // reset: a chunk that sets x = 4 leaves x behind for the chunks after it.
        lua_settop(stock, 0);
        return text;
    }

    // Loads these applications beside the host; the init turn gets `initValue`.
    void loadBeside(std::initializer_list<const char*> names, int initValue)
    {
        // The names are appended behind the host, so the host stays in the list that loadApps
        // receives and run() can still be used afterwards. The id comes from the file name through
        // getIdFromString, the same way status() looks an application up, so both must be given
        // the same spelling.
        harness.runOnFirmware([&] {
            for (const char* name : names) {
                LuaAppCfg app;
                app.appId = Lua::getIdFromString(name);
                config.model.luaApps.append(app);
            }
            Lua::loadApps(&config.model.luaApps, false);
            Lua::runStep(Lua::APP_INIT, initValue);
        });
    }

    // Firmware thread: the text of a global, and an application's status.
    static std::string global(const char* name)
    {
        // Without a state the text is "no state", and a global that was not set reads as "nil".
        // Callers can therefore compare with an expected text at every step, before the
        // application has run.
        lua_State* L = heldState();
        if (!L)
            return "no state";
        lua_getglobal(L, name);
        std::string text = luaL_tolstring(L, -1, nullptr);
        // Two values are popped: the global itself and the text luaL_tolstring pushed above it.
        // The text was copied before that.
        lua_pop(L, 2);
        return text;
    }

    // Must be called on the firmware thread, as it reads the application's data directly. An id
    // that is not found gives -1, which differs from the values the tests expect: 0 for an
    // application that goes on, 1 after a failed load, 4 after an endless loop.
    static int status(const char* name)
    {
        const Lua::AppData* app = Lua::getAppById(Lua::getIdFromString(name));
        return app ? app->status : -1;
    }

    // Reads the same status for the host, but from the test thread: it posts the lookup to the
    // firmware thread itself. It stays -1 if the host is not found, so a check for 0 also proves
    // that the host is still loaded.
    int hostStatus()
    {
        int status = -1;
        harness.runOnFirmware([&] {
            if (const Lua::AppData* app = Lua::getAppById(Lua::getIdFromString("host.lua")))
                status = app->status;
        });
        return status;
    }

    // Created in SetUp and closed in TearDown. Null outside that span.
    lua_State* stock = nullptr;
};

// Chunks of several lines, so that an error's position shows whose line it names.
const char* const kAsStock[] = {
    // setmetatable, also called by a library function (the name then comes from the globals).
    "local t = {}\nreturn setmetatable(1, t)",
    "local t = 1\nreturn setmetatable({}, t)",
    "local p = setmetatable({}, {__metatable = 'locked'})\nreturn setmetatable(p, {})",
    "local p = setmetatable({}, {__metatable = 'locked'})\nreturn getmetatable(p), setmetatable({}, nil) ~= nil",
    "return string.gsub('s', 's', setmetatable)",
    "return pcall(setmetatable, 1)",
    // pcall, xpcall.
    "local x = 1\nreturn pcall()",
    "local x = 1\nreturn xpcall(print)",
    "return pcall(pcall)",
    "return pcall(xpcall, print)",
    "return xpcall(error, function(m) return 'handled ' .. m end, 'e', 0)",
    "return pcall(error, 'e')",
    // load: arguments, reader functions, modes of a text chunk, the environment.
    "local x = 1\nreturn load()",
    "local x = 1\nreturn load('x', 1, {})",
    "return load('return 1', 'n', 'b')",
    "return load('return 1', nil, 'x')",
    "return load(function() return nil end, nil, 'b')",
    "local x, i = 'return 1', 0\nreturn load(function() i = i + 1 return x:sub(i, i) end, 'modname', 'b', {})",
    "local x, i = 'return 1', 0\nreturn load(function() i = i + 1 return x:sub(i, i) end, 'modname', 't', {})()",
    "local once = 0\nreturn load(function() once = once + 1 if once == 1 then return {} end end)",
    "return load(function() error('hhi') end)",
    "local parts = {'return ', '6 ', '* 7'}\nreturn load(function() return table.remove(parts, 1) end)()",
    "return load('x = ', '=name')",
    // A reader's pieces: numbers, an empty piece ending the chunk, an environment, no environment.
    "local p = {'return ', 40, ' + ', 2.5}\nreturn load(function() return table.remove(p, 1) end)()",
    "local p, n = {'return 1', '', ' + 1'}, 0\nreturn load(function() n = n + 1 return table.remove(p, 1) end)(), n",
    "local p = {'return ', 'x'}\nreturn load(function() return table.remove(p, 1) end, 'r', 't', {x = 9})()",
    "x = 4 local p = {'return ', 'x'}\nreturn load(function() return table.remove(p, 1) end, 'r', 't')()",
    "local p = {'return ', 'x'}\nreturn load(function() return table.remove(p, 1) end, 'r', 't', nil)()",
    "local p = {'return (', ')'}\nreturn load(function() return table.remove(p, 1) end, '=r')",
    "return load(function() return true end)",
    "return pcall(load, function() end, {})",
    "return load('return x', 'c', 't', {x = 7})()",
    "return load('return 1 + 1', 'c', 't')()",
    // table.insert with lengths at the ends of the integers.
    "local keys = {}\nlocal p = setmetatable({}, {__len = function() return math.maxinteger end,\n"
    "  __newindex = function(_, k) keys[#keys + 1] = k end})\n"
    "table.insert(p, 'v')\nreturn keys[1] == math.mininteger, #keys",
    "local p = setmetatable({}, {__len = function() return math.maxinteger end})\nreturn table.insert(p, 1, 'w')",
    "local p = setmetatable({}, {__len = function() return -5 end})\nreturn table.insert(p, 1, 'w')",
    // table.insert, table.remove, table.move and table.unpack through __index, __newindex and __len
    // functions and chains: the same reads, writes and lengths in the same order, the same errors.
    "local raw, log = {'a', 'b', 'c'}, {}\n"
    "local p = setmetatable({}, {__index = function(_, i) log[#log + 1] = 'r' .. i return raw[i] end,\n"
    "  __newindex = function(_, i, v) log[#log + 1] = 'w' .. i .. tostring(v) raw[i] = v end,\n"
    "  __len = function() log[#log + 1] = 'n' return #raw end})\n"
    "table.insert(p, 'd') table.insert(p, 2, 'x') local r = table.remove(p, 1) local e = table.remove(p)\n"
    "table.move(p, 1, 3, 2) table.move(p, 2, 4, 1) local q = table.move(p, 1, 2, 3, setmetatable({}, getmetatable(p)))\n"
    "return r, e, q == p, table.concat(raw, ','), table.concat(log, ' '), table.unpack(p), table.unpack(p, 2, 3)",
    "local raw = {} local p = setmetatable({}, {__index = setmetatable({}, {__index = function(_, i) return i * 2 end}),\n"
    "  __newindex = setmetatable({}, {__newindex = function(_, i, v) raw[i] = v end})})\n"
    "table.move(p, 1, 3, 5) return raw[5], raw[7], table.unpack(p, -1, 2)",
    "local p = setmetatable({}, {__len = function() return 2.5 end})\nreturn pcall(table.insert, p, 1)",
    "local p = setmetatable({}, {__len = function() return '3' end, __index = function(_, i) return i end})\n"
    "return table.remove(p), pcall(table.remove, p, 7), pcall(table.insert, p, 9, 1), pcall(table.insert, p, nil, 1)",
    "local p = setmetatable({}, {__index = function(_, i) return i end})\n"
    "return pcall(table.insert, p, 1, 2, 3), select('#', table.unpack(p, 3, 2)), pcall(table.unpack, p, 1, 1e8)",
    "local p = setmetatable({}, {__newindex = function() error('in newindex') end, __len = function() return 1 end})\n"
    "return pcall(table.insert, p, 'v'), pcall(table.move, {1}, 1, 1, 1, p), pcall(table.move, p, 1, 1, 1, 5)",
    "local p = setmetatable({}, {__index = function(_, i) return i end, __len = function() error('in len') end})\n"
    "return pcall(table.unpack, p), table.unpack(p, 1, 2), pcall(table.unpack, 5, 1, 1), table.unpack('abc', 1, 2)",
    "local p = setmetatable({}, {__index = function(_, i) return i end})\n"
    "return table.unpack(p, math.maxinteger - 1, math.maxinteger), pcall(table.move, p, -1, math.maxinteger, 1)",
    // Their argument errors name the function, and the line, as Lua's own do.
    "return pcall(table.concat, {}, {})",
    "local x = 1\nreturn table.concat({}, {})",
    "return pcall(table.unpack, {}, 'x'), pcall(table.unpack, {}, 1, {})",
    "local x = 1\nreturn table.unpack({}, 1, 'y')",
    "local p = setmetatable({}, {__len = function() return 3 end})\n"
    "return table.concat(setmetatable({'a', 'b', 'c'}, {__len = function() return 2 end}), ','), pcall(table.concat, p)",
    "local t = setmetatable({3, 1, 2, 5}, {__len = function() return 3 end})\n"
    "table.sort(t) return t[1], t[2], t[3], t[4], pcall(table.sort, setmetatable({}, {__len = function() return 'x' end}))",
    // table.sort: the same order, comparisons and errors as Lua's own.
    "local t, n = {}, 0 for i = 1, 300 do t[i] = (i * 37) % 53 end\n"
    "table.sort(t, function(a, b) n = n + 1 return a < b end) return n, table.concat(t, ',')",
    "local t, ids = {}, {} for i = 1, 120 do t[i] = {k = i % 7, id = i} end\n"
    "table.sort(t, function(a, b) return a.k > b.k end) for i = 1, #t do ids[i] = t[i].id end return table.concat(ids, ',')",
    "local n, mt = 0 mt = {__lt = function(a, b) n = n + 1 return a.v < b.v end}\n"
    "local t = {} for i = 1, 50 do t[i] = setmetatable({v = (i * 11) % 17}, mt) end table.sort(t)\n"
    "local vs = {} for i = 1, #t do vs[i] = t[i].v end return n, table.concat(vs, ',')",
    "local t = {'pear', 'fig', 'apple', 'kiwi', 'date'} table.sort(t) return table.concat(t, ' ')",
    "local t = {} for i = 1, 3000 do t[i] = i % 2 end table.sort(t) return t[1], t[1500], t[1501], t[3000]",
    "local t = {} for i = 1, 400 do t[i] = (i * 7919) % 401 end table.sort(t, function(a, b) return a > b end)\n"
    "for i = 2, #t do if t[i - 1] < t[i] then return i end end return #t, t[1], t[#t]",
    "local raw, log = {3, 1, 2, 5, 4}, {} local p = setmetatable({}, {__index = raw, __len = function() return #raw end,\n"
    "  __newindex = function(_, k, v) log[#log + 1] = k raw[k] = v end})\n"
    "table.sort(p) return table.concat(raw, ','), table.concat(log, ',')",
    // table.sort reading and writing through __index and __newindex functions and chains: the same
    // reads, writes and comparisons in the same order, the same errors.
    "local raw, log = {5, 3, 8, 1, 9, 2, 7}, {}\n"
    "local p = setmetatable({}, {__index = function(_, i) log[#log + 1] = 'r' .. i return raw[i] end,\n"
    "  __newindex = function(_, i, v) log[#log + 1] = 'w' .. i .. '=' .. v raw[i] = v end,\n"
    "  __len = function() log[#log + 1] = 'n' return #raw end})\n"
    "table.sort(p) local a = table.concat(raw, ',') local n = #log\n"
    "table.sort(p, function(x, y) log[#log + 1] = 'c' return x > y end)\n"
    "return a, table.concat(raw, ','), table.concat(log, ' ', 1, n), table.concat(log, ' ', n + 1)",
    "local raw = {} for i = 1, 150 do raw[i] = (i * 37) % 151 end\n"
    "local p = setmetatable({}, {__index = setmetatable({}, {__index = function(_, i) return raw[i] end}),\n"
    "  __newindex = setmetatable({}, {__newindex = function(_, i, v) raw[i] = v end}), __len = function() return 150 end})\n"
    "table.sort(p) for i = 2, 150 do if raw[i - 1] > raw[i] then return i end end return raw[1], raw[150], rawget(p, 1)",
    "local p = setmetatable({}, {__index = function(_, i) return ({3, 'x', 1})[i] end, __newindex = function() end,\n"
    "  __len = function() return 3 end})\nreturn pcall(table.sort, p)",
    "local raw = {4, 3, 2, 1, 5, 6, 7, 8, 9, 10, 11, 12}\n"
    "local p = setmetatable({}, {__index = function(_, i) return raw[i] end, __newindex = function(_, i, v) raw[i] = v end,\n"
    "  __len = function() return #raw end})\nreturn pcall(table.sort, p, function() return true end)",
    "local p = setmetatable({}, {__index = function(_, i) if i == 2 then error('in index') end return i end,\n"
    "  __newindex = function() end, __len = function() return 3 end})\nreturn pcall(table.sort, p)",
    "local raw = {2, 1} local p = setmetatable({}, {__index = function(_, i) return raw[i] end,\n"
    "  __newindex = function() error('in newindex') end, __len = function() return 2 end})\nreturn pcall(table.sort, p)",
    "local p = setmetatable({}, {__index = function(_, i) return i end, __len = function() return 2 end})\n"
    "return pcall(table.sort, p), pcall(table.sort, setmetatable({}, {__index = function() end, __len = function() return 2.5 end}))",
    "local raw = {{v = 2}, {v = 1}, {v = 3}} local mt = {__lt = function(a, b) return a.v < b.v end}\n"
    "for i = 1, 3 do setmetatable(raw[i], mt) end\n"
    "local p = setmetatable({}, {__index = function(_, i) return raw[i] end, __newindex = function(_, i, v) raw[i] = v end,\n"
    "  __len = function() return 3 end})\ntable.sort(p) return raw[1].v, raw[2].v, raw[3].v, pcall(table.sort, p, 1)",
    "return pcall(table.sort, {1, 'x', 2})",
    "return pcall(table.sort, {{}, {}})",
    "return pcall(table.sort, {5, 4, 3, 2, 1, 9, 8, 7, 6, 0, 3, 2}, function() return true end)",
    "return pcall(table.sort, {1, 2}, 3)",
    "return pcall(table.sort, 5)",
    "local t = {2, 1} table.sort(t, nil) return t[1], table.sort({}), table.sort({1})",
    // table.concat through __index: functions, tables, chains, numbers, the errors, the ends.
    "local p = setmetatable({1, 'b'}, {__index = function(_, i) return 'v' .. i end})\n"
    "return table.concat(p, ', ', 1, 5), table.concat(p), table.concat(p, 7, 2, 3), table.concat(p, ',', 4, 3)",
    "local p = setmetatable({}, {__index = setmetatable({2.5}, {__index = function(_, i) return i * 10 end})})\n"
    "return table.concat(p, '-', 1, 4)",
    "local p = setmetatable({}, {__index = function(_, i) if i < 3 then return 'x' end end})\n"
    "return pcall(table.concat, p, ',', 1, 4)",
    "local p = setmetatable({}, {__index = function(_, i) return {} end})\nreturn table.concat(p, ',', 1, 2)",
    "local p = setmetatable({}, {__index = function() error('in index') end})\nreturn pcall(table.concat, p, ',', 1, 1)",
    "local p = setmetatable({}, {__index = function(_, i) return 'k' end})\n"
    "return table.concat(p, '', math.maxinteger - 2, math.maxinteger), pcall(table.concat, p, {}, 1, 2)",
    "local p = setmetatable({}, {__index = function(_, i) return i end, __len = function() return 4 end})\n"
    "return table.concat(p, '+'), pcall(table.concat, setmetatable({}, {__index = function() end}), ',', 1, 1)",
    "local u = setmetatable({}, {__index = 'abc'})\nreturn pcall(table.concat, u, ',', 1, 1)",
    "local n = 0 local p = setmetatable({}, {__index = function(t, i) n = n + 1 rawset(t, i, ('y'):rep(i)) return i end})\n"
    "return #table.concat(p, ',', 1, 300), n, #table.concat(p, ',', 1, 300), n",
    // ipairs through __index, and __ipairs.
    "local p = setmetatable({1}, {__index = setmetatable({}, {__index = function(_, i) if i < 4 then return i * 2 end end})})\n"
    "local s = '' for i, v in ipairs(p) do s = s .. i .. '=' .. v .. ' ' end return s",
    "local s = '' for i, v in ipairs({1, 2, nil, 4}) do s = s .. v end return s, pcall(ipairs), select('#', ipairs({}))",
    "local f, t, i = ipairs(setmetatable({}, {__ipairs = function(t) return 'a', 'b', 'c' end})) return f, t, i",
    "local p = setmetatable({}, {__index = function(_, i) if i == 2 then error('at two') end return i end})\n"
    "return pcall(function() local n = 0 for _ in ipairs(p) do n = n + 1 end return n end)",
    "local f = ipairs({}) return f({'x'}, 0), f({'x'}, 1), f('abc', 0), rawequal(f, ipairs({})), pcall(f, {}, 'z')",
    // string.gsub with a table or a function.
    "return ('a b c d'):gsub('%a', setmetatable({b = false}, {__index = setmetatable({a = 'A'},\n"
    "  {__index = function(_, k) if k ~= 'd' then return k:upper() .. '!' end end})}))",
    "return pcall(string.gsub, 'a b', '%a', {a = {}})",
    "return pcall(string.gsub, 'a b', '%a', function() return true end)",
    "return ('hello world'):gsub('(o)(%s?)', function(o, s) return s .. o:upper() end, 1)",
    "return ('x = 1, y = 22'):gsub('(%w+) = (%w+)', '%2 = %1'), ('abc'):gsub('', '-')",
    "return ('abc'):gsub('^', {['']= 'start:'}), ('abc'):gsub('b*', function(m) return '<' .. m .. '>' end)",
    "local s = ('ab'):rep(3000) return #s:gsub('a', function() return 'xyz' end), s:gsub('b', {b = 1}):sub(1, 9)",
    // string.format: __tostring in "%s" items, each item's checks and errors in order.
    "local n = 0 local o = setmetatable({}, {__tostring = function() n = n + 1 return 'o' .. n end})\n"
    "return string.format('%s|%-4s|%.1s|%5.2s|%%|%d|%s', o, o, o, o, 7, o), n",
    "local o = setmetatable({}, {__tostring = function() return 42 end})\n"
    "return string.format('%s %q %g %x %c %5.1f %a', o, 'a\\0\\n', 1.5, 255, 65, 2.25, 1), string.format('no items')",
    "local function e(...) return select(2, pcall(...)) end\n"
    "local n = 0 local o = setmetatable({}, {__tostring = function() n = n + 1 return 'x' end})\n"
    "return e(string.format, '%s %d %s', o, 'z', o), n, e(string.format, '%s %s', o), n",
    "local function e(...) return select(2, pcall(...)) end\n"
    "local o = setmetatable({}, {__tostring = function() return {} end})\n"
    "return e(string.format, '%s', o), e(string.format, '%5s', 'a\\0b'), e(string.format, '%s', 'a\\0b')",
    "local function e(...) return select(2, pcall(...)) end\n"
    "local o = setmetatable({}, {__tostring = function() return 'a\\0b' end})\n"
    "return e(string.format, '%.3s', o), e(string.format, '%y', o), e(string.format, '%', o)",
    "local function e(...) return select(2, pcall(...)) end\n"
    "return e(string.format, '%000000d', 1), e(string.format, '%123d', 1), e(string.format, '%1.123f', 1)",
    "local function e(...) return select(2, pcall(...)) end\n"
    "return e(string.format, '%q', {}), e(string.format, '%d', 1.5), e(string.format), e(string.format, {})",
    "local x = 1\nreturn string.format('%d', 'x')",
    "local o = setmetatable({}, {__tostring = function() error('in tostring') end})\nreturn pcall(string.format, '%s', o)",
    "return string.format('%s %s %s %s', nil, true, 12, 1.5), string.format(12), ('%s'):format(setmetatable({}, {__name = 'N'})):sub(1, 3)",
    // tostring and __tostring.
    "return tostring(setmetatable({}, {__tostring = function() return 42 end})), tostring(nil), tostring(1.5)",
    "return pcall(tostring, setmetatable({}, {__tostring = function() return {} end}))",
    "return pcall(tostring, setmetatable({}, {__tostring = function() error('in') end}))",
    "return pcall(tostring)",
    "return pcall(print, setmetatable({}, {__tostring = function() return {} end})),\n"
    "  pcall(print, setmetatable({}, {__tostring = function() error('in print') end}))",
    "return tostring(setmetatable({}, {__name = 'Thing', __tostring = function(t, x) return tostring(x) end}), 7)",
    // collectgarbage.
    "local x = 1\nreturn collectgarbage('x')",
    "local x = 1\nreturn collectgarbage('step', 'a')",
    "return math.type(collectgarbage('count')), type(collectgarbage('step'))",
    // A call's own thread is the main one to its code (Lua 5.3's coroutine test begins so).
    "return coroutine.isyieldable()",
    "return pcall(coroutine.yield)",
    "local co, main = coroutine.running()\nreturn type(co), main, coroutine.status(co)",
    "return coroutine.resume(coroutine.running())",
    "return coroutine.wrap(function() return coroutine.isyieldable(), select(2, coroutine.running()) end)()",
    // coroutine.resume and coroutine.wrap.
    "local x = 1\nreturn coroutine.resume(1)",
    "return coroutine.resume()",
    "local x = 1\nreturn coroutine.wrap(1)",
    "return pcall(coroutine.wrap, 1)",
    "local f = coroutine.wrap(function() error('in') end)\nreturn f()",
    "local f = coroutine.wrap(function() error('in', 0) end)\nreturn f()",
    "local f = coroutine.wrap(function() end)\nf()\nreturn f()",
    "local f\nf = coroutine.wrap(function() return f() end)\nreturn f()",
    "local f = coroutine.wrap(function(...) local a = coroutine.yield(...) return a * 2 end)\nreturn f(1, 2), f(21)",
    "local f = coroutine.wrap(function() error(setmetatable({}, {__tostring = function() return 'obj' end})) end)\n"
    "local ok, e = pcall(f)\nreturn ok, tostring(e)",
    "return select('#', coroutine.resume(coroutine.create(function() error({}) end)))",
    "local co = coroutine.create(function(a) return a + 1 end)\nreturn coroutine.resume(co, 1)",
    // string.rep: too large a result is an error at once.
    "return pcall(string.rep, 'aa', 1 << 30)",
    "return pcall(string.rep, 'a', 1 << 30, ',')",
    "local x = 1\nreturn string.rep('aa', 1 << 30)",
    "return pcall(string.rep, 'x', math.maxinteger)",
    "return string.rep('ab', 3, ','), string.rep('x', 0), string.rep('x', -1, ','), string.rep('', 10, '.')",
    "return string.rep('\\1\\0\\1', 2, '\\0\\0') == '\\1\\0\\1\\0\\0\\1\\0\\1', string.rep('teste', 1, 'xuxu')",
    "return pcall(string.rep, '', math.maxinteger // 2 + 10, 'aa')",
};

// Compares each chunk's answer from the firmware with the one from the plain state, so no expected
// text is kept here and a new chunk needs just a line in the table. The chunk must give the same
// text in both states on every run: an address, such as a table without __tostring prints, would
// differ between them.
TEST_F(LuaStockTest, TheWrappedFunctionsAnswerAsLuasOwn)
{
    // The chunks run in table order and the two states keep their globals between them, so a chunk
    // that sets a global must run on both sides, as it does here. A mismatch does not end the
    // loop; the chunk's source is printed with it.
    for (const char* code : kAsStock)
        EXPECT_EQ(run(code), runStock(code)) << code;
    // The chunks' errors are caught by the host's pcall and must not count as failures of the
    // application. A status other than 0 here means that one of the chunks took the host down,
    // even if the texts agreed.
    EXPECT_EQ(hostStatus(), 0);
}

// Paths as long as Lua's own io opens, and its answers for names it cannot open, whichever way an
// application's call is made: from memory on the firmware thread, on its ring, on the workers.
TEST_F(LuaStockTest, FilePathsAnswerAsLuasOwnOnEveryWay)
{
    // Three folder names of 100 characters and two slashes make 302, and "/f.txt" brings the path
    // to 308. The whole path is longer than 255 characters although each name in it is well below
    // that, so a path buffer sized for a single name would cut it short.
    const std::string folder = std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
    harness.dataDir().write(folder + "/f.txt", "deep file");
    const std::string deep = "'" + folder + "/f.txt'";
    // Common file systems allow 255 bytes in one name, so 256 is the first length refused for
    // being too long. The pair with 255 below sits on the other side of that limit, where the name
    // is allowed and the file simply does not exist.
    const std::string tooLong = "string.rep('n', 256)";
    // The firmware's call stands on the left and its stock counterpart on the right, because the
    // names differ: io.remove against os.remove, io.read(f, 100) against f:read(100), io.readall
    // against read('a'). The pairs leave the folder as it was: the rename fails on its target name
    // and the append writes nothing. Each way therefore starts from the same file.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"return io.open('')", "return io.open('')"},
        {"return io.open('', 'w')", "return io.open('', 'w')"},
        {"return io.open(" + tooLong + ")", "return io.open(" + tooLong + ")"},
        {"return io.open(" + tooLong + ", 'r+')", "return io.open(" + tooLong + ", 'r+')"},
        {"return io.open(" + tooLong + ", 'a')", "return io.open(" + tooLong + ", 'a')"},
        {"return io.open(string.rep('n', 255))", "return io.open(string.rep('n', 255))"},
        {"return io.remove('')", "return os.remove('')"},
        {"return io.remove(" + tooLong + ")", "return os.remove(" + tooLong + ")"},
        {"return io.rename('', 'x')", "return os.rename('', 'x')"},
        {"return io.rename(" + deep + ", " + tooLong + ")", "return os.rename(" + deep + ", " + tooLong + ")"},
        {"local f = io.open(" + deep + ") return io.read(f, 100)", "local f = io.open(" + deep + ", 'rb') return f:read(100)"},
        {"local f = io.open(" + deep + ", 'r+') return io.read(f, 4)", "local f = io.open(" + deep + ", 'r+b') return f:read(4)"},
        {"return io.readall(" + deep + ")", "return io.open(" + deep + ", 'rb'):read('a')"},
        {"local f = io.open(" + deep + ", 'a') return f ~= nil, io.close(f)", "local f = io.open(" + deep + ", 'a') return f ~= nil, f:close()"},
    };
    // The two switches that steer which way a file call takes, with a name for the failure
    // message. A chunk cannot choose the way itself, so the test sets the switches from outside
    // before running the pairs.
    struct Way {
        const char* name;
        bool atOnce;
        bool ring;
    };
    for (const Way& way : {Way{"from memory", true, true}, Way{"on the ring", false, true}, Way{"on workers", true, false}}) {
        LuaFileCalls::setAtOnceAllowed(way.atOnce);
        LuaFileCalls::setRingAllowed(way.ring);
        // Both sides run again for each way. The comparison uses EXPECT, so a mismatch does not
        // leave the test before the switches are set back below.
        for (const auto& p : pairs)
            EXPECT_EQ(run(p.first), runStock(p.second)) << way.name << ": " << p.first;
        // The folder holds one file, so a count of 3 means that dir also gives the entries "." and
        // "..". The leading true is the success flag of the host's pcall.
        EXPECT_EQ(run("local n = 0 for name in dir('" + folder + "') do n = n + 1 end return n"), "true|3") << way.name;
    }
    // The switches are not part of the fixture and would keep their last values, ring off, for the
    // tests that follow, so both are turned on again here.
    LuaFileCalls::setAtOnceAllowed(true);
    LuaFileCalls::setRingAllowed(true);
    EXPECT_EQ(hostStatus(), 0);
}

// The expected texts are written out because stock Lua would accept most of these chunks: it loads
// what string.dump produced unless the mode forbids it. Here load returns nil and a message
// instead of raising, hence the "true|nil|" at the start.
TEST_F(LuaStockTest, ChunksStayTextOnlyAndSayTheModeAsked)
{
    // A binary chunk is known by its first byte, 27. The case split with d:sub(1, 1) hands over
    // just that byte as the first piece, and '\27 return 1' is no real dump at all, yet both are
    // refused as binary. The mode in the message is the one the caller gave, or 'bt' when none was
    // given.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"return load(string.dump(function() end))", "true|nil|attempt to load a binary chunk (mode is 'bt')"},
        {"return load(string.dump(function() end), 'n', 'b')", "true|nil|attempt to load a binary chunk (mode is 'b')"},
        {"return load(string.dump(function() end), 'n', 't')", "true|nil|attempt to load a binary chunk (mode is 't')"},
        {"local d = string.dump(function() end)\nlocal parts = {d:sub(1, 1), d:sub(2)}\n"
         "return load(function() return table.remove(parts, 1) end, 'n', 'bt')",
         "true|nil|attempt to load a binary chunk (mode is 'bt')"},
        {"local d = string.dump(function() end)\nreturn load(function() local p = d d = nil return p end, 'n', 'b')",
         "true|nil|attempt to load a binary chunk (mode is 'b')"},
        {"return load('\\27 return 1', 'n', 'x')", "true|nil|attempt to load a binary chunk (mode is 'x')"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.first), c.second) << c.first;
    EXPECT_EQ(hostStatus(), 0);
}

// What the fixed heap cannot hold fails its allocation before any copying: an error the
// application catches, not a stop for the work it would have been.
// Every option of Lua 5.3's collectgarbage answers as there (the collector stays stopped between
// the firmware's collections; "collect" waits for the collection thread's); Lua 5.4's are refused.
TEST_F(LuaStockTest, EveryCollectgarbageOptionAnswersAsLua53s)
{
    // Each text starts with the flag of the host's pcall, so "true|false" for 'step' means that
    // the call succeeded and returned false. For 'setpause' and 'setstepmul' the type alone is
    // checked, as they return the previous setting. The two weak-table cases prove that a full
    // collection had finished when the call returned: otherwise the unreferenced entry would still
    // be there.
    const std::pair<const char*, const char*> cases[] = {
        {"return collectgarbage('count') > 0", "true|true"},
        {"return collectgarbage('step')", "true|false"},
        {"return collectgarbage('isrunning')", "true|false"},
        {"return math.type(collectgarbage('setpause', 200))", "true|integer"},
        {"return math.type(collectgarbage('setstepmul', 200))", "true|integer"},
        {"return collectgarbage('stop')", "true|0"},
        {"return collectgarbage('restart')", "true|0"},
        {"return collectgarbage('collect')", "true|0"},
        {"return collectgarbage()", "true|0"},
        {"local w = setmetatable({}, {__mode = 'k'}) w[{}] = 1 collectgarbage() return next(w)", "true|nil"},
        {"local C = setmetatable({}, {__mode = 'kv'}) local x = {} C[1] = x x = nil collectgarbage() return C[1] == nil",
         "true|true"},
        {"return pcall(collectgarbage, 'incremental')",
         "true|false|bad argument #1 to 'collectgarbage' (invalid option 'incremental')"},
        {"return pcall(collectgarbage, 'generational')",
         "true|false|bad argument #1 to 'collectgarbage' (invalid option 'generational')"},
    };
    // The cases share one state and run in order, so 'stop', 'restart' and the changed pause and
    // step settings are in force for the collections after them.
    for (const auto& c : cases)
        EXPECT_EQ(run(c.first), c.second) << c.first;
    EXPECT_EQ(hostStatus(), 0);
}

// collectgarbage() collects wherever stock Lua collects: in an application's own coroutines too
// (plain, wrapped, nested, after a yield; they and their resumers wait for the collection and go
// on), and the weak entries are gone when it returns; a sort's comparison waits as well and the
// sort goes on. The answers are stock Lua's.
TEST_F(LuaStockTest, CollectgarbageCollectsInCoroutines)
{
    // Returns a table whose one key nothing else refers to, so it is emptied by a full collection
    // and by nothing else. Making the key inside a function of its own means that no local
    // variable or temporary of the calling coroutine still holds it when the collection runs.
    const char* const weak = "local function weak() local w = setmetatable({}, {__mode = 'k'}) w[{}] = 1 return w end\n";
    // In the second case the first resume stands before a comma and is cut to its first value. The
    // text is therefore the pcall's true, the first resume's true, then the second resume's true,
    // true and 'after'. In the fourth case the coroutine in C[1] is suspended inside an endless
    // loop; it must be collected all the same once x is nil, although another coroutine asked for
    // the collection.
    const std::pair<std::string, const char*> cases[] = {
        {std::string(weak) + "return coroutine.wrap(function() local w = weak() collectgarbage() return next(w) end)()",
         "true|nil"},
        {std::string(weak) + "local co = coroutine.create(function() local w = weak() coroutine.yield(1)\n"
                             "  collectgarbage() return next(w) == nil, 'after' end)\n"
                             "return coroutine.resume(co), coroutine.resume(co)",
         "true|true|true|true|after"},
        {std::string(weak) + "return coroutine.wrap(function() return coroutine.wrap(function()\n"
                             "  local w = weak() collectgarbage() return next(w) == nil end)() end)()",
         "true|true"},
        {std::string(weak) + "local w = weak() local C = setmetatable({}, {__mode = 'kv'})\n"
                             "local x = coroutine.wrap(function() while true do coroutine.yield(1) end end)\n"
                             "C[1] = x x() x = nil\n"
                             "coroutine.wrap(function() collectgarbage() end)()\n"
                             "return C[1] == nil, next(w) == nil",
         "true|true|true"},
        {"local t = {3, 1, 2} table.sort(t, function(a, b) collectgarbage() return a < b end)\n"
         "return t[1], t[3]",
         "true|1|3"},
    };
    for (const auto& c : cases) {
        // Both sides are held to the same written answer, so a wrong expectation shows up against
        // stock Lua and is not mistaken for a difference of the firmware.
        EXPECT_EQ(run(c.first), c.second) << c.first;
        EXPECT_EQ(runStock(c.first), c.second) << c.first;
    }
    EXPECT_EQ(hostStatus(), 0);
}

// collectgarbage() in an application's main chunk collects as stock Lua's there (the weak-table
// check of Lua 5.3's coroutine test, in a chunk): the load waits for the collection thread's
// collection and goes on where it was; the init turn that came meanwhile follows it, with its
// value, then the loop turns. An error after the wait fails that load only, as one before it.
TEST_F(LuaStockTest, CollectgarbageCollectsInAChunksMainCode)
{
    // The assertions demand that the main code sees itself as the main coroutine: it cannot be
    // resumed and cannot yield, even though the firmware has to suspend its load for the
    // collection. If one of them failed, the load would fail and main would stay unset. x is set
    // to nil before collectgarbage() because it holds the last strong reference to the table in
    // C[1].
    const std::string chunk = "local running, ismain = coroutine.running()\n"
                              "assert(type(running) == 'thread' and ismain)\n"
                              "assert(not coroutine.resume(running))\n"
                              "assert(not coroutine.isyieldable())\n"
                              "assert(not pcall(coroutine.yield))\n"
                              "local C = setmetatable({}, {__mode = 'kv'})\n"
                              "local x = {}\n"
                              "C[1] = x x = nil\n"
                              "collectgarbage()\n"
                              "main = table.pack(C[1] == nil, require('collecting').cleared)\n";
    // So does a module's main code, required from a chunk's main code or from a call.
    const char* const module = "local C = setmetatable({}, {__mode = 'kv'})\n"
                               "C[1] = {}\n"
                               "collectgarbage()\n"
                               "return {cleared = C[1] == nil}\n";
    harness.dataDir().write("Apps/lib/collecting.lua", module);
    // The plain state does not search the application folder, so the module's source is passed in
    // as a global and registered in package.preload, from where require takes it. That line must
    // precede the chunk, whose last line requires the module. The answer has three values: the
    // success flag and the two packed in main.
    lua_pushstring(stock, module);
    lua_setglobal(stock, "module");
    EXPECT_EQ(runStock("package.preload.collecting = load(module)\n" + chunk + "return table.unpack(main)"),
              "true|true|true");
    // init appends its value to a text instead of storing it, so a second init turn would read
    // "77" and not "7". loop counts its turns, which shows that the loop turns do come after the
    // load has gone on.
    harness.dataDir().write("Apps/chunk.lua", chunk + "return { init = function(v) inits = (inits or '') .. v end,\n"
                                                       "  loop = function() loops = (loops or 0) + 1 end }");
    // The error is raised after the collection, when the load has already been suspended once. It
    // must still be charged to this application alone: late.lua ends with status 1 while chunk.lua
    // and the host stay at 0.
    harness.dataDir().write("Apps/late.lua", "collectgarbage() error('late failure')");
    loadBeside({"chunk.lua", "late.lua"}, 7);
    std::string main, inits, loops;
    int chunkStatus = -1, lateStatus = -1;
    // Each round lets a running collection end and then makes one step. The loop leaves at the
    // second loop turn; until the global exists its text is "nil", which does not match. The limit
    // of 8 rounds turns a load that never goes on into failed expectations below instead of a
    // hanging test.
    for (int i = 0; i < 8 && loops != "2"; ++i) {
        LuaCollector::awaitEndForTest();
        harness.step();
        // All five values are read in one visit to the firmware thread, so they describe the same
        // moment and cannot straddle a step.
        harness.runOnFirmware([&] {
            main = LuaJob::results("main", false);
            inits = global("inits");
            loops = global("loops");
            chunkStatus = status("chunk.lua");
            lateStatus = status("late.lua");
        });
    }
    EXPECT_EQ(main, "true|true");
    EXPECT_EQ(inits, "7");
    EXPECT_EQ(loops, "2");
    EXPECT_EQ(chunkStatus, 0);
    EXPECT_EQ(lateStatus, 1);
    EXPECT_EQ(hostStatus(), 0);
    // Clearing package.loaded makes require run the module's main code again instead of returning
    // the kept table. This time it is reached from a running call, the host's loop, and not from a
    // chunk that is being loaded.
    EXPECT_EQ(run("package.loaded.collecting = nil return require('collecting').cleared"), "true|true");

    // One loaded and started at once (a device's application): its init call follows the load.
    harness.dataDir().write("Apps/device.lua", "collectgarbage() return { init = function(v) deviceInit = v end }");
    // Starts at -1, so the check for 0 fails if loadSingleFile is not reached. The init value is
    // looked for over the following steps, because the chunk's collectgarbage() comes before it
    // returns the table that holds init.
    int rc = -1;
    harness.runOnFirmware([&] {
        unsigned id = 0;
        rc = Lua::loadSingleFile("./Apps/device.lua", &id, 3);
    });
    EXPECT_EQ(rc, 0);
    std::string deviceInit;
    for (int i = 0; i < 8 && deviceInit != "1"; ++i) {
        LuaCollector::awaitEndForTest();
        harness.step();
        harness.runOnFirmware([&] { deviceInit = global("deviceInit"); });
    }
    EXPECT_EQ(deviceInit, "1");
}

// A coroutine that waits for a collection is in the middle of the resume that waits with it: another
// application's resume, status or wrapped call finds it not suspended, as Lua answers for a
// coroutine that resumed another, and it goes on only for its own resumer, after the collection.
TEST_F(LuaStockTest, ACoroutineWaitingForACollectionGoesOnOnlyForItsResumer)
{
    // sharedOuter resumes sharedInner, which waits for the collection, so two coroutines are held
    // in the middle of a resume. mine is set only when the outer resume has returned, and from
    // then on the loop returns at once, so the coroutines are not created anew.
    harness.dataDir().write("Apps/owner.lua",
                            "return { loop = function()\n"
                            "  if mine then return end\n"
                            "  local w = setmetatable({}, {__mode = 'k'}) w[{}] = 1\n"
                            "  sharedInner = coroutine.wrap(function() collectgarbage() return next(w) == nil end)\n"
                            "  sharedOuter = coroutine.create(function() return sharedInner(), 'outer' end)\n"
                            "  mine = table.pack(coroutine.resume(sharedOuter))\n"
                            "end }");
    // Acts once, as soon as sharedOuter exists. The expected answers need that moment to fall
    // within the owner's wait: after the wait, the status would be "dead" instead of "normal". The
    // wrapped function is called straight by pcall, so its message carries no line position in
    // front.
    harness.dataDir().write("Apps/other.lua",
                            "return { loop = function()\n"
                            "  if sharedOuter and not theirs then\n"
                            "    local ok, message = coroutine.resume(sharedOuter)\n"
                            "    theirs = table.pack(coroutine.status(sharedOuter), ok, message, pcall(sharedInner))\n"
                            "  end\n"
                            "end }");
    loadBeside({"owner.lua", "other.lua"}, 0);
    std::string mine, theirs;
    // An empty text and "not run" both count as no result yet, so the loop goes on until both
    // applications have stored theirs, for at most 8 rounds.
    for (int i = 0; i < 8 && (mine == "not run" || mine.empty() || theirs == "not run" || theirs.empty()); ++i) {
        LuaCollector::awaitEndForTest();
        harness.step();
        harness.runOnFirmware([&] {
            mine = LuaJob::results("mine", false);
            theirs = LuaJob::results("theirs", true);
        });
    }
    // The owner gets the resume's true, the inner function's true, meaning the weak entry was
    // gone, and 'outer'. The other application's attempts in between took none of these values and
    // did not move the coroutine on.
    EXPECT_EQ(mine, "true|true|outer");
    EXPECT_EQ(theirs, "normal|false|cannot resume non-suspended coroutine|false|cannot resume non-suspended coroutine");
    std::string after;
    harness.runOnFirmware([&] {
        // Runs in the state directly, not through the host. A finished coroutine is "dead" and a
        // further resume is refused, which shows that it ran to its end once, for its owner.
        luaL_dostring(heldState(), "afterwards = table.pack(coroutine.status(sharedOuter), coroutine.resume(sharedOuter))");
        after = LuaJob::results("afterwards", false);
        EXPECT_EQ(status("owner.lua"), 0);
        EXPECT_EQ(status("other.lua"), 0);
    });
    EXPECT_EQ(after, "dead|false|cannot resume dead coroutine");
}

// print's text of a value is one value on the stack, a float's with a numbers' __tostring too
// (which left its metamethod behind on every call).
TEST_F(LuaStockTest, AValueTextIsOneValueWhateverTheValue)
{
    // The whole test is one visit to the firmware thread, because it works on the firmware's own
    // state and changes the metatable of all its numbers for a while. No application may run in
    // between.
    harness.runOnFirmware([] {
        lua_State* L = heldState();
        ASSERT_NE(L, nullptr);
        struct Case {
            const char* name;
            void (*push)(lua_State*);
            const char* plain;
            const char* withMeta;
        };
        // Each case pushes a value and gives its text without and with the numbers' metatable. The
        // text case expects "s" both times: metatables of basic types belong to the type, so one
        // set for numbers leaves strings alone.
        const Case cases[] = {
            {"float", [](lua_State* S) { lua_pushnumber(S, 1.5); }, "1.5", "number 1.5"},
            {"integral float", [](lua_State* S) { lua_pushnumber(S, 3); }, "3.0", "number 3.0"},
            {"integer", [](lua_State* S) { lua_pushinteger(S, 7); }, "7", "number 7"},
            {"text", [](lua_State* S) { lua_pushliteral(S, "s"); }, "s", "s"},
        };
        for (const bool meta : {false, true}) {
            if (meta) {
                // Setting a metatable on any one number sets it for all numbers of the state, so
                // the 0 is just a handle. lua_setmetatable pops the table, and the pop after it
                // removes the 0.
                lua_pushinteger(L, 0);
                lua_newtable(L);
                lua_pushcfunction(L, [](lua_State* S) {
                    // The text is picked by value instead of converted from the number:
                    // luaL_tolstring would find this same __tostring again and recurse. Integers
                    // are tested first, so 7 gives "number 7", while the floats 3 and 1.5 give
                    // "number 3.0" and "number 1.5".
                    lua_pushfstring(S, "number %s", lua_isinteger(S, 1) ? "7" : lua_tonumber(S, 1) == 3 ? "3.0" : "1.5");
                    return 1;
                });
                lua_setfield(L, -2, "__tostring");
                lua_setmetatable(L, -2);
                lua_pop(L, 1);
            }
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (meta ? ", numbers' __tostring" : ""));
                constexpr int kCalls = 1000;
                // Room for two values per call and a few more. If a call left one value too many,
                // 1000 calls would leave 2000, which still fits, so the error shows up as a wrong
                // count instead of an overrun stack.
                ASSERT_TRUE(lua_checkstack(L, 2 * kCalls + 10));
                c.push(L);
                const int top = lua_gettop(L);
                // Each call converts the same value at top and must leave exactly one text, so the
                // stack ends at top + 1000. The first and the last text are both checked below,
                // since a stray value between them would shift what stands at the end.
                for (int i = 0; i < kCalls; ++i)
                    pushValueText(L, top);
                EXPECT_EQ(lua_gettop(L), top + kCalls);
                EXPECT_STREQ(lua_tostring(L, top + 1), meta ? c.withMeta : c.plain);
                EXPECT_STREQ(lua_tostring(L, -1), meta ? c.withMeta : c.plain);
                // Drops the texts and the value itself, so the next case starts at the height this
                // one did.
                lua_settop(L, top - 1);
            }
        }
        // A nil metatable on any number takes the metatable from all of them again. Left in place,
        // it would change how every number in this state is turned into text.
        lua_pushinteger(L, 0);
        lua_pushnil(L);
        lua_setmetatable(L, -2);
        lua_pop(L, 1);
    });
}

// The length is n times the text plus n - 1 separators. The first call asks for 1 GiB; the second
// for 2 * 2^29 + 2^29 - 1, about 1.6 thousand million bytes. Called by pcall the message has no
// position, but called from the chunk's second line it names that line. The small call at the end,
// 2000 + 999 = 2999, shows that the host still works after the refusals.
TEST_F(LuaStockTest, ARepetitionLargerThanTheHeapIsAnErrorNotAStop)
{
    EXPECT_EQ(run("return pcall(string.rep, 'x', 1 << 30)"), "true|false|not enough memory for buffer allocation");
    EXPECT_EQ(run("return pcall(string.rep, 'ab', 1 << 29, 'c')"), "true|false|not enough memory for buffer allocation");
    EXPECT_EQ(run("local x = 1\nreturn string.rep('x', 1 << 30)"),
              "false|[string \"local x = 1...\"]:2: not enough memory for buffer allocation");
    EXPECT_EQ(hostStatus(), 0);
    EXPECT_EQ(run("return #string.rep('ab', 1000, ',')"), "true|2999");
}

// A reader that never ends is a loop like any other: the watchdog's error, raised inside it,
// is no load error to return.
TEST_F(LuaStockTest, AnEndlessReaderStopsItsApplication)
{
    // The answer of run() is not used, because the chunk is stopped before it can return one. If
    // load caught the error as it does for other reader errors, it would return nil and the
    // message, and the chunk would go on to store that message in after.
    run("local f, e = load(function() while true do end end) after = e");
    EXPECT_EQ(hostStatus(), 4);
    std::string after;
    harness.runOnFirmware([&] {
        if (heldState()) {
            lua_getglobal(heldState(), "after");
            // Takes the type's name, not the value, so "nil" means that the global was not set. If
            // the state were gone, the text would stay empty and the check below would fail.
            after = luaL_typename(heldState(), -1);
            lua_pop(heldState(), 1);
        }
    });
    EXPECT_EQ(after, "nil") << "the code after load ran on";
    // Stopping the application must not stop the firmware: two more steps have to succeed, and the
    // counter has to rise by exactly 2.
    const int before = harness.steps();
    EXPECT_TRUE(harness.step(2));
    EXPECT_EQ(harness.steps(), before + 2);
}

} // namespace
