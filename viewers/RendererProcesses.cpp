#include "viewers/RendererProcesses.h"
#include "base/Threads.h"

#include "viewers/RendererConfinement.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How often the reaper looks at the processes it waits for and at the CPU time of those it
// watches: it never blocks on one, so that one stuck does not keep the others unreaped.
constexpr auto kReapInterval = std::chrono::milliseconds(20);
constexpr auto kWatchInterval = std::chrono::milliseconds(50);

std::atomic<bool> toldNotHeld{false};

void erase(std::vector<pid_t>* list, pid_t pid)
{
    list->erase(std::remove(list->begin(), list->end(), pid), list->end());
}

} // namespace

RendererProcesses& RendererProcesses::instance()
{
    static RendererProcesses processes;
    return processes;
}

RendererProcesses::~RendererProcesses()
{
    endAll();
    {
        MutexLock lock(mutex);
        quit = true;
        for (const auto& folder : folders)
            ::close(folder.second);
        folders.clear();
    }
    wake.notify_all();
    if (reaper.joinable())
        reaper.join();
}

bool RendererProcesses::mayStart() const
{
    MutexLock lock(mutex);
    return static_cast<int>(live.size() + ending.size()) < MAX_PROCESSES;
}

void RendererProcesses::started(pid_t pid)
{
    if (pid <= 0)
        return;
    // A path-only open of the working folder reads nothing of it (no wait on a share).
    const int folder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    MutexLock lock(mutex);
    live.push_back(pid);
    if (folder >= 0)
        folders[pid] = folder;
}

bool RendererProcesses::heldToDataFolder(pid_t pid) const
{
    int folder = -1;
    {
        MutexLock lock(mutex);
        const auto found = folders.find(pid);
        if (found == folders.end())
            return true;
        folder = found->second;
    }
    // The kernel's names of both, from its cache of names.
    char now[PATH_MAX];
    char then[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t length = ::readlink(link.c_str(), then, sizeof then - 1);
    if (length <= 0 || !::getcwd(now, sizeof now))
        return true;
    then[length] = '\0';
    return std::string(then) == now;
}

int64_t RendererProcesses::cpuNs(pid_t pid)
{
    clockid_t clock;
    timespec used{};
    if (pid <= 0 || ::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0)
        return -1;
    return static_cast<int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
}

void RendererProcesses::noteEnd(int status)
{
    using namespace RendererConfinement;
    if (!WIFEXITED(status))
        return;
    const int code = WEXITSTATUS(status) - NOT_HELD_EXIT;
    if (code > CONFINED && code <= LAST_RESULT && !toldNotHeld.exchange(true))
        std::fprintf(stderr, "vela-html-renderer: not held to the data folder (%s); ended before it read a page\n",
                     reason(code));
}

void RendererProcesses::budget(pid_t pid, int ms)
{
    const int64_t used = cpuNs(pid);
    MutexLock lock(mutex);
    if (std::find(live.begin(), live.end(), pid) == live.end())
        return;
    // Unreadable: counted from nothing, so that the limit still comes.
    budgets[pid] = Budget{std::max<int64_t>(used, 0) + int64_t(ms) * 1000000, ++serial};
    if (!reaper.joinable())
        reaper = startThread(ThreadKind::RendererReaper, [this] { watch(); });
    wake.notify_all();
}

bool RendererProcesses::working(pid_t pid)
{
    const int64_t lifeNs = int64_t(RendererConfinement::CPU_SECONDS) * 1000000000;
    if (pid <= 0 || cpuNs(pid) > lifeNs - int64_t(REQUEST_CPU_MS) * 1000000)
        return false;
    budget(pid, REQUEST_CPU_MS);
    return true;
}

void RendererProcesses::idle(pid_t pid)
{
    if (pid > 0)
        budget(pid, IDLE_CPU_MS);
}

void RendererProcesses::forget(pid_t pid)
{
    budgets.erase(pid);
    const auto found = folders.find(pid);
    if (found != folders.end()) {
        ::close(found->second);
        folders.erase(found);
    }
}

bool RendererProcesses::running(pid_t pid, bool* stopped)
{
    *stopped = false;
    if (pid <= 0)
        return false;
    int status = 0;
    const pid_t result = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (result == 0 || (result < 0 && errno == EINTR))
        return true;
    if (result == pid && WIFSTOPPED(status)) {
        *stopped = true;
        return false;
    }
    if (result == pid)
        noteEnd(status);
    // Ended and reaped now, or not a child of ours (any more).
    MutexLock lock(mutex);
    erase(&live, pid);
    forget(pid);
    return false;
}

void RendererProcesses::end(pid_t pid)
{
    if (pid <= 0)
        return;
    MutexLock lock(mutex);
    // A process already reaped is never signalled: its number may be another's now.
    if (std::find(live.begin(), live.end(), pid) == live.end())
        return;
    ::kill(pid, SIGKILL);
    erase(&live, pid);
    forget(pid);
    ending.push_back(pid);
    if (!reaper.joinable())
        reaper = startThread(ThreadKind::RendererReaper, [this] { watch(); });
    wake.notify_all();
}

void RendererProcesses::endAll()
{
    MutexLock lock(mutex);
    for (const pid_t pid : live) {
        ::kill(pid, SIGKILL);
        forget(pid);
        ending.push_back(pid);
    }
    live.clear();
}

int RendererProcesses::count() const
{
    MutexLock lock(mutex);
    return static_cast<int>(live.size() + ending.size());
}

int RendererProcesses::dying() const
{
    MutexLock lock(mutex);
    return static_cast<int>(ending.size());
}

void RendererProcesses::watch()
{
    MutexLock lock(mutex);
    while (!quit) {
        if (ending.empty() && budgets.empty()) {
            wake.wait(lock);
            continue;
        }
        const std::vector<pid_t> waiting = ending;
        const std::map<pid_t, Budget> watched = budgets;
        lock.unlock();
        std::vector<pid_t> gone;
        for (const pid_t pid : waiting) {
            int status = 0;
            const pid_t result = ::waitpid(pid, &status, WNOHANG);
            if (result == pid)
                noteEnd(status);
            if (result == pid || (result < 0 && errno == ECHILD))
                gone.push_back(pid);
        }
        std::vector<std::pair<pid_t, unsigned>> over;
        for (const auto& entry : watched)
            if (cpuNs(entry.first) > entry.second.untilNs)
                over.emplace_back(entry.first, entry.second.serial);
        lock.lock();
        for (const pid_t pid : gone)
            erase(&ending, pid);
        // Ended unless its holder gave it a new budget meanwhile (then it is looked at again).
        for (const auto& pid : over) {
            const auto found = budgets.find(pid.first);
            if (found == budgets.end() || found->second.serial != pid.second)
                continue;
            ::kill(pid.first, SIGKILL);
            erase(&live, pid.first);
            forget(pid.first);
            ending.push_back(pid.first);
        }
        if (!ending.empty() || !budgets.empty())
            wake.wait_for(lock, ending.empty() ? kWatchInterval : kReapInterval);
    }
}
