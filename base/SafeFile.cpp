#include "base/SafeFile.h"

#include "base/DebugLog.h"
#include "base/SaveRecord.h"
#include "base/ThreadSafety.h"
#include "base/WriteFailure.h"

#include <QDebug>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <stdio.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<unsigned> tempCounter{0};
std::atomic<SafeFile::SyncCall> syncCall{&::fsync};
std::atomic<SafeFile::LinkCall> linkCall{&::link};
std::atomic<SafeFileBatch::SyncAllCall> syncAllCall{&::syncfs};

int exchangeNames(const char* a, const char* b)
{
    return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
}

std::atomic<SafeFile::ExchangeCall> exchangeCall{&exchangeNames};

// The errors of a file system or kernel that has no exchange of names.
bool noExchange(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

// Does the regular file at path hold the bytes of digest?
bool holdsBytes(const char* path, const FileDigest& digest)
{
    FileDigest found;
    return FileDigest::ofFile(path, &found) && found == digest;
}

// The errors of a file system that has no hard links at all (FAT, some network shares).
bool noHardLinks(int error)
{
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EMLINK;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes the rename itself survive a power cut; the new file is already in place, so a
// failure here is not reported.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// A temporary's name: ".<name>.<pid>-<n>.tmp", or ".<name>.<pid>-<n>.<mark>.tmp" once it carries a
// mark before an exchange of names: the first cMARK_BYTES of the digest of its bytes and of the
// digest the target was expected to hold, as 32 hex digits.
constexpr int cMARK_BYTES = 8;

struct TemporaryName
{
    long owner = 0; // 0: not a temporary's name
    bool marked = false;
    unsigned char mark[2 * cMARK_BYTES] = {};
    std::string target; // <name>
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

TemporaryName parseTemporary(const char* entry)
{
    TemporaryName parsed;
    std::string name(entry);
    if (name.size() < 9 || name[0] != '.' || name.compare(name.size() - 4, 4, ".tmp") != 0)
        return parsed;
    size_t end = name.size() - 4;
    // The mark: 32 hex digits after a dot; a counter never has a dot before it.
    constexpr size_t cDIGITS = 4 * cMARK_BYTES;
    if (end > cDIGITS + 1 && name[end - cDIGITS - 1] == '.') {
        const size_t first = end - cDIGITS;
        bool hex = true;
        for (int i = 0; i < 2 * cMARK_BYTES && hex; ++i) {
            const int high = hexValue(name[first + 2 * i]);
            const int low = hexValue(name[first + 2 * i + 1]);
            hex = high >= 0 && low >= 0;
            parsed.mark[i] = static_cast<unsigned char>(high * 16 + low);
        }
        if (hex) {
            parsed.marked = true;
            end = first - 1;
        }
    }
    // Backwards over "<n>", '-', "<pid>", '.' with "<name>" left non-empty.
    size_t i = end;
    while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1])))
        --i;
    if (i == end || i == 0 || name[i - 1] != '-')
        return TemporaryName();
    end = --i;
    while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1])))
        --i;
    if (i == end || end - i > 9 || i < 3 || name[i - 1] != '.')
        return TemporaryName();
    parsed.owner = std::strtol(name.c_str() + i, nullptr, 10);
    parsed.target = name.substr(1, i - 2);
    return parsed;
}

std::string markedName(const std::string& temp, const FileDigest& written, const FileDigest& expected)
{
    static const char digits[] = "0123456789abcdef";
    std::string marked = temp.substr(0, temp.size() - 4) + ".";
    for (const FileDigest* digest : {&written, &expected}) {
        for (int i = 0; i < cMARK_BYTES; ++i) {
            marked += digits[digest->bytes[i] >> 4];
            marked += digits[digest->bytes[i] & 0x0F];
        }
    }
    return marked + ".tmp";
}

} // namespace

