// The applications' file library "io": plain functions on "FILE*" handles, binary mode,
// paths kept inside the data folder.
#include "base/FileHelpers.h"
#include "base/MemoryPool.h"
#include "base/SafeFile.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaFileCalls.h"
#include "lua/state/LuaFileQuota.h"
#include "lua/state/LuaLibs.h"
#include "lua/state/LuaOutside.h"
#include "lua/state/LuaPaths.h"

#include "lua/state/LuaApi.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kFileMeta = "FILE*";
// The metatable of a handle that holds no stream (not opened yet, or closed): it has no finalizer,
// so the collection of a closed handle runs none. Keyed by its address in the registry.
const char kClosedMeta = 0;
// Estimated costs of reading, in nanoseconds per byte, charged to the call's budget.
constexpr uint64_t kReadNs = 1;
constexpr uint64_t kReadLineNs = 4;

// Every call to the file system runs on a worker of LuaOutside (a share that stops answering holds
// the worker, not the step), but for an open for reading and its reads on a file system that
// answers them at once (LuaFileCalls), and what a stream's buffer holds already.
using LuaOutside::Call;

// A file's userdata: the stream and its buffer, the application that opened it (counted: it holds
// one of its handles), the end of the file as far as this handle knows, for what its writes add,
// and whether it was opened here (LuaFileCalls), which its reads and its close are then too.
struct FileHandle {
    FILE* file;
    void* buffer;
    unsigned owner;
    bool counted;
    bool here;
    // A stream opened here: its descriptor.
    int fd;
    uint64_t end;
    // Bytes of lines read and not yet charged to the budget (charged a few kilobytes at a time).
    uint32_t unchargedLine;
};

// A stream's buffer: small reads and lines are taken from it on the firmware thread, and each
// refill asks the file system on a worker, so it is larger than stdio's own.
constexpr size_t kStreamBuffer = 32 * 1024;

// Buffers of streams opened here (LuaFileCalls), kept by the thread that closed them for its next
// open: a loop that opens and closes a file takes no new one each time.
class KeptBuffers
{
public:
    KeptBuffers() = default;
    KeptBuffers(const KeptBuffers&) = delete;
    KeptBuffers& operator=(const KeptBuffers&) = delete;
    ~KeptBuffers()
    {
        while (count_ > 0)
            std::free(kept_[--count_]);
    }
    void* take() { return count_ > 0 ? kept_[--count_] : std::malloc(kStreamBuffer); }
    void give(void* buffer)
    {
        if (buffer && count_ < kMost)
            kept_[count_++] = buffer;
        else
            std::free(buffer);
    }

private:
    static constexpr unsigned kMost = 4;
    void* kept_[kMost] = {};
    unsigned count_ = 0;
};

KeptBuffers& keptBuffers()
{
    thread_local KeptBuffers buffers;
    return buffers;
}

LUA_NEEDS_STATE FileHandle* newHandle(lua_State* L)
{
    auto* handle = static_cast<FileHandle*>(lua_newuserdata(L, sizeof(FileHandle)));
    handle->file = nullptr;
    handle->buffer = nullptr;
    handle->owner = 0;
    handle->counted = false;
    handle->here = false;
    handle->fd = -1;
    handle->end = 0;
    handle->unchargedLine = 0;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kClosedMeta);
    lua_setmetatable(L, -2);
    return handle;
}

// The handle at `index` holds its stream from now on: its finalizer closes what is left open.
LUA_NEEDS_STATE void holdsStream(lua_State* L, int index)
{
    luaL_getmetatable(L, kFileMeta);
    lua_setmetatable(L, index);
}

// The handle at `index` holds no stream any more.
LUA_NEEDS_STATE void heldNone(lua_State* L, int index)
{
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kClosedMeta);
    lua_setmetatable(L, index);
}

