// The applications' serial library: one port for one application at a time.
#include "base/HostSerialPort.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaGate.h"
#include "lua/state/LuaHeldEvents.h"
#include "lua/state/LuaLibs.h"
#include "lua/libs/SerialPortWrapper.h"

#include "lua/state/LuaApi.h"

#include <cstring>

// Lets Lua scripts use the one global `serial` port. An application opens it with init, which
// records its id in SerialAppID; after that unlocked() turns other applications away until deinit
// clears the id. The function given to onRead is kept in the registry under SerialRef.
// serialTimerTick polls the port and, when bytes have arrived, runs that function with the string
// rxCb makes from the ring, then empties the ring. A refused operation returns false and a reason,
// while a wrong argument raises a Lua error.
uint32_t Lua::SerialAppID = 0;
int32_t Lua::SerialRef = Lua::kNoRef;

namespace {

LUA_NEEDS_STATE Lua::AppData* runningApp(lua_State* L)
{
    // luaL_error does not return, so callers use the result without testing it for null.
    Lua::AppData* record = Lua::getCurrentApp();
    if (!record)
        luaL_error(L, "App not running!");
    return record;
}

LUA_NEEDS_STATE int failure(lua_State* L, const char* reason)
{
    // Returns 2 because two values were pushed: the script sees false and then the reason.
    lua_pushboolean(L, 0);
    lua_pushstring(L, reason);
    return 2;
}

// The caller may use the open port: it owns it, or nobody does.
LUA_NEEDS_STATE bool unlocked(lua_State* L)
{
    const Lua::AppData* record = runningApp(L);
    // A port whose mode is not 1 is refused too, so "Locked" can reach a script although no other
    // application owns the port.
    return serial.getMode() == 1 && (Lua::SerialAppID == 0 || Lua::SerialAppID == record->appId);
}

LUA_NEEDS_STATE void checkHandle(lua_State* L, lua_Integer handle)
{
    luaL_argcheck(L, handle == 1, 1, "Unknown serial");
}

LUA_NEEDS_STATE lua_Integer numberAsInteger(lua_State* L, int index)
{
    // A fraction is cut off, so a handle of 1.7 passes as 1. onRead and write use
    // luaL_checkinteger for their handle instead.
    return static_cast<lua_Integer>(luaL_checknumber(L, index));
}

LUA_NEEDS_STATE void releaseCallback(lua_State* L)
{
    if (Lua::SerialRef != Lua::kNoRef)
        luaL_unref(L, LUA_REGISTRYINDEX, Lua::SerialRef);
    // Forgetting the number makes a second call harmless; releasing one reference twice could give
    // the same registry slot to two owners.
    Lua::SerialRef = Lua::kNoRef;
}

LUA_NEEDS_STATE int serialInit(lua_State* L)
{
    const Lua::AppData* record = runningApp(L);
    const char* name = luaL_checkstring(L, 1);
    const int32_t baud = static_cast<int32_t>(numberAsInteger(L, 2));
    if (serial.isInitialized())
        return failure(L, "Already configured");
    bool opened = false;
    // Both branches open the port with the same arguments and differ only in the guard object
    // alive during the call, so a change to one init call belongs in the other as well.
    if (claimHostWait()) {
        AppTimePause hostsOwn;
        opened = serial.init(name, baud, 1);
    } else {
        AppTimeCharged waits;
        opened = serial.init(name, baud, 1);
    }
    if (!opened)
        return failure(L, "Error opening: serial port");
    // The owner is recorded after a successful open; a failed one leaves SerialAppID as it was.
    Lua::SerialAppID = record->appId;
    lua_pushinteger(L, 1);
    return 1;
}

LUA_NEEDS_STATE int serialDeinit(lua_State* L)
{
    if (!unlocked(L))
        return failure(L, "Locked");
    checkHandle(L, numberAsInteger(L, 1));
    serial.deInit();
    Lua::SerialAppID = 0;
    releaseCallback(L);
    lua_pushboolean(L, 1);
    return 1;
}

LUA_NEEDS_STATE int serialOnRead(lua_State* L)
{
    if (!unlocked(L))
        return failure(L, "Locked");
    checkHandle(L, luaL_checkinteger(L, 1));
    releaseCallback(L);
    // Anything but a function, nil included, just removes the former callback, and the script
    // still gets true.
    if (lua_isfunction(L, 2)) {
        lua_pushvalue(L, 2);
        Lua::SerialRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_pushboolean(L, 1);
    return 1;
}

LUA_NEEDS_STATE int serialWrite(lua_State* L)
{
    if (!unlocked(L))
        return failure(L, "Locked");
    checkHandle(L, luaL_checkinteger(L, 1));
    const int n = lua_gettop(L);
    lua_Integer sent = 0;
    for (int i = 2; i <= n; ++i) {
        bool ok = false;
        // The type is tested, not convertibility: the number 65 goes out as one byte, the string
        // "65" as two characters.
        if (lua_type(L, i) == LUA_TNUMBER) {
            int exact = 0;
            lua_Integer value = lua_tointegerx(L, i, &exact);
            if (!exact)
                value = 0;
            if (value < 0 || value > 255)
                return luaL_error(L, "invalid number");
            const uint8_t byte = static_cast<uint8_t>(value);
            ok = serial.write(&byte, 1);
            sent += ok ? 1 : 0;
        } else {
            size_t length = 0;
            const char* text = luaL_checklstring(L, i, &length);
            ok = serial.write(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(length));
            // Whole arguments are counted: 65 followed by "abc" gives 1 + 3 = 4.
            sent += ok ? static_cast<lua_Integer>(length) : 0;
        }
        // The first refused write ends the call, and what earlier arguments sent is not reported.
        if (!ok)
            return failure(L, "Overflow");
    }
    lua_pushinteger(L, sent);
    return 1;
}

LUA_NEEDS_STATE int serialSetBaudrate(lua_State* L)
{
    if (!unlocked(L))
        return failure(L, "Locked");
    checkHandle(L, numberAsInteger(L, 1));
    lua_pushboolean(L, serial.setBaudrate(static_cast<int32_t>(numberAsInteger(L, 2))));
    return 1;
}

struct PortList {
    lua_State* L;
    lua_Integer count;
};

LUA_NEEDS_STATE void addPortName(const char* name, void* context)
{
    PortList* list = static_cast<PortList*>(context);
    lua_pushstring(list->L, name);
    // The result table lies below the pushed name, at -2. Counting up first makes the list start
    // at index 1.
    lua_rawseti(list->L, -2, ++list->count);
}

LUA_NEEDS_STATE int serialGetPorts(lua_State* L)
{
    lua_newtable(L);
    PortList list{L, 0};
    if (HostSerialPorts* ports = hostSerialPorts.get())
        ports->listNames(addPortName, &list);
    return 1;
}

} // namespace

LUA_NEEDS_STATE int Lua::luaopen_serial(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"init", serialInit},   {"deinit", serialDeinit},           {"onRead", serialOnRead},
        {"write", serialWrite}, {"setBaudrate", serialSetBaudrate}, {"getPorts", serialGetPorts},
        {nullptr, nullptr},
    };
    SerialAppID = 0;
    SerialRef = kNoRef;
    serial.deInit();
    luaL_newlib(L, functions);
    return 1;
}

LUA_NEEDS_STATE int Lua::rxCb(lua_State* L)
{
    Buffer& ring = serial.getRing();
    const uint32_t n = ring.getFull();
    luaL_Buffer buffer;
    char* bytes = luaL_buffinitsize(L, &buffer, n);
    const uint32_t read = ring.read(reinterpret_cast<uint8_t*>(bytes), n);
    // The string gets the length really read, and zero bytes inside the data are kept.
    luaL_pushresultsize(&buffer, read);
    return 1;
}

void Lua::serialTimerTick()
{
    // The step's first work: events held while a collection had the state go before new ones.
    LuaHeldEvents::deliver(nullptr);
    // Bytes wait in the port while a collection holds the state, delivered whole afterwards.
    if (!serial.isInitialized() || !LuaGate::mayUse(LuaGate::WhileLent::Hold))
        return;
    const bool arrived = serial.update();
    if (SerialRef != kNoRef && arrived)
        runLuaCb(SerialAppID, SerialRef, nullptr, &Lua::rxCb);
    // Bytes without a callback, or that it could not take, are dropped.
    serial.getRing().clear();
}