namespace {

Mutex keptMutex;
std::vector<SafeFile::KeptLeftover> keptLeftovers GUARDED_BY(keptMutex);

void noteKept(const std::string& target, const std::string& keptAs, bool ours)
{
    MutexLock lock(keptMutex);
    keptLeftovers.push_back({target, keptAs, ours});
}

// Keeps the bytes at path under the first free of "<target>.edit", "<target>.edit-2" … "-9", never
// replacing a file there; where every name is taken they stay where they are. Where they are now.
std::string keepInSight(const std::string& path, const std::string& target)
{
    for (int n = 1; n <= 9; ++n) {
        const std::string name = target + ".edit" + (n > 1 ? "-" + std::to_string(n) : std::string());
        if (linkCall.load()(path.c_str(), name.c_str()) == 0) {
            ::unlink(path.c_str());
            return name;
        }
        const int linkError = errno;
        if (linkError == EEXIST)
            continue;
        if (!noHardLinks(linkError))
            break;
        struct stat st;
        if (::lstat(name.c_str(), &st) == 0 || errno != ENOENT)
            continue;
        if (::rename(path.c_str(), name.c_str()) == 0)
            return name;
        break;
    }
    return path;
}

// A leftover of this program's save (by the record) that carries its mark was exchanged with its
// target, and a kill may have come before the put-back: it may hold someone's edit. It is removed
// when it holds the bytes its writer wrote, those it was to replace, or those at the target; else
// the edit goes back to the target while that still holds the writer's bytes, as the writer would
// have done, or is kept in sight. Whatever else comes out of the put-back is kept in sight too.
// True when it is gone without a trace.
bool settleOwn(const std::string& folder, const std::string& path, const TemporaryName& name,
               const SaveRecord::Save& save)
{
    const std::string target = folder + "/" + name.target;
    FileDigest held;
    const bool known = FileDigest::ofFile(path.c_str(), &held);
    if (known && (held == save.written || held == save.replaced || holdsBytes(target.c_str(), held)))
        return ::unlink(path.c_str()) == 0;
    FileDigest standing;
    if (FileDigest::ofFile(target.c_str(), &standing) && standing == save.written) {
        if (exchangeCall.load()(path.c_str(), target.c_str()) == 0) {
            noteKept(target, target, true);
            if (holdsBytes(path.c_str(), save.written)) {
                ::unlink(path.c_str());
                return false;
            }
            // Someone else's bytes came out as well: they are kept in sight below.
        } else if (noExchange(errno) && ::rename(path.c_str(), target.c_str()) == 0) {
            // Without an exchange, the target's bytes (this program's, read just now) are replaced
            // as the save itself would have done.
            noteKept(target, target, true);
            return false;
        }
    }
    noteKept(target, keepInSight(path, target), true);
    return false;
}

// A leftover named like a marked temporary that the record does not show as this program's: its
// name proves nothing, so the target is never touched. It goes only when the target holds the
// same bytes; else it is kept in sight.
bool settleUnknown(const std::string& folder, const std::string& path, const TemporaryName& name)
{
    const std::string target = folder + "/" + name.target;
    FileDigest held;
    if (FileDigest::ofFile(path.c_str(), &held) && holdsBytes(target.c_str(), held))
        return ::unlink(path.c_str()) == 0;
    noteKept(target, keepInSight(path, target), false);
    return false;
}

// Removes the leftovers in folder and in its sub-folders down to depthLeft levels; links are
// never followed, so nothing outside the tree is touched. A temporary counts as this program's
// only by the record of its saves: one of an unrecorded writer, or of a writer that runs now, is
// left as it is (a marked one that differs from its target is kept in sight).
int removeLeftoversIn(const std::string& folder, int depthLeft, const SaveRecord::Entries& record)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    std::vector<std::string> subFolders;
    struct Marked
    {
        std::string path;
        TemporaryName name;
        const SaveRecord::Save* save;
    };
    std::vector<Marked> marked;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        TemporaryName name = parseTemporary(e->d_name);
        const SaveRecord::Save* save = name.marked ? record.saveOf(e->d_name) : nullptr;
        const bool candidate = name.owner > 0
                               && (name.marked ? !save || !save->writer.runsNow() : record.endedWriter(name.owner));
        if (!candidate && (depthLeft <= 0 || (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN)))
            continue;
        const std::string path = folder + "/" + e->d_name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (candidate && S_ISREG(st.st_mode) && name.marked)
            marked.push_back({path, std::move(name), save});
        else if (candidate && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0)
            ++removed;
        else if (depthLeft > 0 && S_ISDIR(st.st_mode))
            subFolders.push_back(path);
    }
    // Closed before descending, so the open folders never pile up; the marked ones are settled
    // after the listing, which their renames would otherwise disturb.
    ::closedir(dir);
    for (const Marked& leftover : marked)
        removed += (leftover.save ? settleOwn(folder, leftover.path, leftover.name, *leftover.save)
                                  : settleUnknown(folder, leftover.path, leftover.name))
                       ? 1
                       : 0;
    for (const std::string& sub : subFolders)
        removed += removeLeftoversIn(sub, depthLeft - 1, record);
    return removed;
}

} // namespace