LUA_NEEDS_STATE FileHandle* openHandle(lua_State* L, int index)
{
    auto* handle = static_cast<FileHandle*>(luaL_testudata(L, index, kFileMeta));
    if (!handle) {
        bool closed = false;
        if (lua_type(L, index) == LUA_TUSERDATA && lua_getmetatable(L, index)) {
            lua_rawgetp(L, LUA_REGISTRYINDEX, &kClosedMeta);
            closed = lua_rawequal(L, -1, -2);
            lua_pop(L, 2);
        }
        if (!closed)
            return static_cast<FileHandle*>(luaL_checkudata(L, index, kFileMeta));
        luaL_error(L, "attempt to use a closed file");
    }
    if (!handle->file)
        luaL_error(L, "attempt to use a closed file");
    return handle;
}

// nil, "<path>: <message>", errno: as luaL_fileresult.
LUA_NEEDS_STATE int fileError(lua_State* L, const char* path, int error)
{
    errno = error;
    return luaL_fileresult(L, 0, path);
}

// A call the pool refused: nil, "<path>: Too many calls waiting for the file system", EAGAIN.
LUA_NEEDS_STATE int refused(lua_State* L, const char* path)
{
    lua_pushnil(L);
    if (path)
        lua_pushfstring(L, "%s: Too many calls waiting for the file system", path);
    else
        lua_pushliteral(L, "Too many calls waiting for the file system");
    lua_pushinteger(L, EAGAIN);
    return 3;
}

std::atomic<void (*)(const char*)> beforeOpen{nullptr};

