/*
 * Fills a FileStamp from one lstat or fstat call, and both ways end in fromStat, so a stamp taken
 * by path compares with one taken by descriptor. A null path, a negative descriptor or a failed
 * call gives the default stamp, whose known is false.
 */
#include "base/FileStamp.h"

#include <sys/stat.h>

namespace {

FileStamp fromStat(const struct stat& st)
{
    FileStamp stamp;
    stamp.known = true;
    stamp.regular = S_ISREG(st.st_mode);
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<int64_t>(st.st_size);
    stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return stamp;
}

} // namespace

FileStamp FileStamp::of(const char* path)
{
    struct stat st;
    if (!path || ::lstat(path, &st) != 0)
        return FileStamp();
    return fromStat(st);
}

FileStamp FileStamp::ofDescriptor(int fd)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return FileStamp();
    return fromStat(st);
}