std::vector<SafeFile::KeptLeftover> SafeFile::takeKeptLeftovers()
{
    MutexLock lock(keptMutex);
    std::vector<KeptLeftover> taken;
    taken.swap(keptLeftovers);
    return taken;
}

void SafeFile::setSyncCall(SyncCall call)
{
    syncCall.store(call ? call : &::fsync);
}

void SafeFile::setLinkCall(LinkCall call)
{
    linkCall.store(call ? call : &::link);
}

void SafeFile::setExchangeCall(ExchangeCall call)
{
    exchangeCall.store(call ? call : &exchangeNames);
}

void SafeFile::expect(const FileDigest& digest)
{
    expected_ = digest;
    expecting_ = true;
}

void SafeFile::fail(int code, int error)
{
    noteWriteFailure(target_.c_str(), error);
    systemError_ = error;
    error_ = code;
}

int SafeFile::removeLeftovers(const char* folder)
{
    const SaveRecord::Entries record = SaveRecord::readOpen();
    const int removed = removeLeftoversIn(folder && *folder ? folder : ".", 0, record);
    SaveRecord::closeEnded(record);
    return removed;
}

int SafeFile::removeLeftoversBelow(const char* root)
{
    const SaveRecord::Entries record = SaveRecord::readOpen();
    const int removed = removeLeftoversIn(root && *root ? root : ".", cLEFTOVER_DEPTH, record);
    SaveRecord::closeEnded(record);
    return removed;
}

SafeFile::~SafeFile()
{
    abort();
}

int SafeFile::open(const char* path)
{
    abort();
    error_ = 0;
    systemError_ = 0;
    written_ = false;
    expecting_ = false;
    if (!path || !*path) {
        error_ = 5;
        return error_;
    }
    target_ = path;
    const std::string name = nameOf(target_);
    if (name.empty() || name == "." || name == "..") {
        error_ = 5;
        return error_;
    }
    const std::string folder = folderOf(target_);
    // The record names this process as a writer before its first temporary, so that the start's
    // sweep knows what it left.
    SaveRecord::noteWriter();
    const long pid = WriterIdentity::ofThisProcess().pid;
    // A hidden name that no listing shows and no other writer picks; O_EXCL never reuses one.
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        tempPath_ = folder + "/." + name + "." + std::to_string(pid) + "-"
                    + std::to_string(tempCounter.fetch_add(1)) + ".tmp";
        fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        fail(5, errno);
        tempPath_.clear();
        return error_;
    }
    struct stat old;
    if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd_, old.st_mode & 07777);
    qCDebug(lcFiles).noquote() << "Opened file (write):" << QString::fromUtf8(path);
    return 0;
}

int SafeFile::write(const void* data, int size)
{
    if (error_)
        return error_;
    if (fd_ < 0) {
        error_ = 2;
        return error_;
    }
    const char* bytes = static_cast<const char*>(data);
    if (size > 0 && !written_) {
        if (refuseChunkMark_ && static_cast<unsigned char>(bytes[0]) == cCHUNK_MARK) {
            error_ = 2;
            return error_;
        }
        written_ = true;
    }
    while (size > 0) {
        const ssize_t n = ::write(fd_, bytes, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(2, n < 0 ? errno : ENOSPC);
            return error_;
        }
        bytes += n;
        size -= static_cast<int>(n);
    }
    return 0;
}

int SafeFile::commit()
{
    return finish(true);
}

int SafeFile::commitNew()
{
    return finish(false);
}

