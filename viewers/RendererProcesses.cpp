#include "viewers/RendererProcesses.h"
#include "base/Threads.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <climits>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How often the reaper looks at the processes it waits for: it never blocks on one, so that one
// stuck does not keep the others unreaped.
constexpr auto kReapInterval = std::chrono::milliseconds(20);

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
    {
        std::lock_guard<std::mutex> lock(mutex);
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
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(live.size() + ending.size()) < MAX_PROCESSES;
}

void RendererProcesses::started(pid_t pid)
{
    if (pid <= 0)
        return;
    // A path-only open of the working folder reads nothing of it (no wait on a share).
    const int folder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::lock_guard<std::mutex> lock(mutex);
    live.push_back(pid);
    if (folder >= 0)
        folders[pid] = folder;
}

bool RendererProcesses::heldToDataFolder(pid_t pid) const
{
    int folder = -1;
    {
        std::lock_guard<std::mutex> lock(mutex);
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

void RendererProcesses::forget(pid_t pid)
{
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
    // Ended and reaped now, or not a child of ours (any more).
    std::lock_guard<std::mutex> lock(mutex);
    erase(&live, pid);
    forget(pid);
    return false;
}

void RendererProcesses::end(pid_t pid)
{
    if (pid <= 0)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    // A process already reaped is never signalled: its number may be another's now.
    if (std::find(live.begin(), live.end(), pid) == live.end())
        return;
    ::kill(pid, SIGKILL);
    erase(&live, pid);
    forget(pid);
    ending.push_back(pid);
    if (!reaper.joinable())
        reaper = startThread(ThreadKind::RendererReaper, [this] { reap(); });
    wake.notify_all();
}

int RendererProcesses::count() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(live.size() + ending.size());
}

int RendererProcesses::dying() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(ending.size());
}

void RendererProcesses::reap()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!quit) {
        if (ending.empty()) {
            wake.wait(lock);
            continue;
        }
        const std::vector<pid_t> waiting = ending;
        lock.unlock();
        std::vector<pid_t> gone;
        for (const pid_t pid : waiting) {
            int status = 0;
            const pid_t result = ::waitpid(pid, &status, WNOHANG);
            if (result == pid || (result < 0 && errno == ECHILD))
                gone.push_back(pid);
        }
        lock.lock();
        for (const pid_t pid : gone)
            erase(&ending, pid);
        if (!ending.empty())
            wake.wait_for(lock, kReapInterval);
    }
}
