// The libraries the applications see, and the limits put on them: no C modules, text-only
// chunks outside ./Apps, paths kept inside the data folder, a watchdog that cannot be caught.
#include "lua/state/LuaLibs.h"
#include "lua/state/LuaBudget.h"
#include "lua/state/LuaHeapCost.h"
#include "lua/state/LuaShared.h"

#include "base/FileHelpers.h"
#include "base/SafeFile.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaOutside.h"
#include "lua/state/LuaPaths.h"

#include "lua/state/LuaApi.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
LUA_NEEDS_STATE int luaopen_cjson(lua_State* L);
LUA_NEEDS_STATE int luaopen_socket_core(lua_State* L);
LUA_NEEDS_STATE int luaopen_mime_core(lua_State* L);
}

namespace {

const char* const kSearchPath = "./Apps/?.lc;./Apps/?/init.lc;./Apps/?.lc2;./Apps/?/init.lc2;./Apps/?.lua;"
                                "./Apps/?/init.lua;./Apps/lib/?.lua;./Apps/lib/?/init.lua;";
const char* const kNoDynamic = "dynamic libraries not enabled; check your Lua installation";
const char* const kModuleFolder = "/usr/share/lua/5.3/";

} // namespace

LUA_NEEDS_STATE void pushValueText(lua_State* L, int index)
{
    index = lua_absindex(L, index);
    if (lua_type(L, index) == LUA_TNUMBER && !lua_isinteger(L, index)) {
        // A numbers' metatable with an __tostring writes floats as well.
        if (luaL_getmetafield(L, index, "__tostring") != LUA_TNIL) {
            lua_pop(L, 1);
            luaL_tolstring(L, index, nullptr);
            return;
        }
        char buffer[48];
        int n = std::snprintf(buffer, sizeof buffer - 2, "%.7g", static_cast<double>(lua_tonumber(L, index)));
        if (buffer[std::strspn(buffer, "-0123456789")] == '\0') {
            buffer[n++] = '.';
            buffer[n++] = '0';
            buffer[n] = '\0';
        }
        lua_pushstring(L, buffer);
        return;
    }
    luaL_tolstring(L, index, nullptr);
}

namespace {

// The end of tostring once an __tostring returned (its result on top), as Lua's own.
LUA_NEEDS_STATE int tostringDone(lua_State* L, int, lua_KContext)
{
    if (!lua_isstring(L, -1))
        return luaL_error(L, "'__tostring' must return a string");
    lua_tolstring(L, -1, nullptr);
    return 1;
}

// tostring: an __tostring is called where its wait for a collection goes on in the tostring.
LUA_NEEDS_STATE int luaTostring(lua_State* L)
{
    luaL_checkany(L, 1);
    lua_settop(L, 1);
    if (luaL_getmetafield(L, 1, "__tostring") != LUA_TNIL) {
        lua_pushvalue(L, 1);
        // Its only call: tostring is left without a watched entry (watchesItsOwnCalls).
        LuaBudget::watchCalls(L);
        lua_callk(L, 1, 1, 0, tostringDone);
        return tostringDone(L, LUA_OK, 0);
    }
    pushValueText(L, 1);
    return 1;
}

} // namespace

bool watchesItsOwnCalls(int (*f)(lua_State*))
{
    return f == luaTostring;
}

namespace {

// Standard output may be a terminal or a pipe read slowly: a text is charged at a rate its
// writing can take there before it is written, so a long one ends the call instead.
constexpr uint64_t cPRINT_NS_PER_BYTE = 100;

LUA_NEEDS_STATE int printSteps(lua_State* L, int first, bool got);

// Back from an __tostring that may have waited for a collection: the print goes on with its text.
LUA_NEEDS_STATE int printGoesOn(lua_State* L, int, lua_KContext i)
{
    return printSteps(L, static_cast<int>(i), true);
}

// Writes the values from `first` on (`got`: the text of that one is on top, an __tostring's
// answer); an __tostring is called where its wait for a collection goes on in the print.
LUA_NEEDS_STATE int printSteps(lua_State* L, int first, bool got)
{
    const int n = got ? lua_gettop(L) - 1 : lua_gettop(L);
    for (int i = first; i <= n; ++i) {
        if (got) {
            got = false;
            if (!lua_isstring(L, -1))
                return luaL_error(L, "'__tostring' must return a string");
        } else if (luaL_getmetafield(L, i, "__tostring") != LUA_TNIL) {
            lua_pushvalue(L, i);
            lua_callk(L, 1, 1, i, printGoesOn);
            if (!lua_isstring(L, -1))
                return luaL_error(L, "'__tostring' must return a string");
        } else {
            pushValueText(L, i);
        }
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        chargeTime(L, (static_cast<uint64_t>(length) + 1) * cPRINT_NS_PER_BYTE);
        if (i > 1)
            lua_writestring("\t", 1);
        lua_writestring(text, length);
        lua_pop(L, 1);
    }
    lua_writeline();
    return 0;
}

LUA_NEEDS_STATE int luaPrint(lua_State* L)
{
    return printSteps(L, 1, false);
}

// After a catching call: a tripped watchdog is passed on, so the limit cannot be caught. The guest
// frames opened inside it since there were `guests` (left open by the error it caught) close; not
// after a yield, when the frames open are those of the resume going on.
LUA_NEEDS_STATE int passKill(lua_State* L, int status, lua_KContext guests)
{
    if (status == LUA_OK)
        LuaBudget::closeGuestsTo(static_cast<unsigned>(guests));
    if (watchdogTripped())
        raiseKilled(L);
    return lua_gettop(L);
}

// The message handler (upvalue 1) of an error raised inside the watchdog's hook: Lua would run it
// there with the thread's hooks off, so it runs in a coroutine of its own instead, under the hook
// and the bound of the call in progress. Its first result is the message; an error it raises (or a
// yield) is the message instead, and once the watchdog has stopped the call the message stays.
LUA_NEEDS_STATE int handleInCoroutine(lua_State* L)
{
    const int n = lua_gettop(L);
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    for (int i = 1; i <= n; ++i)
        lua_pushvalue(L, i);
    lua_xmove(L, co, n + 1);
    LuaBudget::armHook(co);
    const unsigned guests = LuaBudget::guestDepth();
    const int rc = lua_resume(co, L, n);
    LuaBudget::closeGuestsTo(guests);
    if (watchdogTripped()) {
        lua_settop(L, n > 0 ? 1 : 0);
        return n > 0 ? 1 : 0;
    }
    if (rc == LUA_YIELD) {
        lua_pushliteral(L, "attempt to yield across a C-call boundary");
    } else if (lua_gettop(co) == 0) {
        lua_pushnil(L);
    } else {
        if (rc == LUA_OK)
            lua_settop(co, 1);
        lua_xmove(co, L, 1);
    }
    return 1;
}

// xpcall's message handler (upvalue 1) runs only while the watchdog has not stopped the call, and
// never with hooks off (see handleInCoroutine).
LUA_NEEDS_STATE int guardedHandler(lua_State* L)
{
    if (watchdogTripped())
        return lua_gettop(L) > 0 ? 1 : 0;
    if (LuaBudget::insideHook(L))
        return handleInCoroutine(L);
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    return lua_gettop(L);
}

} // namespace

