#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

// File calls answered on the calling thread. Where the data folder lies on a file system of this
// computer's own disks or memory, an open for reading and a read are made here when the kernel
// answers them from memory alone (a name in its lookup cache, bytes in its page cache), which it
// says without waiting; the rest are handed to the kernel through an io_uring of the thread: such
// a file system gives them to the kernel's own workers, so the submission never waits for a disk
// or a peer. The thread waits for an answer at most kQuickBoundNs; a call not answered by then is
// left to the kernel (its descriptor closed once it ends) and the caller makes it again on a worker
// of LuaOutside, as every call is made that memory does not answer where no ring can be set up,
// every call on any other file system, and every path these calls do not take (a link, a mount
// point, the program's own files).
namespace LuaFileCalls {

constexpr uint64_t kQuickBoundNs = 2ull * 1000000;

enum class Answer : uint8_t {
    Done,       // answered here
    Elsewhere,  // not taken: the caller makes the call on a worker
};

// Opens `name` (an application's name of a file, relative to the data folder) for reading and
// reads up to `size` of its first bytes into `buffer`. Done: *fd the descriptor (its offset after
// the bytes read), *got their number and *fileSize the file's; or *fd -1 and *error for a file
// that is not there.
Answer openForReading(lua_State* L, const char* name, int* fd, int* error, char* buffer, size_t size, size_t* got,
                      uint64_t* fileSize);
// Reads up to `size` bytes of a descriptor of openForReading at its offset into `buffer` and moves
// the offset past them.
Answer read(lua_State* L, int fd, char* buffer, size_t size, size_t* got);

// Closes a descriptor of an application's file off this thread (on "vela-lua-close", or past what
// that holds on a worker of LuaOutside for `owner`), so that a close that frees the file (removed
// meanwhile, by anyone) never waits here for the file system. Every descriptor of an application's
// file that the firmware thread gives up goes through here.
void closeElsewhere(int fd, unsigned owner);

// Descriptors given to closeElsewhere and not closed yet.
unsigned closesWaiting();

// Calls of this thread answered here so far (for tests and benchmarks).
uint64_t answeredHere();
// For tests: false answers every call Elsewhere, as where the kernel refuses to set up a ring (a
// ring already set up, and the kernel's memory, are not used while it is false).
void setRingAllowed(bool allowed);
// For tests: false makes every call here on the ring, as where memory does not hold what it asks.
void setAtOnceAllowed(bool allowed);

} // namespace LuaFileCalls
