#pragma once

#include "lua/state/LuaBudget.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The calling thread's time so far waiting for a processor, in ms (the Lua clock's reading of the
// scheduler's statistics): what a busy machine takes from it, which no time bound counts. Tests
// that judge a wall time take off what the measured thread waited meanwhile (read on that thread
// before and after), so that their verdicts hold on a loaded machine.
inline double machineQueueMs()
{
    return static_cast<double>(LuaClock().queuedNs()) / 1e6;
}

// The calling thread's id, as /proc names it.
inline int currentTid()
{
    return static_cast<int>(::syscall(SYS_gettid));
}

// What thread tid of process pid has waited for a processor so far, in ms; -1 once it is gone.
inline double taskQueueMs(int pid, int tid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return -1;
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    const bool read = std::fscanf(file, "%llu %llu", &running, &waiting) == 2;
    std::fclose(file);
    return read ? static_cast<double>(waiting) / 1e6 : -1;
}

// The threads of process pid (only those named name, when given); false once the process is gone.
inline bool tasksOf(int pid, const char* name, std::vector<int>* tids)
{
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(folder.c_str());
    if (!tasks)
        return false;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        if (name) {
            char comm[32] = {};
            FILE* file = std::fopen((folder + "/" + entry->d_name + "/comm").c_str(), "r");
            const bool read = file && std::fgets(comm, sizeof comm, file);
            if (file)
                std::fclose(file);
            comm[std::strcspn(comm, "\n")] = '\0';
            if (!read || std::strcmp(comm, name) != 0)
                continue;
        }
        tids->push_back(std::atoi(entry->d_name));
    }
    closedir(tasks);
    return true;
}

// What the threads of process pid have waited for a processor so far, in ms, all of them added
// (only those named name, when given); -1 once the process is gone.
inline double processQueueMs(int pid, const char* name = nullptr)
{
    std::vector<int> tids;
    if (!tasksOf(pid, name, &tids))
        return -1;
    double sum = 0;
    for (int tid : tids) {
        const double waited = taskQueueMs(pid, tid);
        if (waited > 0)
            sum += waited;
    }
    return sum;
}

// The machine's due over a stretch of time: what the threads and processes looked at waited for
// a processor between their first look and their last. A wall time a busy machine stretched,
// less this, is what the code under test took itself. A process keeps what it waited until its
// last look before it ended: look at the ones that come and go at every beat of a test.
class MachineDue
{
public:
    // A thread of this process (currentTid(), a harness's firmware thread).
    void lookAtThread(int tid) { note("t" + std::to_string(tid), taskQueueMs(getpid(), tid)); }
    // The threads of this process named name (a kind of ThreadKind, base/Threads.h).
    void lookAtThreads(const char* name) { note(std::string("n") + name, processQueueMs(getpid(), name)); }
    // Every thread of another process (a renderer); nothing for 0.
    void lookAtProcess(int pid)
    {
        if (pid > 0)
            note("p" + std::to_string(pid), processQueueMs(pid));
    }
    double ms() const
    {
        double sum = 0;
        for (const Seen& seen : seen_)
            sum += seen.last > seen.first ? seen.last - seen.first : 0;
        return sum;
    }

private:
    struct Seen
    {
        std::string key;
        double first;
        double last;
    };
    void note(const std::string& key, double waited)
    {
        if (waited < 0)
            return;
        for (Seen& seen : seen_) {
            if (seen.key == key) {
                seen.last = waited;
                return;
            }
        }
        seen_.push_back({key, waited, waited});
    }
    std::vector<Seen> seen_;
};
