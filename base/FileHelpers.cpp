/*
 * Opens, reads, writes, lists, moves and deletes files, and reports most results as small integer
 * codes with 0 for success. Reads, listings and status queries go through the descriptor that
 * useDataFolder sets, while writing, creating, moving and deleting take the path as the process
 * sees it. Reads by path end in openRegularFile, which serves an active ReadOpened first, then the
 * working folder, or opens beneath the data folder's handle. The folder is shared by all threads
 * without a lock, so it must be set before they use files; ReadOpened acts on its own thread only.
 */
#include "base/FileHelpers.h"

#include "base/DebugLog.h"
#include "base/SaveRecord.h"
#include "base/String.h"
#include "base/WriteFailure.h"

#include <QDebug>
#include <QDir>
#include <QString>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// The folder relative paths are read from: the working folder, or the one useDataFolder opened,
// and then that folder's full name.
int dataFolderFd = AT_FDCWD;
// Lets openBeneath recognize absolute links into the folder; empty without an opened folder or
// when its name could not be resolved.
std::string dataFolderPath;

// realpath() of a path of the data folder; below an opened folder the path is taken through its
// descriptor, so the folder's name at the time does not matter.
bool resolveInDataFolder(const char* path, char (&resolved)[PATH_MAX])
{
    if (dataFolderFd == AT_FDCWD || path[0] == '/')
        return realpath(path, resolved) != nullptr;
    char through[PATH_MAX];
    const int n = std::snprintf(through, sizeof through, "/proc/self/fd/%d/%s", dataFolderFd, path);
    // Descriptor 7 and "a/b" give /proc/self/fd/7/a/b. A path that does not fit is refused, since
    // a shortened one could name something else.
    return n > 0 && n < static_cast<int>(sizeof through) && realpath(through, resolved) != nullptr;
}

// unlinkDir extends one path buffer in place for every level it descends.
constexpr int UnlinkPathSize = 128;
constexpr int CreatePathSize = 256;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

void trimEnd(String* line)
{
    for (int n = line->length(); n > 0 && isBlank(line->at(n - 1)); n = line->length()) {
        line->deleteChar(n - 1);
        // Ends the loop when a deletion changed nothing, which would otherwise repeat forever.
        if (line->length() == n)
            break;
    }
}

void fillInfo(const struct stat& st, FileFolder* entry)
{
    entry->flags = S_ISDIR(st.st_mode) ? FileFolder::FlagFolder : 0;
    entry->size = static_cast<uint32_t>(st.st_size);
    struct tm utc;
    const time_t modified = st.st_mtime;
    if (!gmtime_r(&modified, &utc)) {
        entry->date = 0;
        return;
    }
    // The FAT date starts in 1980 and has seven bits of years.
    int year = utc.tm_year + 1900;
    // Only the year is clamped: 1979-12-31 becomes 1980-12-31.
    if (year < 1980)
        year = 1980;
    if (year > 2107)
        year = 2107;
    entry->date = createFATDate(static_cast<unsigned short>(year), static_cast<unsigned char>(utc.tm_mon + 1),
                                static_cast<unsigned char>(utc.tm_mday));
}

// Deletes everything below path (length bytes of a UnlinkPathSize buffer); 0, or 2 / 5.
int emptyFolder(char* path, int length)
{
    // O_NOFOLLOW fails if the folder has been replaced by a link, so the deletion does not move on
    // to the link's target.
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 5;
    // On success the stream owns the descriptor and closedir closes it; on failure it must be
    // closed here.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return 5;
    }
    int result = 0;
    while (struct dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const int nameLength = static_cast<int>(std::strlen(e->d_name));
        // Leaves room for the slash and the zero byte: with length 120 a name of 6 characters ends
        // at 127 and fits, one of 7 does not.
        if (length + 1 + nameLength >= UnlinkPathSize) {
            result = 2;
            break;
        }
        path[length] = '/';
        std::memcpy(path + length + 1, e->d_name, static_cast<size_t>(nameLength) + 1);
        struct stat st;
        if (lstat(path, &st) != 0) {
            result = 2;
        } else if (S_ISDIR(st.st_mode)) {
            // rmdir takes only an empty folder, so the contents go first. The recursion works in
            // this same buffer and returns with the path cut back to the subfolder, which the
            // second call needs.
            if (emptyFolder(path, length + 1 + nameLength) != 0 || unlinkEmptyDir(path) != 0)
                result = 2;
        } else {
            // Files, and symbolic links whatever they point at: only the entry itself goes.
            result = unlinkFile(path);
        }
        // Cuts the path back to this folder before the next entry, and before leaving on a
        // failure, since the caller goes on using the buffer.
        path[length] = '\0';
        if (result != 0)
            break;
    }
    closedir(dir);
    return result;
}

