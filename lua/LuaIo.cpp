// The applications' file library "io": plain functions on "FILE*" handles, binary mode,
// paths kept inside the data folder.
#include "base/FileHelpers.h"
#include "base/SafeFile.h"
#include "lua/Lua.h"
#include "lua/LuaFileQuota.h"
#include "lua/LuaLibs.h"

#include "lua/LuaApi.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kFileMeta = "FILE*";
// Estimated costs of reading, in nanoseconds per byte, charged to the call's budget.
constexpr uint64_t kReadNs = 1;
constexpr uint64_t kReadLineNs = 4;

// A file's userdata: the stream, the application that opened it (counted: it holds one of its
// handles) and the end of the file as far as this handle knows, for what its writes add.
struct FileHandle {
    FILE* file;
    unsigned owner;
    bool counted;
    uint64_t end;
};

FileHandle* newHandle(lua_State* L)
{
    auto* handle = static_cast<FileHandle*>(lua_newuserdata(L, sizeof(FileHandle)));
    handle->file = nullptr;
    handle->owner = 0;
    handle->counted = false;
    handle->end = 0;
    luaL_setmetatable(L, kFileMeta);
    return handle;
}

FileHandle* openHandle(lua_State* L, int index)
{
    auto* handle = static_cast<FileHandle*>(luaL_checkudata(L, index, kFileMeta));
    if (!handle->file)
        luaL_error(L, "attempt to use a closed file");
    return handle;
}

int closeHandle(FileHandle* handle)
{
    FILE* file = handle->file;
    handle->file = nullptr;
    if (handle->counted)
        LuaFileQuota::releaseHandle(handle->owner);
    handle->counted = false;
    return std::fclose(file);
}

