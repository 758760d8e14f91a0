#pragma once

#include <cstdint>

// What tells one version of a file on disk from another: a file renamed over it has another
// inode, a file written in place another size or modification time.
struct FileStamp
{
    bool known = false;
    bool regular = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;

    // The entry at path itself (a link is not followed); not known when there is none.
    static FileStamp of(const char* path);
    static FileStamp ofDescriptor(int fd);

    bool sameFile(const FileStamp& other) const
    {
        return known && other.known && device == other.device && inode == other.inode && size == other.size
            && modifiedNs == other.modifiedNs;
    }
};
