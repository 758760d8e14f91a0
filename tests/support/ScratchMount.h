#pragma once

#include <string>

// A small tmpfs of its own on a fresh temporary folder, unmounted after the test: a file system
// that a test can fill up or make read-only under a running writer. Mounting needs root (the
// tests run as root); where it is refused, mounted() is false and reason() says why, so the test
// skips with SKIP_WITHOUT_MOUNT.
class ScratchMount
{
public:
    explicit ScratchMount(unsigned kilobytes = 2048);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return path_; }

    // Takes every free block with one hidden file, so that the next write fails with "No space
    // left on device" (new, empty files can still be made). False when it could not.
    bool fill();
    // Gives the blocks back.
    void unfill();
    // Remounts read-only or writable; false (reason() says why) when the kernel refuses, as it
    // does for read-only while a file on it is open for writing.
    bool setReadOnly(bool readOnly);

private:
    std::string path_;
    std::string reason_;
    unsigned kilobytes_;
    bool mounted_ = false;
};

#define SKIP_WITHOUT_MOUNT(mount)                                                                  \
    do {                                                                                           \
        if (!(mount).mounted())                                                                    \
            GTEST_SKIP() << "no tmpfs of its own: " << (mount).reason();                           \
    } while (0)
