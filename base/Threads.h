#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <utility>

// Every thread the program starts, by kind: each kind has a name of its own (at most 15
// characters, as the kernel keeps it and `ps -L` shows it), and every thread is started or named
// through here, so this list is the program's threads. The window's thread keeps the program's
// name ("vela-emulator"); Qt's own threads keep Qt's names.
enum class ThreadKind : unsigned char {
    Firmware,        // "vela-firmware": the 20 ms step (app/MyThread)
    LuaCollection,   // "vela-lua-gc": the applications' full collection (lua/state/LuaCollector)
    LuaOutside,      // "vela-lua-calls": the applications' outside calls (lua/state/LuaOutside's pool)
    Pictures,        // "vela-pictures": the picture loaders (graphics/PictureLoader)
    RendererReaper,  // "vela-reaper": the page renderers' reaper (viewers/RendererProcesses)
    LockRefresher,   // "vela-lock-keep": the data folder lock's refresher (app/FolderLock)
    LockTaker,       // "vela-lock-take": the start's lock taker (app/FolderLockWatch)
    HomeLook,        // "vela-home-look": the start's look at the configuration home (app/FolderStart)
    FileWork,        // "vela-file-work": the firmware's saves, log writes and listings (base/FileWork)
    LuaCloses,       // "vela-lua-close": closes of the applications' files the firmware gave up (lua/state/LuaFileCalls)
    RendererStarter, // "vela-rend-start": the page renderers' starter (viewers/RendererProcesses)
};
constexpr int kThreadKinds = 11;

// The kind's name.
const char* threadName(ThreadKind kind);
// Names the calling thread (a thread that something else started, as a QThread's run()).
void nameThisThread(ThreadKind kind);
// The calling thread's name as the kernel keeps it ("" when it cannot be read).
std::string currentThreadName();

// The calling thread's kernel ID.
int currentThreadId();
// What thread tid of this process (0: the calling thread) has waited so far for a processor while
// ready to run, in ns, from the scheduler's statistics: a busy machine's time, not its work's. 0
// where the kernel keeps no such count, or the thread is gone.
uint64_t threadQueuedNs(int tid = 0);
// threadQueuedNs() of the calling thread, read from a descriptor the thread keeps open for its life
// (closed as it ends): for a thread that asks at every step.
uint64_t ownThreadQueuedNs();
// Whether thread tid of this process is running or ready to run (not waiting for anything but a
// processor). The count above takes in a wait for a processor only once it ended; this says one
// may be going on.
bool threadRunnable(int tid);
// The CPU time thread tid of this process has used so far, in ns (0 once it is gone).
uint64_t threadCpuNs(int tid);
// How much longer a caller waits for work on thread tid past the work's bound (boundNs of its own
// CPU time) before it looks again: while the thread is ready to run it waits for nothing outside,
// and gets up to 2 ms more, as long as its CPU time since cpuBefore stays within the bound. 0 for a
// thread that waits for something else, or whose own work has reached the bound.
uint64_t runnableLookNs(int tid, uint64_t cpuBefore, uint64_t boundNs);

// Starts a thread of that kind, named before body runs. Throws as std::thread does.
template <typename Body>
std::thread startThread(ThreadKind kind, Body&& body)
{
    return std::thread([kind, run = std::forward<Body>(body)]() mutable {
        nameThisThread(kind);
        run();
    });
}
