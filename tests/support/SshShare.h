#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// One folder of a network share mounted twice on this computer, as a pilot reaches a share
// through two mounts: a temporary folder is served by an SFTP server program and mounted by sshfs
// at first() and second(). Each mount is a pair of children of the test, an sftp-server and an
// sshfs in its passive mode, talking SFTP to each other over a socket pair joining their standard
// input and output: no network, no keys, no daemon. On destruction both mounts are unmounted and
// all four processes ended.
//
// What the share does there, as network shares do: each mount keeps its own system locks
// (flock on one mount does not reach the other), the two mounts show the folder with different
// device and inode numbers, and a change through one shows through the other at once.
//
// Where FUSE, sshfs or sftp-server is missing (the Debian packages sshfs and openssh-sftp-server),
// or a mount fails, mounted() is false and reason() says why, so the test skips with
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

    // The share's server stops (SIGSTOP) and from now on answers nothing that sshfs asks it, as a
    // server that hangs: a call that sshfs cannot answer from its own cache (a create, a write, an
    // unread listing) waits in the kernel, and is not ended even by SIGKILL before the answer.
    // release() lets the server go on (also on destruction).
    void hold();
    void release();

private:
    bool mount(const std::string& at);

    std::string folder_;
    std::string served_;
    std::string mounts_[2];
    std::string reason_;
    std::string sftpServer_;
    // Each mount's sshfs, and the sftp-server at the other end of its socket pair.
    std::vector<pid_t> clients_;
    std::vector<pid_t> servers_;
    std::vector<std::string> mounted_at_;
    bool mounted_ = false;
};

#define SKIP_WITHOUT_SSHFS(share)                                                                  \
    do {                                                                                           \
        if (!(share).mounted())                                                                    \
            GTEST_SKIP() << "skipped, no network share here: " << (share).reason();                \
    } while (0)
