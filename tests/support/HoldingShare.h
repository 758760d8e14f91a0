#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

// A share that stops answering, for tests: the program vela-holding-share (a FUSE file system of
// the tests' own, tests/support/share/) shows a source folder read-only at a mount point; while it
// holds, no request for a file or folder on it is answered, so a process that reads there waits
// in the kernel and is not ended even by SIGKILL until the share answers again. Released and
// unmounted on destruction, which lets every waiting process go.
//
// Where FUSE cannot be mounted (no /dev/fuse, not allowed, the program not built), mounted() is
// false and reason() says why, so the test skips with SKIP_WITHOUT_SHARE.
class HoldingShare
{
public:
    // Shows source at mountPoint (an empty folder, made when missing). `keepsNames`: the kernel
    // keeps what it looked up for a while, as a network share's does, so that an open of a name
    // looked up before asks the share only for the open itself.
    HoldingShare(const std::string& source, const std::string& mountPoint, bool keepsNames = false);
    struct Options
    {
        bool keepsNames = false;
        // Files may be written, made, renamed and removed (in the source folder).
        bool writable = false;
        // Every request is recorded with the thread that asked (callers()).
        bool recordsCallers = false;
    };
    HoldingShare(const std::string& source, const std::string& mountPoint, const Options& options);
    ~HoldingShare();
    HoldingShare(const HoldingShare&) = delete;
    HoldingShare& operator=(const HoldingShare&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }

    // From now on no request is answered; release() answers them all.
    void hold();
    void release();

    // A request the share was asked, by whom: the asking thread's id and its name at the time.
    struct Call
    {
        int tid = 0;
        std::string thread;
        std::string request; // "getattr", "open", "readdir", "create", "rename", ...
        std::string path;    // below the mount point, "/Model/0001.jsn"; "from -> to" for two
    };
    // The requests recorded since the mount or the last forgetCallers(), oldest first (with
    // recordsCallers; none otherwise). A held request is recorded as it arrives.
    std::vector<Call> callers() const;
    // The recorded requests of the threads `tids`, one "\n  thread request path" line each: empty
    // where none of them asked.
    std::string askedBy(std::initializer_list<int> tids) const;
    void forgetCallers();

private:
    std::string mountPoint_;
    // Where the server records callers, beside the mount point (never inside it).
    std::string callersFile_;
    std::string reason_;
    pid_t server_ = -1;
    bool mounted_ = false;
};

// Lets the share go after ms from a thread of its own, whatever the test's thread waits for (a
// firmware step waiting for the share, a window's loop); at the latest on destruction. `release`
// lets go of another kind of share (an sshfs one).
//
// Made with the threads of this process that must never wait for the share, it lets go the moment
// one of them sleeps in a request to a FUSE file system, or in a lookup that waits for one (the
// kernel's record of where the thread waits), or, on a share that records its callers, asked it;
// otherwise only on destruction. A test
// that waits meanwhile for what those threads do is never ended by a time, and a thread that
// waited is said at once. While the share holds, every cSAY_EVERY_S seconds it says what the
// threads it watches are doing, so that a test that hangs until ctest's timeout shows where.
class ShareReleaser
{
public:
    static constexpr int cSAY_EVERY_S = 30;
    ShareReleaser(HoldingShare& share, int ms);
    ShareReleaser(std::function<void()> release, int ms);
    ShareReleaser(HoldingShare& share, std::vector<int> neverWait);
    ShareReleaser(std::function<void()> release, std::vector<int> neverWait, const HoldingShare* recording = nullptr);
    ~ShareReleaser();
    ShareReleaser(const ShareReleaser&) = delete;
    ShareReleaser& operator=(const ShareReleaser&) = delete;

    // True from the moment the share is let go, by the time or the destruction: what was seen
    // while it was false was seen while the share held.
    bool released() const { return released_; }

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> released_{false};
    std::thread thread_;
};

#define SKIP_WITHOUT_SHARE(share)                                                                  \
    do {                                                                                           \
        if (!(share).mounted())                                                                    \
            GTEST_SKIP() << "no FUSE share of its own: " << (share).reason();                      \
    } while (0)
