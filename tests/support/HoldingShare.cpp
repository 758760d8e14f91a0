#include "tests/support/HoldingShare.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The mount shows, and the server ends after the unmount, within this many looks, 10 ms apart.
constexpr int kLooks = 500;

bool isMountPoint(const std::string& path)
{
    struct stat inner;
    struct stat outer;
    return ::stat(path.c_str(), &inner) == 0 && ::stat((path + "/..").c_str(), &outer) == 0
           && inner.st_dev != outer.st_dev;
}

} // namespace

HoldingShare::HoldingShare(const std::string& source, const std::string& mountPoint, bool keepsNames)
    : HoldingShare(source, mountPoint, Options{keepsNames, false, false})
{
}

HoldingShare::HoldingShare(const std::string& source, const std::string& mountPoint, const Options& options)
    : mountPoint_(mountPoint)
{
#ifndef VELA_HOLDING_SHARE_PATH
    reason_ = "vela-holding-share was not built (libfuse-dev missing)";
    return;
#else
    const char* program = VELA_HOLDING_SHARE_PATH;
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        reason_ = "/dev/fuse cannot be opened";
        return;
    }
    ::mkdir(mountPoint.c_str(), 0755);
    if (options.recordsCallers) {
        callersFile_ = mountPoint + ".callers";
        forgetCallers();
    }
    std::vector<const char*> args{program, source.c_str(), mountPoint.c_str()};
    if (options.keepsNames)
        args.push_back("--keep-names");
    if (options.writable)
        args.push_back("--writable");
    if (options.recordsCallers) {
        args.push_back("--callers");
        args.push_back(callersFile_.c_str());
    }
    args.push_back(nullptr);
    server_ = ::fork();
    if (server_ == 0) {
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        }
        ::execv(program, const_cast<char* const*>(args.data()));
        ::_exit(127);
    }
    if (server_ < 0) {
        reason_ = std::string("fork: ") + std::strerror(errno);
        return;
    }
    for (int look = 0; look < kLooks; ++look) {
        if (isMountPoint(mountPoint_)) {
            mounted_ = true;
            return;
        }
        int status = 0;
        if (::waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            reason_ = "the FUSE server could not mount (not allowed here?)";
            return;
        }
        ::usleep(10 * 1000);
    }
    reason_ = "the share did not show as mounted";
#endif
}

