/* A FUSE file system of the tests' own that stands in for a network share that stops answering:
 * it shows the files of a source folder (read-only unless --writable), and while it holds (after
 * SIGUSR1, until SIGUSR2) it answers no request for a file or folder: a process that asked waits in
 * the kernel, in uninterruptible sleep once its request was taken, as it does on a share that
 * hangs, and even SIGKILL does not end it before the answer.
 *
 * With --callers FILE every request is first written to FILE as one line, "tid<TAB>thread
 * name<TAB>request<TAB>path", naming the thread that asked (the kernel gives its id; its name is
 * read from /proc while it waits for the answer).
 *
 * vela-holding-share SOURCE MOUNTPOINT [--keep-names] [--writable] [--callers FILE]
 *   (runs in the foreground; SIGTERM unmounts and ends it)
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
static int callers = -1;
static int writable;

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

/* One line per request, written whole with one append. */
static void noteCaller(const char* request, const char* path)
{
    if (callers < 0)
        return;
    const pid_t tid = fuse_get_context()->pid;
    char name[32] = "?";
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/%d/comm", (int)tid);
    const int fd = open(proc, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        const ssize_t n = read(fd, name, sizeof name - 1);
        close(fd);
        name[n > 0 ? n : 0] = '\0';
        name[strcspn(name, "\n")] = '\0';
    }
    char line[PATH_MAX + 128];
    const int n = snprintf(line, sizeof line, "%d\t%s\t%s\t%s\n", (int)tid, name, request, path);
    if (n > 0 && n < (int)sizeof line && write(callers, line, (size_t)n) < 0) {
        /* A record that could not be written is missing from the file, nothing more. */
    }
}

/* Every request begins here: noted, then held while the share holds. */
static void answerLater(const char* request, const char* path)
{
    noteCaller(request, path);
    waitWhileHolding();
}

static int sourcePath(const char* path, char* out)
{
    const int n = snprintf(out, PATH_MAX, "%s%s", source, path);
    return n > 0 && n < PATH_MAX ? 0 : -ENAMETOOLONG;
}

static int shareGetattr(const char* path, struct stat* st)
{
    char full[PATH_MAX];
    answerLater("getattr", path);
    if (sourcePath(path, full) != 0)
        return -ENAMETOOLONG;
    return lstat(full, st) == 0 ? 0 : -errno;
}

