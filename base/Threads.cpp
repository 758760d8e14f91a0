#include "base/Threads.h"
#include "base/ProcText.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const char* threadName(ThreadKind kind)
{
    switch (kind) {
    case ThreadKind::Firmware:
        return "vela-firmware";
    case ThreadKind::LuaCollection:
        return "vela-lua-gc";
    case ThreadKind::LuaOutside:
        return "vela-lua-calls";
    case ThreadKind::Pictures:
        return "vela-pictures";
    case ThreadKind::RendererReaper:
        return "vela-reaper";
    case ThreadKind::LockRefresher:
        return "vela-lock-keep";
    case ThreadKind::LockTaker:
        return "vela-lock-take";
    case ThreadKind::HomeLook:
        return "vela-home-look";
    case ThreadKind::FileWork:
        return "vela-file-work";
    case ThreadKind::LuaCloses:
        return "vela-lua-close";
    case ThreadKind::RendererStarter:
        return "vela-rend-start";
    }
    return "vela";
}

void nameThisThread(ThreadKind kind)
{
    pthread_setname_np(pthread_self(), threadName(kind));
}

std::string currentThreadName()
{
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0)
        return std::string();
    return name;
}

int currentThreadId()
{
    return static_cast<int>(::gettid());
}

namespace {

// The calling thread's own statistics, kept open for its life: one read a step instead of an open,
// a read and a close (the firmware thread asks at every step). Closed as the thread ends.
class OwnSchedstat
{
public:
    ~OwnSchedstat()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool read(char* text, size_t size)
    {
        if (fd_ < 0)
            fd_ = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            return false;
        const ssize_t n = ::pread(fd_, text, size - 1, 0);
        if (n <= 0)
            return false;
        text[n] = '\0';
        return true;
    }

private:
    int fd_ = -1;
};

} // namespace

uint64_t threadQueuedNs(int tid)
{
    char path[64];
    if (tid <= 0)
        std::snprintf(path, sizeof path, "/proc/thread-self/schedstat");
    else
        std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", tid);
    // "<on a processor> <waiting for one> <slices>"
    char text[96];
    if (!readProcText(path, text, sizeof text))
        return 0;
    char* end = nullptr;
    std::strtoull(text, &end, 10);
    return std::strtoull(end, nullptr, 10);
}

uint64_t ownThreadQueuedNs()
{
    thread_local OwnSchedstat own;
    char text[96];
    if (!own.read(text, sizeof text))
        return 0;
    char* end = nullptr;
    std::strtoull(text, &end, 10);
    return std::strtoull(end, nullptr, 10);
}

bool threadRunnable(int tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
    // "<tid> (<name>) <state> ...": the name may hold anything, so the state follows its last ')'.
    char text[512];
    if (!readProcText(path, text, sizeof text))
        return false;
    const char* close = std::strrchr(text, ')');
    return close && close[1] == ' ' && close[2] == 'R';
}

uint64_t threadCpuNs(int tid)
{
    // The kernel's per-thread scheduler clock of a thread ID, as pthread_getcpuclockid makes it.
    const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);
    timespec t{};
    if (tid <= 0 || clock_gettime(clock, &t) != 0)
        return 0;
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

uint64_t runnableLookNs(int tid, uint64_t cpuBefore, uint64_t boundNs)
{
    constexpr uint64_t kLookNs = 2 * 1000000;
    if (!threadRunnable(tid))
        return 0;
    const uint64_t cpu = threadCpuNs(tid);
    const uint64_t own = cpu > cpuBefore ? cpu - cpuBefore : 0;
    if (own >= boundNs)
        return 0;
    return boundNs - own < kLookNs ? boundNs - own : kLookNs;
}
