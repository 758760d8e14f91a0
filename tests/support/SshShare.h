#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// One folder of a network share mounted twice on this computer, as a pilot reaches a share
// through two mounts: an SSH server of the test's own (sshd, listening on 127.0.0.1 only, with a
// host key and a client key made for the test and thrown away after it) serves a temporary
// folder, and sshfs mounts it at first() and second(), each in the foreground as a child of the
// test. On destruction both mounts are unmounted and the server ended.
//
// What the share does there, as network shares do: each mount keeps its own system locks
// (flock on one mount does not reach the other), the two mounts show the folder with different
// device and inode numbers, and a change through one shows through the other at once.
//
// Where FUSE, sshd or sshfs is missing (the Debian packages openssh-server and sshfs), or the
// server cannot be started, mounted() is false and reason() says why, so the test skips with
// SKIP_WITHOUT_SSHFS.
class SshShare
{
public:
    SshShare();
    ~SshShare();
    SshShare(const SshShare&) = delete;
    SshShare& operator=(const SshShare&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    // The folder as the server has it, and as the two mounts show it.
    const std::string& served() const { return served_; }
    const std::string& first() const { return mounts_[0]; }
    const std::string& second() const { return mounts_[1]; }

private:
    bool startServer();
    bool mount(const std::string& at);

    std::string folder_;
    std::string served_;
    std::string mounts_[2];
    std::string reason_;
    int port_ = 0;
    pid_t server_ = -1;
    std::vector<pid_t> clients_;
    std::vector<std::string> mounted_at_;
    bool mounted_ = false;
};

#define SKIP_WITHOUT_SSHFS(share)                                                                  \
    do {                                                                                           \
        if (!(share).mounted())                                                                    \
            GTEST_SKIP() << "skipped, no network share here: " << (share).reason();                \
    } while (0)
