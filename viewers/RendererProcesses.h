#pragma once

#include "base/ThreadSafety.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

// The page renderer processes of this program, from their start until they are reaped, and the
// one way to end them. SIGKILL does not end a process in uninterruptible sleep (a read from a
// share that stopped answering, a frozen cgroup) before that sleep ends, so nothing here waits
// for a process: an ended renderer is reaped by a thread of its own, and it counts against the
// bound until then, so that renderers stuck dying do not pile up.
//
// Their CPU time is watched here too, by the same thread, whoever holds them (the view on top,
// the idle spare): a renderer given a request may use REQUEST_CPU_MS on it, an idle one
// IDLE_CPU_MS, past which it is ended (a renderer's own timer, which a page taken over can
// disarm, ends it sooner). A renderer whose confinement did not take ends with an exit status
// that says why: said once on standard error.
//
// A renderer is started by a thread of its own too (start): making its namespaces can wait on
// the kernel's machine-wide locks, and the start waits for the program's exec. The caller only
// asks, and takes the process later (startResult). The starter thread lives as long as this
// object: a renderer is killed when the thread that started it ends.
class RendererProcesses
{
public:
    // Renderers running or dying at a time: the one of the view on top and the idle spare.
    static constexpr int MAX_PROCESSES = 2;
    // CPU time a renderer may use on one request (its start-up included) and while idle.
    static constexpr int REQUEST_CPU_MS = 4000;
    static constexpr int IDLE_CPU_MS = 500;

    static RendererProcesses& instance();

    RendererProcesses() = default;
    ~RendererProcesses();
    RendererProcesses(const RendererProcesses&) = delete;
    RendererProcesses& operator=(const RendererProcesses&) = delete;

    // Firmware thread. Whether one more may start now (fewer than MAX_PROCESSES start, run or
    // die).
    bool mayStart() const;
    // Firmware thread: asks the starter thread to start argv[0] with argv
    // (RendererConfinement::start), childSocket as its descriptor 3, for the data folder (this
    // process's working folder now). childSocket is taken: closed once the start is done. The
    // start counts against the bound from now on (the caller asks mayStart first). A ticket, never
    // 0. Returns at once.
    unsigned start(const std::vector<std::string>& argv, int childSocket);
    // Firmware thread: the ticket's process once it started (counted from then on as started()
    // counts one), -1 when it failed to start, 0 while it is starting. A ticket that answered
    // other than 0 is forgotten.
    pid_t startResult(unsigned ticket);
    // Firmware thread: the ticket's asker no longer wants it: its process is ended once started.
    // Returns at once.
    void abandon(unsigned ticket);
    // Tests: runs on the starter thread before each start (a seeded sleep); null: nothing.
    static void beforeEachStart(void (*hook)());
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
    // Any thread, at the program's end (and on destruction): sends every renderer not ended yet
    // SIGKILL, without waiting for any (each is also killed by the kernel once its starter ends).
    void endAll();
    // Firmware thread: pid was just given a request / has none outstanding: from its CPU time
    // now it may use REQUEST_CPU_MS / IDLE_CPU_MS more before it is ended. working is false, and
    // pid to be ended, when its hard limit of CPU time (RendererConfinement::CPU_SECONDS) leaves
    // no room for a whole request.
    bool working(pid_t pid);
    void idle(pid_t pid);

    // Any thread: processes starting or started and not reaped yet, and those ended and not
    // reaped.
    int count() const;
    int dying() const;

    // Any thread: the CPU time pid has used, -1 when it cannot be read.
    static int64_t cpuNs(pid_t pid);

private:
    struct Budget
    {
        int64_t untilNs = 0;
        unsigned serial = 0;
    };
    struct Start
    {
        std::vector<std::string> argv;
        int childSocket = -1;
        // A path-only handle on the data folder when asked (see folders).
        int folder = -1;
        bool running = false;
        bool abandoned = false;
        // Once done: the process, or -1.
        pid_t pid = 0;
    };
    void watch();
    void startAll();
    void budget(pid_t pid, int ms);
    void forget(pid_t pid) REQUIRES(mutex);
    void endLocked(pid_t pid) REQUIRES(mutex);
    void watchFromNow() REQUIRES(mutex);
    // Starts asked and not done yet: each counts against the bound as a process does.
    int startsUnderWay() const REQUIRES(mutex);
    // Says once why a renderer ended unheld, from its exit status.
    static void noteEnd(int status);

    mutable Mutex mutex;
    std::condition_variable_any wake;
    std::vector<pid_t> live GUARDED_BY(mutex);
    std::vector<pid_t> ending GUARDED_BY(mutex);
    // A path-only handle on the folder each live process was started for.
    std::map<pid_t, int> folders GUARDED_BY(mutex);
    std::map<pid_t, Budget> budgets GUARDED_BY(mutex);
    unsigned serial GUARDED_BY(mutex) = 0;
    std::thread reaper GUARDED_BY(mutex);
    bool quit GUARDED_BY(mutex) = false;
    // Starts asked and not yet taken by their asker, by ticket.
    std::map<unsigned, Start> starts GUARDED_BY(mutex);
    unsigned lastTicket GUARDED_BY(mutex) = 0;
    std::condition_variable_any startWake;
    std::thread starter GUARDED_BY(mutex);
};
