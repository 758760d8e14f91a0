// The folder iterator "dir" and the gpio library, which has no pins to drive here.
#include "base/FileHelpers.h"
#include "lua/Lua.h"
#include "lua/LuaFileQuota.h"
#include "lua/LuaLibs.h"
#include "lua/LuaOutside.h"

#include "lua/LuaApi.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kDirMeta = "LuaDir";

// Entries of a folder read in one call on a worker, handed out one by one by its iterator. Each
// call is a hand-over to a worker and back, which on a busy machine costs as much as looking at
// hundreds of entries: the open reads up to kFirst (a folder of that many takes one call), each
// later call up to kMost (a folder of thousands takes few).
struct Batch {
    static constexpr unsigned kFirst = 512;
    static constexpr unsigned kMost = 2048;
    // The most bytes of names one call holds (long names make fewer entries a call).
    static constexpr size_t kNameBytes = 64 * 1024;
    struct Entry {
        uint32_t name;  // its offset in names
        uint32_t size;
        uint16_t length;
        bool folder;
    };
    std::vector<Entry> entries;
    // Every entry's name, one after the other.
    std::string names;
    unsigned next = 0;
    // The folder has no more entries after these.
    bool ended = false;

    // On a worker: up to `wanted` entries of the open folder below the data folder's `folder`;
    // entries that cannot be read, and links that lead out of the data folder, are skipped.
    void read(const std::string& folder, DIR* dir, unsigned wanted)
    {
        entries.reserve(wanted);
        names.reserve(wanted * 16 < kNameBytes ? wanted * 16 : kNameBytes);
        // Looked up in the folder itself: one name, not the whole path again.
        const int at = dirfd(dir);
        while (entries.size() < wanted && names.size() < kNameBytes) {
            const struct dirent* e = readdir(dir);
            if (!e) {
                ended = true;
                break;
            }
            struct stat st;
            if (fstatat(at, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISLNK(st.st_mode)) {
                const std::string path = folder + '/' + e->d_name;
                if (!resolvesInsideDataFolder(path.c_str()) || fstatat(at, e->d_name, &st, 0) != 0)
                    continue;
            }
            const size_t length = std::strlen(e->d_name);
            entries.push_back(Entry{static_cast<uint32_t>(names.size()), static_cast<uint32_t>(st.st_size),
                                    static_cast<uint16_t>(length), S_ISDIR(st.st_mode)});
            names.append(e->d_name, length);
        }
    }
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
    // The handle's place is given back here (not yet given back at the close).
    bool counted = true;
    CloseCall(DIR* dir, unsigned owner) : dir(dir), owner(owner) {}
    void run() override
    {
        closeDir(&dir);
        if (counted)
            LuaFileQuota::releaseHandle(owner);
    }
};

// Closes the handle's folder: queued and not waited for (a folder's close has nothing to say),
// or, past what may be queued, waited for only as a finalizer's close is.
void closeHandle(DirHandle* handle)
{
    delete handle->batch;
    handle->batch = nullptr;
    if (!handle->dir)
        return;
    DIR* dir = handle->dir;
    handle->dir = nullptr;
    auto* closing = new CloseCall(dir, handle->owner);
    std::unique_ptr<LuaOutside::Call> close(closing);
    // A queued close gives the handle's place back at once, as a stream's that only read does.
    closing->counted = false;
    if (LuaOutside::post(handle->owner, close)) {
        LuaFileQuota::releaseHandle(handle->owner);
        return;
    }
    closing->counted = true;
    LuaOutside::runClose(handle->owner, std::move(close));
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
    void run() override { batch->read(folder, dir, Batch::kMost); }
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
    if (!handle->batch || handle->batch->next == handle->batch->entries.size()) {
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
        if (handle->batch->entries.empty()) {
            closeHandle(handle);
            return 0;
        }
    }
    const Batch::Entry& entry = handle->batch->entries[handle->batch->next++];
    lua_pushlstring(L, handle->batch->names.data() + entry.name, entry.length);
    lua_pushstring(L, entry.folder ? "folder" : "file");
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
    std::unique_ptr<Batch> batch{new Batch};
    void run() override
    {
        if (path.empty())
            allowed = joined.assign(".") == 0;
        else
            allowed = joinPathResolved(path.c_str(), true, &joined) == 0;
        if (allowed && openDir(joined.c_str(), &dir) != 0)
            dir = nullptr;
        if (dir)
            batch->read(joined.c_str(), dir, Batch::kFirst);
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
    handle->batch = open->batch.release();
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
