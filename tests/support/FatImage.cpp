#include "tests/support/FatImage.h"

#include "tests/support/ScratchFolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The mount shows, and the server ends after the unmount, within this many looks, 10 ms apart.
constexpr int cMOUNT_LOOKS = 1000;

// A server that used this much CPU without one system call spins inside a request: it reads
// every request and writes every answer with one, and no request takes nearly this long.
constexpr long long cSPIN_CPU_SECONDS = 5;
constexpr std::chrono::milliseconds cWATCH_PERIOD{200};
// The watch's exit status when it ended the server.
constexpr int cWATCH_ENDED_SERVER = 3;

bool readProcFile(pid_t pid, const char* what, char* buffer, size_t size)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), what);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t n = ::read(fd, buffer, size - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    buffer[n] = '\0';
    return true;
}

// The reading and writing system calls the process made so far, or -1.
long long systemCalls(pid_t pid)
{
    char text[512];
    if (!readProcFile(pid, "io", text, sizeof text))
        return -1;
    const char* reads = std::strstr(text, "syscr:");
    const char* writes = std::strstr(text, "syscw:");
    if (!reads || !writes)
        return -1;
    return std::atoll(reads + 6) + std::atoll(writes + 6);
}

// The process's user and system CPU time in clock ticks, or -1.
long long cpuTicks(pid_t pid)
{
    char text[1024];
    if (!readProcFile(pid, "stat", text, sizeof text))
        return -1;
    // After the command's name: the state and ten more fields, then the user and system times.
    const char* p = std::strrchr(text, ')');
    if (!p)
        return -1;
    ++p;
    for (int field = 0; field < 11; ++field) {
        p = std::strchr(p + 1, ' ');
        if (!p)
            return -1;
    }
    char* end = nullptr;
    const long long user = std::strtoll(p, &end, 10);
    return user + std::strtoll(end, nullptr, 10);
}

bool executable(const char* path)
{
    return ::access(path, X_OK) == 0;
}

const char* findProgram(const char* const* candidates)
{
    for (const char* const* c = candidates; *c; ++c)
        if (executable(*c))
            return *c;
    return nullptr;
}

// Starts argv with its output thrown away; the child's pid, or -1.
pid_t start(const std::vector<const char*>& argv)
{
    std::vector<char*> args;
    for (const char* a : argv)
        args.push_back(const_cast<char*>(a));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
}

int runToEnd(const std::vector<const char*>& argv)
{
    const pid_t pid = start(argv);
    if (pid < 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool isMountPoint(const std::string& path, const std::string& parent)
{
    struct stat inner;
    struct stat outer;
    return ::stat(path.c_str(), &inner) == 0 && ::stat(parent.c_str(), &outer) == 0 && inner.st_dev != outer.st_dev;
}

} // namespace

FatImage::FatImage(unsigned megabytes)
{
    static const char* const mkfsNames[] = {"/usr/sbin/mkfs.fat", "/sbin/mkfs.fat", "/usr/bin/mkfs.fat", nullptr};
    static const char* const fuseNames[] = {"/usr/bin/fusefat", "/bin/fusefat", nullptr};
    const char* mkfs = findProgram(mkfsNames);
    const char* fusefat = findProgram(fuseNames);
    fusefat_ = fusefat ? fusefat : "";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        reason_ = std::string("no FUSE (/dev/fuse: ") + std::strerror(errno) + ")";
        return;
    }
    if (!mkfs || !fusefat) {
        reason_ = std::string("no FUSE (") + (mkfs ? "fusefat" : "mkfs.fat") + " is not installed)";
        return;
    }
    folder_ = makeScratchFolder("vela-fat", reason_);
    if (folder_.empty())
        return;
    image_ = folder_ + "/card.img";
    path_ = folder_ + "/card";
    const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(megabytes) * 1024 * 1024) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!sized || ::mkdir(path_.c_str(), 0755) != 0) {
        reason_ = std::string("image: ") + std::strerror(errno);
        return;
    }
    if (runToEnd({mkfs, "-F", "16", image_.c_str()}) != 0) {
        reason_ = "mkfs.fat failed";
        return;
    }
    mount();
}

bool FatImage::mount()
{
    // In the foreground (-f) and one request at a time (-s): the image's library is not made for
    // threads.
    server_ = start({fusefat_.c_str(), "-f", "-s", "-o", "rw+", image_.c_str(), path_.c_str()});
    if (server_ < 0) {
        reason_ = std::string("no FUSE (fork: ") + std::strerror(errno) + ")";
        return false;
    }
    for (int look = 0; look < cMOUNT_LOOKS; ++look) {
        if (isMountPoint(path_, folder_)) {
            mounted_ = true;
            startWatch();
            return true;
        }
        int status = 0;
        if (::waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            reason_ = "no FUSE (fusefat could not mount the image)";
            return false;
        }
        ::usleep(10 * 1000);
    }
    reason_ = "no FUSE (the image did not show as mounted)";
    return false;
}