HoldingShare::~HoldingShare()
{
    release();
    if (mounted_ && ::umount2(mountPoint_.c_str(), 0) != 0)
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
    if (server_ > 0) {
        int status = 0;
        bool ended = false;
        for (int look = 0; look < kLooks && !ended; ++look) {
            ended = ::waitpid(server_, &status, WNOHANG) == server_;
            if (!ended)
                ::usleep(10 * 1000);
        }
        if (!ended) {
            ::kill(server_, SIGKILL);
            while (::waitpid(server_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    ::rmdir(mountPoint_.c_str());
    if (!callersFile_.empty())
        ::unlink(callersFile_.c_str());
}

std::string HoldingShare::askedBy(std::initializer_list<int> tids) const
{
    std::string asked;
    for (const Call& call : callers())
        if (std::find(tids.begin(), tids.end(), call.tid) != tids.end())
            asked += "\n  " + call.thread + " " + call.request + " " + call.path;
    return asked;
}

std::vector<HoldingShare::Call> HoldingShare::callers() const
{
    std::vector<Call> calls;
    if (callersFile_.empty())
        return calls;
    std::ifstream file(callersFile_);
    std::string line;
    while (std::getline(file, line)) {
        Call call;
        std::istringstream fields(line);
        std::string tid;
        if (std::getline(fields, tid, '\t') && std::getline(fields, call.thread, '\t') &&
            std::getline(fields, call.request, '\t') && std::getline(fields, call.path)) {
            call.tid = std::atoi(tid.c_str());
            calls.push_back(std::move(call));
        }
    }
    return calls;
}

void HoldingShare::forgetCallers()
{
    // The server appends: a file cut to nothing takes the next line at its start.
    if (!callersFile_.empty())
        std::ofstream(callersFile_, std::ios::trunc);
}

namespace {

// Whether `signal` still waits to be taken by the process (or one of its threads): the lines
// "SigPnd:" and "ShdPnd:" of its status, masks in hexadecimal.
bool signalPending(pid_t pid, int signal)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE* status = std::fopen(path, "r");
    if (!status)
        return false;
    bool pending = false;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        unsigned long long mask = 0;
        if ((std::sscanf(line, "SigPnd: %llx", &mask) == 1 || std::sscanf(line, "ShdPnd: %llx", &mask) == 1) &&
            (mask & (1ULL << (signal - 1))) != 0)
            pending = true;
    }
    std::fclose(status);
    return pending;
}

} // namespace

void HoldingShare::hold()
{
    if (server_ <= 0)
        return;
    ::kill(server_, SIGUSR1);
    // Held once the server took the signal: a call made after this returns waits, whatever the
    // machine's load (bounded, in case the server ended meanwhile).
    for (int look = 0; look < 10000 && signalPending(server_, SIGUSR1); ++look)
        ::usleep(1000);
}

void HoldingShare::release()
{
    if (server_ <= 0)
        return;
    ::kill(server_, SIGUSR2);
    // Let go once the server took the signal: a hold() right after would otherwise find this one
    // still pending, and the server takes the lower-numbered SIGUSR1 first, ending let go.
    for (int look = 0; look < 10000 && signalPending(server_, SIGUSR2); ++look)
        ::usleep(1000);
}

ShareReleaser::ShareReleaser(HoldingShare& share, int ms)
    : ShareReleaser([&share] { share.release(); }, ms)
{
}

ShareReleaser::ShareReleaser(std::function<void()> release, int ms)
    : thread_([this, release = std::move(release), ms] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done_ && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        released_ = true;
        release();
    })
{
}

namespace {

// A thread of this process as /proc shows it: its name, its state and where it sleeps.
std::string threadState(int tid)
{
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::string name;
    std::string wchan;
    std::getline(std::ifstream(task + "/comm"), name);
    std::getline(std::ifstream(task + "/wchan"), wchan);
    std::string stat;
    std::getline(std::ifstream(task + "/stat"), stat);
    // The state follows the name's closing parenthesis.
    const size_t close = stat.rfind(')');
    const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
    return std::to_string(tid) + " (" + name + ") state " + state + (wchan.empty() || wchan == "0" ? "" : " in " + wchan);
}

} // namespace

ShareReleaser::ShareReleaser(HoldingShare& share, std::vector<int> neverWait)
    : ShareReleaser([&share] { share.release(); }, std::move(neverWait), &share)
{
}

ShareReleaser::ShareReleaser(std::function<void()> release, std::vector<int> neverWait, const HoldingShare* recording)
    : thread_([this, release = std::move(release), neverWait = std::move(neverWait), recording] {
        // The first wait of a watched thread on the share: a sleep in a FUSE request or in a
        // lookup of a name another thread is looking up there (which waits for that one's FUSE
        // request), or a request the share recorded since this was made (a look at the mount as
        // it was made, or before the hold, is no wait).
        size_t before = recording ? recording->callers().size() : 0;
        const auto waited = [&] {
            for (int tid : neverWait) {
                std::string where;
                std::getline(std::ifstream("/proc/self/task/" + std::to_string(tid) + "/wchan"), where);
                if (where.find("fuse") != std::string::npos || where.find("request_wait_answer") != std::string::npos
                    || where == "d_alloc_parallel")
                    return threadState(tid);
            }
            if (recording) {
                const std::vector<HoldingShare::Call> calls = recording->callers();
                // Forgotten meanwhile: every call is new.
                if (calls.size() < before)
                    before = 0;
                for (size_t i = before; i < calls.size(); ++i)
                    if (std::find(neverWait.begin(), neverWait.end(), calls[i].tid) != neverWait.end())
                        return calls[i].thread + " asked " + calls[i].request + " " + calls[i].path;
            }
            return std::string();
        };
        auto sayAt = std::chrono::steady_clock::now() + std::chrono::seconds(cSAY_EVERY_S);
        int said = 0;
        while (!done_) {
            const std::string first = waited();
            if (!first.empty()) {
                std::fprintf(stderr, "the share lets go: a thread that must never wait for it did (%s)\n",
                             first.c_str());
                break;
            }
            if (std::chrono::steady_clock::now() >= sayAt) {
                sayAt += std::chrono::seconds(cSAY_EVERY_S);
                std::string states;
                for (int tid : neverWait)
                    states += "; " + threadState(tid);
                std::fprintf(stderr, "the share still holds after %d s, waiting for the test%s\n",
                             ++said * cSAY_EVERY_S, states.c_str());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        released_ = true;
        release();
    })
{
}

ShareReleaser::~ShareReleaser()
{
    done_ = true;
    thread_.join();
}
