// The folder iterator "dir" and the gpio library, which has no pins to drive here.
#include "base/FileHelpers.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaFileQuota.h"
#include "lua/state/LuaLibs.h"
#include "lua/state/LuaOutside.h"
#include "lua/state/LuaPaths.h"

#include "lua/state/LuaApi.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kDirMeta = "LuaDir";

// Entries of a folder read in one call on a worker. Each call is a hand-over to a worker and back,
// which on a busy machine costs as much as looking at hundreds of entries: the open reads up to
// kFirst (a folder of that many takes one call), each later call up to kMost (a folder of
// thousands takes few). The iterator hands out each entry as soon as the worker has it, so the
// application's loop runs while the worker reads on.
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
    // Written by the worker up to `published`, which it moves on with release order: the firmware
    // thread reads below it only. Neither array moves while the worker writes.
    std::unique_ptr<Entry[]> entries;
    std::unique_ptr<char[]> names;
    alignas(64) std::atomic<unsigned> published{0};
    // The folder has no more entries after these (set before the call ends).
    std::atomic<bool> ended{false};
    // Set by the firmware thread before it waits: the entries it waits for. It waits for a few at
    // once, so that it takes them at its own pace, not one wake-up an entry.
    static constexpr unsigned kWaitFor = 64;
    std::atomic<unsigned> wanted{kWaitFor};
    // Firmware thread: the next entry handed out (apart from what the worker writes).
    alignas(64) unsigned next = 0;

    bool hasNext() const { return next < published.load(std::memory_order_acquire); }
    bool hasWanted() const { return published.load(std::memory_order_acquire) >= wanted.load(std::memory_order_relaxed); }

    // On a worker: up to `most` entries of the open folder `folder` of the data folder;
    // entries that cannot be read, links that lead out of the data folder, and the program's own
    // files (which no application opens either) are skipped. Each entry is published as it is
    // read (`progressed` wakes a caller waiting for it).
    template <class Progressed> void read(const std::string& folder, DIR* dir, unsigned most, Progressed progressed)
    {
        entries.reset(new Entry[most]);
        names.reset(new char[kNameBytes + NAME_MAX + 1]);
        size_t used = 0;
        unsigned count = 0;
        // Looked up in the folder itself: one name, not the whole path again.
        const int at = dirfd(dir);
        const LuaPaths::OwnInListing own(at);
        while (count < most && used < kNameBytes) {
            const struct dirent* e = readdir(dir);
            if (!e) {
                ended.store(true, std::memory_order_relaxed);
                break;
            }
            struct stat st;
            if (fstatat(at, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISLNK(st.st_mode) && !LuaPaths::followLink(folder, e->d_name, &st))
                continue;
            if (own.has(e->d_name, st))
                continue;
            const size_t length = strnlen(e->d_name, NAME_MAX);
            entries[count] = Entry{static_cast<uint32_t>(used), static_cast<uint32_t>(st.st_size),
                                   static_cast<uint16_t>(length), S_ISDIR(st.st_mode)};
            std::memcpy(names.get() + used, e->d_name, length);
            used += length;
            published.store(++count, std::memory_order_release);
            // An older value of wanted is smaller: at worst a caller is woken early.
            if (count >= wanted.load(std::memory_order_relaxed))
                progressed();
        }
    }
};

// A call that reads a batch of entries of a folder on a worker. Left running (past its bound, or
// given up by a close before its end), it takes the folder with it and closes it.
struct ReadCall : LuaOutside::Call {
    ReadCall() { inParts = true; }
    DIR* dir = nullptr;
    unsigned owner = 0;
    Batch batch;
    // Firmware thread: the entries waited for are there.
    bool ready() const override { return batch.hasWanted(); }
    unsigned partsSoFar() const override { return batch.published.load(std::memory_order_relaxed); }
    void late() override
    {
        closeDir(&dir);
        LuaFileQuota::releaseHandle(owner);
    }

protected:
    void readBatch(const std::string& folder, unsigned most)
    {
        batch.read(folder, dir, most, [this] { progressed(); });
    }
};