int SafeFile::finish(bool replace)
{
    if (fd_ < 0) {
        if (!error_)
            error_ = 2;
        return error_;
    }
    if (!error_ && syncCall.load()(fd_) != 0)
        fail(2, errno);
    // Taken from the temporary itself: the rename keeps its inode, size and time.
    committed_ = error_ ? FileStamp() : FileStamp::ofDescriptor(fd_);
    if (::close(fd_) != 0 && !error_)
        fail(2, errno);
    fd_ = -1;
    if (!error_) {
        if (replace && expecting_) {
            replaceExpected();
        } else if (replace) {
            if (::rename(tempPath_.c_str(), target_.c_str()) != 0)
                fail(2, errno);
        } else if (linkCall.load()(tempPath_.c_str(), target_.c_str()) == 0) {
            ::unlink(tempPath_.c_str());
        } else {
            const int linkError = errno;
            // A hard link is made only under a free name, so no file is ever replaced.
            if (noHardLinks(linkError))
                claimNewName();
            else
                fail(linkError == EEXIST ? 5 : 2, linkError);
        }
    }
    if (error_)
        ::unlink(tempPath_.c_str());
    if (error_)
        committed_ = FileStamp();
    else
        syncFolder(folderOf(target_));
    tempPath_.clear();
    qCDebug(lcFiles).noquote() << "File closed";
    return error_;
}

int SafeFile::replaceExpected()
{
    // The temporary first takes the digests of its bytes and of those it replaces into its name,
    // and the record of this program's saves takes that name with the two digests: a kill between
    // the exchange and the put-back leaves someone's edit under that name, and the start's sweep
    // tells it from those two by the record, never by the name alone. Where no mark can be given,
    // no exchange is made.
    FileDigest written;
    bool marked = false;
    std::string noted;
    struct SaveOver
    {
        const std::string& temp;
        ~SaveOver()
        {
            if (!temp.empty())
                SaveRecord::endSave(temp);
        }
    } over{noted};
    if (FileDigest::ofFile(tempPath_.c_str(), &written)) {
        const std::string markedPath = markedName(tempPath_, written, expected_);
        if (SaveRecord::noteSave(markedPath, written, expected_))
            noted = markedPath;
        if (::rename(tempPath_.c_str(), markedPath.c_str()) == 0) {
            tempPath_ = markedPath;
            marked = true;
        }
    }
    const char* temp = tempPath_.c_str();
    const char* target = target_.c_str();
    if (!marked || exchangeCall.load()(temp, target) != 0) {
        const int exchangeError = marked ? errno : EINVAL;
        if (exchangeError == ENOENT) {
            // Removed since it was judged: the save decides again. No failure of the system.
            error_ = 6;
        } else if (!noExchange(exchangeError)) {
            fail(2, exchangeError);
        } else if (!holdsBytes(target, expected_)) {
            error_ = 6;
        } else if (::rename(temp, target) != 0) {
            fail(2, errno);
        }
        return error_;
    }
    // The temporary's name now holds what stood at the target.
    if (holdsBytes(temp, expected_)) {
        ::unlink(temp);
        return 0;
    }
    // Written after the judgement: it goes back to its name, and the temporary it gives back,
    // still this writer's own file, is removed by finish().
    if (exchangeCall.load()(temp, target) != 0 && ::rename(temp, target) != 0) {
        const int putBackError = errno;
        // Kept under the temporary's name rather than removed: it is someone's edit.
        tempPath_.clear();
        fail(2, putBackError);
        return error_;
    }
    // Not this writer's file: a newer edit replaced the target in between; the newest goes back.
    const FileStamp back = FileStamp::of(temp);
    if (back.known && !(back.device == committed_.device && back.inode == committed_.inode)
        && ::rename(temp, target) == 0)
        tempPath_.clear();
    error_ = 6;
    return error_;
}

int SafeFile::claimNewName()
{
    const int claim = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (claim < 0) {
        const int claimError = errno;
        fail(claimError == EEXIST ? 5 : 2, claimError);
        return error_;
    }
    const FileStamp claimed = FileStamp::ofDescriptor(claim);
    ::close(claim);
    if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        const int renameError = errno;
        // The claim is given back while it is still the empty file made just now.
        const FileStamp now = FileStamp::of(target_.c_str());
        if (now.sameFile(claimed) && now.size == 0)
            ::unlink(target_.c_str());
        fail(2, renameError);
    }
    return error_;
}