LUA_NEEDS_STATE bool enterSuspended(lua_State* L, lua_State* co)
{
    if (LuaBudget::watch().appCodeDepth == 0 || lua_status(co) != LUA_YIELD || !lua_checkstack(co, 2))
        return true;
    lua_Debug ar;
    for (int level = 0; lua_getstack(co, level, &ar); ++level) {
        if (!lua_getinfo(co, "f", &ar))
            return true;
        const unsigned owner = functionOwner(co, -1);
        lua_pop(co, 1);
        if (owner != 0) {
            if (!LuaBudget::mayRun(owner))
                return false;
            LuaBudget::enterCode(L, owner, ar.i_ci, true);
            return true;
        }
    }
    return true;
}

namespace {

// A coroutine keeps the count of its watchdog between resumes; one without it gets it. Whether it
// watches calls is its own (see LuaBudget::watchCalls).
LUA_NEEDS_STATE void armCoroutine(lua_State* L, lua_State* co)
{
    if (co != L && (lua_gethook(co) != lua_gethook(L) ||
                    (lua_gethookmask(co) | LUA_MASKCALL) != (lua_gethookmask(L) | LUA_MASKCALL)))
        lua_sethook(co, lua_gethook(L), lua_gethookmask(L), lua_gethookcount(L));
}

LUA_NEEDS_STATE bool enterCoroutine(lua_State* L, lua_State* co)
{
    if (co == L)
        return true;
    return enterSuspended(L, co);
}

enum CatchKind { kPcall, kXpcall, kResume, kWrap };

// Resumes `co` with the top `narg` values, as coroutine.resume does: the number of its results
// moved onto L, or -1 with the error on top.
LUA_NEEDS_STATE int resumeWith(lua_State* L, lua_State* co, int narg)
{
    if (!lua_checkstack(co, narg)) {
        lua_pushliteral(L, "too many arguments to resume");
        return -1;
    }
    if (lua_status(co) == LUA_OK && lua_gettop(co) == 0) {
        lua_pushliteral(L, "cannot resume dead coroutine");
        return -1;
    }
    lua_xmove(L, co, narg);
    const int status = lua_resume(co, L, narg);
    if (status == LUA_OK || status == LUA_YIELD) {
        const int results = lua_gettop(co);
        if (!lua_checkstack(L, results + 1)) {
            lua_pop(co, results);
            lua_pushliteral(L, "too many results to resume");
            return -1;
        }
        lua_xmove(co, L, results);
        return results;
    }
    lua_xmove(co, L, 1);
    return -1;
}

LUA_NEEDS_STATE int resumeAfterCollection(lua_State* L, int status, lua_KContext kind);

// Notes a guarded resume of `co` from `from` for its life.
struct ResumeNote {
    const bool noted;
    ResumeNote(lua_State* co, lua_State* from) : noted(resumeBegins(co, from)) {}
    ~ResumeNote()
    {
        if (noted)
            resumeEnds();
    }
    ResumeNote(const ResumeNote&) = delete;
    ResumeNote& operator=(const ResumeNote&) = delete;
};

// Resumes `co` with the top `narg` values of L under the watchdog: coroutine.resume's answer
// (kResume), or a wrapped coroutine's (kWrap: an error raised again at the caller's line). A
// stopped application's coroutine answers as one that failed with kStoppedCodeError. One that
// yielded to wait for a collection (callWaitsForCollection) is resumed again once L's wait is over:
// L waits in turn, unless it cannot, and then it goes on at once.
LUA_NEEDS_STATE int guardedResume(lua_State* L, lua_State* co, int narg, CatchKind kind)
{
    armCoroutine(L, co);
    const unsigned guests = LuaBudget::guestDepth();
    int results = -1;
    if (suspendedForCollection(co)) {
        // In the middle of the resume that waits with it, as for Lua a coroutine that resumed
        // another: it goes on only there, after the collection.
        lua_pushliteral(L, "cannot resume non-suspended coroutine");
    } else if (!enterCoroutine(L, co)) {
        lua_pushstring(L, kStoppedCodeError);
    } else {
        const ResumeNote note(co, L);
        results = resumeWith(L, co, narg);
    }
    LuaBudget::closeGuestsTo(guests);
    if (watchdogTripped())
        raiseKilled(L);
    if (results >= 0 && yieldedForCollection(co)) {
        if (!callWaitsForCollection(L)) {
            endWait(co);
            return guardedResume(L, co, 0, kind);
        }
        lua_settop(L, 0);
        lua_pushthread(co);
        lua_xmove(co, L, 1);
        return lua_yieldk(L, 0, kind, resumeAfterCollection);
    }
    if (kind == kResume) {
        lua_pushboolean(L, results >= 0);
        lua_insert(L, results >= 0 ? -(results + 1) : -2);
        return results >= 0 ? results + 1 : 2;
    }
    if (results >= 0)
        return results;
    if (lua_type(L, -1) == LUA_TSTRING) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

// A resume that waited for a collection goes on: the coroutine (alone on the stack) again.
LUA_NEEDS_STATE int resumeAfterCollection(lua_State* L, int, lua_KContext kind)
{
    lua_State* co = lua_tothread(L, 1);
    lua_settop(L, 1);
    endWait(co);
    return guardedResume(L, co, 0, static_cast<CatchKind>(kind));
}

// pcall, xpcall and coroutine.resume (upvalue 2 which): their arguments checked as the stock
// ones check them, the original (upvalue 1) or the guarded resume, then the watchdog check.
LUA_NEEDS_STATE int guardedCatch(lua_State* L)
{
    const unsigned guests = LuaBudget::guestDepth();
    switch (lua_tointeger(L, lua_upvalueindex(2))) {
    case kPcall:
        luaL_checkany(L, 1);
        break;
    case kXpcall:
        luaL_checktype(L, 2, LUA_TFUNCTION);
        lua_pushvalue(L, 2);
        lua_pushcclosure(L, guardedHandler, 1);
        lua_replace(L, 2);
        break;
    default:
        luaL_argcheck(L, lua_type(L, 1) == LUA_TTHREAD, 1, "thread expected");
        return guardedResume(L, lua_tothread(L, 1), lua_gettop(L) - 1, kResume);
    }
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_callk(L, n, LUA_MULTRET, guests, passKill);
    return passKill(L, LUA_OK, guests);
}

LUA_NEEDS_STATE void wrapCatch(lua_State* L, int table, const char* name, CatchKind kind)
{
    lua_getfield(L, table, name);
    lua_pushinteger(L, kind);
    lua_pushcclosure(L, guardedCatch, 2);
    lua_setfield(L, table, name);
}

// The function coroutine.wrap gives (upvalue 1 its coroutine).
LUA_NEEDS_STATE int wrappedStep(lua_State* L)
{
    return guardedResume(L, lua_tothread(L, lua_upvalueindex(1)), lua_gettop(L), kWrap);
}

LUA_NEEDS_STATE int luaWrap(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    lua_pushcclosure(L, wrappedStep, 1);
    return 1;
}

// coroutine.status (the original: upvalue 1): a coroutine waiting for a collection is in the middle
// of the resume that waits with it, as any other resume finds it.
LUA_NEEDS_STATE int luaCoroutineStatus(lua_State* L)
{
    lua_State* co = lua_tothread(L, 1);
    if (co && co != L && suspendedForCollection(co)) {
        lua_pushliteral(L, "normal");
        return 1;
    }
    return callOriginal(L);
}

// coroutine.yield, isyieldable and running: a call runs on a call thread,
// which answers as the main thread does in Lua (it yields only to wait for a collection).
LUA_NEEDS_STATE int luaCoroutineYield(lua_State* L)
{
    if (isCallThread(L))
        return luaL_error(L, "attempt to yield from outside a coroutine");
    // Lua's own message, raised from here without a place, as Lua raises it.
    if (isFinalizerThread(L)) {
        lua_pushliteral(L, "attempt to yield across a C-call boundary");
        return lua_error(L);
    }
    return lua_yield(L, lua_gettop(L));
}

LUA_NEEDS_STATE int luaIsyieldable(lua_State* L)
{
    lua_pushboolean(L, lua_isyieldable(L) && !isCallThread(L) && !isFinalizerThread(L));
    return 1;
}

LUA_NEEDS_STATE int luaRunning(lua_State* L)
{
    const bool main = lua_pushthread(L) != 0;
    lua_pushboolean(L, main || isCallThread(L));
    return 2;
}

// Registry key of the weak-keyed set of metatables that gave an object a finalizer.
const char kFinalizerTables = 0;

// Wraps the "__gc" function of the table at `index` unless it is wrapped already. A Lua finalizer
// belongs to the application whose code made it, whoever's table it was put into (a module's main
// code's to the module: it runs as the application keeping the module); a C function (a library's)
// to nobody, so that it always runs.
// As wrapFinalizer, with the text "__gc" at the stack's index `key` (one text for many tables).
LUA_NEEDS_STATE void wrapFinalizerAt(lua_State* L, int index, int key)
{
    index = lua_absindex(L, index);
    key = lua_absindex(L, key);
    lua_pushvalue(L, key);
    if (lua_rawget(L, index) == LUA_TFUNCTION && lua_tocfunction(L, -1) != guardedFinalizer) {
        const unsigned made = lua_iscfunction(L, -1) ? 0 : blockOwner(lua_topointer(L, -1));
        // Kept as the tag of its maker's run: a run started again later is not this one.
        const lua_Integer owner = runTag(isModuleMade(made) ? made : functionOwner(L, -1));
        lua_pushvalue(L, key);
        lua_insert(L, -2);
        lua_pushinteger(L, owner);
        lua_pushcclosure(L, guardedFinalizer, 2);
        lua_rawset(L, index);
    } else {
        lua_pop(L, 1);
    }
}

LUA_NEEDS_STATE void wrapFinalizer(lua_State* L, int index)
{
    index = lua_absindex(L, index);
    lua_pushliteral(L, "__gc");
    wrapFinalizerAt(L, index, -1);
    lua_pop(L, 1);
}

// Remembers the metatable at `index` when it marks objects for finalization: the application can
// still change its "__gc" afterwards (a plain or raw assignment), so it is wrapped again before
// each collection.
LUA_NEEDS_STATE void trackFinalizer(lua_State* L, int index)
{
    index = lua_absindex(L, index);
    lua_pushliteral(L, "__gc");
    const bool marks = lua_rawget(L, index) != LUA_TNIL;
    lua_pop(L, 1);
    if (!marks)
        return;
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kFinalizerTables) != LUA_TTABLE) {
        lua_pop(L, 1);
        newWeakKeyedTable(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kFinalizerTables);
    }
    lua_pushvalue(L, index);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    wrapFinalizer(L, index);
}

