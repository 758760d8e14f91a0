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
// - inode numbers are made up by FUSE and change when the kernel forgets a file
//   (forgetInodes()), though no one touched it;
// - flock() and fcntl() locks are kept by the kernel, for this computer only;
// - writing with O_APPEND fails with EPERM; modification times have 2-second steps.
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

    // Makes the kernel drop the inodes it caches, as it does under memory pressure, so that the
    // next look at a file gets a new inode number. False when the kernel refused.
    bool forgetInodes();

private:
    std::string folder_;
    std::string image_;
    std::string path_;
    std::string reason_;
    pid_t server_ = -1;
    bool mounted_ = false;
};

#define SKIP_WITHOUT_FAT(image)                                                                    \
    do {                                                                                           \
        if (!(image).mounted())                                                                    \
            GTEST_SKIP() << "skipped: " << (image).reason();                                       \
    } while (0)
