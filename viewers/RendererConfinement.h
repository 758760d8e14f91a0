#pragma once

#include <sys/types.h>

// Set in sanitizer builds, whose runtimes need what the confinement takes away.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELA_RENDERER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VELA_RENDERER_SANITIZED 1
#endif
#endif

// How the kernel holds the page renderer (vela-html-renderer) to the data folder, as a browser
// holds its renderers, so that a page engine taken over by a crafted page can read nothing but the
// data folder, write nothing anywhere and touch no other process:
// - namespaces of its own where the kernel lets an unprivileged process make them (user, mount,
//   PID, IPC, network): its root is an empty read-only folder with the data folder bound
//   read-only at the data folder's own path, so that no other path exists for it and nothing of
//   the folder can be changed through it; it sees no other process, no System V IPC object and
//   no network of the host. Where the kernel refuses (user namespaces switched off, or a new one
//   may not mount) the walls below hold it alone, said once on standard error. The starter tells
//   the process which of the two forms it started (Form); the process never guesses it, and in
//   the form without namespaces it mounts nothing (its mounts would be its starter's).
// - no capability, none in the bounding set, no new privileges, an environment of its own.
// - Landlock: of the file system, reading files and listing folders beneath the data folder's
//   handle only; no file made, written, truncated, removed, renamed or executed anywhere, no
//   device's ioctl; with the kernel's newer rules also no TCP bind or connect, no abstract UNIX
//   socket and no signal out of the renderer's own domain.
// - seccomp: an allow-list. The calls a laid-out page needs (memory, time, reading and writing
//   descriptors it holds, opening files for reading beneath the folder's handle, its own
//   limits), with their arguments checked where they name another process, a file or a
//   resource; every other call is refused. The filter reads no memory, so calls whose flags or
//   names lie in memory are not given: no openat2 (files open with openat, whose flags it sees),
//   no name to stat or read a link by (fstat alone, see below), no new thread or process.
// - hard limits: its CPU time for its whole life (CPU_SECONDS) and its open descriptors
//   (MAX_DESCRIPTORS), no more raised by anyone in it.
// - it never outlives its starter: killed when the starter ends, not started when it ended first.
// Each step is checked: a process whose confinement did not fully take gets a result other than
// CONFINED and reads no page.
// What the renderer had open before (its socket to the viewer, /dev/null) stays usable.
namespace RendererConfinement {

// Result codes of confine (reason() says each in words).
constexpr int CONFINED = 0;
// Landlock unavailable or refused.
constexpr int NO_LANDLOCK = 1;
// The seccomp filter refused.
constexpr int NO_SECCOMP = 2;
// No new privileges refused.
constexpr int NO_NEW_PRIVILEGES = 3;
// Other threads run (Landlock would not hold them).
constexpr int OTHER_THREADS = 4;
// A capability could not be given up.
constexpr int CAPABILITIES_KEPT = 5;
// In namespaces of its own: the empty root, the read-only bind of the folder or the folder's
// re-open there did not take (the handle from before would lead out of the folder).
constexpr int NO_EMPTY_ROOT = 6;
// A hard limit could not be set.
constexpr int NO_LIMITS = 7;
// Its starter did not say in which form it runs (missing or unknown): it reads nothing.
constexpr int NO_FORM = 8;
// The last result code.
constexpr int LAST_RESULT = NO_FORM;

// The form a held process was started in, as its starter tells it.
enum class Form {
    // Missing or not understood: the process is not held and reads nothing.
    UNKNOWN,
    // In namespaces of its own (user, mount, PID, IPC, network): its root is built there.
    OWN_NAMESPACES,
    // In its starter's namespaces: nothing is mounted, the other walls hold it alone.
    NO_NAMESPACES,
};

// The argument start() adds after the caller's ones, telling the program its form, and the form
// an argument tells (UNKNOWN for a null pointer or anything else).
const char* formArgument(Form form);
Form formOf(const char* argument);

// The hard limit of a held process's CPU time over its life, seconds.
constexpr int CPU_SECONDS = 60;
// The hard limit of its open descriptors: what a page needs (its socket, the folder, the standard
// streams, the event loop's own, a page, a style sheet, a picture and a glyph file open at once),
// with room.
constexpr int MAX_DESCRIPTORS = 64;

// The exit status of a renderer whose confinement did not take: NOT_HELD_EXIT + confine's result.
constexpr int NOT_HELD_EXIT = 100;

// confine's result in words, for the one line said on standard error.
const char* reason(int code);

// The environment variables a renderer is given (those of them that are set); nothing else of
// the starting program's environment reaches it. QT_QPA_PLATFORM is always "offscreen".
extern const char* const ENVIRONMENT[];

// Starts program with argv and formArgument(the form it was started in) after them, socketFd as
// its descriptor 3 and no other descriptor, no signal blocked or handled, the environment above,
// in namespaces of its own where the kernel lets it (user namespaces off: without, said once on
// standard error). The pid, or -1. Does not wait for the program; it never touches the data
// folder. Any thread.
pid_t start(const char* program, char* const argv[], int socketFd);

// As start, for the confinement's tests: the new process runs entry(argument, its form) in a copy
// of this one instead of a program, and ends with its result.
pid_t startFunction(int (*entry)(void*, Form), void* argument);

// Holds this process, which runs one thread, to the folder open as folderFd, for good, in the
// form its starter told it. In namespaces of its own the folder is opened again within them,
// under the same descriptor number. The caller ends the process on anything but CONFINED,
// reading nothing more.
// fstat keeps working through a handler of SIGSYS that confine installs (the C library's fstat
// asks newfstatat, which the filter sends there); it is to stay installed.
int confine(int folderFd, Form form);

// The Landlock ABI this kernel offers, 0 when none.
int landlockAbi();

// For the confinement's tests, in a process that confine holds next: the Landlock ABI confine
// assumes (an older kernel's, 1 or more; 0 the kernel's own), and a function run in namespaces
// of its own just before the folder is opened again there.
void assumeLandlockAbi(int abi);
void beforeReopen(void (*function)());

} // namespace RendererConfinement