// setmetatable as the stock one, except that a finalizer becomes a guarded one.
LUA_NEEDS_STATE int luaSetmetatable(lua_State* L)
{
    const int type = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argcheck(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table expected");
    if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL)
        return luaL_error(L, "cannot change a protected metatable");
    lua_settop(L, 2);
    if (type == LUA_TTABLE) {
        trackFinalizer(L, 2);
        LuaHeapCost::noteMetatable(L, 1, 2);
    }
    lua_setmetatable(L, 1);
    return 1;
}

LUA_NEEDS_STATE int collected(lua_State* L, int, lua_KContext)
{
    lua_pushinteger(L, 0);
    return 1;
}

// collectgarbage (the original: upvalue 1): the automatic collector stays off and no full
// collection runs on the firmware thread. "collect" keeps Lua's meaning (what was unreachable is
// gone and weak entries are cleared when it returns): the call waits for the collection thread's
// collection at the end of the step and goes on at its application's next turn, from an
// application's own coroutine as well (its resumers wait with it). Where the call cannot wait
// (callWaitsForCollection) it answers at once and the collection follows at the end of the step.
// "step" asks for that collection, answering at once as a step that did not finish.
LUA_NEEDS_STATE int luaCollectgarbage(lua_State* L)
{
    static const char* const options[] = {"stop",     "restart",    "collect",   "count", "step",
                                          "setpause", "setstepmul", "isrunning", nullptr};
    const char* option = options[luaL_checkoption(L, 1, "collect", options)];
    luaL_optinteger(L, 2, 0);
    if (std::strcmp(option, "restart") == 0 || std::strcmp(option, "collect") == 0) {
        if (option[0] == 'c') {
            Lua::requestCollection();
            if (callWaitsForCollection(L))
                return lua_yieldk(L, 0, 0, collected);
        }
        lua_pushinteger(L, 0);
        return 1;
    }
    if (std::strcmp(option, "step") == 0) {
        Lua::requestCollection();
        lua_pushboolean(L, 0);
        return 1;
    }
    return callOriginal(L);
}

