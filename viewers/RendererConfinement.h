#pragma once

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
// data folder and write nothing anywhere:
// - Landlock: of the file system, reading files and listing folders beneath the data folder's
//   handle only; no file made, written, truncated, removed, renamed or executed anywhere, no
//   device's ioctl; with the kernel's newer rules also no TCP bind or connect, no abstract UNIX
//   socket and no signal out of the renderer's own domain.
// - seccomp: no new process or program (fork, exec), no new socket, no tracing or reading of
//   other processes, no mount or namespace change, no file opened for writing, no signal to
//   another process, no kernel module, BPF program or key.
// - no new privileges (needed for both, and a set-user-id program gains none).
// What the renderer had open before (its socket to the viewer, /dev/null) stays usable.
namespace RendererConfinement {

// Result codes of confine: 0 held, 1 Landlock unavailable or refused, 2 seccomp filter refused,
// 3 no new privileges refused, 4 other threads run (Landlock would not hold them).
constexpr int CONFINED = 0;
constexpr int NO_LANDLOCK = 1;
constexpr int NO_SECCOMP = 2;
constexpr int NO_NEW_PRIVILEGES = 3;
constexpr int OTHER_THREADS = 4;

// Holds this process, which runs one thread, to the folder open as folderFd, for good; every
// thread started later inherits it. The caller ends the process on anything but CONFINED.
int confine(int folderFd);

// The Landlock ABI this kernel offers, 0 when none.
int landlockAbi();

} // namespace RendererConfinement
