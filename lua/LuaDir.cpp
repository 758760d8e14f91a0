// The folder iterator "dir" and the gpio library, which has no pins to drive here.
#include "base/FileHelpers.h"
#include "lua/Lua.h"
#include "lua/LuaFileQuota.h"
#include "lua/LuaLibs.h"

#include "lua/LuaApi.h"

#include <dirent.h>

namespace {

const char* const kDirMeta = "LuaDir";

// A folder iterator's userdata: the open folder and the application whose handle it holds.
struct DirHandle {
    DIR* dir;
    unsigned owner;
};

void closeHandle(DirHandle* handle)
{
    if (!handle->dir)
        return;
    closeDir(&handle->dir);
    LuaFileQuota::releaseHandle(handle->owner);
}

int dirGc(lua_State* L)
{
    closeHandle(static_cast<DirHandle*>(luaL_checkudata(L, 1, kDirMeta)));
    return 0;
}

// Upvalues: the folder's path and its handle. Entries that cannot be read are skipped.
int dirIterator(lua_State* L)
{
    const char* folder = lua_tostring(L, lua_upvalueindex(1));
    auto* handle = static_cast<DirHandle*>(lua_touserdata(L, lua_upvalueindex(2)));
    if (!handle || !handle->dir)
        return 0;
    FileFolder entry;
    for (;;) {
        const int rc = readDirConfined(folder, &handle->dir, &entry);
        if (rc == 3)
            continue;
        if (rc != 0) {
            closeHandle(handle);
            return 0;
        }
        break;
    }
    lua_pushstring(L, entry.name.c_str());
    lua_pushstring(L, entry.isFolder() ? "folder" : "file");
    lua_pushinteger(L, static_cast<lua_Integer>(entry.size));
    return 3;
}

int dir(lua_State* L)
{
    if (lua_gettop(L) != 1)
        return luaL_error(L, "%s", "Arguments do not match");
    const char* path = luaL_checkstring(L, 1);
    auto* handle = static_cast<DirHandle*>(lua_newuserdata(L, sizeof(DirHandle)));
    handle->dir = nullptr;
    handle->owner = 0;
    luaL_setmetatable(L, kDirMeta);
    String joined;
    if (*path == '\0')
        joined.assign(".");
    else if (joinPathResolved(path, true, &joined) != 0)
        return 0;
    const unsigned owner = finalizerOwner();
    if (!LuaFileQuota::takeHandle(owner))
        return luaL_fileresult(L, 0, path);
    if (openDir(joined.c_str(), &handle->dir) != 0) {
        LuaFileQuota::releaseHandle(owner);
        return 0;
    }
    handle->owner = owner;
    lua_pushstring(L, joined.c_str());
    lua_insert(L, -2);
    lua_pushcclosure(L, dirIterator, 2);
    return 1;
}

int gpioMode(lua_State* L)
{
    luaL_checkinteger(L, 1);
    luaL_checkstring(L, 2);
    luaL_optstring(L, 3, "");
    return 0;
}

int gpioRead(lua_State* L)
{
    luaL_checkinteger(L, 1);
    lua_pushinteger(L, 0);
    return 1;
}

int gpioWrite(lua_State* L)
{
    luaL_checkinteger(L, 1);
    luaL_checkinteger(L, 2);
    return 0;
}

} // namespace

int Lua::luaopen_gpio(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"mode", gpioMode}, {"read", gpioRead}, {"write", gpioWrite}, {nullptr, nullptr}};
    luaL_newlib(L, functions);
    return 1;
}

void Lua::luaopen_dir(lua_State* L)
{
    luaL_newmetatable(L, kDirMeta);
    lua_pushcfunction(L, dirGc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    lua_pushcfunction(L, dir);
    lua_setglobal(L, "dir");
}