// Who asks for a module: the module whose main code runs (its tag), or the application whose call
// it is.
unsigned requester()
{
    if (const unsigned module = runningModule())
        return module;
    return requestingApp();
}

// A module's main code runs for the scope's life (a require's loader): what it makes and changes
// in the shared places is the module's (`tag`; 0: the requester's). The changes made before it
// are the code's that asked; those it made are seen when it returns (done). An error or a yield
// unwinding through it ends it as well: what it changed then is seen at the next look.
class ModuleMainScope
{
public:
    LUA_NEEDS_STATE ModuleMainScope(lua_State* L, unsigned tag) : tag(tag)
    {
        if (tag == 0)
            return;
        const unsigned module = runningModule();
        LuaShared::noteChanges(L, module != 0 ? module : finalizerOwner());
        outer = beginModuleMain(tag);
    }
    LUA_NEEDS_STATE void done(lua_State* L)
    {
        if (tag == 0)
            return;
        LuaShared::noteChanges(L, tag);
        endModuleMain(outer);
        tag = 0;
    }
    ~ModuleMainScope()
    {
        if (tag != 0)
            endModuleMain(outer);
    }
    ModuleMainScope(const ModuleMainScope&) = delete;
    ModuleMainScope& operator=(const ModuleMainScope&) = delete;

private:
    unsigned tag;
    ModuleMain outer;
};

// require's end once the module's loader returned (its result on top; the name at 1, the loaded
// table at 2), as Lua's own, keeping who asked for the module.
LUA_NEEDS_STATE int requireLoaded(lua_State* L, int, lua_KContext)
{
    const char* name = lua_tostring(L, 1);
    if (!lua_isnil(L, -1))
        lua_setfield(L, 2, name);
    if (lua_getfield(L, 2, name) == LUA_TNIL) {
        lua_pushboolean(L, 1);
        lua_pushvalue(L, -1);
        lua_setfield(L, 2, name);
    }
    LuaShared::noteRequire(L, name, requester());
    return 1;
}

// require as Lua's own (package, upvalue 1, gives its searchers), keeping who asked for the module:
// one that another application required stays when the application that loaded it is stopped. The
// module's main code runs where it may yield, so that it waits for a collection as a chunk does.
LUA_NEEDS_STATE int luaRequire(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    // The name's own text, never a copy of it: one the length of any text costs no more.
    lua_pushvalue(L, 1);
    if (lua_gettable(L, 2) != LUA_TNIL && lua_toboolean(L, -1)) {
        LuaShared::noteRequire(L, name, requester());
        return 1;
    }
    lua_pop(L, 1);
    luaL_Buffer message;
    luaL_buffinit(L, &message);
    if (lua_getfield(L, lua_upvalueindex(1), "searchers") != LUA_TTABLE)
        return luaL_error(L, "'package.searchers' must be a table");
    for (lua_Integer i = 1;; ++i) {
        if (lua_rawgeti(L, 3, i) == LUA_TNIL) {
            lua_pop(L, 1);
            luaL_pushresult(&message);
            return luaL_error(L, "module '%s' not found:%s", name, lua_tostring(L, -1));
        }
        lua_pushvalue(L, 1);
        lua_call(L, 1, 2);
        if (lua_isfunction(L, -2))
            break;
        if (lua_isstring(L, -2)) {
            lua_pop(L, 1);
            luaL_addvalue(&message);
        } else {
            lua_pop(L, 2);
        }
    }
    lua_pushvalue(L, 1);
    lua_insert(L, -2);
    {
        ModuleMainScope main(L, LuaShared::moduleTag(name, requester()));
        lua_callk(L, 2, 1, 0, requireLoaded);
        main.done(L);
    }
    return requireLoaded(L, LUA_OK, 0);
}