// Size of the regular file at path, 0 for anything else.
uint64_t regularSize(const char* path)
{
    struct stat st;
    return ::lstat(path, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
}

// The path inside the data folder, links included, and not the folder's lock file, which is
// the running program's own; false leaves nil, "<path>: Permission denied", EACCES.
bool confined(lua_State* L, const char* path, String* joined, int* results, bool followLast = true)
{
    if (joinPathResolved(path, followLast, joined) == 0 && !isFolderLockPath(joined->c_str(), followLast))
        return true;
    errno = EACCES;
    *results = luaL_fileresult(L, 0, path);
    return false;
}

std::atomic<void (*)(const char*)> beforeOpen{nullptr};

// fopen without waiting for a FIFO's peer; mode is one of the checked binary modes.
FILE* openFile(const char* path, const char* mode)
{
    if (void (*hook)(const char*) = beforeOpen.load())
        hook(path);
    const bool plus = std::strchr(mode, '+') != nullptr;
    int flags = plus ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
    if (mode[0] == 'w')
        flags |= O_CREAT | O_TRUNC;
    else if (mode[0] == 'a')
        flags |= O_CREAT | O_APPEND;
    const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0)
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    FILE* file = fdopen(fd, mode);
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

bool validMode(const char* mode)
{
    if (*mode == '\0' || !std::strchr("rwa", *mode++))
        return false;
    if (*mode == '+')
        ++mode;
    if (*mode == 'b')
        ++mode;
    return *mode == '\0';
}

int ioClose(lua_State* L)
{
    return luaL_fileresult(L, closeHandle(openHandle(L, 1)) == 0, nullptr);
}

int ioGc(lua_State* L)
{
    auto* handle = static_cast<FileHandle*>(luaL_checkudata(L, 1, kFileMeta));
    if (handle->file)
        closeHandle(handle);
    return 0;
}

int ioSeek(lua_State* L)
{
    static const int origins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    static const char* const modenames[] = {"set", "cur", "end", nullptr};
    FILE* file = openHandle(L, 1)->file;
    if (lua_gettop(L) == 2 && lua_isinteger(L, 2)) {
        lua_pushinteger(L, std::fseek(file, static_cast<long>(lua_tointeger(L, 2)), SEEK_SET));
        return 1;
    }
    const int origin = luaL_checkoption(L, 2, "cur", modenames);
    const lua_Integer offset = luaL_optinteger(L, 3, 0);
    if (std::fseek(file, static_cast<long>(offset), origins[origin]) != 0)
        return luaL_fileresult(L, 0, nullptr);
    lua_pushinteger(L, static_cast<lua_Integer>(std::ftell(file)));
    return 1;
}

int ioOpen(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    const char* requested = luaL_optstring(L, 2, "r");
    luaL_argcheck(L, std::strlen(requested) <= 3, 2, "invalid mode");
    FileHandle* handle = newHandle(L);
    char mode[5] = {};
    std::strcpy(mode, requested);
    if (!std::strchr(mode, 'b'))
        std::strcat(mode, "b");
    luaL_argcheck(L, validMode(mode), 2, "invalid mode");
    String joined;
    int results = 0;
    if (!confined(L, path, &joined, &results))
        return results;
    const unsigned owner = finalizerOwner();
    if (!LuaFileQuota::takeHandle(owner))
        return luaL_fileresult(L, 0, path);
    const uint64_t emptied = mode[0] == 'w' ? regularSize(joined.c_str()) : 0;
    handle->file = openFile(joined.c_str(), mode);
    if (!handle->file) {
        const int error = errno;
        LuaFileQuota::releaseHandle(owner);
        errno = error;
        return luaL_fileresult(L, 0, path);
    }
    handle->owner = owner;
    handle->counted = true;
    LuaFileQuota::freeBytes(owner, emptied);
    struct stat st;
    handle->end = ::fstat(fileno(handle->file), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return 1;
}

int ioRead(lua_State* L)
{
    FILE* file = openHandle(L, 1)->file;
    int exact = 0;
    lua_Integer count = lua_tointegerx(L, 2, &exact);
    if (!exact)
        count = 0;
    if (count < 0) {
        lua_pushliteral(L, "not enough memory");
        return lua_error(L);
    }
    luaL_Buffer buffer;
    char* bytes = luaL_buffinitsize(L, &buffer, static_cast<size_t>(count));
    const size_t read = count > 0 ? std::fread(bytes, 1, static_cast<size_t>(count), file) : 0;
    luaL_pushresultsize(&buffer, read);
    chargeBudget(L, read * kReadNs);
    return 1;
}

int ioReadline(lua_State* L)
{
    FILE* file = openHandle(L, 1)->file;
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    size_t taken = 0;
    for (;;) {
        char* chunk = luaL_prepbuffsize(&buffer, 512);
        size_t n = 0;
        int c = EOF;
        while (n < 512 && (c = std::getc(file)) != EOF && c != '\n')
            chunk[n++] = static_cast<char>(c);
        luaL_addsize(&buffer, n);
        taken += n;
        chargeBudget(L, n * kReadLineNs);
        if (c == '\n')
            break;
        if (c == EOF) {
            if (taken == 0) {
                luaL_pushresult(&buffer);
                lua_pop(L, 1);
                return 0;
            }
            break;
        }
    }
    luaL_pushresult(&buffer);
    return 1;
}

int ioReadall(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    String joined;
    if (joinPathResolved(path, true, &joined) != 0 || isFolderLockPath(joined.c_str(), true))
        return 0;
    FILE* file = openFile(joined.c_str(), "rb");
    if (!file)
        return 0;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        size = std::ftell(file);
        if (std::fseek(file, 0, SEEK_SET) != 0)
            size = -1;
    }
    if (size <= 0) {
        std::fclose(file);
        return 0;
    }
    // A handle holds the file while the buffer is taken: a refused allocation leaves it to the
    // collector instead of leaking the descriptor.
    FileHandle* guard = newHandle(L);
    guard->file = file;
    luaL_Buffer buffer;
    char* bytes = luaL_buffinitsize(L, &buffer, static_cast<size_t>(size));
    const size_t read = std::fread(bytes, 1, static_cast<size_t>(size), file);
    guard->file = nullptr;
    std::fclose(file);
    if (read == 0)
        return 0;
    luaL_pushresultsize(&buffer, read);
    chargeBudget(L, read * kReadNs);
    return 1;
}

// A file that begins with the chunk mark is the user's own (nothing written for an application
// or a device begins with it): it is never changed. A stream opened with "w" emptied its file,
// which cannot begin with the mark since.
bool beginsWithChunkMark(FILE* file, int status)
{
    if ((status & O_ACCMODE) == O_WRONLY && !(status & O_APPEND))
        return false;
    unsigned char first = 0;
    const int fd = fileno(file);
    ssize_t read = -1;
    if ((status & O_ACCMODE) != O_WRONLY) {
        read = ::pread(fd, &first, 1, 0);
    } else {
        // Appending only: the same file once more, for reading.
        char self[32];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        const int reader = ::open(self, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader >= 0) {
            read = ::pread(reader, &first, 1, 0);
            ::close(reader);
        }
    }
    return read == 1 && first == cCHUNK_MARK;
}

// True when bytes written now would begin the file: an appending stream writes at its end.
bool landsAtStart(FILE* file, bool append)
{
    if (!append)
        return ftello(file) == 0;
    struct stat st;
    return std::fflush(file) != 0 || ::fstat(fileno(file), &st) != 0 || st.st_size == 0;
}

// No write of an application puts the chunk mark first in a file, in one piece or several, so
// the loader never takes what an application wrote for a precompiled chunk. An appending stream
// writes through at once: bytes it held back would land at the start of a file that another
// handle emptied meanwhile.
bool writeText(FILE* file, bool append, const char* text, size_t length)
{
    if (length == 0)
        return true;
    if (static_cast<unsigned char>(text[0]) == cCHUNK_MARK && landsAtStart(file, append)) {
        errno = EPERM;
        return false;
    }
    return std::fwrite(text, 1, length, file) == length && (!append || std::fflush(file) == 0);
}

// What a write of `length` bytes now adds to the file: past its end, or all of it when appending.
uint64_t growth(FileHandle* handle, bool append, uint64_t length, uint64_t* endAfter)
{
    struct stat st;
    const uint64_t size = ::fstat(fileno(handle->file), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    const uint64_t end = std::max(handle->end, size);
    if (append) {
        *endAfter = end + length;
        return length;
    }
    const off_t at = ftello(handle->file);
    const uint64_t last = (at > 0 ? static_cast<uint64_t>(at) : 0) + length;
    *endAfter = std::max(end, last);
    return last > end ? last - end : 0;
}

int ioWrite(lua_State* L)
{
    FileHandle* handle = openHandle(L, 1);
    FILE* file = handle->file;
    const int n = lua_gettop(L);
    const int status = fcntl(fileno(file), F_GETFL);
    if (status < 0)
        return luaL_fileresult(L, 0, nullptr);
    if (beginsWithChunkMark(file, status)) {
        errno = EPERM;
        return luaL_fileresult(L, 0, nullptr);
    }
    const bool append = (status & O_APPEND) != 0;
    // What the write adds to the data folder is counted, or refused, before any of it is written.
    uint64_t length = 0;
    for (int i = 2; i <= n; ++i) {
        if (lua_type(L, i) == LUA_TNUMBER) {
            const int size = lua_isinteger(L, i)
                ? std::snprintf(nullptr, 0, LUA_INTEGER_FMT, static_cast<LUAI_UACINT>(lua_tointeger(L, i)))
                : std::snprintf(nullptr, 0, "%.7g", static_cast<double>(lua_tonumber(L, i)));
            length += size > 0 ? static_cast<uint64_t>(size) : 0;
        } else {
            size_t textLength = 0;
            luaL_checklstring(L, i, &textLength);
            length += textLength;
        }
    }
    uint64_t endAfter = 0;
    if (!LuaFileQuota::addBytes(handle->owner, growth(handle, append, length, &endAfter)))
        return luaL_fileresult(L, 0, nullptr);
    handle->end = endAfter;
    bool ok = true;
    for (int i = 2; i <= n; ++i) {
        if (lua_type(L, i) == LUA_TNUMBER) {
            const int written = lua_isinteger(L, i)
                ? std::fprintf(file, LUA_INTEGER_FMT, static_cast<LUAI_UACINT>(lua_tointeger(L, i)))
                : std::fprintf(file, "%.7g", static_cast<double>(lua_tonumber(L, i)));
            ok = ok && written > 0;
        } else {
            size_t textLength = 0;
            const char* text = lua_tolstring(L, i, &textLength);
            ok = ok && writeText(file, append, text, textLength);
        }
    }
    if (!ok)
        return luaL_fileresult(L, 0, nullptr);
    lua_pushvalue(L, 1);
    return 1;
}

int ioRemove(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    String joined;
    int results = 0;
    if (!confined(L, path, &joined, &results, false))
        return results;
    const uint64_t size = regularSize(joined.c_str());
    if (std::remove(joined.c_str()) != 0)
        return luaL_fileresult(L, 0, path);
    LuaFileQuota::freeBytes(finalizerOwner(), size);
    return luaL_fileresult(L, 1, path);
}

int ioRename(lua_State* L)
{
    const char* from = luaL_checkstring(L, 1);
    const char* to = luaL_checkstring(L, 2);
    String joinedFrom;
    String joinedTo;
    int results = 0;
    if (!confined(L, from, &joinedFrom, &results, false) || !confined(L, to, &joinedTo, &results, false))
        return results;
    return luaL_fileresult(L, std::rename(joinedFrom.c_str(), joinedTo.c_str()) == 0, nullptr);
}

int ioMkdir(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    String joined;
    int results = 0;
    if (!confined(L, path, &joined, &results, false))
        return results;
    return luaL_fileresult(L, ::mkdir(joined.c_str(), 0777) == 0, nullptr);
}

} // namespace

void setHostFileOpen(void (*before)(const char* path))
{
    beforeOpen.store(before);
}

int Lua::luaopen_io(lua_State* L)
{
    static const luaL_Reg iolib[] = {
        {"close", ioClose},       {"seek", ioSeek},       {"open", ioOpen},     {"read", ioRead},
        {"readline", ioReadline}, {"readall", ioReadall}, {"write", ioWrite},   {"remove", ioRemove},
        {"rename", ioRename},     {"mkdir", ioMkdir},     {nullptr, nullptr},
    };
    luaL_newmetatable(L, kFileMeta);
    lua_pushcfunction(L, ioGc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    luaL_newlib(L, iolib);
    return 1;
}