static int shareReadlink(const char* path, char* target, size_t size)
{
    char full[PATH_MAX];
    answerLater("readlink", path);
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
    answerLater("readdir", path);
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
    answerLater("open", path);
    if (!writable && (fi->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    if (sourcePath(path, full) != 0)
        return -ENAMETOOLONG;
    const int fd = open(full, (fi->flags & (O_ACCMODE | O_APPEND | O_TRUNC)) | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    /* Every read asks this server, none is answered from the page cache. */
    fi->direct_io = 1;
    return 0;
}

static int shareRead(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi)
{
    answerLater("read", path);
    const ssize_t n = pread((int)fi->fh, buffer, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int shareRelease(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

/* With --writable: changes go to the source folder, held and noted as every other request. */

static int shareCreate(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    char full[PATH_MAX];
    answerLater("create", path);
    if (sourcePath(path, full) != 0)
        return -ENAMETOOLONG;
    const int fd = open(full, (fi->flags & ~O_NOFOLLOW) | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int shareWrite(const char* path, const char* buffer, size_t size, off_t offset, struct fuse_file_info* fi)
{
    answerLater("write", path);
    const ssize_t n = pwrite((int)fi->fh, buffer, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int shareFsync(const char* path, int dataOnly, struct fuse_file_info* fi)
{
    answerLater("fsync", path);
    return (dataOnly ? fdatasync((int)fi->fh) : fsync((int)fi->fh)) == 0 ? 0 : -errno;
}

static int shareFlush(const char* path, struct fuse_file_info* fi)
{
    (void)fi;
    answerLater("flush", path);
    return 0;
}

static int shareTruncate(const char* path, off_t size)
{
    char full[PATH_MAX];
    answerLater("truncate", path);
    if (sourcePath(path, full) != 0)
        return -ENAMETOOLONG;
    return truncate(full, size) == 0 ? 0 : -errno;
}

static int shareChmod(const char* path, mode_t mode)
{
    char full[PATH_MAX];
    answerLater("chmod", path);
    if (sourcePath(path, full) != 0)
        return -ENAMETOOLONG;
    return chmod(full, mode) == 0 ? 0 : -errno;
}

static int shareUtimens(const char* path, const struct timespec times[2])
{
    char full[PATH_MAX];
    answerLater("utimens", path);
    if (sourcePath(path, full) != 0)
        return -ENAMETOOLONG;
    return utimensat(AT_FDCWD, full, times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

/* The requests that name a path and nothing else. */
static int onPath(const char* request, const char* path, int (*call)(const char*))
{
    char full[PATH_MAX];
    answerLater(request, path);
    if (sourcePath(path, full) != 0)
        return -ENAMETOOLONG;
    return call(full) == 0 ? 0 : -errno;
}

static int shareUnlink(const char* path)
{
    return onPath("unlink", path, unlink);
}

static int shareRmdir(const char* path)
{
    return onPath("rmdir", path, rmdir);
}

static int shareMkdir(const char* path, mode_t mode)
{
    char full[PATH_MAX];
    answerLater("mkdir", path);
    if (sourcePath(path, full) != 0)
        return -ENAMETOOLONG;
    return mkdir(full, mode) == 0 ? 0 : -errno;
}

/* The requests that name two paths. */
static int onPaths(const char* request, const char* from, const char* to, int (*call)(const char*, const char*))
{
    char fullFrom[PATH_MAX];
    char fullTo[PATH_MAX];
    char both[2 * PATH_MAX + 8];
    snprintf(both, sizeof both, "%s -> %s", from, to);
    answerLater(request, both);
    if (sourcePath(from, fullFrom) != 0 || sourcePath(to, fullTo) != 0)
        return -ENAMETOOLONG;
    return call(fullFrom, fullTo) == 0 ? 0 : -errno;
}

static int shareRename(const char* from, const char* to)
{
    return onPaths("rename", from, to, rename);
}

static int shareLink(const char* from, const char* to)
{
    return onPaths("link", from, to, link);
}

int main(int argc, char* argv[])
{
    int keepNames = 0;
    if (argc < 3)
        return 2;
    for (int i = 3; i < argc; ++i) {
        if (strcmp(argv[i], "--keep-names") == 0)
            keepNames = 1;
        else if (strcmp(argv[i], "--writable") == 0)
            writable = 1;
        else if (strcmp(argv[i], "--callers") == 0 && i + 1 < argc)
            callers = open(argv[++i], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        else
            return 2;
    }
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
    if (writable) {
        operations.create = shareCreate;
        operations.write = shareWrite;
        operations.fsync = shareFsync;
        operations.flush = shareFlush;
        operations.truncate = shareTruncate;
        operations.chmod = shareChmod;
        operations.utimens = shareUtimens;
        operations.unlink = shareUnlink;
        operations.rmdir = shareRmdir;
        operations.mkdir = shareMkdir;
        operations.rename = shareRename;
        operations.link = shareLink;
    }
    /* No attribute or name cached by the kernel: every look-up asks this server; or, with
     * --keep-names, kept for ten minutes. */
    char options[160];
    snprintf(options, sizeof options, "%s,%s,fsname=holding-share", writable ? "rw" : "ro",
             keepNames ? "attr_timeout=600,entry_timeout=600,negative_timeout=600"
                       : "attr_timeout=0,entry_timeout=0,negative_timeout=0");
    char* fuseArgs[] = {argv[0], "-f", "-o", options, argv[2], NULL};
    return fuse_main(5, fuseArgs, &operations, NULL);
}