// load's arguments, and the table of the pieces a reader function gave so far.
constexpr int kLoadMode = 3;
constexpr int kLoadEnv = 4;
constexpr int kPieces = 5;
// Whether load was given an environment (a reader's load keeps its arguments' slots).
constexpr int kHasEnv = 6;

// The pieces of the table on top, in order, for lua_load.
struct Pieces {
    lua_Integer next;
};

LUA_NEEDS_STATE const char* nextPiece(lua_State* L, void* data, size_t* size)
{
    auto* pieces = static_cast<Pieces*>(data);
    if (lua_rawgeti(L, kPieces, pieces->next) == LUA_TNIL) {
        lua_pop(L, 1);
        *size = 0;
        return nullptr;
    }
    ++pieces->next;
    // The table keeps the text while the parser reads it.
    const char* piece = lua_tolstring(L, -1, size);
    lua_pop(L, 1);
    return piece;
}

// The loaded function (or nil and the message) as load answers, with its environment set.
LUA_NEEDS_STATE int loadAnswer(lua_State* L, int status, bool env)
{
    if (status != LUA_OK) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    if (env) {
        lua_pushvalue(L, kLoadEnv);
        if (!lua_setupvalue(L, -2, 1))
            lua_pop(L, 1);
    }
    return 1;
}

// The reader's call answered (its result, or its error, on top; `resumed`: after a wait for a
// collection). Returns -1 when more pieces are due, else load's answer.
LUA_NEEDS_STATE int pieceRead(lua_State* L, int status, lua_KContext guests, bool resumed)
{
    if (watchdogTripped())
        raiseKilled(L);
    if (status != LUA_OK && status != LUA_YIELD) {
        if (!resumed)
            LuaBudget::closeGuestsTo(static_cast<unsigned>(guests));
        return loadAnswer(L, status, false);
    }
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, kPieces));
    size_t size = 0;
    if (lua_isnil(L, -1) || (lua_isstring(L, -1) && (lua_tolstring(L, -1, &size), size == 0))) {
        lua_pop(L, 1);
        const char* mode = luaL_optstring(L, kLoadMode, "bt");
        if (n > 0) {
            lua_rawgeti(L, kPieces, 1);
            const bool binary = static_cast<unsigned char>(lua_tostring(L, -1)[0]) == cCHUNK_MARK;
            lua_pop(L, 1);
            if (binary) {
                lua_pushfstring(L, "attempt to load a binary chunk (mode is '%s')", mode);
                return loadAnswer(L, LUA_ERRSYNTAX, false);
            }
        }
        Pieces pieces{1};
        const int status = lua_load(L, nextPiece, &pieces, luaL_optstring(L, 2, "=(load)"), mode);
        return loadAnswer(L, status, lua_toboolean(L, kHasEnv) != 0);
    }
    if (!lua_isstring(L, -1)) {
        luaL_where(L, 1);
        lua_pushliteral(L, "reader function must return a string");
        lua_concat(L, 2);
        return loadAnswer(L, LUA_ERRRUN, false);
    }
    lua_rawseti(L, kPieces, n + 1);
    return -1;
}

LUA_NEEDS_STATE int readPieces(lua_State* L);

LUA_NEEDS_STATE int readerGoesOn(lua_State* L, int status, lua_KContext guests)
{
    const int answer = pieceRead(L, status, guests, true);
    return answer >= 0 ? answer : readPieces(L);
}

// Calls the reader (at 1) until its chunk ends, each call one that may wait for a collection and
// go on here; then the pieces load as one chunk, as the stock load would read them.
LUA_NEEDS_STATE int readPieces(lua_State* L)
{
    for (;;) {
        luaL_checkstack(L, 2, "too many nested functions");
        const unsigned guests = LuaBudget::guestDepth();
        lua_pushvalue(L, 1);
        const int status = lua_pcallk(L, 0, 1, 0, guests, readerGoesOn);
        const int answer = pieceRead(L, status, guests, false);
        if (answer >= 0)
            return answer;
    }
}

// load as the stock one, but chunks are text only: a precompiled one is refused with the mode
// asked, and a text one loads only when that mode allows text.
LUA_NEEDS_STATE int luaLoad(lua_State* L)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    const char* mode = luaL_optstring(L, kLoadMode, "bt");
    const bool env = !lua_isnone(L, kLoadEnv);
    if (!text) {
        luaL_optstring(L, 2, "=(load)");
        luaL_checktype(L, 1, LUA_TFUNCTION);
        lua_settop(L, kLoadEnv);
        lua_newtable(L);
        lua_pushboolean(L, env);
        return readPieces(L);
    }
    const char* name = luaL_optstring(L, 2, text);
    int status;
    if (length > 0 && static_cast<unsigned char>(text[0]) == cCHUNK_MARK) {
        lua_pushfstring(L, "attempt to load a binary chunk (mode is '%s')", mode);
        status = LUA_ERRSYNTAX;
    } else {
        status = luaL_loadbufferx(L, text, length, name, mode);
    }
    return loadAnswer(L, status, env);
}