// Set in a process the kernel holds to the folder (openBeneathByOpenat).
bool heldByKernel = false;

// The file a ReadOpened of this thread stands for, and its path.
thread_local const char* readOpenedPath = nullptr;
thread_local int readOpenedFd = -1;

int openatBeneath(int folder, const char* path, int flags)
{
    // Plain openat makes no check of its own, so this branch relies wholly on the process already
    // being held to the folder.
    if (heldByKernel)
        return ::openat(folder, path, flags);
    // Zeroing leaves the mode at 0, which openat2 demands when no file is created.
    open_how how = {};
    how.flags = static_cast<uint64_t>(flags);
    // An attempt to leave the folder fails with EXDEV, the error on which openBeneath starts
    // looking for absolute links.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, folder, path, &how, sizeof how));
}

// The target of the link at path below the data folder, reached beneath its handle; empty when
// path is no link.
std::string linkBeneath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // For "a/b" the folder a is opened and b is read in it. A name without a slash uses the data
    // folder's own descriptor, which is borrowed and must stay open.
    const int parent = slash == std::string::npos
                           ? dataFolderFd
                           : openatBeneath(dataFolderFd, path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return std::string();
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(parent, slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1, target,
                                   sizeof target - 1);
    if (parent != dataFolderFd)
        ::close(parent);
    // readlinkat writes no terminating zero, so the length comes from its result.
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// Opens path beneath the data folder's handle in one step: the kernel refuses every way out
// (an absolute path or link, ".." above the top, a link swapped in meanwhile). A link that names
// a file of the folder by its full name is followed as the same path beneath the handle, so it
// too opens nothing outside whatever is swapped in meanwhile. -1 for anything else.
int openBeneath(const char* path, int flags, int depth = 0)
{
    const int fd = openatBeneath(dataFolderFd, path, flags);
    // Only a refused way out is worth a second look; other errors go straight back. At most eight
    // links are replaced, so links that point at each other come to an end.
    if (fd >= 0 || errno != EXDEV || depth >= 8 || dataFolderPath.empty())
        return fd;
    const std::string whole(path);
    // Tries each leading part in turn: for "a/b/c" that is a, a/b and a/b/c. The first absolute
    // link decides.
    for (size_t end = whole.find('/');; end = whole.find('/', end + 1)) {
        const std::string target = linkBeneath(whole.substr(0, end));
        if (!target.empty() && target[0] == '/') {
            // The slash is part of the comparison, so a folder /data does not match a target in
            // /database.
            if (target.compare(0, dataFolderPath.size() + 1, dataFolderPath + "/") != 0)
                break;
            // With the folder /data and a link a to /data/x, the path a/b becomes x/b and is
            // opened afresh beneath the handle.
            const std::string inside = target.substr(dataFolderPath.size() + 1)
                                       + (end == std::string::npos ? std::string() : whole.substr(end));
            return openBeneath(inside.c_str(), flags, depth + 1);
        }
        if (end == std::string::npos)
            break;
    }
    // The calls in the loop may have changed errno, so the reason for the refusal is set again.
    errno = EXDEV;
    return -1;
}

// A descriptor of a regular file opened for reading, or -1.
int openRegularFile(const char* path)
{
    if (!path)
        return -1;
    // While a ReadOpened is active on this thread, its path, compared as text, is the only one
    // that opens.
    if (readOpenedPath) {
        if (std::strcmp(path, readOpenedPath) != 0)
            return -1;
        // The caller gets a descriptor of its own to close, but a duplicate shares the file
        // position with the original, so it is moved back to the start.
        const int fd = ::fcntl(readOpenedFd, F_DUPFD_CLOEXEC, 0);
        if (fd >= 0 && ::lseek(fd, 0, SEEK_SET) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // Non-blocking, so a FIFO without a writer cannot hold the thread in open().
    int fd = -1;
    if (dataFolderFd == AT_FDCWD) {
        fd = ::openat(dataFolderFd, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } else {
        // Checked and opened in one step, beneath the folder's handle. Without openat2 nothing
        // is opened.
        fd = openBeneath(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0)
        return -1;
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    // Checked on the open descriptor, so the file tested is the file read. Non-blocking mode was
    // only for the open and is taken off again.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Saves the setting before it, so nested objects must end in reverse order and on the same thread.
// Path and descriptor are kept as given and must outlive the object.
ReadOpened::ReadOpened(const char* path, int fd) : previousPath_(readOpenedPath), previousFd_(readOpenedFd)
{
    readOpenedPath = path;
    readOpenedFd = fd;
}

ReadOpened::~ReadOpened()
{
    readOpenedPath = previousPath_;
    readOpenedFd = previousFd_;
}

void openBeneathByOpenat()
{
    // Nothing here clears the flag again, so it holds for the rest of the process.
    heldByKernel = true;
}

int openFileRead(const char* path, FILE** handle)
{
    if (!handle)
        return 5;
    *handle = nullptr;
    const int fd = openRegularFile(path);
    if (fd < 0)
        return 5;
    *handle = fdopen(fd, "rb");
    // Without a stream the descriptor still belongs to this function, which must close it.
    if (!*handle) {
        ::close(fd);
        return 5;
    }
    qCDebug(lcFiles, "Opened file (read): %s", path);
    return 0;
}

int openWholeFileRead(const char* path, FILE** handle)
{
    const int result = openFileRead(path, handle);
    if (result != 0)
        return result;
    struct stat st;
    if (fstat(fileno(*handle), &st) != 0 || st.st_size > static_cast<off_t>(cMAX_WHOLE_FILE_SIZE)) {
        // closeFile leaves the caller's pointer as it was, so it is cleared separately.
        closeFile(handle);
        *handle = nullptr;
        return 4;
    }
    return 0;
}

// Gives 5 when the file cannot be opened, 4 when it is too large, 6 for a read error and 1 without
// a target. After a failure the target is empty, never half filled.
int readWholeFile(const char* path, std::string* bytes)
{
    if (!bytes)
        return 1;
    bytes->clear();
    const int fd = openRegularFile(path);
    if (fd < 0)
        return 5;
    struct stat st;
    int result = fstat(fd, &st) == 0 && st.st_size <= static_cast<off_t>(cMAX_WHOLE_FILE_SIZE) ? 0 : 4;
    char chunk[4096];
    while (result == 0) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result = 6;
            break;
        }
        if (n == 0)
            break;
        // Counted as read, so a file that grows meanwhile stops at the limit too.
        if (bytes->size() + static_cast<size_t>(n) > cMAX_WHOLE_FILE_SIZE) {
            result = 4;
            break;
        }
        bytes->append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    if (result != 0)
        bytes->clear();
    return result;
}

int openFileWrite(const char* path, FILE** handle)
{
    if (!handle)
        return 5;
    *handle = nullptr;
    if (!path)
        return 5;
    // O_TRUNC empties an existing file at once. O_NOFOLLOW refuses a link as the last part, and
    // O_NONBLOCK makes a FIFO without a reader fail instead of waiting.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return 5;
    const int flags = fcntl(fd, F_GETFL);
    // fdopen is tried only after blocking mode is back; if it fails, the assignment has left the
    // handle null.
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || !(*handle = fdopen(fd, "wb"))) {
        ::close(fd);
        return 5;
    }
    qCDebug(lcFiles, "Opened file (write): %s", path);
    return 0;
}

int openFileWriteNew(const char* path, FILE** handle)
{
    if (!handle)
        return 5;
    *handle = path ? std::fopen(path, "wbx") : nullptr;
    // The x in the mode makes an existing name fail, and that gives the same 5 as other errors.
    if (!*handle)
        return 5;
    qCDebug(lcFiles, "Created file (write): %s", path);
    return 0;
}

int closeFile(FILE** handle)
{
    if (!handle || !*handle)
        return 0;
    // fclose writes out what is still buffered, so a full disk may show only here and writers must
    // check the result. The pointer stays set and must not be used again.
    const int result = std::fclose(*handle) == 0 ? 0 : 2;
    qCDebug(lcFiles, "File closed");
    return result;
}

int readFile(char* buffer, int size, FILE** handle, int* count)
{
    if (count)
        *count = 0;
    if (size <= 0)
        return 0;
    if (!buffer || !handle || !*handle)
        return 6;
    const size_t n = std::fread(buffer, 1, static_cast<size_t>(size), *handle);
    if (count)
        *count = static_cast<int>(n);
    // A short read at the end of the file is a success too, so callers need the count to know how
    // much arrived.
    if (n == static_cast<size_t>(size) || std::feof(*handle))
        return 0;
    return 6;
}

int writeFile(const char* data, int size, FILE** handle)
{
    if (size <= 0)
        return 0;
    if (!data || !handle || !*handle)
        return 2;
    // Success means the stream took the bytes; they may stay in its buffer until closeFile.
    return std::fwrite(data, 1, static_cast<size_t>(size), *handle) == static_cast<size_t>(size) ? 0 : 2;
}

int fSeek(unsigned int offset, FILE** handle)
{
    if (!handle || !*handle)
        return 6;
    // A successful seek also clears the end-of-file mark that isEOF reports.
    return std::fseek(*handle, static_cast<long>(offset), SEEK_SET) == 0 ? 0 : 6;
}

unsigned int fTell(FILE** handle)
{
    if (!handle || !*handle)
        return 0;
    // A failure gives 0, the same as the start of the file.
    const long at = std::ftell(*handle);
    return at < 0 ? 0 : static_cast<unsigned int>(at);
}

unsigned int fSize(FILE** handle)
{
    if (!handle || !*handle)
        return 0;
    const long at = std::ftell(*handle);
    if (at < 0 || std::fseek(*handle, 0, SEEK_END) != 0)
        return 0;
    const long size = std::ftell(*handle);
    // Measuring moved the position to the end, so the caller's place is restored.
    std::fseek(*handle, at, SEEK_SET);
    if (size < 0)
        return 0;
    // A larger size is reported as the largest 32-bit value rather than wrapped to a small one.
    return static_cast<unsigned long>(size) > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<unsigned int>(size);
}

bool isEOF(FILE** handle)
{
    // True only after a read has run into the end, not when the position merely stands there.
    return handle && *handle && std::feof(*handle);
}

int moveFile(const char* from, const char* to)
{
    if (!from || !to)
        return 2;
    // rename replaces an existing target in one step; moveFileNew is the variant that does not.
    if (std::rename(from, to) != 0) {
        noteWriteFailure(to, errno);
        return 2;
    }
    return 0;
}

int moveFileNew(const char* from, const char* to)
{
    if (!from || !to)
        return 2;
    // The kernel checks for the name and renames in one step, so no other process can take the
    // name in between.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno == EEXIST)
        return 5;
    // These two errors mean that the flag or the call is not supported; others are final.
    if (errno != EINVAL && errno != ENOSYS)
        return 2;
    // A file system without the exclusive rename: a hard link is made only under a free name.
    if (::link(from, to) != 0)
        return errno == EEXIST ? 5 : 2;
    // The file has both names at this point. If the old one cannot be removed, the new one is
    // taken back, so a failed move leaves the file where it was.
    if (::unlink(from) != 0) {
        ::unlink(to);
        return 2;
    }
    return 0;
}

int unlinkFile(const char* path)
{
    return path && unlink(path) == 0 ? 0 : 2;
}

int unlinkEmptyDir(const char* path)
{
    return path && rmdir(path) == 0 ? 0 : 2;
}

int readLine(String* line, FILE** handle, bool* atEnd, bool trim)
{
    if (!line || !handle || !*handle)
        return 1;
    line->clear();
    if (atEnd)
        *atEnd = false;
    bool leading = trim;
    for (;;) {
        const int c = std::fgetc(*handle);
        if (c == EOF) {
            // The line may still hold text: a last line without a newline arrives together with
            // the end mark.
            if (atEnd)
                *atEnd = true;
            break;
        }
        // Either character ends a line, so a CR LF pair gives the line and then an empty one.
        if (c == '\n' || c == '\r')
            break;
        if (leading && isBlank(static_cast<char>(c)))
            continue;
        leading = false;
        line->append(static_cast<char>(c));
    }
    if (trim)
        trimEnd(line);
    return 0;
}

// Gives 5 when no line is left, 3 when the budget does not cover another block, and 1 for a
// missing argument. The buffer holds bytes read ahead, so the same one must be passed for the
// whole file, and nothing else may read from the handle in between.
int readLineBuffered(String* line, FILE** handle, Buffer128* buffer, bool trim, unsigned int* budget)
{
    if (!line || !handle || !*handle || !buffer)
        return 1;
    auto refill = [&] {
        if (budget) {
            // A block is charged in full before it is read, even if fewer bytes arrive.
            if (*budget < sizeof buffer->data)
                return false;
            *budget -= static_cast<unsigned int>(sizeof buffer->data);
        }
        const size_t n = std::fread(buffer->data, 1, sizeof buffer->data, *handle);
        buffer->pos = 0;
        buffer->count = static_cast<int16_t>(n);
        // A short block means there is nothing more to fetch, so later calls do not read the
        // handle again.
        if (n < sizeof buffer->data)
            buffer->end = 1;
        return true;
    };
    if (buffer->pos >= buffer->count) {
        if (buffer->end)
            return 5;
        if (!refill())
            return 3;
        // When the file's length is an exact multiple of the block size, its end shows only as an
        // empty block.
        if (buffer->count <= 0)
            return 5;
    }
    line->clear();
    bool leading = trim;
    for (;;) {
        if (buffer->pos >= buffer->count) {
            if (buffer->end)
                break;
            if (!refill())
                return 3;
            if (buffer->count <= 0)
                break;
        }
        // The line's piece in this block is copied in one go.
        const char* from = buffer->data + buffer->pos;
        const char* const stop = buffer->data + buffer->count;
        if (leading) {
            while (from < stop && isBlank(*from))
                ++from;
            // The block held only blanks, so trimming goes on at the start of the next one.
            if (from == stop) {
                buffer->pos = buffer->count;
                continue;
            }
            if (*from != '\n' && *from != '\r')
                leading = false;
        }
        const char* at = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(stop - from)));
        if (!at)
            at = stop;
        // The search for CR stops at the LF found before, so `at` ends on whichever comes first.
        if (const void* cr = std::memchr(from, '\r', static_cast<size_t>(at - from)))
            at = static_cast<const char*>(cr);
        line->appendCut(from, static_cast<int>(at - from));
        buffer->pos = static_cast<int16_t>(at - buffer->data);
        // Skips the line end itself. With none in this block, the line goes on in the next one.
        if (at < stop) {
            ++buffer->pos;
            break;
        }
    }
    if (trim)
        trimEnd(line);
    return 0;
}

int openDir(const char* path, DIR** handle)
{
    if (!handle)
        return 5;
    *handle = nullptr;
    // A missing or empty path lists the data folder itself.
    const int fd = ::openat(dataFolderFd, path && *path ? path : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 5;
    *handle = fdopendir(fd);
    if (!*handle)
        ::close(fd);
    return *handle ? 0 : 5;
}

namespace {

// Reads the next item's name and its path below folder; 5 at the end, 3 for a path too long.
int nextItem(const char* folder, DIR** handle, FileFolder* entry, char (&path)[1024])
{
    if (!handle || !*handle || !entry)
        return 5;
    const struct dirent* e = readdir(*handle);
    if (!e)
        return 5;
    entry->name.clear();
    if (entry->name.append(e->d_name) != 0)
        entry->name = String(e->d_name);
    const bool bare = !folder || !*folder;
    const int n = bare ? std::snprintf(path, sizeof path, "%s", e->d_name)
                       : std::snprintf(path, sizeof path, "%s/%s", folder, e->d_name);
    // A path that does not fit is reported, as a shortened one could name another entry. The
    // entry's name is already set by then.
    return n < 0 || n >= static_cast<int>(sizeof path) ? 3 : 0;
}

} // namespace

int readDir(const char* folder, DIR** handle, FileFolder* entry, int)
{
    char path[1024];
    const int read = nextItem(folder, handle, entry, path);
    struct stat st;
    // Follows links, so a link is described by its target.
    if (read != 0 || fstatat(dataFolderFd, path, &st, 0) != 0)
        return 5;
    fillInfo(st, entry);
    return 0;
}

bool resolvesInsideDataFolder(const char* path)
{
    char top[PATH_MAX];
    char resolved[PATH_MAX];
    // realpath resolves only what exists, so a missing path counts as not inside.
    if (!path || !resolveInDataFolder(".", top) || !resolveInDataFolder(*path ? path : ".", resolved))
        return false;
    const size_t n = std::strlen(top);
    if (std::strncmp(resolved, top, n) != 0)
        return false;
    // The match must end at a part boundary: below /data, /data/a passes and /database does not.
    // When the top is "/" itself, the next character already belongs to a name, hence the last
    // case.
    return resolved[n] == '\0' || resolved[n] == '/' || (n == 1 && top[0] == '/');
}

// Gives 5 at the end of the listing and 3 for an entry to pass over, after which the caller can go
// on reading.
int readDirConfined(const char* folder, DIR** handle, FileFolder* entry)
{
    char path[1024];
    const int read = nextItem(folder, handle, entry, path);
    if (read != 0)
        return read;
    struct stat st;
    if (fstatat(dataFolderFd, path, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 3;
    // A link counts only when its target lies inside the folder; the second fstatat then replaces
    // the link's data with the target's.
    if (S_ISLNK(st.st_mode) && (!resolvesInsideDataFolder(path) || fstatat(dataFolderFd, path, &st, 0) != 0))
        return 3;
    fillInfo(st, entry);
    return 0;
}

int closeDir(DIR** handle)
{
    if (handle && *handle) {
        closedir(*handle);
        *handle = nullptr;
    }
    return 0;
}

bool fileInfo(const char* path, FileFolder* entry)
{
    struct stat st;
    if (!path || !entry || fstatat(dataFolderFd, path, &st, 0) != 0)
        return false;
    fillInfo(st, entry);
    return true;
}

int createDir(const char* path)
{
    // The result is dropped, so an existing folder is no failure; one that could not be made shows
    // when it is used.
    if (path && *path)
        QDir().mkdir(QString::fromLocal8Bit(path));
    return 0;
}

int createDirRecursive(const char* path, bool lastIsFile)
{
    if (!path)
        return 5;
    while (path[0] == '.' && path[1] == '/')
        path += 2;
    if (path[0] == '\0' || (path[0] == '.' && path[1] == '\0'))
        return 0;
    // Refuses absolute paths and ".." before anything is created.
    if (!isConfinedName(path))
        return 5;
    const size_t length = std::strlen(path);
    if (length >= CreatePathSize)
        return 5;
    char buf[CreatePathSize];
    std::memcpy(buf, path, length + 1);
    if (buf[length - 1] == '/')
        buf[length - 1] = '\0';
    // Cuts the path at each slash in turn: "a/b/c" creates a, then a/b, and the last part follows
    // below unless it names a file.
    for (char* p = buf + 1; *p; ++p) {
        if (*p == '/') {
            *p = '\0';
            createDir(buf);
            *p = '/';
        }
    }
    if (!lastIsFile)
        createDir(buf);
    return 0;
}

int unlinkDir(const char* path)
{
    if (!path || !*path)
        return 5;
    const size_t length = std::strlen(path);
    if (length >= UnlinkPathSize)
        return 2;
    struct stat st;
    if (lstat(path, &st) != 0)
        return 5;
    // A link is removed itself; what it points at stays.
    if (S_ISLNK(st.st_mode))
        return unlinkFile(path);
    // emptyFolder extends the path in place and needs a writable buffer of this size. It stops at
    // the first failure, and what was deleted before stays deleted.
    char buf[UnlinkPathSize];
    std::memcpy(buf, path, length + 1);
    const int result = emptyFolder(buf, static_cast<int>(length));
    if (result != 0)
        return result;
    return unlinkEmptyDir(path);
}

int useDataFolder(const char* folder)
{
    int fd = AT_FDCWD;
    char name[PATH_MAX] = {};
    if (folder) {
        // The new folder is opened before the old one is closed, so a failure leaves the old one
        // in use.
        fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return 5;
        if (!realpath(folder, name))
            name[0] = '\0';
    }
    // AT_FDCWD only stands for the working folder and is no descriptor to close.
    if (dataFolderFd != AT_FDCWD)
        ::close(dataFolderFd);
    dataFolderFd = fd;
    dataFolderPath = name;
    return 0;
}

int dataFolderDescriptor()
{
    // The descriptor stays owned here, so callers must not close it; without an opened folder it
    // is AT_FDCWD.
    return dataFolderFd;
}

// Judges the text alone and does not look at links. A part that is exactly ".." is refused even
// where the path would stay inside, as in "a/../b", while "a..b" passes.
bool isConfinedName(const char* name)
{
    if (!name || !*name || name[0] == '/')
        return false;
    if (std::strchr(name, '\\'))
        return false;
    for (const char* segment = name; *segment;) {
        const char* slash = std::strchr(segment, '/');
        const size_t n = slash ? static_cast<size_t>(slash - segment) : std::strlen(segment);
        if (n == 2 && segment[0] == '.' && segment[1] == '.')
            return false;
        if (!slash)
            break;
        segment = slash + 1;
    }
    return true;
}

int joinPath(const char* folder, const char* name, String* out)
{
    if (!out || !isConfinedName(name))
        return 5;
    // Built apart from *out, so `folder` may point into the text of *out.
    String joined;
    if (folder && *folder) {
        if (joined.append(folder) != 0)
            return 5;
        if (folder[std::strlen(folder) - 1] != '/' && joined.append('/') != 0)
            return 5;
    }
    if (joined.append(name) != 0 || out->assign(joined) != 0)
        return 5;
    return 0;
}

int joinPathResolved(const char* name, bool followLast, String* out)
{
    String joined;
    if (!out || joinPath(".", name, &joined) != 0)
        return 5;
    // Joining with "." puts a slash into the path, so the search for the last slash below always
    // finds one.
    const char* path = joined.c_str();
    struct stat st;
    if (followLast && fstatat(dataFolderFd, path, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // What the path leads to must exist and lie inside; a link to nothing is refused.
        if (fstatat(dataFolderFd, path, &st, 0) != 0 || !resolvesInsideDataFolder(path))
            return 5;
    } else {
        // A folder that is missing leaves nothing to reach: the operation fails on its own.
        const std::string folder(path, static_cast<size_t>(std::strrchr(path, '/') - path));
        if (fstatat(dataFolderFd, folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && !resolvesInsideDataFolder(folder.c_str()))
            return 5;
    }
    return out->assign(joined) == 0 ? 0 : 5;
}

// Recognizes the program's own files in the data folder in two ways: by name in that folder,
// however the folder is spelled, and, with followLast, by being the same file under another name.
bool isFolderLockPath(const char* path, bool followLast)
{
    if (!path)
        return false;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const char* const ownFiles[] = {cFOLDER_LOCK_FILE, SaveRecord::cFILE_NAME, SaveRecord::cNEW_FILE_NAME};
    struct stat st;
    struct stat top;
    for (const char* own : ownFiles) {
        if (std::strcmp(name, own) != 0)
            continue;
        const std::string folder = slash ? std::string(path, static_cast<size_t>(slash - path)) : std::string(".");
        // Device and inode identify the folder, so a link or a detour such as "./x/.." is seen
        // through.
        if (fstatat(dataFolderFd, folder.empty() ? "/" : folder.c_str(), &st, 0) == 0
            && fstatat(dataFolderFd, ".", &top, 0) == 0 && st.st_dev == top.st_dev && st.st_ino == top.st_ino)
            return true;
    }
    if (!followLast || fstatat(dataFolderFd, path, &st, 0) != 0)
        return false;
    for (const char* own : ownFiles) {
        struct stat file;
        if (fstatat(dataFolderFd, own, &file, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == file.st_dev
            && st.st_ino == file.st_ino)
            return true;
    }
    return false;
}

const char* getExt(const char* name)
{
    if (!name)
        return "";
    const char* dot = std::strrchr(name, '.');
    // Points into the given name, so it lives only as long as that does: "a.tar.gz" gives "gz",
    // and a name without a dot gives its empty end.
    return dot ? dot + 1 : name + std::strlen(name);
}

bool isSoundFile(const char* name)
{
    // The comparison is exact, so "a.wav" does not match unless struprt has raised it first.
    return std::strcmp(getExt(name), "WAV") == 0;
}

char* struprt(char* text)
{
    // The cast is needed because toupper is undefined for negative values, which a char above 127
    // may have.
    if (text)
        for (char* p = text; *p; ++p)
            *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}

void getDate(unsigned short date, unsigned short* year, unsigned char* month, unsigned char* day)
{
    if (year)
        *year = static_cast<unsigned short>((date >> 9) + 1980);
    if (month)
        *month = static_cast<unsigned char>((date >> 5) & 0x0F);
    if (day)
        *day = static_cast<unsigned char>(date & 0x1F);
}

unsigned short createFATDate(unsigned short year, unsigned char month, unsigned char day)
{
    // 2021-03-15 gives 41 * 512 + 3 * 32 + 15 = 21103, which getDate splits back. Nothing is
    // checked, so the year must lie in 1980 ... 2107, as fillInfo ensures.
    return static_cast<unsigned short>((year - 1980) * 512 + month * 32 + day);
}

// Removes characters from the end up to and including the last separator: "a/b" becomes "a", and
// "a" becomes empty. Of "a/b/" only the final slash goes.
void upperDir(String& path)
{
    int n = path.length();
    while (n > 0) {
        const char c = path.at(n - 1);
        path.deleteChar(n - 1);
        if (path.length() == n)
            return;
        n = path.length();
        if (c == '/' || c == '\\')
            return;
    }
}

void TraceBuf10(const char* data, int size)
{
    if (!data)
        return;
    // Each byte takes five characters, such as " 0x1F", and a line holds sixteen plus the zero
    // byte.
    char line[16 * 5 + 1];
    int used = 0;
    for (int i = 0; i < size; ++i) {
        used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " 0x%02X",
                              static_cast<unsigned char>(data[i]));
        // Writes out a full line, and also the shorter one after the last byte.
        if (i % 16 == 15 || i == size - 1) {
            qCDebug(lcFiles, "%s", line);
            used = 0;
        }
    }
}
