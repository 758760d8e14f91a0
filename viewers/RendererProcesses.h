#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/types.h>

// The page renderer processes of this program, from their start until they are reaped, and the
// one way to end them. SIGKILL does not end a process in uninterruptible sleep (a read from a
// share that stopped answering, a frozen cgroup) before that sleep ends, so nothing here waits
// for a process: an ended renderer is reaped by a thread of its own, and it counts against the
// bound until then, so that renderers stuck dying do not pile up.
class RendererProcesses
{
public:
    // Renderers running or dying at a time: the one of the view on top and the idle spare.
    static constexpr int MAX_PROCESSES = 2;

    static RendererProcesses& instance();

    RendererProcesses() = default;
    ~RendererProcesses();
    RendererProcesses(const RendererProcesses&) = delete;
    RendererProcesses& operator=(const RendererProcesses&) = delete;

    // Firmware thread. Whether one more may start now (fewer than MAX_PROCESSES run or die).
    bool mayStart() const;
    // Firmware thread: pid, a child just started for the data folder (this process's working
    // folder), counts from now on.
    void started(pid_t pid);
    // Firmware thread: whether the folder pid was started for is still the data folder by name
    // (not renamed, removed or replaced since), told without reading the folder. A held renderer
    // sees no other path, so it cannot tell itself.
    bool heldToDataFolder(pid_t pid) const;
    // Firmware thread: whether pid still runs, without waiting. False once it ended (it is then
    // reaped and no longer counted: its number may be another process's) and, with *stopped
    // true, when it is stopped (still counted; the caller ends it).
    bool running(pid_t pid, bool* stopped);
    // Firmware thread: sends pid SIGKILL and returns at once; it is reaped when it has ended.
    void end(pid_t pid);

    // Any thread: processes started and not reaped yet, and those of them ended and not reaped.
    int count() const;
    int dying() const;

private:
    void reap();
    void forget(pid_t pid);

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::vector<pid_t> live;
    std::vector<pid_t> ending;
    // A path-only handle on the folder each live process was started for.
    std::map<pid_t, int> folders;
    std::thread reaper;
    bool quit = false;
};