// Opens an application's path beneath the data folder (LuaPaths) without waiting for a FIFO's
// peer; mode is one of the checked binary modes. *emptied: what a "w" took from the file.
FILE* openFile(const std::string& path, const char* mode, uint64_t* emptied, int* error)
{
    if (void (*hook)(const char*) = beforeOpen.load())
        hook(path.c_str());
    const bool plus = std::strchr(mode, '+') != nullptr;
    int flags = plus ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
    if (mode[0] == 'w')
        flags |= O_CREAT | O_TRUNC;
    else if (mode[0] == 'a')
        flags |= O_CREAT | O_APPEND;
    int fd = -1;
    *error = LuaPaths::open(path, flags | O_NONBLOCK, &fd, emptied);
    if (*error != 0)
        return nullptr;
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0)
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    FILE* file = fdopen(fd, mode);
    if (!file) {
        *error = errno;
        ::close(fd);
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

// Bytes the stream's buffer holds for reading: what a read takes without the file system (glibc's
// stream keeps them between its read pointers).
size_t buffered(FILE* file)
{
    return __freading(file) && file->_IO_read_ptr < file->_IO_read_end
        ? static_cast<size_t>(file->_IO_read_end - file->_IO_read_ptr)
        : 0;
}

// glibc's mark of a stream that reads from its putback area.
constexpr int kInBackup = 0x100;

// Makes the first n bytes of the stream's buffer what it reads next, as its own refill would, the
// descriptor's offset being past them already; none at `atEnd` is the end of the file.
void holdRead(FILE* file, size_t n, bool atEnd)
{
    char* base = file->_IO_buf_base;
    file->_IO_read_base = file->_IO_read_ptr = base;
    file->_IO_read_end = base + n;
    file->_IO_write_base = file->_IO_write_ptr = file->_IO_write_end = base;
    // Not known: a tell asks the descriptor.
    file->_offset = -1;
    if (n == 0 && atEnd)
        file->_flags |= _IO_EOF_SEEN;
}

// Refills the empty buffer of a stream opened here (LuaFileCalls) on this thread; false: the read
// is made on a worker.
bool refillHere(lua_State* L, FileHandle* handle)
{
    FILE* file = handle->file;
    if (!handle->here || !handle->buffer || file->_IO_buf_base != handle->buffer || buffered(file) > 0
        || (file->_flags & (_IO_EOF_SEEN | _IO_ERR_SEEN | kInBackup)) != 0)
        return false;
    size_t got = 0;
    if (LuaFileCalls::read(L, handle->fd, static_cast<char*>(handle->buffer), kStreamBuffer, &got)
        != LuaFileCalls::Answer::Done)
        return false;
    holdRead(file, got, true);
    return true;
}

// A call on a handle's stream. One left running past its bound takes the stream with it: late()
// closes it and gives its handle back.
struct StreamCall : Call {
    FILE* file;
    void* buffer;
    unsigned owner;
    bool counted;
    // A stream opened here: its descriptor, which its own close leaves open.
    int fd;
    int error = 0;
    explicit StreamCall(const FileHandle* handle)
        : file(handle->file), buffer(handle->buffer), owner(handle->owner), counted(handle->counted),
          fd(handle->here ? handle->fd : -1)
    {
    }
    void late() override
    {
        std::fclose(file);
        if (fd >= 0)
            ::close(fd);
        std::free(buffer);
        if (counted)
            LuaFileQuota::releaseHandle(owner);
    }
};

// Runs a call on the handle's stream for the application that waits; false when its share refuses
// the call.
LUA_NEEDS_STATE bool onStream(lua_State* L, FileHandle* handle, std::unique_ptr<Call>& call)
{
    switch (LuaOutside::runFor(L, call)) {
    case LuaOutside::Outcome::Done:
        return true;
    case LuaOutside::Outcome::Refused:
        return false;
    case LuaOutside::Outcome::Late:
        break;
    }
    handle->file = nullptr;
    handle->buffer = nullptr;
    handle->counted = false;
    LuaOutside::raiseLate(L);
}

struct CloseCall : StreamCall {
    int rc = 0;
    using StreamCall::StreamCall;
    void run() override
    {
        rc = std::fclose(file);
        error = errno;
        std::free(buffer);
        if (counted)
            LuaFileQuota::releaseHandle(owner);
    }
    void late() override {}
};

// The handle's stream, taken for its close: the handle is closed whatever the close's outcome.
std::unique_ptr<Call> takeForClose(FileHandle* handle, CloseCall** close)
{
    *close = new CloseCall(handle);
    handle->file = nullptr;
    handle->buffer = nullptr;
    handle->counted = false;
    return std::unique_ptr<Call>(*close);
}

// Closes a stream opened here; its descriptor is closed on a worker (a last close may free the
// file, and wait for its file system meanwhile).
int closeHere(FileHandle* handle)
{
    const int rc = std::fclose(handle->file);
    LuaFileCalls::closeElsewhere(handle->fd, handle->owner);
    keptBuffers().give(handle->buffer);
    if (handle->counted)
        LuaFileQuota::releaseHandle(handle->owner);
    handle->file = nullptr;
    handle->buffer = nullptr;
    handle->counted = false;
    handle->fd = -1;
    return rc;
}

LUA_NEEDS_STATE int ioClose(lua_State* L)
{
    FileHandle* handle = openHandle(L, 1);
    // Closed whatever the close's outcome.
    heldNone(L, 1);
    if (handle->here)
        return luaL_fileresult(L, closeHere(handle) == 0, nullptr);
    CloseCall* close = nullptr;
    // A stream that only read has nothing to flush: its close cannot fail, and is not waited for;
    // the handle's place comes back at once.
    if (!__fwritable(handle->file)) {
        const unsigned owner = handle->owner;
        const bool counted = handle->counted;
        std::unique_ptr<Call> posted = takeForClose(handle, &close);
        close->counted = false;
        if (LuaOutside::post(owner, posted)) {
            if (counted)
                LuaFileQuota::releaseHandle(owner);
            lua_pushboolean(L, 1);
            return 1;
        }
        close->counted = counted;
        LuaOutside::runInCall(L, posted, LuaOutside::Admit::Always);
        errno = close->error;
        return luaL_fileresult(L, close->rc == 0, nullptr);
    }
    std::unique_ptr<Call> call = takeForClose(handle, &close);
    LuaOutside::runInCall(L, call, LuaOutside::Admit::Always);
    errno = close->error;
    return luaL_fileresult(L, close->rc == 0, nullptr);
}

LUA_NEEDS_STATE int ioGc(lua_State* L)
{
    auto* handle = static_cast<FileHandle*>(luaL_checkudata(L, 1, kFileMeta));
    if (handle->file && handle->here) {
        closeHere(handle);
    } else if (handle->file) {
        CloseCall* close = nullptr;
        LuaOutside::runClose(handle->owner, takeForClose(handle, &close));
    }
    return 0;
}

struct SeekCall : StreamCall {
    bool plain = false;
    int origin = SEEK_SET;
    long offset = 0;
    int rc = 0;
    long at = 0;
    using StreamCall::StreamCall;
    void run() override
    {
        rc = std::fseek(file, offset, origin);
        error = errno;
        if (!plain && rc == 0)
            at = std::ftell(file);
    }
};

LUA_NEEDS_STATE int ioSeek(lua_State* L)
{
    static const int origins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    static const char* const modenames[] = {"set", "cur", "end", nullptr};
    FileHandle* handle = openHandle(L, 1);
    auto* seek = new SeekCall(handle);
    std::unique_ptr<Call> call(seek);
    if (lua_gettop(L) == 2 && lua_isinteger(L, 2)) {
        seek->plain = true;
        seek->offset = static_cast<long>(lua_tointeger(L, 2));
    } else {
        seek->origin = origins[luaL_checkoption(L, 2, "cur", modenames)];
        seek->offset = static_cast<long>(luaL_optinteger(L, 3, 0));
    }
    if (!onStream(L, handle, call))
        return refused(L, nullptr);
    if (seek->plain) {
        lua_pushinteger(L, seek->rc);
        return 1;
    }
    if (seek->rc != 0)
        return fileError(L, nullptr, seek->error);
    lua_pushinteger(L, static_cast<lua_Integer>(seek->at));
    return 1;
}

struct OpenCall : Call {
    std::string path;
    char mode[5] = {};
    unsigned owner = 0;
    FILE* file = nullptr;
    void* buffer = nullptr;
    int error = 0;
    uint64_t end = 0;
    void run() override
    {
        uint64_t emptied = 0;
        file = openFile(path, mode, &emptied, &error);
        if (!file)
            return;
        LuaFileQuota::freeBytes(owner, emptied);
        // One thread at a time uses a stream (the firmware thread, or the worker it hands it to).
        __fsetlocking(file, FSETLOCKING_BYCALLER);
        buffer = std::malloc(kStreamBuffer);
        if (buffer)
            std::setvbuf(file, static_cast<char*>(buffer), _IOFBF, kStreamBuffer);
        struct stat st;
        const bool regular = ::fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
        end = regular ? static_cast<uint64_t>(st.st_size) : 0;
        // A file opened only for reading has its buffer filled here, so that the reads after the
        // open are answered from it without a further call.
        if (regular && std::strcmp(mode, "rb") == 0) {
            const int c = std::getc(file);
            if (c == EOF)
                std::clearerr(file);
            else
                std::ungetc(c, file);
        }
    }
    void late() override
    {
        if (file)
            std::fclose(file);
        std::free(buffer);
        LuaFileQuota::releaseHandle(owner);
    }
};

// A stream opened here reads its descriptor through these: made without a system call, and its
// descriptor nobody's to write to (a write on it fails, as one on any stream opened for reading).
intptr_t descriptorOf(void* cookie)
{
    return reinterpret_cast<intptr_t>(cookie);
}

ssize_t descriptorRead(void* cookie, char* bytes, size_t size)
{
    return ::read(static_cast<int>(descriptorOf(cookie)), bytes, size);
}

ssize_t descriptorWrite(void*, const char*, size_t)
{
    errno = EBADF;
    return -1;
}

int descriptorSeek(void* cookie, off64_t* at, int whence)
{
    const off64_t moved = ::lseek64(static_cast<int>(descriptorOf(cookie)), *at, whence);
    if (moved < 0)
        return -1;
    *at = moved;
    return 0;
}

// The stream's close leaves its descriptor to the one who closes the handle (closeHere, or the
// worker of a call left running: StreamCall::late).
int descriptorClose(void*)
{
    return 0;
}

// An open for reading made here (LuaFileCalls): its results, or -1 when it is made on a worker.
LUA_NEEDS_STATE int openHere(lua_State* L, FileHandle* handle, int index, const char* path, unsigned owner)
{
    void* buffer = keptBuffers().take();
    int fd = -1;
    int error = 0;
    size_t got = 0;
    uint64_t size = 0;
    if (!buffer
        || LuaFileCalls::openForReading(L, path, &fd, &error, static_cast<char*>(buffer), kStreamBuffer, &got, &size)
               != LuaFileCalls::Answer::Done) {
        keptBuffers().give(buffer);
        return -1;
    }
    static const cookie_io_functions_t descriptorCalls{descriptorRead, descriptorWrite, descriptorSeek,
                                                       descriptorClose};
    FILE* file = fd >= 0 ? fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "rb", descriptorCalls)
                         : nullptr;
    if (!file) {
        if (fd >= 0) {
            error = errno;
            LuaFileCalls::closeElsewhere(fd, owner);
        }
        keptBuffers().give(buffer);
        LuaFileQuota::releaseHandle(owner);
        return fileError(L, path, error);
    }
    __fsetlocking(file, FSETLOCKING_BYCALLER);
    std::setvbuf(file, static_cast<char*>(buffer), _IOFBF, kStreamBuffer);
    holdRead(file, got, false);
    handle->file = file;
    handle->buffer = buffer;
    handle->owner = owner;
    handle->counted = true;
    handle->here = true;
    handle->fd = fd;
    handle->end = size;
    holdsStream(L, index);
    return 1;
}