FatImage::~FatImage()
{
    if (mounted_ && ::umount2(path_.c_str(), 0) != 0 && ::umount2(path_.c_str(), MNT_DETACH) != 0)
        runToEnd({"/usr/bin/fusermount", "-u", "-z", path_.c_str()});
    endServer();
    if (!image_.empty())
        ::unlink(image_.c_str());
    if (!path_.empty())
        ::rmdir(path_.c_str());
    if (!folder_.empty())
        ::rmdir(folder_.c_str());
}

void FatImage::endServer()
{
    stopWatch();
    if (server_ <= 0)
        return;
    // Unmounted, the server ends by itself; one that did not mount, or that a file still open on
    // the card keeps alive, is told to; one that does not listen (spinning) is killed.
    int status = 0;
    bool ended = false;
    for (int look = 0; mounted_ && look < cMOUNT_LOOKS && !ended; ++look) {
        ended = ::waitpid(server_, &status, WNOHANG) == server_;
        if (!ended)
            ::usleep(10 * 1000);
    }
    if (!ended) {
        ::kill(server_, SIGTERM);
        for (int look = 0; look < cMOUNT_LOOKS / 5 && !ended; ++look) {
            ended = ::waitpid(server_, &status, WNOHANG) == server_;
            if (!ended)
                ::usleep(10 * 1000);
        }
    }
    if (!ended) {
        ::kill(server_, SIGKILL);
        while (::waitpid(server_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    server_ = -1;
}

void FatImage::startWatch()
{
    stopWatch();
    const pid_t server = server_;
    const pid_t parent = ::getpid();
    const pid_t watch = ::fork();
    if (watch != 0) {
        watch_ = watch;
        return;
    }
    // The watch: only system calls from here, no thread, no allocation.
    const long ticks = ::sysconf(_SC_CLK_TCK);
    long long calls = systemCalls(server);
    long long cpuAtCall = cpuTicks(server);
    // Where a spin cannot be told from work, the server is not watched.
    if (ticks <= 0 || calls < 0 || cpuAtCall < 0)
        _exit(0);
    const struct timespec period = {0, std::chrono::nanoseconds(cWATCH_PERIOD).count()};
    while (::getppid() == parent) {
        ::nanosleep(&period, nullptr);
        const long long nowCalls = systemCalls(server);
        const long long cpu = cpuTicks(server);
        if (nowCalls < 0 || cpu < 0)
            _exit(0);
        if (nowCalls != calls) {
            calls = nowCalls;
            cpuAtCall = cpu;
        } else if (cpu - cpuAtCall >= cSPIN_CPU_SECONDS * ticks) {
            // Ended, the server leaves every call waiting on it failing (ECONNABORTED).
            static const char said[] = "FatImage: the card's server spun inside one request and was ended\n";
            ::kill(server, SIGKILL);
            (void)!::write(STDERR_FILENO, said, sizeof said - 1);
            _exit(cWATCH_ENDED_SERVER);
        }
    }
    _exit(0);
}

void FatImage::reapWatch(bool wait)
{
    if (watch_ <= 0)
        return;
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(watch_, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got == 0)
        return;
    if (got == watch_ && WIFEXITED(status) && WEXITSTATUS(status) == cWATCH_ENDED_SERVER)
        spun_ = true;
    watch_ = -1;
}

void FatImage::stopWatch()
{
    reapWatch(false);
    if (watch_ <= 0)
        return;
    ::kill(watch_, SIGKILL);
    reapWatch(true);
}

bool FatImage::spun()
{
    reapWatch(false);
    // The watch ends the server before it says so and ends itself: a call the kill failed can
    // come back first, with the server not yet a zombie. Asked after such a call, the watch is
    // waited for (the wait ends when it does; a watch still looking after that did not end it).
    for (int look = 0; watch_ > 0 && look < cMOUNT_LOOKS; ++look) {
        ::usleep(10 * 1000);
        reapWatch(false);
    }
    return spun_;
}

namespace {

// Every entry below `folder` with its inode number, parents before their entries.
void entriesBelow(const std::string& folder, std::vector<std::pair<std::string, ino_t>>& entries)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        entries.emplace_back(path, st.st_ino);
        if (S_ISDIR(st.st_mode))
            entriesBelow(path, entries);
    }
}

} // namespace

bool FatImage::forgetInodes()
{
    if (!mounted_)
        return false;
    std::vector<std::pair<std::string, ino_t>> before;
    entriesBelow(path_, before);
    // A card in use (a file or folder on it open, a process working in it) cannot be unmounted:
    // its inodes stay as they are.
    if (::umount2(path_.c_str(), 0) != 0)
        return false;
    endServer();
    mounted_ = false;
    if (!mount())
        return false;
    // The new server numbers inodes upwards from the lowest, in the order it is asked for them,
    // and never hands a number out twice. A short-lived file made as often as the highest number
    // seen before moves every entry past the numbers it had.
    ino_t highest = 0;
    for (const auto& entry : before)
        highest = std::max(highest, entry.second);
    const std::string spacer = path_ + "/.forget.tmp";
    for (ino_t n = 0; n < highest; ++n) {
        const int fd = ::open(spacer.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
        if (::unlink(spacer.c_str()) != 0)
            return false;
    }
    bool changed = true;
    for (const auto& entry : before) {
        struct stat st {};
        changed = ::lstat(entry.first.c_str(), &st) == 0 && st.st_ino != entry.second && changed;
    }
    return changed;
}
