#include "tests/support/SshShare.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The server answers, and each mount shows, within this many looks, 10 ms apart.
constexpr int cLOOKS = 1000;
// Ports tried one after another, from a start that depends on the process, until one is free.
constexpr int cPORTS = 40;

const char* findProgram(std::initializer_list<const char*> candidates)
{
    for (const char* c : candidates)
        if (::access(c, X_OK) == 0)
            return c;
    return nullptr;
}

// Starts argv with its output thrown away; the child's pid, or -1.
pid_t start(const std::vector<std::string>& argv)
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
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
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

bool answers(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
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
    if (!findProgram({"/usr/sbin/sshd", "/sbin/sshd"}) || !findProgram({"/usr/bin/sshfs"})
        || !findProgram({"/usr/bin/ssh-keygen"})) {
        reason_ = "sshd, sshfs or ssh-keygen is not installed (Debian packages openssh-server and sshfs)";
        return;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vela-share-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        reason_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    folder_ = name.data();
    served_ = folder_ + "/served";
    mounts_[0] = folder_ + "/first";
    mounts_[1] = folder_ + "/second";
    for (const std::string* path : {&served_, &mounts_[0], &mounts_[1]})
        ::mkdir(path->c_str(), 0755);
    // Keys of the test's own, without a passphrase, used for this one server only.
    const std::string hostKey = folder_ + "/host_key";
    const std::string clientKey = folder_ + "/client_key";
    if (runToEnd({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", hostKey}) != 0
        || runToEnd({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", clientKey}) != 0) {
        reason_ = "ssh-keygen failed";
        return;
    }
    {
        std::ifstream key(clientKey + ".pub");
        std::ofstream authorized(folder_ + "/authorized_keys");
        authorized << key.rdbuf();
    }
    if (!startServer() || !mount(mounts_[0]) || !mount(mounts_[1]))
        return;
    mounted_ = true;
}

bool SshShare::startServer()
{
    const char* sshd = findProgram({"/usr/sbin/sshd", "/sbin/sshd"});
    // sshd wants its privilege separation folder; it is made as the package would make it.
    ::mkdir("/run/sshd", 0755);
    const std::string config = folder_ + "/sshd_config";
    {
        std::ofstream out(config);
        out << "HostKey " << folder_ << "/host_key\n"
            << "AuthorizedKeysFile " << folder_ << "/authorized_keys\n"
            << "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
            << "PidFile none\nSubsystem sftp internal-sftp\n";
    }
    // Below the range the system hands out for outgoing connections and ports bound to 0.
    const int first = 20000 + static_cast<int>(::getpid() % 12000);
    for (int i = 0; i < cPORTS; ++i) {
        const int port = first + i * 7;
        if (answers(port))
            continue;
        // Only this computer's loopback address: nothing outside can reach it.
        server_ = start({sshd, "-D", "-e", "-f", config, "-o", "ListenAddress=127.0.0.1:" + std::to_string(port)});
        if (server_ < 0) {
            reason_ = std::string("fork: ") + std::strerror(errno);
            return false;
        }
        for (int look = 0; look < cLOOKS; ++look) {
            int status = 0;
            if (::waitpid(server_, &status, WNOHANG) == server_) {
                server_ = -1;
                break;
            }
            if (answers(port)) {
                port_ = port;
                return true;
            }
            ::usleep(10 * 1000);
        }
        if (server_ > 0) {
            endChild(server_);
            server_ = -1;
            reason_ = "sshd did not answer";
            return false;
        }
    }
    reason_ = "sshd could not be started on 127.0.0.1";
    return false;
}

bool SshShare::mount(const std::string& at)
{
    const passwd* user = ::getpwuid(::getuid());
    const std::string login = user ? user->pw_name : "root";
    const pid_t client = start({"/usr/bin/sshfs", "-f", "-F", "/dev/null", "-p", std::to_string(port_), "-o",
                                "IdentityFile=" + folder_ + "/client_key", "-o", "IdentitiesOnly=yes", "-o",
                                "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                                "BatchMode=yes", "-o", "LogLevel=ERROR", login + "@127.0.0.1:" + served_, at});
    if (client < 0) {
        reason_ = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    clients_.push_back(client);
    for (int look = 0; look < cLOOKS; ++look) {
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
    }
    reason_ = "the share did not show as mounted";
    return false;
}

SshShare::~SshShare()
{
    for (const std::string& at : mounted_at_) {
        if (::umount2(at.c_str(), 0) != 0 && ::umount2(at.c_str(), MNT_DETACH) != 0)
            runToEnd({"/usr/bin/fusermount3", "-u", "-z", at});
    }
    // Unmounted, each sshfs ends by itself.
    for (pid_t client : clients_)
        endChild(client);
    if (server_ > 0) {
        ::kill(server_, SIGTERM);
        endChild(server_);
    }
    if (!folder_.empty())
        ::nftw(folder_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}