LUA_NEEDS_STATE int ioOpen(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    const char* requested = luaL_optstring(L, 2, "r");
    luaL_argcheck(L, std::strlen(requested) <= 3, 2, "invalid mode");
    FileHandle* handle = newHandle(L);
    const int index = lua_gettop(L);
    char mode[5] = {};
    std::strcpy(mode, requested);
    if (!std::strchr(mode, 'b'))
        std::strcat(mode, "b");
    luaL_argcheck(L, validMode(mode), 2, "invalid mode");
    if (const char* shown = pushTooLongPath(L, path))
        return fileError(L, shown, ENAMETOOLONG);
    const unsigned owner = finalizerOwner();
    if (!LuaFileQuota::takeHandle(owner))
        return luaL_fileresult(L, 0, path);
    if (std::strcmp(mode, "rb") == 0 && !beforeOpen.load()) {
        const int results = openHere(L, handle, index, path, owner);
        if (results >= 0)
            return results;
    }
    auto* open = new OpenCall;
    std::unique_ptr<Call> call(open);
    std::memcpy(open->mode, mode, sizeof mode);
    open->path = path;
    open->owner = owner;
    if (!LuaOutside::runInCall(L, call)) {
        LuaFileQuota::releaseHandle(open->owner);
        return refused(L, path);
    }
    if (!open->file) {
        LuaFileQuota::releaseHandle(open->owner);
        return fileError(L, path, open->error);
    }
    handle->file = open->file;
    handle->buffer = open->buffer;
    handle->owner = open->owner;
    handle->counted = true;
    handle->end = open->end;
    holdsStream(L, index);
    return 1;
}