// Binary chunks only from ./Apps, by the path the application names.
bool inApps(const char* path)
{
    const char* rest = path;
    while (rest[0] == '.' && rest[1] == '/')
        rest += 2;
    return std::strncmp(rest, "Apps/", 5) == 0;
}

// The bytes of a regular file of at most cMAX_WHOLE_FILE_SIZE, as readWholeFile reads them: 0, 4
// too large, 5 no regular file, 6 read error.
int readWholeDescriptor(int fd, std::string* bytes)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 5;
    if (st.st_size > static_cast<off_t>(cMAX_WHOLE_FILE_SIZE))
        return 4;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return 6;
        if (n == 0)
            return 0;
        if (bytes->size() + static_cast<size_t>(n) > cMAX_WHOLE_FILE_SIZE)
            return 4;
        bytes->append(chunk, static_cast<size_t>(n));
    }
}

LUA_NEEDS_STATE int loadAppBytes(lua_State* L, const char* path, const std::string& bytes, const char* mode);

// A chunk file an application names, opened beneath the data folder (LuaPaths) and read whole on
// a worker (LuaOutside).
struct ChunkCall : LuaOutside::Call {
    std::string path;
    bool allowed = false;
    bool binary = false;
    String joined;
    int rc = 5;
    std::string bytes;
    void run() override
    {
        int fd = -1;
        const int error = LuaPaths::open(path, O_RDONLY | O_NONBLOCK, &fd);
        allowed = error != EACCES && joinPath(".", path.c_str(), &joined) == 0;
        binary = inApps(path.c_str());
        if (error != 0)
            return;
        if (allowed)
            rc = readWholeDescriptor(fd, &bytes);
        if (rc != 0)
            bytes.clear();
        ::close(fd);
    }
};

LUA_NEEDS_STATE int loadConfined(lua_State* L, const char* path, const char* mode)
{
    if (!path) {
        lua_pushliteral(L, "cannot open stdin");
        return LUA_ERRFILE;
    }
    if (const char* shown = pushTooLongPath(L, path)) {
        lua_pushfstring(L, "cannot open %s", shown);
        lua_remove(L, -2);
        return LUA_ERRFILE;
    }
    auto* chunk = new ChunkCall;
    std::unique_ptr<LuaOutside::Call> call(chunk);
    chunk->path = path;
    if (!LuaOutside::runInCall(L, call)) {
        lua_pushfstring(L, "cannot open %s: Too many calls waiting for the file system", path);
        return LUA_ERRFILE;
    }
    if (!chunk->allowed) {
        lua_pushfstring(L, "cannot open %s", path);
        return LUA_ERRFILE;
    }
    if (!chunk->binary || !mode)
        mode = chunk->binary ? "bt" : "t";
    else if (!std::strchr(mode, 'b') && !std::strchr(mode, 't'))
        mode = "t";
    if (chunk->rc != 0) {
        lua_pushfstring(L, "cannot open %s", chunk->joined.c_str());
        return LUA_ERRFILE;
    }
    return loadAppBytes(L, chunk->joined.c_str(), chunk->bytes, mode);
}

LUA_NEEDS_STATE int luaLoadfile(lua_State* L)
{
    const char* path = luaL_optstring(L, 1, nullptr);
    const char* mode = luaL_optstring(L, 2, nullptr);
    const bool hasEnv = !lua_isnone(L, 3);
    if (loadConfined(L, path, mode) != LUA_OK) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    if (hasEnv) {
        lua_pushvalue(L, 3);
        if (!lua_setupvalue(L, -2, 1))
            lua_pop(L, 1);
    }
    return 1;
}

LUA_NEEDS_STATE int dofileDone(lua_State* L, int, lua_KContext)
{
    return lua_gettop(L) - 1;
}

LUA_NEEDS_STATE int luaDofile(lua_State* L)
{
    const char* path = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (loadConfined(L, path, nullptr) != LUA_OK)
        return lua_error(L);
    lua_callk(L, 0, LUA_MULTRET, 0, dofileDone);
    return dofileDone(L, 0, 0);
}

// The first of the candidates that is a readable regular file inside the data folder, looked for on
// a worker (LuaOutside), each opened beneath the folder (LuaPaths) without waiting for a FIFO's
// writer.
struct SearchCall : LuaOutside::Call {
    std::vector<std::string> candidates;
    // Those too long to name a file, named by their messages only.
    std::vector<bool> noFile;
    size_t found = SIZE_MAX;
    void run() override
    {
        for (size_t i = 0; i < candidates.size() && found == SIZE_MAX; ++i) {
            if (noFile[i])
                continue;
            int fd = -1;
            if (LuaPaths::open(candidates[i], O_RDONLY | O_NONBLOCK, &fd) != 0)
                continue;
            struct stat st;
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                found = i;
            ::close(fd);
        }
    }
};

