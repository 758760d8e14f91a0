#pragma once

#include <string>

#include <sys/types.h>

// A small FAT16 image made with mkfs.fat and mounted through FUSE with fusefat (run in the
// foreground as a child of the test, so that it ends with the test), unmounted on destruction.
//
// What the file system does there, as a memory card in a card reader would:
// - no hard links (link() fails with EPERM), no symbolic links (ENOSYS), no FIFOs (mkfifo
//   leaves an empty regular file and fails with EIO), no chmod (ENOSYS): every file reads as
//   mode 0700 of the mounting user;
// - rename() works, also over an existing file and for folders;
// - inode numbers are made up by FUSE in the order files are looked up, and change when the
//   kernel forgets a file (forgetInodes()), though no one touched it;
// - flock() and fcntl() locks are kept by the kernel, for this computer only;
// - writing with O_APPEND fails with EPERM; modification times have 2-second steps.
//
// Unlike a card, fusefat has faults: ftruncate() to a file's own size fails with EPERM; a file
// cut to nothing (O_TRUNC) and written again keeps its first cluster, but the cluster stays free
// in the allocation table, so the next new file gets it as well and a later rename over either
// file spins forever inside the server. Tests write over a file in place instead. A server that
// spins in one request (5 s of its CPU without a system call) is ended, so that the test's call
// fails (ECONNABORTED) instead of waiting for ever; spun() says so.
//
// Where FUSE, mkfs.fat or fusefat is missing, mounted() is false and reason() starts with
// "no FUSE", so the test skips with SKIP_WITHOUT_FAT.
class FatImage
{
public:
    explicit FatImage(unsigned megabytes = 16);
    ~FatImage();
    FatImage(const FatImage&) = delete;
    FatImage& operator=(const FatImage&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    // The mounted card's top folder.
    const std::string& path() const { return path_; }

    // Makes the kernel forget the card's inodes, as it does under memory pressure: the card is
    // unmounted and mounted again (nothing cached is left, on this card alone), and a short-lived
    // file made and removed at its top so that every entry gets a number it did not have. True
    // when every entry now has a new number; false when the card is in use (a file or folder on
    // it open, a process working in it), which keeps it mounted as it was.
    bool forgetInodes();

    // True once a server of this card spun inside one request and was ended.
    bool spun();

private:
    bool mount();
    // Waits for the server to end after the unmount; ends it when it does not.
    void endServer();
    // Watches the running server from a process of its own until stopWatch(), ending it when
    // it spins; stopped before the server is waited for, so its pid is never one reused. A
    // process, not a thread: tests fork children that start threads, which a thread sanitizer
    // refuses in a process with threads.
    void startWatch();
    void stopWatch();
    // Takes the watch's end when it has ended (wait: waits for it).
    void reapWatch(bool wait);

    std::string fusefat_;
    std::string folder_;
    std::string image_;
    std::string path_;
    std::string reason_;
    pid_t server_ = -1;
    bool mounted_ = false;
    pid_t watch_ = -1;
    bool spun_ = false;
};

#define SKIP_WITHOUT_FAT(image)                                                                    \
    do {                                                                                           \
        if (!(image).mounted())                                                                    \
            GTEST_SKIP() << "skipped: " << (image).reason();                                       \
    } while (0)