struct ReadCall : StreamCall {
    size_t wanted = 0;
    std::unique_ptr<char[]> bytes;
    size_t got = 0;
    using StreamCall::StreamCall;
    void run() override { got = std::fread(bytes.get(), 1, wanted, file); }
};

LUA_NEEDS_STATE int ioRead(lua_State* L)
{
    FileHandle* handle = openHandle(L, 1);
    int exact = 0;
    lua_Integer count = lua_tointegerx(L, 2, &exact);
    if (!exact)
        count = 0;
    if (count < 0) {
        lua_pushliteral(L, "not enough memory");
        return lua_error(L);
    }
    const size_t wanted = static_cast<size_t>(count);
    luaL_Buffer buffer;
    char* bytes = luaL_buffinitsize(L, &buffer, wanted);
    size_t read = 0;
    bool atEnd = false;
    while (read < wanted) {
        const size_t held = std::min(buffered(handle->file), wanted - read);
        if (held > 0) {
            read += std::fread(bytes + read, 1, held, handle->file);
            continue;
        }
        if (!refillHere(L, handle))
            break;
        if (buffered(handle->file) == 0) {
            atEnd = true;
            break;
        }
    }
    if (read < wanted && !atEnd) {
        auto* rest = new ReadCall(handle);
        std::unique_ptr<Call> call(rest);
        rest->wanted = wanted - read;
        rest->bytes.reset(new char[rest->wanted]);
        if (!onStream(L, handle, call))
            return refused(L, nullptr);
        std::memcpy(bytes + read, rest->bytes.get(), rest->got);
        read += rest->got;
    }
    luaL_pushresultsize(&buffer, read);
    chargeBudget(L, read * kReadNs);
    return 1;
}

