#pragma once

#include <cstdint>

// What tells one version of a file on disk from another quickly: a file renamed over it has
// another inode, a file written in place another size, modification or change time. Equal stamps
// are only a hint: the content decides (base/FileVerdict).
struct FileStamp
{
    bool known = false;
    bool regular = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;

    // The entry at path itself (a link is not followed); not known when there is none.
    static FileStamp of(const char* path);
    static FileStamp ofDescriptor(int fd);

    bool sameFile(const FileStamp& other) const
    {
        return known && other.known && device == other.device && inode == other.inode && size == other.size
            && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
    }
};