// The first file of the path's templates that exists and passes the check, or null with the
// list of tried names on the stack. A name too long to name a file (its replacements of sep
// shorten it nowhere) is put in no template's place: the templates that hold it name no file, and
// their messages show it as pushTooLongPath does.
LUA_NEEDS_STATE const char* searchPath(lua_State* L, const char* name, const char* path, const char* sep, const char* rep)
{
    const char* shown = std::strlen(rep) >= std::strlen(sep) ? pushTooLongPath(L, name) : nullptr;
    if (shown)
        name = shown;
    else if (*sep)
        name = luaL_gsub(L, name, sep, rep);
    const int nameIndex = lua_gettop(L);
    auto* search = new SearchCall;
    std::unique_ptr<LuaOutside::Call> call(search);
    const char* p = path;
    while (*p) {
        const char* end = std::strchr(p, ';');
        const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (length > 0) {
            lua_pushlstring(L, p, length);
            search->noFile.push_back(shown && std::memchr(p, '?', length));
            search->candidates.emplace_back(luaL_gsub(L, lua_tostring(L, -1), "?", name));
            lua_pop(L, 2);
        }
        if (!end)
            break;
        p = end + 1;
    }
    const bool any = std::find(search->noFile.begin(), search->noFile.end(), false) != search->noFile.end();
    const bool asked = !any || LuaOutside::runInCall(L, call);
    if (asked && search->found != SIZE_MAX) {
        lua_pushstring(L, search->candidates[search->found].c_str());
        lua_replace(L, nameIndex);
        lua_settop(L, nameIndex);
        return lua_tostring(L, -1);
    }
    luaL_Buffer tried;
    luaL_buffinit(L, &tried);
    for (size_t i = 0; i < search->candidates.size(); ++i) {
        lua_pushfstring(L, asked ? "\n\tno file '%s'" : "\n\tno file '%s' (Too many calls waiting for the file system)",
                        search->candidates[i].c_str());
        luaL_addvalue(&tried);
    }
    luaL_pushresult(&tried);
    lua_replace(L, nameIndex);
    lua_settop(L, nameIndex);
    return nullptr;
}

LUA_NEEDS_STATE int luaSearchpath(lua_State* L)
{
    const char* found = searchPath(L, luaL_checkstring(L, 1), luaL_checkstring(L, 2), luaL_optstring(L, 3, "."),
                                   luaL_optstring(L, 4, "/"));
    if (found)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

LUA_NEEDS_STATE int luaFileSearcher(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    const char* path = lua_tostring(L, -1);
    if (!path)
        luaL_error(L, "'package.path' must be a string");
    const char* found = searchPath(L, name, path, ".", "/");
    if (!found)
        return 1;
    if (loadConfined(L, found, nullptr) != LUA_OK)
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, found, lua_tostring(L, -1));
    lua_pushstring(L, found);
    return 2;
}

LUA_NEEDS_STATE int luaLoadlib(lua_State* L)
{
    lua_pushnil(L);
    lua_pushstring(L, kNoDynamic);
    return 2;
}

// Loader of one of Debian's LuaSocket modules, read as text from its fixed place.
LUA_NEEDS_STATE int systemModuleLoader(lua_State* L)
{
    const char* path = lua_tostring(L, lua_upvalueindex(1));
    if (luaL_loadfilex(L, path, "t") != LUA_OK)
        return lua_error(L);
    lua_pushvalue(L, 1);
    lua_pushstring(L, path);
    lua_call(L, 2, 1);
    return 1;
}

LUA_NEEDS_STATE void keepOnly(lua_State* L, const char* library, const char* const* names)
{
    lua_getglobal(L, library);
    lua_newtable(L);
    for (const char* const* n = names; *n; ++n) {
        lua_getfield(L, -2, *n);
        lua_setfield(L, -2, *n);
    }
    lua_pushvalue(L, -1);
    lua_setglobal(L, library);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, library);
    lua_pop(L, 3);
}

struct Library {
    const char* name;
    lua_CFunction open;
};

// The libraries in their order.
const Library loadedlibs[] = {
    {"_G", luaopen_base},     {"package", luaopen_package}, {"table", luaopen_table},
    {"io", Lua::luaopen_io},  {"string", luaopen_string},   {"utf8", luaopen_utf8},
    {"debug", luaopen_debug}, {"coroutine", luaopen_coroutine}, {"os", luaopen_os},
    {"math", luaopen_math},   {"system", Lua::luaopen_system},
    {"lcd", Lua::luaopen_lcd},
    {"form", Lua::luaopen_form},
    {"json", luaopen_cjson},
    {"gps", Lua::luaopen_gps},
    {"gpio", Lua::luaopen_gpio}, {"serial", Lua::luaopen_serial}, {nullptr, nullptr},
};

LUA_NEEDS_STATE void preloadSockets(lua_State* L)
{
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushcfunction(L, luaopen_socket_core);
    lua_setfield(L, -2, "socket.core");
    lua_pushcfunction(L, luaopen_mime_core);
    lua_setfield(L, -2, "mime.core");
    static const char* const modules[][2] = {
        {"socket", "socket.lua"},          {"mime", "mime.lua"},         {"ltn12", "ltn12.lua"},
        {"socket.ftp", "socket/ftp.lua"},  {"socket.headers", "socket/headers.lua"},
        {"socket.http", "socket/http.lua"}, {"socket.mbox", "socket/mbox.lua"},
        {"socket.smtp", "socket/smtp.lua"}, {"socket.tp", "socket/tp.lua"}, {"socket.url", "socket/url.lua"},
    };
    for (const auto& m : modules) {
        lua_pushfstring(L, "%s%s", kModuleFolder, m[1]);
        lua_pushcclosure(L, systemModuleLoader, 1);
        lua_setfield(L, -2, m[0]);
    }
    lua_pop(L, 1);
}

} // namespace

LUA_NEEDS_STATE const char* pushTooLongPath(lua_State* L, const char* path)
{
    if (!LuaPaths::namesNoFile(path))
        return nullptr;
    lua_pushlstring(L, path, PATH_MAX);
    lua_pushliteral(L, "...");
    lua_concat(L, 2);
    return lua_tostring(L, -1);
}

LUA_NEEDS_STATE int loadAppFile(lua_State* L, const char* path, const char* mode)
{
    std::string bytes;
    if (readWholeFile(path, &bytes) != 0) {
        lua_pushfstring(L, "cannot open %s", path);
        return LUA_ERRFILE;
    }
    return loadAppBytes(L, path, bytes, mode);
}

LUA_NEEDS_STATE int loadAppChunk(lua_State* L, const char* path, const std::string& bytes, const char* mode)
{
    return loadAppBytes(L, path, bytes, mode);
}

