// The folder iterator "dir" and the gpio library, which has no pins to drive here.
#include "base/FileHelpers.h"
#include "lua/Lua.h"
#include "lua/LuaFileQuota.h"
#include "lua/LuaLibs.h"
#include "lua/LuaOutside.h"

#include "lua/LuaApi.h"

#include <dirent.h>

#include <cerrno>
#include <memory>
#include <string>

namespace {

const char* const kDirMeta = "LuaDir";

// Entries of a folder read in one call on a worker, handed out one by one by its iterator.
struct Batch {
    static constexpr unsigned kEntries = 64;
    FileFolder entries[kEntries];
    unsigned count = 0;
    unsigned next = 0;
    // The folder has no more entries after these.
    bool ended = false;
};

// A folder iterator's userdata: the open folder, the application whose handle it holds, and the
// entries read ahead.
struct DirHandle {
    DIR* dir;
    unsigned owner;
    Batch* batch;
};

// The folder's close, on a worker (a share that stops answering holds the worker, not the step).
struct CloseCall : LuaOutside::Call {
    DIR* dir;
    unsigned owner;
    CloseCall(DIR* dir, unsigned owner) : dir(dir), owner(owner) {}
    void run() override
    {
        closeDir(&dir);
        LuaFileQuota::releaseHandle(owner);
    }
};

// Closes the handle's folder, waiting for the close only as a finalizer's close does.
void closeHandle(DirHandle* handle)
{
    delete handle->batch;
    handle->batch = nullptr;
    if (!handle->dir)
        return;
    DIR* dir = handle->dir;
    handle->dir = nullptr;
    LuaOutside::runClose(handle->owner, std::make_unique<CloseCall>(dir, handle->owner));
}

LUA_NEEDS_STATE int dirGc(lua_State* L)
{
    closeHandle(static_cast<DirHandle*>(luaL_checkudata(L, 1, kDirMeta)));
    return 0;
}

// The next entries of an open folder, read on a worker; left running past its bound, it takes the
// folder with it and closes it.
struct NextCall : LuaOutside::Call {
    std::string folder;
    DIR* dir = nullptr;
    unsigned owner = 0;
    std::unique_ptr<Batch> batch{new Batch};
    void run() override
    {
        while (batch->count < Batch::kEntries) {
            const int rc = readDirConfined(folder.c_str(), &dir, &batch->entries[batch->count]);
            if (rc == 3)
                continue;
            if (rc != 0) {
                batch->ended = true;
                break;
            }
            ++batch->count;
        }
    }
    void late() override
    {
        closeDir(&dir);
        LuaFileQuota::releaseHandle(owner);
    }
};

// Upvalues: the folder's path and its handle. Entries that cannot be read are skipped.
LUA_NEEDS_STATE int dirIterator(lua_State* L)
{
    auto* handle = static_cast<DirHandle*>(lua_touserdata(L, lua_upvalueindex(2)));
    if (!handle || !handle->dir)
        return 0;
    if (!handle->batch || handle->batch->next == handle->batch->count) {
        if (handle->batch && handle->batch->ended) {
            closeHandle(handle);
            return 0;
        }
        auto* next = new NextCall;
        std::unique_ptr<LuaOutside::Call> call(next);
        next->folder = lua_tostring(L, lua_upvalueindex(1));
        next->dir = handle->dir;
        next->owner = handle->owner;
        switch (LuaOutside::runFor(L, call)) {
        case LuaOutside::Outcome::Done:
            break;
        case LuaOutside::Outcome::Refused:
            return luaL_error(L, "%s: Too many calls waiting for the file system", next->folder.c_str());
        case LuaOutside::Outcome::Late:
            handle->dir = nullptr;
            delete handle->batch;
            handle->batch = nullptr;
            LuaOutside::raiseLate(L);
        }
        delete handle->batch;
        handle->batch = next->batch.release();
        if (handle->batch->count == 0) {
            closeHandle(handle);
            return 0;
        }
    }
    const FileFolder& entry = handle->batch->entries[handle->batch->next++];
    lua_pushstring(L, entry.name.c_str());
    lua_pushstring(L, entry.isFolder() ? "folder" : "file");
    lua_pushinteger(L, static_cast<lua_Integer>(entry.size));
    return 3;
}

// A folder opened for its iterator: its path confined to the data folder, links included.
struct OpenCall : LuaOutside::Call {
    std::string path;
    unsigned owner = 0;
    bool allowed = false;
    String joined;
    DIR* dir = nullptr;
    void run() override
    {
        if (path.empty())
            allowed = joined.assign(".") == 0;
        else
            allowed = joinPathResolved(path.c_str(), true, &joined) == 0;
        if (allowed && openDir(joined.c_str(), &dir) != 0)
            dir = nullptr;
    }
    void late() override
    {
        closeDir(&dir);
        LuaFileQuota::releaseHandle(owner);
    }
};

LUA_NEEDS_STATE int dir(lua_State* L)
{
    if (lua_gettop(L) != 1)
        return luaL_error(L, "%s", "Arguments do not match");
    const char* path = luaL_checkstring(L, 1);
    auto* handle = static_cast<DirHandle*>(lua_newuserdata(L, sizeof(DirHandle)));
    handle->dir = nullptr;
    handle->owner = 0;
    handle->batch = nullptr;
    luaL_setmetatable(L, kDirMeta);
    auto* open = new OpenCall;
    std::unique_ptr<LuaOutside::Call> call(open);
    open->path = path;
    open->owner = finalizerOwner();
    if (!LuaFileQuota::takeHandle(open->owner))
        return luaL_fileresult(L, 0, path);
    if (!LuaOutside::runInCall(L, call)) {
        LuaFileQuota::releaseHandle(open->owner);
        lua_pushnil(L);
        lua_pushfstring(L, "%s: Too many calls waiting for the file system", path);
        lua_pushinteger(L, EAGAIN);
        return 3;
    }
    if (!open->dir) {
        LuaFileQuota::releaseHandle(open->owner);
        return 0;
    }
    handle->dir = open->dir;
    handle->owner = open->owner;
    lua_pushstring(L, open->joined.c_str());
    lua_insert(L, -2);
    lua_pushcclosure(L, dirIterator, 2);
    return 1;
}

LUA_NEEDS_STATE int gpioMode(lua_State* L)
{
    luaL_checkinteger(L, 1);
    luaL_checkstring(L, 2);
    luaL_optstring(L, 3, "");
    return 0;
}

LUA_NEEDS_STATE int gpioRead(lua_State* L)
{
    luaL_checkinteger(L, 1);
    lua_pushinteger(L, 0);
    return 1;
}

LUA_NEEDS_STATE int gpioWrite(lua_State* L)
{
    luaL_checkinteger(L, 1);
    luaL_checkinteger(L, 2);
    return 0;
}

} // namespace

LUA_NEEDS_STATE int Lua::luaopen_gpio(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"mode", gpioMode}, {"read", gpioRead}, {"write", gpioWrite}, {nullptr, nullptr}};
    luaL_newlib(L, functions);
    return 1;
}

LUA_NEEDS_STATE void Lua::luaopen_dir(lua_State* L)
{
    luaL_newmetatable(L, kDirMeta);
    lua_pushcfunction(L, dirGc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    lua_pushcfunction(L, dir);
    lua_setglobal(L, "dir");
}
