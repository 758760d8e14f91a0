/*
 * Mounts a tmpfs of a fixed size on a scratch folder and takes both away in the destructor. fill()
 * and unfill() work through one filler file, while setReadOnly() remounts in place with the same
 * options.
 */
#include "tests/support/ScratchMount.h"

#include "tests/support/ScratchFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const char* const cFILLER = ".filler";

std::string options(unsigned kilobytes)
{
    return "size=" + std::to_string(kilobytes) + "k,mode=0755";
}

} // namespace

ScratchMount::ScratchMount(unsigned kilobytes)
    : kilobytes_(kilobytes)
{
    path_ = makeScratchFolder("vela-mount", reason_);
    if (path_.empty())
        return;
    if (::mount("vela-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options(kilobytes_).c_str()) != 0) {
        reason_ = std::string("mount: ") + std::strerror(errno);
        rmdir(path_.c_str());
        return;
    }
    mounted_ = true;
}

ScratchMount::~ScratchMount()
{
    // Detaching works even while a file on the mount is open, and the bare folder beneath can then
    // be removed.
    if (mounted_)
        umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty())
        rmdir(path_.c_str());
}

bool ScratchMount::fill()
{
    const std::string filler = path_ + "/" + cFILLER;
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Big blocks first, then ever smaller ones, so that not a byte is left.
    static char zeros[64 * 1024];
    // Halves from 65536 down to 1; each size repeats until a write fails or falls short.
    for (size_t block = sizeof zeros; block > 0; block /= 2) {
        while (::write(fd, zeros, block) == static_cast<ssize_t>(block)) {
        }
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

void ScratchMount::unfill()
{
    unlink((path_ + "/" + cFILLER).c_str());
}

bool ScratchMount::setReadOnly(bool readOnly)
{
    // A remount replaces the flags, so nosuid and nodev are given again or they would be lost.
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    if (::mount("vela-test", path_.c_str(), "tmpfs", flags, options(kilobytes_).c_str()) != 0) {
        reason_ = std::string("remount: ") + std::strerror(errno);
        return false;
    }
    return true;
}