namespace {

// loadAppFile of the bytes read from path.
LUA_NEEDS_STATE int loadAppBytes(lua_State* L, const char* path, const std::string& bytes, const char* mode)
{
    size_t start = 0;
    if (bytes.empty() || static_cast<unsigned char>(bytes[0]) != cCHUNK_MARK) {
        if (!std::strchr(mode, 't')) {
            lua_pushfstring(L, "attempt to load a text chunk (mode is '%s')", mode);
            return LUA_ERRSYNTAX;
        }
        mode = "t";
        if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
            start = 3;
        // A first line starting with "#" is skipped; its line feed stays, so line numbers hold.
        if (start < bytes.size() && bytes[start] == '#') {
            const size_t end = bytes.find('\n', start);
            start = end == std::string::npos ? bytes.size() : end;
        }
        const size_t next = start < bytes.size() && bytes[start] == '\n' && start > 0 ? start + 1 : start;
        if (next < bytes.size() && static_cast<unsigned char>(bytes[next]) == cCHUNK_MARK) {
            lua_pushliteral(L, "attempt to load a binary chunk (mode is 't')");
            return LUA_ERRSYNTAX;
        }
    }
    lua_pushfstring(L, "@%s", path);
    const int rc = luaL_loadbufferx(L, bytes.data() + start, bytes.size() - start, lua_tostring(L, -1), mode);
    lua_remove(L, -2);
    return rc;
}

} // namespace

LUA_NEEDS_STATE void guardFinalizers(lua_State* L)
{
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kFinalizerTables) != LUA_TTABLE) {
        lua_pop(L, 1);
        return;
    }
    lua_pushliteral(L, "__gc");
    const int key = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, key - 1) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TTABLE)
            wrapFinalizerAt(L, -1, key);
    }
    // The libraries' own metatables (named in the registry) reach applications through
    // getmetatable: a Lua function put into their "__gc" is wrapped too, and belongs to the
    // application whose code made it. Their own C finalizers are wrapped as well, so that the
    // collection thread only queues them for the firmware thread.
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TTABLE) {
            wrapFinalizerAt(L, -1, key);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
}

LUA_NEEDS_STATE void guardMetatable(lua_State* L, int index)
{
    trackFinalizer(L, index);
}

LUA_NEEDS_STATE void openLuaLibraries(lua_State* L)
{
    for (const Library* lib = loadedlibs; lib->name; ++lib) {
        luaL_requiref(L, lib->name, lib->open, 1);
        lua_pop(L, 1);
    }
    Lua::luaopen_dir(L);

    lua_pushcfunction(L, luaPrint);
    lua_setglobal(L, "print");
    lua_pushcfunction(L, luaTostring);
    lua_setglobal(L, "tostring");
    lua_pushcfunction(L, luaLoadfile);
    lua_setglobal(L, "loadfile");
    lua_pushcfunction(L, luaDofile);
    lua_setglobal(L, "dofile");
    lua_pushcfunction(L, luaLoad);
    lua_setglobal(L, "load");
    lua_pushcfunction(L, luaSetmetatable);
    lua_setglobal(L, "setmetatable");
    lua_getglobal(L, "package");
    lua_pushcclosure(L, luaRequire, 1);
    lua_setglobal(L, "require");
    lua_getglobal(L, "collectgarbage");
    lua_pushcclosure(L, luaCollectgarbage, 1);
    lua_setglobal(L, "collectgarbage");
    lua_pushglobaltable(L);
    wrapCatch(L, lua_gettop(L), "pcall", kPcall);
    wrapCatch(L, lua_gettop(L), "xpcall", kXpcall);
    lua_pop(L, 1);
    lua_getglobal(L, "coroutine");
    wrapCatch(L, lua_gettop(L), "resume", kResume);
    lua_pushcfunction(L, luaWrap);
    lua_setfield(L, -2, "wrap");
    lua_getfield(L, -1, "status");
    lua_pushcclosure(L, luaCoroutineStatus, 1);
    lua_setfield(L, -2, "status");
    lua_pushcfunction(L, luaCoroutineYield);
    lua_setfield(L, -2, "yield");
    lua_pushcfunction(L, luaIsyieldable);
    lua_setfield(L, -2, "isyieldable");
    lua_pushcfunction(L, luaRunning);
    lua_setfield(L, -2, "running");
    lua_pop(L, 1);

    static const char* const osKept[] = {"time", "clock", "date", "difftime", nullptr};
    keepOnly(L, "os", osKept);
    static const char* const debugKept[] = {"traceback", "getinfo", nullptr};
    keepOnly(L, "debug", debugKept);

    lua_getglobal(L, "package");
    lua_pushstring(L, kSearchPath);
    lua_setfield(L, -2, "path");
    lua_pushstring(L, "");
    lua_setfield(L, -2, "cpath");
    lua_pushcfunction(L, luaLoadlib);
    lua_setfield(L, -2, "loadlib");
    lua_pushcfunction(L, luaSearchpath);
    lua_setfield(L, -2, "searchpath");
    lua_createtable(L, 2, 0);
    lua_getfield(L, -2, "searchers");
    lua_rawgeti(L, -1, 1);
    lua_rawseti(L, -3, 1);
    lua_pop(L, 1);
    lua_pushcfunction(L, luaFileSearcher);
    lua_rawseti(L, -2, 2);
    lua_setfield(L, -2, "searchers");
    lua_pop(L, 1);

    preloadSockets(L);
    openBudgetedLibraries(L);
    watchLibraryEntries(L);
}

LUA_NEEDS_STATE int callOriginal(lua_State* L)
{
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    return lua_gettop(L);
}

LUA_NEEDS_STATE void newWeakKeyedTable(lua_State* L)
{
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
}
