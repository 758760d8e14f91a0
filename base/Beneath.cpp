#include "base/Beneath.h"

#include "base/FileHelpers.h"
#include "base/SaveRecord.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Beneath {

namespace {

const char* const kOwnFiles[] = {cFOLDER_LOCK_FILE, SaveRecord::cFILE_NAME, SaveRecord::cNEW_FILE_NAME};

// Links are followed while they stay beneath the folder; none through /proc's magic ones.
constexpr uint64_t kResolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
// The kernel refuses a walk that a rename or mount crossed meanwhile (EAGAIN): it is made again,
// a few times.
constexpr int kWalks = 8;

int top()
{
    return dataFolderDescriptor();
}

// A descriptor beneath `dir`, or -errno; a way out of the folder is refused as EACCES.
int beneath(int dir, const char* path, int flags, mode_t mode = 0)
{
    open_how how = {};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = kResolve;
    for (int walk = 0;; ++walk) {
        const long fd = ::syscall(SYS_openat2, dir, path, &how, sizeof how);
        if (fd >= 0)
            return static_cast<int>(fd);
        if (errno == EAGAIN && walk + 1 < kWalks)
            continue;
        return errno == EXDEV ? -EACCES : -errno;
    }
}

char foldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// How many bytes of name[0, length) spell text, ASCII letters of either case: strlen(text), or 0.
size_t foldedStarts(const char* name, size_t length, const char* text)
{
    const size_t n = std::strlen(text);
    if (n > length)
        return 0;
    for (size_t i = 0; i < n; ++i)
        if (foldAscii(name[i]) != text[i])
            return 0;
    return n;
}

bool digitsOnly(const char* text, size_t length)
{
    if (length == 0)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the folder is the data folder itself.
bool isTop(int folder)
{
    struct stat st;
    struct stat topSt;
    return ::fstat(folder, &st) == 0 && ::fstatat(top(), ".", &topSt, 0) == 0 && sameFile(st, topSt);
}

// The last element of a path: where it starts and how long it is without the slashes after it.
struct Last {
    size_t start = 0;
    size_t length = 0;
};

Last lastOf(const char* path, size_t size)
{
    size_t end = size;
    while (end > 1 && path[end - 1] == '/')
        --end;
    size_t start = end;
    while (start > 0 && path[start - 1] != '/')
        --start;
    return Last{start, end - start};
}

Last lastOf(const std::string& path)
{
    return lastOf(path.data(), path.size());
}

bool namedInTop(const char* path, size_t lastStart)
{
    for (size_t i = 0; i < lastStart;) {
        const char* slash = static_cast<const char*>(std::memchr(path + i, '/', lastStart - i));
        const size_t n = static_cast<size_t>(slash - (path + i));
        if (n != 0 && !(n == 1 && path[i] == '.'))
            return false;
        i += n + 1;
    }
    return true;
}

// Empty (ENOENT), too long to name a file (ENAMETOOLONG), or leaving the folder by its spelling
// (EACCES): 0 for a path to try.
int checkSpelling(const std::string& path)
{
    if (path.empty())
        return ENOENT;
    if (path.size() >= static_cast<size_t>(PATH_MAX))
        return ENAMETOOLONG;
    if (!isConfinedName(path.c_str()) || std::memchr(path.data(), '\0', path.size()))
        return EACCES;
    return 0;
}

// The folder that holds a path's last element, opened beneath the data folder, and that element
// (with the slashes after it, which the calls on it keep as a path's would).
class Parent
{
public:
    Parent() = default;
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;
    ~Parent()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    int open(const std::string& path)
    {
        if (const int error = checkSpelling(path))
            return error;
        const Last last = lastOf(path);
        last_ = path.substr(last.start);
        name_ = path.substr(last.start, last.length);
        if (last.start == 0) {
            dir_ = top();
            return 0;
        }
        const int fd = beneath(top(), path.substr(0, last.start).c_str(), O_PATH | O_DIRECTORY);
        if (fd < 0)
            return -fd;
        fd_ = dir_ = fd;
        return 0;
    }

    int dir() const { return dir_; }
    const char* last() const { return last_.c_str(); }
    const char* name() const { return name_.c_str(); }
    bool inTop() const { return dir_ == top() || isTop(dir_); }

    // Whether the element is one of the program's own files: by its spelling in the data folder,
    // or by what it names (another spelling the file system takes as the same, a hard link).
    bool own() const
    {
        if (ownName(name_.data(), name_.size()) && inTop())
            return true;
        struct stat st;
        return ::fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && isOwnFile(st);
    }

private:
    int fd_ = -1;
    int dir_ = -1;
    std::string last_;
    std::string name_;
};

// After a call that made a name in the data folder: whether it made one of the program's own
// files there, by a spelling the file system takes as theirs. `made` is a descriptor of what it
// made.
bool madeOwn(int made)
{
    struct stat st;
    return made >= 0 && ::fstat(made, &st) == 0 && isOwnFile(st);
}

} // namespace

bool ownName(const char* name, size_t length)
{
    for (const char* own : kOwnFiles)
        if (std::strlen(own) == length && foldedStarts(name, length, own) == length)
            return true;
    // What the lock's or the record's writer moved aside: "<name>.bad", "<name>.bad-2" ...
    for (const char* own : {cFOLDER_LOCK_FILE, SaveRecord::cFILE_NAME}) {
        size_t at = foldedStarts(name, length, own);
        if (at == 0)
            continue;
        const size_t bad = foldedStarts(name + at, length - at, ".bad");
        if (bad == 0)
            continue;
        at += bad;
        if (at == length || (name[at] == '-' && digitsOnly(name + at + 1, length - at - 1)))
            return true;
    }
    // The lock's temporaries: ".<lock>.<process>-<count>.tmp".
    if (length > 1 && name[0] == '.') {
        const size_t at = foldedStarts(name + 1, length - 1, cFOLDER_LOCK_FILE);
        const size_t tail = std::strlen(".tmp");
        if (at != 0 && 1 + at < length && name[1 + at] == '.' && length >= 1 + at + 1 + tail
            && foldedStarts(name + length - tail, tail, ".tmp") == tail)
            return true;
    }
    return false;
}

bool ownLast(const char* path)
{
    const Last last = lastOf(path, std::strlen(path));
    return ownName(path + last.start, last.length);
}

bool spelledInTop(const char* path)
{
    return namedInTop(path, lastOf(path, std::strlen(path)).start);
}

bool namesNoFile(const char* path)
{
    return ::strnlen(path, PATH_MAX) >= static_cast<size_t>(PATH_MAX);
}

bool isOwnFile(const struct stat& st)
{
    for (const char* own : kOwnFiles) {
        struct stat file;
        if (::fstatat(top(), own, &file, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(st, file))
            return true;
    }
    return false;
}

int open(const std::string& path, int flags, int* fd, uint64_t* emptied)
{
    if (emptied)
        *emptied = 0;
    if (const int error = checkSpelling(path))
        return error;
    const Last last = lastOf(path);
    // Opened beneath the data folder; a name spelled as one of the program's own, in a folder
    // other than the data folder by its spelling, in that folder held open (a link there to the
    // data folder, or one swapped in meanwhile, is seen), its links kept beneath it.
    int dir = top();
    const char* name = path.c_str();
    Parent parent;
    if (ownName(path.data() + last.start, last.length)) {
        if (namedInTop(path.c_str(), last.start))
            return EACCES;
        if (const int error = parent.open(path))
            return error;
        if (parent.inTop())
            return EACCES;
        dir = parent.dir();
        name = parent.last();
    }
    const bool truncate = (flags & O_TRUNC) != 0;
    flags &= ~O_TRUNC;
    bool made = false;
    int opened = -ENOENT;
    if (flags & O_CREAT) {
        // Made new, or opened as it is (a link too): a file made here is known as such.
        opened = beneath(dir, name, flags | O_EXCL, 0666);
        made = opened >= 0;
        if (opened == -EEXIST)
            opened = beneath(dir, name, flags & ~O_CREAT);
        if (opened == -ENOENT)
            opened = beneath(dir, name, flags, 0666);
    } else {
        opened = beneath(dir, name, flags);
    }
    if (opened < 0)
        return -opened;
    struct stat st;
    if (::fstat(opened, &st) != 0) {
        const int error = errno;
        ::close(opened);
        return error;
    }
    if (isOwnFile(st)) {
        // Made by another spelling of a name of the program's, empty: taken away again.
        if (made) {
            for (const char* own : kOwnFiles) {
                struct stat file;
                if (::fstatat(top(), own, &file, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(st, file))
                    ::unlinkat(top(), own, 0);
            }
        }
        ::close(opened);
        return EACCES;
    }
    if (truncate && S_ISREG(st.st_mode) && st.st_size != 0) {
        if (::ftruncate(opened, 0) != 0) {
            const int error = errno;
            ::close(opened);
            return error;
        }
        if (emptied)
            *emptied = static_cast<uint64_t>(st.st_size);
    }
    *fd = opened;
    return 0;
}

int openFolder(const std::string& path, int* fd)
{
    if (!path.empty())
        if (const int error = checkSpelling(path))
            return error;
    const int opened = beneath(top(), path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY);
    if (opened < 0)
        return -opened;
    *fd = opened;
    return 0;
}

bool followLink(const std::string& folder, const char* name, struct stat* st)
{
    const std::string path = folder.empty() ? std::string(name) : folder + '/' + name;
    const int fd = beneath(top(), path.c_str(), O_PATH);
    if (fd < 0)
        return false;
    const bool ok = ::fstat(fd, st) == 0;
    ::close(fd);
    return ok;
}

// Opens the parent of `path` beneath the folder; a path out of it or naming one of the program's
// own files is refused as the call's `which` path.
static int openParent(Parent& parent, const std::string& path, Refused which, Refused* refused)
{
    if (const int error = parent.open(path)) {
        if (error == EACCES)
            *refused = which;
        return error;
    }
    if (parent.own()) {
        *refused = which;
        return EACCES;
    }
    return 0;
}

int remove(const std::string& path, uint64_t* freed, Refused* refused)
{
    *freed = 0;
    *refused = Refused::None;
    Parent parent;
    if (const int error = openParent(parent, path, Refused::First, refused))
        return error;
    struct stat st;
    const bool regular = ::fstatat(parent.dir(), parent.name(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    if (::unlinkat(parent.dir(), parent.last(), 0) != 0
        && (errno != EISDIR || ::unlinkat(parent.dir(), parent.last(), AT_REMOVEDIR) != 0))
        return errno;
    if (regular)
        *freed = static_cast<uint64_t>(st.st_size);
    return 0;
}

int rename(const std::string& from, const std::string& to, Refused* refused)
{
    *refused = Refused::None;
    Parent source;
    if (const int error = openParent(source, from, Refused::First, refused))
        return error;
    Parent target;
    if (const int error = openParent(target, to, Refused::Second, refused))
        return error;
    // What is moved into the data folder itself is held, to see what its new name names.
    const int moved = target.inTop() ? ::openat(source.dir(), source.name(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (::renameat(source.dir(), source.last(), target.dir(), target.last()) != 0) {
        const int error = errno;
        if (moved >= 0)
            ::close(moved);
        return error;
    }
    const bool own = madeOwn(moved);
    if (moved >= 0)
        ::close(moved);
    if (own) {
        ::renameat2(target.dir(), target.last(), source.dir(), source.last(), RENAME_NOREPLACE);
        *refused = Refused::Second;
        return EACCES;
    }
    return 0;
}

int mkdir(const std::string& path, Refused* refused)
{
    *refused = Refused::None;
    Parent parent;
    if (const int error = openParent(parent, path, Refused::First, refused))
        return error;
    if (::mkdirat(parent.dir(), parent.last(), 0777) != 0)
        return errno;
    if (parent.inTop()) {
        const int made = ::openat(parent.dir(), parent.name(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        const bool own = madeOwn(made);
        if (made >= 0)
            ::close(made);
        if (own) {
            ::unlinkat(parent.dir(), parent.name(), AT_REMOVEDIR);
            *refused = Refused::First;
            return EACCES;
        }
    }
    return 0;
}

int openRegular(const char* path)
{
    int fd = -1;
    if (!path || open(path, O_RDONLY | O_NONBLOCK, &fd) != 0)
        return -1;
    struct stat st;
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

OwnInListing::OwnInListing(int folder)
{
    static_assert(sizeof files_ / sizeof files_[0] == sizeof kOwnFiles / sizeof kOwnFiles[0], "one place a file");
    top_ = isTop(folder);
    for (const char* own : kOwnFiles)
        if (::fstatat(top(), own, &files_[count_], AT_SYMLINK_NOFOLLOW) == 0)
            ++count_;
}

bool OwnInListing::has(const char* name, const struct stat& st) const
{
    if (top_ && ownName(name, std::strlen(name)))
        return true;
    for (unsigned i = 0; i < count_; ++i)
        if (sameFile(st, files_[i]))
            return true;
    return false;
}

} // namespace Beneath
