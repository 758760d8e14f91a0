/* A read-only FUSE file system of the tests' own that stands in for a network share that stops
 * answering: it shows the files of a source folder, and while it holds (after SIGUSR1, until
 * SIGUSR2) it answers no request for a file or folder: a process that asked waits in the kernel,
 * in uninterruptible sleep once its request was taken, as it does on a share that hangs, and even
 * SIGKILL does not end it before the answer.
 *
 * vela-holding-share SOURCE MOUNTPOINT [--keep-names]   (runs in the foreground; SIGTERM unmounts and ends it)
 */
#define FUSE_USE_VERSION 26
#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const char* source;
static volatile sig_atomic_t holding;

static void hold(int signal)
{
    holding = signal == SIGUSR1;
}

/* Answers nothing while holding. */
static void waitWhileHolding(void)
{
    const struct timespec pause = {0, 2000000};
    while (holding)
        nanosleep(&pause, NULL);
}

static int sourcePath(const char* path, char* out)
{
    const int n = snprintf(out, PATH_MAX, "%s%s", source, path);
    return n > 0 && n < PATH_MAX ? 0 : -ENAMETOOLONG;
}

static int shareGetattr(const char* path, struct stat* st)
{
    char full[PATH_MAX];
    waitWhileHolding();
    if (sourcePath(path, full) != 0)
        return -ENAMETOOLONG;
    return lstat(full, st) == 0 ? 0 : -errno;
}

static int shareReadlink(const char* path, char* target, size_t size)
{
    char full[PATH_MAX];
    waitWhileHolding();
    if (sourcePath(path, full) != 0 || size == 0)
        return -ENAMETOOLONG;
    const ssize_t n = readlink(full, target, size - 1);
    if (n < 0)
        return -errno;
    target[n] = '\0';
    return 0;
}

static int shareReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi)
{
    char full[PATH_MAX];
    (void)offset;
    (void)fi;
    waitWhileHolding();
    if (sourcePath(path, full) != 0)
        return -ENAMETOOLONG;
    DIR* dir = opendir(full);
    if (!dir)
        return -errno;
    for (struct dirent* entry = readdir(dir); entry; entry = readdir(dir))
        if (fill(buffer, entry->d_name, NULL, 0) != 0)
            break;
    closedir(dir);
    return 0;
}

static int shareOpen(const char* path, struct fuse_file_info* fi)
{
    char full[PATH_MAX];
    waitWhileHolding();
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    if (sourcePath(path, full) != 0)
        return -ENAMETOOLONG;
    const int fd = open(full, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    /* Every read asks this server, none is answered from the page cache. */
    fi->direct_io = 1;
    return 0;
}

static int shareRead(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    waitWhileHolding();
    const ssize_t n = pread((int)fi->fh, buffer, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int shareRelease(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

int main(int argc, char* argv[])
{
    if (argc != 3 && !(argc == 4 && strcmp(argv[3], "--keep-names") == 0))
        return 2;
    static char resolved[PATH_MAX];
    if (!realpath(argv[1], resolved))
        return 2;
    source = resolved;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = hold;
    sigaction(SIGUSR1, &action, NULL);
    sigaction(SIGUSR2, &action, NULL);
    static struct fuse_operations operations;
    operations.getattr = shareGetattr;
    operations.readlink = shareReadlink;
    operations.readdir = shareReaddir;
    operations.open = shareOpen;
    operations.read = shareRead;
    operations.release = shareRelease;
    /* No attribute or name cached by the kernel: every look-up asks this server; or, with
     * --keep-names, kept for ten minutes. */
    char* fuseArgs[] = {argv[0], "-f", "-o",
                        argc == 4 ? "ro,attr_timeout=600,entry_timeout=600,negative_timeout=600,fsname=holding-share"
                                  : "ro,attr_timeout=0,entry_timeout=0,negative_timeout=0,fsname=holding-share",
                        argv[2], NULL};
    return fuse_main(5, fuseArgs, &operations, NULL);
}