// The next character of the stream, from the file system when its buffer is empty.
struct NextCall : StreamCall {
    int c = EOF;
    using StreamCall::StreamCall;
    void run() override { c = std::getc(file); }
};

// Charges the budget for `n` more bytes of lines, a few kilobytes at a time: reading the clock
// for each line would cost more than the line.
constexpr uint32_t kLineChargeBytes = 4096;

LUA_NEEDS_STATE void chargeLine(lua_State* L, FileHandle* handle, size_t n)
{
    const uint64_t bytes = handle->unchargedLine + static_cast<uint64_t>(n);
    if (bytes < kLineChargeBytes) {
        handle->unchargedLine = static_cast<uint32_t>(bytes);
        return;
    }
    handle->unchargedLine = 0;
    chargeBudget(L, bytes * kReadLineNs);
}

LUA_NEEDS_STATE int ioReadline(lua_State* L)
{
    FileHandle* handle = openHandle(L, 1);
    {
        // A line the buffer holds whole is pushed from it, and the stream moves past it as its
        // own getc would.
        FILE* file = handle->file;
        const size_t held = buffered(file);
        const char* at = held > 0 ? file->_IO_read_ptr : nullptr;
        const void* newline = at ? std::memchr(at, '\n', held) : nullptr;
        if (newline) {
            const size_t n = static_cast<size_t>(static_cast<const char*>(newline) - at);
            lua_pushlstring(L, at, n);
            file->_IO_read_ptr += n + 1;
            chargeLine(L, handle, n);
            return 1;
        }
    }
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    size_t taken = 0;
    for (;;) {
        FILE* file = handle->file;
        const size_t held = buffered(file);
        if (held > 0) {
            // What the buffer holds, up to the line's end, in one piece.
            const void* newline = std::memchr(file->_IO_read_ptr, '\n', held);
            const size_t n = newline ? static_cast<size_t>(static_cast<const char*>(newline) - file->_IO_read_ptr) : held;
            char* chunk = luaL_prepbuffsize(&buffer, n);
            std::memcpy(chunk, file->_IO_read_ptr, n);
            file->_IO_read_ptr += n;
            luaL_addsize(&buffer, n);
            taken += n;
            chargeLine(L, handle, n);
            if (newline) {
                ++file->_IO_read_ptr;
                break;
            }
            continue;
        }
        if (refillHere(L, handle)) {
            if (buffered(file) > 0)
                continue;
            if (taken == 0) {
                luaL_pushresult(&buffer);
                lua_pop(L, 1);
                return 0;
            }
            break;
        }
        auto* next = new NextCall(handle);
        std::unique_ptr<Call> call(next);
        if (!onStream(L, handle, call)) {
            luaL_pushresult(&buffer);
            lua_pop(L, 1);
            return refused(L, nullptr);
        }
        if (next->c == '\n')
            break;
        if (next->c == EOF) {
            if (taken == 0) {
                luaL_pushresult(&buffer);
                lua_pop(L, 1);
                return 0;
            }
            break;
        }
        luaL_addchar(&buffer, static_cast<char>(next->c));
        ++taken;
    }
    luaL_pushresult(&buffer);
    return 1;
}

