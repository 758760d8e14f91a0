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
//   PID, IPC, network): its root is an empty read-only folder with the data folder bound at the
//   data folder's own path, so that no other path exists for it; it sees no other process, no
//   System V IPC object and no network of the host. Where the kernel refuses (user namespaces
//   switched off) the walls below hold it alone, said once on standard error.
// - no capability, none in the bounding set, no new privileges, an environment of its own.
// - Landlock: of the file system, reading files and listing folders beneath the data folder's
//   handle only; no file made, written, truncated, removed, renamed or executed anywhere, no
//   device's ioctl; with the kernel's newer rules also no TCP bind or connect, no abstract UNIX
//   socket and no signal out of the renderer's own domain.
// - seccomp: an allow-list. The calls a laid-out page needs (memory, time, threads, reading and
//   writing descriptors it holds, opening files beneath the folder's handle, its own limits),
//   with their arguments checked where they name another process or a resource; every other
//   call is refused.
// What the renderer had open before (its socket to the viewer, /dev/null) stays usable.
namespace RendererConfinement {

// Result codes of confine: 0 held, 1 Landlock unavailable or refused, 2 seccomp filter refused,
// 3 no new privileges refused, 4 other threads run (Landlock would not hold them), 5 a capability
// could not be given up.
constexpr int CONFINED = 0;
constexpr int NO_LANDLOCK = 1;
constexpr int NO_SECCOMP = 2;
constexpr int NO_NEW_PRIVILEGES = 3;
constexpr int OTHER_THREADS = 4;
constexpr int CAPABILITIES_KEPT = 5;

// The environment variables a renderer is given (those of them that are set); nothing else of
// the starting program's environment reaches it. QT_QPA_PLATFORM is always "offscreen".
extern const char* const ENVIRONMENT[];

// Starts program with argv, socketFd as its descriptor 3 and no other descriptor, no signal
// blocked or handled, the environment above, in namespaces of its own where the kernel lets it
// (user namespaces off: without, said once on standard error). The pid, or -1. Does not wait for
// the program; it never touches the data folder. Any thread.
pid_t start(const char* program, char* const argv[], int socketFd);

// As start, for the confinement's tests: the new process runs entry(argument) in a copy of this
// one instead of a program, and ends with its result.
pid_t startFunction(int (*entry)(void*), void* argument);

// Holds this process, which runs one thread, to the folder open as folderFd, for good; every
// thread started later inherits it. In namespaces of its own the folder is opened again within
// them, under the same descriptor number. The caller ends the process on anything but CONFINED.
int confine(int folderFd);

// The Landlock ABI this kernel offers, 0 when none.
int landlockAbi();

} // namespace RendererConfinement
