#pragma once

#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

// What a thread of this process did, for tests that judge a step by what its thread did rather
// than by how long it took on a machine that may be loaded: its CPU time, and where it slept in
// the kernel.

// The CPU time thread tid of this process has used so far, in ms (the scheduler's statistics);
// -1 once it is gone. A thread parked between two steps uses none, so the difference over a step
// is the step's own work, whatever the machine kept it waiting for a processor.
inline double threadCpuMs(int tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    unsigned long long running = 0;
    if (!(stat >> running))
        return -1;
    return static_cast<double>(running) / 1e6;
}

// Where a thread of this process slept in the kernel, looked at every millisecond from a thread of
// its own while this lives (`gated`: only between the thread's enter() and leave()); every place
// other than a wait for a lock or a condition of the process (a futex), for the process's memory
// map (a page fault beside another thread's map change) or for a page of the program's own files,
// one "state place" entry each. With `processStarts`, anything inside
// the call that starts a process is allowed too (a vfork's wait for the child's exec, the
// kernel's set-up of its namespaces). A wait for a process, a pipe, a poll, a sleep or a file
// system shows here, however long or short and whatever the machine's load.
class KernelSleeps
{
public:
    explicit KernelSleeps(int tid, bool gated = false, bool processStarts = false)
        : processStarts_(processStarts)
        , entries_(gated ? 0 : 1)
        , thread_([this, tid] {
            const std::string task = "/proc/self/task/" + std::to_string(tid);
            while (!done_) {
                // Inside one and the same stretch between enter() and leave() all through the look
                // (this thread may be held from a processor for longer than one stretch lasts).
                const unsigned before = entries_;
                std::string stat;
                std::getline(std::ifstream(task + "/stat"), stat);
                const size_t close = stat.rfind(')');
                const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
                // The call it is in, looked at before and after the place: the thread may move on
                // between two looks.
                long callBefore = -1;
                std::ifstream(task + "/syscall") >> callBefore;
                std::string where;
                std::getline(std::ifstream(task + "/wchan"), where);
                long callAfter = -1;
                std::ifstream(task + "/syscall") >> callAfter;
                const bool inside = (before & 1) != 0 && entries_ == before;
                if (inside && (state == 'S' || state == 'D') && !where.empty() && where != "0"
                    && !allowed(where, callBefore, callAfter)) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    seen_.insert(std::string(1, state) + " " + where);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        })
    {
    }
    ~KernelSleeps()
    {
        done_ = true;
        thread_.join();
    }
    KernelSleeps(const KernelSleeps&) = delete;
    KernelSleeps& operator=(const KernelSleeps&) = delete;

    // Called by the watched thread (gated): what it does from enter() to leave() is watched.
    void enter() { ++entries_; }
    void leave() { ++entries_; }

    // The places seen so far, "; " between them: empty where the thread slept only as allowed.
    std::string seen() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string all;
        for (const std::string& place : seen_)
            all += (all.empty() ? "" : "; ") + place;
        return all;
    }

private:
    static bool startsAProcess(long call)
    {
        return call == SYS_clone || call == SYS_vfork
#ifdef SYS_clone3
               || call == SYS_clone3
#endif
            ;
    }
    bool allowed(const std::string& where, long callBefore, long callAfter) const
    {
        if (where.find("futex") != std::string::npos || where.find("rwsem") != std::string::npos
            || where == "lock_mm_and_find_vma" || where.find("folio") != std::string::npos
            || where.find("filemap") != std::string::npos)
            return true;
        return processStarts_ && (where == "kernel_clone" || startsAProcess(callBefore) || startsAProcess(callAfter));
    }
    const bool processStarts_;
    // Odd while the watched thread is between enter() and leave(); counts every enter and leave.
    std::atomic<unsigned> entries_;
    std::atomic<bool> done_{false};
    mutable std::mutex mutex_;
    std::set<std::string> seen_;
    std::thread thread_;
};

// Waits until done(), however long a loaded machine takes; says every 30 s what it still waits
// for, so that a wait that never ends shows itself at ctest's timeout. `look` runs between two
// looks at done() (a step, a short sleep).
inline void waitUntil(const char* what, const std::function<bool()>& done, const std::function<void()>& look)
{
    const auto start = std::chrono::steady_clock::now();
    auto sayAt = std::chrono::seconds(30);
    while (!done()) {
        look();
        if (std::chrono::steady_clock::now() - start >= sayAt) {
            std::fprintf(stderr, "still waiting after %lld s for %s\n", static_cast<long long>(sayAt.count()), what);
            sayAt += std::chrono::seconds(30);
        }
    }
}