// A whole file read at once, up to `most` bytes (a larger one is only measured).
struct ReadAllCall : Call {
    std::string path;
    size_t most = 0;
    long size = -1;
    std::unique_ptr<char[]> bytes;
    size_t got = 0;
    void run() override
    {
        int error = 0;
        FILE* file = openFile(path, "rb", nullptr, &error);
        if (!file)
            return;
        struct stat st;
        if (::fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode))
            size = static_cast<long>(st.st_size);
        if (size > 0 && static_cast<unsigned long>(size) <= most) {
            bytes.reset(new (std::nothrow) char[static_cast<size_t>(size)]);
            if (bytes)
                got = std::fread(bytes.get(), 1, static_cast<size_t>(size), file);
        }
        std::fclose(file);
    }
};

LUA_NEEDS_STATE int ioReadall(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    if (LuaPaths::namesNoFile(path))
        return 0;
    auto* all = new ReadAllCall;
    std::unique_ptr<Call> call(all);
    all->path = path;
    all->most = tlsf_total_size();
    if (!LuaOutside::runInCall(L, call))
        return refused(L, all->path.c_str());
    if (all->size <= 0)
        return 0;
    // One larger than the heap fails here as Lua's "not enough memory".
    luaL_Buffer buffer;
    char* bytes = luaL_buffinitsize(L, &buffer, static_cast<size_t>(all->size));
    if (all->got == 0)
        return 0;
    std::memcpy(bytes, all->bytes.get(), all->got);
    luaL_pushresultsize(&buffer, all->got);
    chargeBudget(L, all->got * kReadNs);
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

// What a write of `length` bytes now adds to the file whose end the handle knows: past its end, or
// all of it when appending.
uint64_t growth(FILE* file, uint64_t known, bool append, uint64_t length, uint64_t* endAfter)
{
    struct stat st;
    const uint64_t size = ::fstat(fileno(file), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    const uint64_t end = std::max(known, size);
    if (append) {
        *endAfter = end + length;
        return length;
    }
    const off_t at = ftello(file);
    const uint64_t last = (at > 0 ? static_cast<uint64_t>(at) : 0) + length;
    *endAfter = std::max(end, last);
    return last > end ? last - end : 0;
}

// The pieces of a write, as one text: what it adds to the data folder is counted, or refused,
// before any of it is written.
struct WriteCall : StreamCall {
    std::string text;
    uint64_t end = 0;
    bool added = false;
    bool ok = false;
    using StreamCall::StreamCall;
    void run() override
    {
        const int status = fcntl(fileno(file), F_GETFL);
        if (status < 0) {
            error = errno;
            return;
        }
        if (beginsWithChunkMark(file, status)) {
            error = EPERM;
            return;
        }
        const bool append = (status & O_APPEND) != 0;
        uint64_t endAfter = 0;
        if (!LuaFileQuota::addBytes(owner, growth(file, end, append, text.size(), &endAfter))) {
            error = errno;
            return;
        }
        end = endAfter;
        added = true;
        ok = writeText(file, append, text.data(), text.size());
        error = errno;
    }
};

LUA_NEEDS_STATE int ioWrite(lua_State* L)
{
    FileHandle* handle = openHandle(L, 1);
    const int n = lua_gettop(L);
    auto* write = new WriteCall(handle);
    std::unique_ptr<Call> call(write);
    for (int i = 2; i <= n; ++i) {
        if (lua_type(L, i) == LUA_TNUMBER) {
            char number[64];
            const int size = lua_isinteger(L, i)
                ? std::snprintf(number, sizeof number, LUA_INTEGER_FMT, static_cast<LUAI_UACINT>(lua_tointeger(L, i)))
                : std::snprintf(number, sizeof number, "%.7g", static_cast<double>(lua_tonumber(L, i)));
            if (size > 0)
                write->text.append(number, std::min(static_cast<size_t>(size), sizeof number - 1));
        } else {
            size_t textLength = 0;
            const char* text = luaL_checklstring(L, i, &textLength);
            write->text.append(text, textLength);
        }
    }
    write->end = handle->end;
    if (!onStream(L, handle, call))
        return refused(L, nullptr);
    if (write->added)
        handle->end = write->end;
    if (!write->ok)
        return fileError(L, nullptr, write->error);
    lua_pushvalue(L, 1);
    return 1;
}

// remove, rename and mkdir: a path (two for rename) beneath the data folder, never following a
// link at its end (LuaPaths).
struct PathCall : Call {
    enum class Kind : uint8_t { Remove, Rename, Mkdir };
    Kind kind = Kind::Remove;
    std::string from;
    std::string to;
    unsigned owner = 0;
    LuaPaths::Refused refused = LuaPaths::Refused::None;
    int error = 0;
    void run() override
    {
        switch (kind) {
        case Kind::Remove: {
            uint64_t freed = 0;
            error = LuaPaths::remove(from, &freed, &refused);
            LuaFileQuota::freeBytes(owner, freed);
            break;
        }
        case Kind::Rename:
            error = LuaPaths::rename(from, to, &refused);
            break;
        case Kind::Mkdir:
            error = LuaPaths::mkdir(from, &refused);
            break;
        }
    }
};

LUA_NEEDS_STATE int pathCall(lua_State* L, PathCall::Kind kind)
{
    const char* from = luaL_checkstring(L, 1);
    const char* to = kind == PathCall::Kind::Rename ? luaL_checkstring(L, 2) : "";
    // As the call's own error would answer it: only a removal names its path.
    if (LuaPaths::namesNoFile(from) || LuaPaths::namesNoFile(to)) {
        const char* shown = kind == PathCall::Kind::Remove ? pushTooLongPath(L, from) : nullptr;
        errno = ENAMETOOLONG;
        return luaL_fileresult(L, 0, shown);
    }
    auto* change = new PathCall;
    std::unique_ptr<Call> call(change);
    change->kind = kind;
    change->from = from;
    change->to = to;
    change->owner = finalizerOwner();
    if (!LuaOutside::runInCall(L, call))
        return refused(L, change->from.c_str());
    if (change->refused != LuaPaths::Refused::None)
        return fileError(L, change->refused == LuaPaths::Refused::Second ? change->to.c_str() : change->from.c_str(),
                         change->error);
    errno = change->error;
    return luaL_fileresult(L, change->error == 0, kind == PathCall::Kind::Remove ? change->from.c_str() : nullptr);
}

LUA_NEEDS_STATE int ioRemove(lua_State* L)
{
    return pathCall(L, PathCall::Kind::Remove);
}

LUA_NEEDS_STATE int ioRename(lua_State* L)
{
    return pathCall(L, PathCall::Kind::Rename);
}

LUA_NEEDS_STATE int ioMkdir(lua_State* L)
{
    return pathCall(L, PathCall::Kind::Mkdir);
}

} // namespace

void setHostFileOpen(void (*before)(const char* path))
{
    beforeOpen.store(before);
}

LUA_NEEDS_STATE int Lua::luaopen_io(lua_State* L)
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
    lua_newtable(L);
    lua_pushstring(L, kFileMeta);
    lua_setfield(L, -2, "__name");
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kClosedMeta);
    luaL_newlib(L, iolib);
    return 1;
}
