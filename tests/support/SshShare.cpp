#include "tests/support/SshShare.h"

#include "tests/support/ScratchFolder.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each child is asked to end after this many looks, 10 ms apart, then made to.
constexpr int cLOOKS = 1000;

const char* findProgram(std::initializer_list<const char*> candidates)
{
    for (const char* c : candidates)
        if (::access(c, X_OK) == 0)
            return c;
    return nullptr;
}

// Starts argv with stdio as its standard input and output (/dev/null when -1) and its error
// output thrown away; the child's pid, or -1.
pid_t start(const std::vector<std::string>& argv, int stdio = -1)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        ::dup2(stdio >= 0 ? stdio : devNull, STDIN_FILENO);
        ::dup2(stdio >= 0 ? stdio : devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
}

int runToEnd(const std::vector<std::string>& argv)
{
    const pid_t pid = start(argv);
    if (pid < 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void endChild(pid_t pid)
{
    int status = 0;
    for (int look = 0; look < cLOOKS / 10; ++look) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return;
        ::usleep(10 * 1000);
    }
    ::kill(pid, SIGTERM);
    for (int look = 0; look < cLOOKS / 10; ++look) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return;
        ::usleep(10 * 1000);
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool isMountPoint(const std::string& path, const std::string& parent)
{
    struct stat inner;
    struct stat outer;
    return ::stat(path.c_str(), &inner) == 0 && ::stat(parent.c_str(), &outer) == 0 && inner.st_dev != outer.st_dev;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

} // namespace

SshShare::SshShare()
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        reason_ = std::string("no FUSE (/dev/fuse: ") + std::strerror(errno) + ")";
        return;
    }
    const char* sftpServer = findProgram({"/usr/lib/openssh/sftp-server", "/usr/lib/sftp-server"});
    if (!sftpServer || !findProgram({"/usr/bin/sshfs"})) {
        reason_ = "sshfs or sftp-server is not installed (Debian packages sshfs and openssh-sftp-server)";
        return;
    }
    sftpServer_ = sftpServer;
    folder_ = makeScratchFolder("vela-share", reason_);
    if (folder_.empty())
        return;
    served_ = folder_ + "/served";
    mounts_[0] = folder_ + "/first";
    mounts_[1] = folder_ + "/second";
    for (const std::string* path : {&served_, &mounts_[0], &mounts_[1]})
        ::mkdir(path->c_str(), 0755);
    if (!mount(mounts_[0]) || !mount(mounts_[1]))
        return;
    mounted_ = true;
}

bool SshShare::mount(const std::string& at)
{
    // Close-on-exec, so that each child keeps only its own end (as its stdio): when sshfs ends,
    // its server reads the end of its input and ends too.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        reason_ = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    const pid_t server = start({sftpServer_, "-d", served_}, ends[0]);
    const pid_t client = server < 0 ? -1 : start({"/usr/bin/sshfs", "-f", "-o", "passive", ":" + served_, at}, ends[1]);
    const int error = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    if (server > 0)
        servers_.push_back(server);
    if (client < 0) {
        reason_ = std::string("fork: ") + std::strerror(error);
        return false;
    }
    clients_.push_back(client);
    // Until it shows or sshfs gives up, however long a loaded machine takes (a mount that never
    // shows says so every 30 s).
    for (int look = 1;; ++look) {
        if (isMountPoint(at, folder_)) {
            mounted_at_.push_back(at);
            return true;
        }
        int status = 0;
        if (::waitpid(client, &status, WNOHANG) == client) {
            clients_.pop_back();
            reason_ = "sshfs could not mount the served folder";
            return false;
        }
        ::usleep(10 * 1000);
        if (look % 3000 == 0)
            std::fprintf(stderr, "still waiting after %d s for sshfs to show %s as mounted\n", look / 100, at.c_str());
    }
}

void SshShare::hold()
{
    for (pid_t server : servers_)
        ::kill(server, SIGSTOP);
    // Held once the kernel reports every server stopped (or ended meanwhile).
    for (pid_t server : servers_) {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        while (::waitid(P_PID, static_cast<id_t>(server), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
    }
}

void SshShare::release()
{
    for (pid_t server : servers_)
        ::kill(server, SIGCONT);
}

SshShare::~SshShare()
{
    release();
    for (const std::string& at : mounted_at_) {
        if (::umount2(at.c_str(), 0) != 0 && ::umount2(at.c_str(), MNT_DETACH) != 0)
            runToEnd({"/usr/bin/fusermount3", "-u", "-z", at});
    }
    // Unmounted, each sshfs ends by itself, and then its server at the end of its input.
    for (pid_t client : clients_)
        endChild(client);
    for (pid_t server : servers_)
        endChild(server);
    if (!folder_.empty())
        ::nftw(folder_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}