// A folder iterator's userdata: the open folder, the application whose handle it holds, and the
// call that reads (or read) its entries ahead: the firmware thread takes entries from it while it
// runs on, and owns it once it has ended.
struct DirHandle {
    DIR* dir;
    unsigned owner;
    ReadCall* reading;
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
// or, past what may be queued, waited for only as a finalizer's close is. A read still running
// is given up: it closes the folder itself once it ends.
void closeHandle(DirHandle* handle)
{
    if (handle->reading) {
        std::unique_ptr<LuaOutside::Call> reading(handle->reading);
        handle->reading = nullptr;
        if (LuaOutside::leave(reading)) {
            handle->dir = nullptr;
            return;
        }
    }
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

// The next entries of an open folder.
struct NextCall : ReadCall {
    std::string folder;
    void run() override { readBatch(folder, Batch::kMost); }
};

// Waits for the handle's read to have its next entries, or to end; left running past the call's
// bound, the handle forgets its folder and the application's call ends.
LUA_NEEDS_STATE void awaitNext(lua_State* L, DirHandle* handle, const char* folder)
{
    handle->reading->batch.wanted.store(handle->reading->batch.next + Batch::kWaitFor, std::memory_order_relaxed);
    std::unique_ptr<LuaOutside::Call> call(handle->reading);
    handle->reading = nullptr;
    switch (LuaOutside::runFor(L, call)) {
    case LuaOutside::Outcome::Done:
        handle->reading = static_cast<ReadCall*>(call.release());
        return;
    case LuaOutside::Outcome::Refused:
        // Not queued again, so never refused; kept as it was.
        handle->reading = static_cast<ReadCall*>(call.release());
        luaL_error(L, "%s: Too many calls waiting for the file system", folder);
        return;
    case LuaOutside::Outcome::Late:
        break;
    }
    handle->dir = nullptr;
    LuaOutside::raiseLate(L);
}

// Upvalues: the folder's path and its handle. Entries that cannot be read are skipped.
LUA_NEEDS_STATE int dirIterator(lua_State* L)
{
    auto* handle = static_cast<DirHandle*>(lua_touserdata(L, lua_upvalueindex(2)));
    if (!handle || !handle->dir)
        return 0;
    for (;;) {
        ReadCall* reading = handle->reading;
        // Whether the read still runs is looked at before its entries: what it published before
        // it ended is seen then, and handed out before another read replaces it.
        const bool stillReading = reading && LuaOutside::running(*reading);
        if (reading && reading->batch.hasNext())
            break;
        if (stillReading) {
            awaitNext(L, handle, lua_tostring(L, lua_upvalueindex(1)));
            continue;
        }
        // Every entry of the last read is handed out.
        if (!reading || reading->batch.ended.load(std::memory_order_relaxed) || reading->batch.published == 0) {
            closeHandle(handle);
            return 0;
        }
        auto* next = new NextCall;
        std::unique_ptr<LuaOutside::Call> call(next);
        next->folder = lua_tostring(L, lua_upvalueindex(1));
        next->dir = handle->dir;
        next->owner = handle->owner;
        const LuaOutside::Outcome outcome = LuaOutside::runFor(L, call);
        // Refused, the read handed out stays: the next call asks again.
        if (outcome == LuaOutside::Outcome::Refused)
            return luaL_error(L, "%s: Too many calls waiting for the file system", next->folder.c_str());
        delete reading;
        handle->reading = nullptr;
        if (outcome == LuaOutside::Outcome::Late) {
            handle->dir = nullptr;
            LuaOutside::raiseLate(L);
        }
        handle->reading = static_cast<ReadCall*>(call.release());
    }
    Batch& batch = handle->reading->batch;
    const Batch::Entry& entry = batch.entries[batch.next++];
    lua_pushlstring(L, batch.names.get() + entry.name, entry.length);
    lua_pushstring(L, entry.folder ? "folder" : "file");
    lua_pushinteger(L, static_cast<lua_Integer>(entry.size));
    return 3;
}

// A folder opened for its iterator beneath the data folder (LuaPaths); the empty path is the data
// folder itself.
struct OpenCall : ReadCall {
    std::string path;
    void run() override
    {
        int fd = -1;
        if (LuaPaths::openFolder(path, &fd) != 0)
            return;
        dir = fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        readBatch(path, Batch::kFirst);
    }
};

LUA_NEEDS_STATE int dir(lua_State* L)
{
    if (lua_gettop(L) != 1)
        return luaL_error(L, "%s", "Arguments do not match");
    const char* path = luaL_checkstring(L, 1);
    if (LuaPaths::namesNoFile(path))
        return 0;
    auto* handle = static_cast<DirHandle*>(lua_newuserdata(L, sizeof(DirHandle)));
    handle->dir = nullptr;
    handle->owner = 0;
    handle->reading = nullptr;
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
    // Answered with its first entry (the folder is open, its path known), or ended.
    if (!open->batch.hasNext() && !open->dir) {
        LuaFileQuota::releaseHandle(open->owner);
        return 0;
    }
    handle->dir = open->dir;
    handle->owner = open->owner;
    handle->reading = open;
    call.release();
    lua_pushstring(L, path);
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