void SafeFile::abort()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
    qCDebug(lcFiles).noquote() << "File closed";
}

std::string SafeFile::release()
{
    if (fd_ < 0)
        return std::string();
    const int closed = ::close(fd_);
    const int closeError = errno;
    fd_ = -1;
    std::string temp;
    temp.swap(tempPath_);
    if (!error_ && closed != 0)
        fail(2, closeError);
    if (error_) {
        ::unlink(temp.c_str());
        return std::string();
    }
    return temp;
}

void SafeFileBatch::setSyncAllCall(SyncAllCall call)
{
    syncAllCall.store(call ? call : &::syncfs);
}

SafeFileBatch::~SafeFileBatch()
{
    abort();
}

int SafeFileBatch::add(const char* path, const void* data, int size)
{
    File file;
    file.target = path ? path : "";
    SafeFile writer;
    file.result = writer.open(path);
    if (!file.result)
        file.result = writer.write(data, size);
    if (!file.result) {
        file.temp = writer.release();
        file.result = writer.error();
        if (!file.result && file.temp.empty())
            file.result = 2;
    }
    files_.push_back(std::move(file));
    return files_.back().result;
}

int SafeFileBatch::commit()
{
    return finish(true);
}

int SafeFileBatch::commitNew()
{
    return finish(false);
}

void SafeFileBatch::abort()
{
    for (File& file : files_) {
        if (file.temp.empty())
            continue;
        ::unlink(file.temp.c_str());
        file.temp.clear();
        if (!file.result)
            file.result = 2;
    }
}

// One sync per file system the folders lie on; the first error number, or 0.
int SafeFileBatch::syncFolders(std::vector<std::string>* folders)
{
    std::vector<dev_t> synced;
    int firstError = 0;
    for (const std::string& folder : *folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (!firstError)
                firstError = errno ? errno : EIO;
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        if (std::find(synced.begin(), synced.end(), st.st_dev) == synced.end()) {
            if (syncAllCall.load()(fd) == 0)
                synced.push_back(st.st_dev);
            else if (!firstError)
                firstError = errno ? errno : EIO;
        }
        ::close(fd);
    }
    return firstError;
}

int SafeFileBatch::finish(bool replace)
{
    int first = 0;
    std::vector<std::string> folders;
    for (const File& file : files_) {
        if (file.result && !first)
            first = file.result;
        if (file.temp.empty())
            continue;
        const std::string folder = folderOf(file.temp);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    const int syncError = syncFolders(&folders);
    if (syncError) {
        // Nothing unsynced is ever given a name.
        for (File& file : files_) {
            if (file.temp.empty())
                continue;
            noteWriteFailure(file.target.c_str(), syncError);
            ::unlink(file.temp.c_str());
            file.temp.clear();
            file.result = 2;
        }
        return first ? first : 2;
    }
    for (File& file : files_) {
        if (file.temp.empty())
            continue;
        int error = 0;
        if (replace) {
            if (::rename(file.temp.c_str(), file.target.c_str()) != 0)
                error = errno;
        } else if (linkCall.load()(file.temp.c_str(), file.target.c_str()) != 0) {
            error = errno;
            struct stat st;
            if (noHardLinks(error)) {
                if (::lstat(file.target.c_str(), &st) == 0)
                    error = EEXIST;
                else
                    error = ::rename(file.temp.c_str(), file.target.c_str()) == 0 ? 0 : errno;
            }
        }
        file.result = error == EEXIST && !replace ? 5 : error ? 2 : 0;
        if (file.result == 2)
            noteWriteFailure(file.target.c_str(), error);
        // After a link the temporary is a second name; after a rename it is gone already.
        ::unlink(file.temp.c_str());
        file.temp.clear();
        if (file.result && !first)
            first = file.result;
    }
    // Makes the new names survive a power cut; they are in place, so a failure is not reported.
    syncFolders(&folders);
    return first;
}
