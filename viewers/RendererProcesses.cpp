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

std::atomic<void (*)()> startHook{nullptr};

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
    std::thread starting;
    {
        MutexLock lock(mutex);
        quit = true;
        starting = std::move(starter);
    }
    startWake.notify_all();
    // A start under way ends within the kernel's set-up of the process; those not begun are
    // dropped.
    if (starting.joinable())
        starting.join();
    endAll();
    {
        MutexLock lock(mutex);
        for (auto& entry : starts) {
            if (entry.second.childSocket >= 0)
                ::close(entry.second.childSocket);
            if (entry.second.folder >= 0)
                ::close(entry.second.folder);
        }
        starts.clear();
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
    return static_cast<int>(live.size() + ending.size()) + startsUnderWay() < MAX_PROCESSES;
}

int RendererProcesses::startsUnderWay() const
{
    int under = 0;
    for (const auto& entry : starts)
        under += entry.second.pid == 0 ? 1 : 0;
    return under;
}

void RendererProcesses::beforeEachStart(void (*hook)())
{
    startHook = hook;
}

unsigned RendererProcesses::start(const std::vector<std::string>& argv, int childSocket)
{
    // The folder as it is now, by a path-only handle that reads nothing of it (as started()).
    const int folder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    MutexLock lock(mutex);
    unsigned ticket = ++lastTicket;
    if (ticket == 0)
        ticket = ++lastTicket;
    Start& asked = starts[ticket];
    asked.argv = argv;
    asked.childSocket = childSocket;
    asked.folder = folder;
    if (!starter.joinable())
        starter = startThread(ThreadKind::RendererStarter, [this] { startAll(); });
    startWake.notify_all();
    return ticket;
}

pid_t RendererProcesses::startResult(unsigned ticket)
{
    MutexLock lock(mutex);
    const auto found = starts.find(ticket);
    if (found == starts.end())
        return -1;
    const pid_t pid = found->second.pid;
    if (pid != 0)
        starts.erase(found);
    return pid;
}

void RendererProcesses::abandon(unsigned ticket)
{
    MutexLock lock(mutex);
    const auto found = starts.find(ticket);
    if (found == starts.end())
        return;
    if (found->second.pid == 0) {
        // Ended by the starter once it is there.
        found->second.abandoned = true;
        return;
    }
    endLocked(found->second.pid);
    starts.erase(found);
}

void RendererProcesses::startAll()
{
    MutexLock lock(mutex);
    while (!quit) {
        auto next = starts.begin();
        while (next != starts.end() && (next->second.running || next->second.pid != 0))
            ++next;
        if (next == starts.end()) {
            startWake.wait(lock);
            continue;
        }
        const unsigned ticket = next->first;
        next->second.running = true;
        const std::vector<std::string> argv = next->second.argv;
        const int childSocket = next->second.childSocket;
        next->second.childSocket = -1;
        lock.unlock();
        if (void (*hook)() = startHook.load())
            hook();
        std::vector<char*> arguments;
        for (const std::string& argument : argv)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        const pid_t pid = argv.empty() ? -1 : RendererConfinement::start(argv[0].c_str(), arguments.data(), childSocket);
        ::close(childSocket);
        lock.lock();
        Start& done = starts[ticket];
        done.running = false;
        done.pid = pid > 0 ? pid : -1;
        if (pid > 0) {
            live.push_back(pid);
            if (done.folder >= 0)
                folders[pid] = done.folder;
            // Watched from its start: its start-up counts in its first request.
            budgets[pid] = Budget{int64_t(REQUEST_CPU_MS) * 1000000, ++serial};
            watchFromNow();
        } else if (done.folder >= 0) {
            ::close(done.folder);
        }
        done.folder = -1;
        if (done.abandoned) {
            if (pid > 0)
                endLocked(pid);
            starts.erase(ticket);
        }
    }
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
    watchFromNow();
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
    endLocked(pid);
}

void RendererProcesses::endLocked(pid_t pid)
{
    // A process already reaped is never signalled: its number may be another's now.
    if (std::find(live.begin(), live.end(), pid) == live.end())
        return;
    ::kill(pid, SIGKILL);
    erase(&live, pid);
    forget(pid);
    ending.push_back(pid);
    watchFromNow();
}

void RendererProcesses::watchFromNow()
{
    if (!reaper.joinable())
        reaper = startThread(ThreadKind::RendererReaper, [this] { watch(); });
    wake.notify_all();
}

void RendererProcesses::endAll()
{
    MutexLock lock(mutex);
    // Those still starting are ended as they come.
    for (auto& entry : starts)
        entry.second.abandoned = true;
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
    return static_cast<int>(live.size() + ending.size()) + startsUnderWay();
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
