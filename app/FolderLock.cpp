#include "app/FolderLock.h"
#include "base/Threads.h"

#include "app/FolderNotice.h"
#include "base/FileHelpers.h"
#include "base/SaveRecord.h"
#include "base/WriteFailure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSysInfo>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Hidden, so that no file list of the firmware shows it.
const char* const FolderLock::cLOCK_FILE = cFOLDER_LOCK_FILE;

namespace {

constexpr int cASIDE_NAMES = 9;
// The counter line: ten digits and a line end, rewritten in place.
constexpr int cCOUNTER_LINE = 11;
// How often a start looks at a lock file it waits to see refreshed.
constexpr int cLOOK_MS = 50;
std::atomic<unsigned> tempCounter{0};

std::atomic<FolderLock::FlockCall> flockCall{&::flock};
QByteArray kernelBootId()
{
    return QSysInfo::bootUniqueId();
}
std::atomic<FolderLock::BootIdCall> bootIdCall{&kernelBootId};
std::atomic<int> staleWait{FolderLock::cSTALE_MS};

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count()
           + 1;
}

// Marks the lock's thread as waiting for the file system for its scope.
class Waiting
{
public:
    explicit Waiting(std::atomic<qint64>& since)
        : since_(since)
    {
        since_.store(steadyMs());
    }
    ~Waiting() { since_.store(0); }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

private:
    std::atomic<qint64>& since_;
};

QByteArray bootId()
{
    return bootIdCall.load()().trimmed();
}

QByteArray counterLine(quint32 count)
{
    return QByteArray::number(count).rightJustified(cCOUNTER_LINE - 1, '0').right(cCOUNTER_LINE - 1) + '\n';
}

// A process's start time in clock ticks after boot, which tells it from a later process of the
// same number; 0 when no process has the number.
qint64 processStart(qint64 pid)
{
    return processStartTicks(static_cast<long>(pid));
}

// The process holding a system lock on the file with this identity, from the kernel's list of
// locks; 0 when none is listed.
qint64 flockHolder(const struct stat& st)
{
    QFile locks("/proc/locks");
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray id = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':'
                          + QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':'
                          + QByteArray::number(static_cast<qulonglong>(st.st_ino));
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters are listed with "->".
    for (QByteArray line = locks.readLine(); !line.isEmpty(); line = locks.readLine()) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields.value(1) == "FLOCK" && fields.value(5) == id)
            return fields.value(4).toLongLong();
    }
    return 0;
}

bool sameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Reads at most cMAX_LOCK_SIZE bytes of an open lock file from its start.
QByteArray readAll(int fd)
{
    QByteArray text(static_cast<int>(FolderLock::cMAX_LOCK_SIZE), '\0');
    int total = 0;
    while (total < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + total, static_cast<size_t>(text.size() - total), total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += static_cast<int>(n);
    }
    text.truncate(total);
    return text;
}

bool writeAll(int fd, const QByteArray& text)
{
    const char* bytes = text.constData();
    size_t left = static_cast<size_t>(text.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, bytes, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        bytes += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Opens a lock file for a look without blocking on anything that is not a plain file.
int openForLook(const QByteArray& path)
{
    return ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// What a small regular file at path holds; false when there is none.
bool lookAt(const QByteArray& path, QByteArray* text)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > FolderLock::cMAX_LOCK_SIZE)
        return false;
    const int fd = openForLook(path);
    if (fd < 0)
        return false;
    *text = readAll(fd);
    ::close(fd);
    return true;
}

// A lock file up to its counter line: the program and the folder it names.
QByteArray identity(const QByteArray& text)
{
    return text.split('\n').mid(0, 7).join('\n');
}

// A machine or boot id as systems write them: 32 hexadecimal digits, bare or grouped 8-4-4-4-12.
bool isId(const QByteArray& id)
{
    QByteArray digits = id;
    if (id.size() == 36 && id[8] == '-' && id[13] == '-' && id[18] == '-' && id[23] == '-')
        digits.remove(23, 1).remove(18, 1).remove(13, 1).remove(8, 1);
    return digits.size() == 32
           && std::all_of(digits.cbegin(), digits.cend(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Whether a lock file reads as one that programs of the kind write: at least its first five
// lines (process, program, host, machine id, boot id), a process number, and ids that are ids
// where there are any. Another computer's word is taken only from such a file.
bool wellFormed(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    bool number = false;
    const QByteArray machine = lines.value(3).trimmed();
    const QByteArray boot = lines.value(4).trimmed();
    return lines.size() > 5 && lines.value(0).trimmed().toLongLong(&number) > 0 && number
           && (machine.isEmpty() || isId(machine)) && (boot.isEmpty() || isId(boot));
}

} // namespace

FolderLock::FolderLock(const QString& folder)
    : folder_(folder)
{
}

void FolderLock::setFlockCall(FlockCall call)
{
    flockCall = call ? call : &::flock;
}

void FolderLock::setBootIdCall(BootIdCall call)
{
    bootIdCall = call ? call : &kernelBootId;
}

void FolderLock::setStaleWait(int ms)
{
    staleWait = ms;
}

FolderLock::~FolderLock()
{
    {
        MutexLock guard(endMutex_);
        if (released_)
            return;
    }
    stopRefresh();
    releaseAll();
}

void FolderLock::releaseAll()
{
    // Another program's lock in its place (after this one's was removed) stays. Closed first: a
    // share may keep a file removed while open under a hidden name until it is closed.
    const bool own = holds();
    closeLockFile();
    if (own)
        ::unlink(QFile::encodeName(lockPath()).constData());
    release();
}

bool FolderLock::releaseWithin(int ms)
{
    // Asked again after the thread was left to it: only the wait.
    const bool asked = leaving_.exchange(true);
    if (!asked)
        startRefresh();
    // The mutex is not waited for (a refresh holds it while the folder does not answer): taken
    // for a moment when free, the thread is either waiting, and woken, or sees the flag before
    // it waits again.
    if (mutex_.try_lock())
        mutex_.unlock();
    wake_.notify_all();
    MutexLock guard(endMutex_);
    if (!ended_.wait_for(guard, std::chrono::milliseconds(ms), [this]() REQUIRES(endMutex_) { return released_; })) {
        if (refresher_.joinable())
            refresher_.detach();
        return false;
    }
    guard.unlock();
    if (refresher_.joinable())
        refresher_.join();
    return true;
}

void FolderLock::release()
{
    MutexLock guard(mutex_);
    if (fd_ >= 0)
        ::close(fd_);
    if (folderFd_ >= 0)
        ::close(folderFd_);
    fd_ = -1;
    folderFd_ = -1;
}

void FolderLock::closeLockFile()
{
    MutexLock guard(mutex_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void FolderLock::startRefresh()
{
    if (refresher_.joinable())
        return;
    {
        // No refresh runs to hold it.
        MutexLock guard(mutex_);
        stop_ = false;
    }
    refresher_ = startThread(ThreadKind::LockRefresher, [this] { refreshLoop(); });
}

void FolderLock::stopRefresh()
{
    if (!refresher_.joinable())
        return;
    {
        MutexLock guard(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    refresher_.join();
}

// On its own thread, so that a busy window never lets the lock look stale. Written in place: the
// file keeps its size and its system lock, and a reader sees the old count or the new one (or,
// within a torn read, something else: that too is a change).
void FolderLock::refreshLoop()
{
    MutexLock guard(mutex_);
    auto nextCheck = std::chrono::steady_clock::now() + std::chrono::milliseconds(cCHECK_MS);
    while (!wake_.wait_for(guard, std::chrono::milliseconds(cREFRESH_MS),
                           [this]() REQUIRES(mutex_) { return stop_ || leaving_.load(); })) {
        if (fd_ >= 0) {
            const Waiting waiting(waitingSince_);
            refresh(counterLine(++refreshes_));
        }
        if (watching_ && std::chrono::steady_clock::now() >= nextCheck) {
            // Unlocked: the look may make the lock file again, which takes the mutex.
            guard.unlock();
            watchOnce();
            guard.lock();
            nextCheck = std::chrono::steady_clock::now() + std::chrono::milliseconds(cCHECK_MS);
        }
    }
    if (!leaving_.load())
        return;
    guard.unlock();
    releaseAll();
    // Said under the mutex: once a waiter sees it, this thread touches the object no more.
    MutexLock ended(endMutex_);
    released_ = true;
    ended_.notify_all();
}

void FolderLock::watchOnce()
{
    FolderLockNote warning;
    {
        const Waiting waiting(waitingSince_);
        warning = look();
    }
    if (warning.isEmpty())
        return;
    MutexLock guard(warningMutex_);
    warning_ = warning;
}

void FolderLock::watch()
{
    // Not under the mutex, which a refresh holds while the folder does not answer.
    watching_.store(true);
    startRefresh();
}

FolderLockNote FolderLock::takeWarning()
{
    MutexLock guard(warningMutex_);
    FolderLockNote warning;
    std::swap(warning, warning_);
    return warning;
}

qint64 FolderLock::waitingMs() const
{
    const qint64 since = waitingSince_.load();
    return since == 0 ? 0 : std::max<qint64>(0, steadyMs() - since);
}

// Each count goes through a descriptor of its own, opened for this one write: a FAT card's FUSE
// server (fusefat) places a write that goes back from where the descriptor last read or wrote at
// that distance from the file's start instead, so a second write on one descriptor lands over
// the lines at the top. It is written only into the file that stands at the name and still reads
// as this program's lock up to its counter line (checked through another descriptor, for the
// same reason), so that the offset fits the file it goes into.
void FolderLock::refresh(const QByteArray& line)
{
    const QByteArray path = QFile::encodeName(lockPath());
    const int fd = ::open(path.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat standing;
    struct stat own;
    bool ours = ::fstat(fd, &standing) == 0 && S_ISREG(standing.st_mode) && ::fstat(fd_, &own) == 0
                && sameInode(standing, own);
    if (ours) {
        const int look = openForLook(path);
        struct stat looked;
        const QByteArray text = look >= 0 && ::fstat(look, &looked) == 0 && sameInode(looked, standing)
                                    ? readAll(look)
                                    : QByteArray();
        if (look >= 0)
            ::close(look);
        ours = text.size() == contents_.size() + cCOUNTER_LINE && text.startsWith(contents_);
    }
    if (ours && ::pwrite(fd, line.constData(), static_cast<size_t>(line.size()), contents_.size()) == line.size())
        ::fdatasync(fd);
    ::close(fd);
}

QString FolderLock::lockPath() const
{
    return QDir(folder_).filePath(cLOCK_FILE);
}

// The folder as this computer knows it while the program runs (held open, so that its number
// stays put also where the file system makes numbers up, as on FAT).
QByteArray FolderLock::folderId() const
{
    struct stat st;
    if ((folderFd_ >= 0 ? ::fstat(folderFd_, &st) : ::stat(QFile::encodeName(folder_).constData(), &st)) != 0)
        return QByteArray();
    return QByteArray::number(static_cast<qulonglong>(st.st_dev)) + ':'
           + QByteArray::number(static_cast<qulonglong>(st.st_ino));
}

// The first five lines as other programs of the same kind write and read them; the sixth
// names the folder, so that a copy of the folder does not seem held; the seventh is the
// process's start time, which tells it from a later process of its number. The counter line
// that the refreshes rewrite follows.
QByteArray FolderLock::contents() const
{
    const qint64 pid = QCoreApplication::applicationPid();
    return QByteArray::number(pid) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n'
           + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' + bootId() + '\n'
           + folderId() + ' ' + QFile::encodeName(QFileInfo(folder_).absoluteFilePath()) + '\n'
           + QByteArray::number(processStart(pid)) + '\n';
}

FolderLock::Holder FolderLock::parse(const QByteArray& text)
{
    Holder holder;
    const QList<QByteArray> lines = text.split('\n');
    holder.pid = lines.value(0).trimmed().toLongLong();
    holder.name = QString::fromUtf8(lines.value(1));
    holder.host = QString::fromUtf8(lines.value(2));
    holder.machineId = lines.value(3).trimmed();
    holder.bootId = lines.value(4).trimmed();
    const QByteArray folder = lines.value(5);
    const int space = folder.indexOf(' ');
    holder.folderId = folder.left(space);
    holder.folderPath = space < 0 ? QString() : QFile::decodeName(folder.mid(space + 1));
    holder.started = std::max<qint64>(0, lines.value(6).trimmed().toLongLong());
    // Computers are told apart by their machine ids: two may have one name. Only where one of
    // the two has none does the host name decide, and a lock without either is taken for this
    // computer's, as other programs of the kind take it.
    const QByteArray machine = QSysInfo::machineUniqueId().trimmed();
    if (!holder.machineId.isEmpty() && !machine.isEmpty())
        holder.local = holder.machineId == machine;
    else
        holder.local = holder.host.isEmpty() || holder.host == QSysInfo::machineHostName();
    return holder;
}

FolderLock::Result FolderLock::lockFolder()
{
    if (folderFd_ >= 0)
        return Locked;
    const int fd = ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        return Unavailable;
    }
    if (flockCall.load()(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        struct stat st;
        const bool known = ::fstat(fd, &st) == 0;
        ::close(fd);
        if (error != EWOULDBLOCK) {
            error_ = error;
            return Unavailable;
        }
        findFolderHolder(known ? &st : nullptr);
        return Held;
    }
    folderFd_ = fd;
    return Locked;
}

// Held by a process of this computer: the kernel's list of locks names it. The lock file says
// more of it (its folder, its host) when it names that process; a lock file left by another,
// ended program is no word on who holds the folder now.
void FolderLock::findFolderHolder(const struct stat* folder)
{
    Holder named;
    QByteArray text;
    if (lookAt(QFile::encodeName(lockPath()), &text))
        named = parse(text);
    const qint64 pid = folder ? flockHolder(*folder) : 0;
    const bool namedRuns = named.pid > 0
                           && (named.started > 0 ? named.bootId == bootId() && processStart(named.pid) == named.started
                                                 : ::kill(static_cast<pid_t>(named.pid), 0) == 0 || errno == EPERM);
    holder_ = Holder();
    if (pid > 0 ? named.pid == pid : namedRuns) {
        holder_ = named;
    } else if (pid > 0) {
        holder_.pid = pid;
        QFile comm(QString("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly))
            holder_.name = QString::fromUtf8(comm.read(64).trimmed());
    }
    holder_.local = true;
}

bool FolderLock::moveAside(const QByteArray& path)
{
    // An earlier one moved aside stays too: the next free of a few names.
    for (int n = 1; n <= cASIDE_NAMES; ++n) {
        const QByteArray aside = path + ".bad" + (n == 1 ? QByteArray() : "-" + QByteArray::number(n));
        struct stat st;
        if (::lstat(aside.constData(), &st) == 0)
            continue;
        if (::rename(path.constData(), aside.constData()) != 0) {
            error_ = errno;
            return false;
        }
        movedAside_ = QFile::decodeName(aside);
        return true;
    }
    error_ = EEXIST;
    return false;
}

FolderLock::Liveness FolderLock::liveness(const QByteArray& text, bool running)
{
    // An older program's lock: the folder's system lock, which this program holds, decides.
    if (holder_.started <= 0)
        return Stale;
    // Within this boot the process can be looked at. One that runs may still work in a copy of
    // this folder (its lock came along) or have let the lock go: only a refresh tells.
    const QByteArray boot = bootId();
    const bool thisBoot = !boot.isEmpty() && holder_.bootId == boot;
    if (thisBoot && processStart(holder_.pid) != holder_.started)
        return Stale;
    // Otherwise an earlier boot of this computer, or another computer with its machine id.
    if (!running) {
        const QByteArray path = QFile::encodeName(lockPath());
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < staleWait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(cLOOK_MS));
            QByteArray now;
            if (!lookAt(path, &now))
                return Stale;
            if (now != text)
                return Alive;
            if (thisBoot && processStart(holder_.pid) != holder_.started)
                return Stale;
        }
        return Stale;
    }
    if (identity(text) != identity(seen_)) {
        seen_ = text;
        seenSince_.start();
        seenChanged_ = false;
        return Unsure;
    }
    if (text != seen_) {
        seen_ = text;
        seenSince_.start();
        seenChanged_ = true;
        return Alive;
    }
    if (seenSince_.elapsed() >= staleWait)
        return Stale;
    return seenChanged_ ? Alive : Unsure;
}

FolderLock::Result FolderLock::judge(bool running, bool* pending)
{
    const QByteArray path = QFile::encodeName(lockPath());
    // Only a small regular file that can be read is a lock: a pipe there would block the start,
    // a link could lead to anything. What is none is moved aside, never read or removed.
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return Locked;
    const int fd = S_ISREG(st.st_mode) && st.st_size <= cMAX_LOCK_SIZE ? openForLook(path) : -1;
    if (fd < 0) {
        if (S_ISREG(st.st_mode) && errno == ENOENT)
            return Locked;
        moveAside(path);
        return Locked;
    }
    const QByteArray text = readAll(fd);
    holder_ = parse(text);
    // This program's own file, changed in place: written anew. Where a share numbers files by
    // their names, another program's lock made at the name has this one's number too: its
    // content tells.
    struct stat own;
    const bool ownFile = fd_ >= 0 && ::fstat(fd_, &own) == 0 && sameInode(own, st);
    if (ownFile && (holder_.started <= 0 || identity(text) == identity(contents_))) {
        ::close(fd);
        return Locked;
    }
    // Of a lock that does not read as one (a file mangled, by a program or by hand) no word
    // is taken: one of this computer is stale like any other, one that seems another computer's
    // is moved aside, so that no such file keeps a pilot out.
    const bool garbage = !wellFormed(text);
    if (!holder_.local) {
        ::close(fd);
        if (!garbage)
            return Foreign;
        moveAside(path);
        return Locked;
    }
    // A program that locks only its lock file, as other programs of the kind do (on this
    // program's own file that would find this program's lock).
    const bool heldFile = !ownFile && flockCall.load()(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    if (heldFile)
        return Held;
    if (garbage)
        return Locked;
    // Otherwise this program holds the folder's own system lock, so no program of this mount
    // does; one on another mount of a share, or on a cloned computer, shows by its process or by
    // its refreshes. A lock of this computer that neither shows alive is stale whatever it names
    // (a process ended, a number used again since, a file not written by a program at all).
    switch (liveness(text, running)) {
    case Stale:
        return Locked;
    case Alive:
        holder_.alive = true;
        return holder_.bootId == bootId() ? Held : Cloned;
    case Unsure:
        if (pending)
            *pending = true;
        return Locked;
    }
    return Locked;
}

bool FolderLock::install()
{
    const QByteArray path = QFile::encodeName(lockPath());
    // The record of this program's saves names it as a writer first, so that the start's sweep
    // removes a temporary a kill leaves here.
    SaveRecord::noteWriter();
    const QByteArray temp = QFile::encodeName(QDir(folder_).filePath(
        QString(".%1.%2-%3.tmp").arg(cLOCK_FILE).arg(QCoreApplication::applicationPid()).arg(tempCounter++)));
    // This program's last lock file is no longer at the name. A share that knows files by their
    // names takes one still open there for the file at the name now, and would try to keep it
    // under a hidden name before renaming over it: closed, it is let go.
    closeLockFile();
    // Whatever stands at the name now is a lock to replace or nothing: something else was moved
    // aside, or is still there when it could not be.
    struct stat st;
    if (::lstat(path.constData(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size > cMAX_LOCK_SIZE)) {
        if (error_ == 0)
            error_ = EEXIST;
        return false;
    }
    const QByteArray fixed = contents();
    quint32 count = 0;
    {
        MutexLock guard(mutex_);
        count = refreshes_;
    }
    const QByteArray text = fixed + counterLine(count);
    const int fd = ::open(temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    // Whole before it takes the name, so that no reader ever sees it half made; renamed, not
    // linked, so that it is made also where the file system has no links. The file's own system
    // lock is for programs that look only at the file.
    flockCall.load()(fd, LOCK_EX | LOCK_NB);
    if (!writeAll(fd, text) || ::fsync(fd) != 0 || ::rename(temp.constData(), path.constData()) != 0) {
        error_ = errno;
        ::close(fd);
        ::unlink(temp.constData());
        return false;
    }
    MutexLock guard(mutex_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    contents_ = fixed;
    return true;
}

FolderLock::Result FolderLock::lock()
{
    if (holds())
        return Locked;
    error_ = 0;
    movedAside_.clear();
    problem_ = FolderLockNote();
    if (!QDir().mkpath(folder_)) {
        error_ = errno ? errno : ENOTDIR;
        return Unavailable;
    }
    const Result locked = lockFolder();
    if (locked != Locked)
        return locked;
    const Result judged = judge();
    if (judged != Locked) {
        release();
        return judged;
    }
    startRefresh();
    const QString file = QDir::toNativeSeparators(lockPath());
    const bool written = install();
    if (!movedAside_.isEmpty())
        problem_.add(FolderLockText::MovedAside, {file, QDir::toNativeSeparators(movedAside_)});
    if (!written)
        problem_.add(FolderLockText::CannotWrite, {file, errorReason()});
    return Locked;
}

bool FolderLock::holds() const
{
    if (folderFd_ < 0 || fd_ < 0)
        return false;
    const int fd = openForLook(QFile::encodeName(lockPath()));
    if (fd < 0)
        return false;
    struct stat st;
    const QByteArray text = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? readAll(fd) : QByteArray();
    ::close(fd);
    // The counter line is this program's to change.
    return text.size() == contents_.size() + cCOUNTER_LINE && text.startsWith(contents_);
}

QString FolderLock::check()
{
    return look().english();
}

FolderLockNote FolderLock::look()
{
    if (folderFd_ < 0 || holds()) {
        lastWarning_.clear();
        seen_.clear();
        return FolderLockNote();
    }
    const QString folder = QDir::toNativeSeparators(folder_);
    const QString file = QDir::toNativeSeparators(lockPath());
    error_ = 0;
    movedAside_.clear();
    FolderLockNote warning;
    bool pending = false;
    const Result judged = judge(true, &pending);
    // Another program's fresh lock, not yet seen refreshed or left: the next look decides.
    if (pending)
        return FolderLockNote();
    switch (judged) {
    case Locked:
        seen_.clear();
        if (install())
            warning.add(FolderLockText::Remade, {file, folder});
        else
            warning.add(FolderLockText::CannotRemake, {file, folder, errorReason()});
        if (!movedAside_.isEmpty())
            warning.add(FolderLockText::WhatStoodMoved, {QDir::toNativeSeparators(movedAside_)});
        break;
    case Held:
    case Cloned:
        if (holder_.alive) {
            // Two programs met on one folder: a share reached twice, or a cloned computer. Each
            // says so once and writes its lock once more, so that the other one sees it and says
            // so too; then each leaves the other's lock alone.
            const QByteArray met = identity(seen_);
            if (met == met_)
                return FolderLockNote();
            met_ = met;
            if (judged == Cloned)
                warning.add(FolderLockText::AlsoUsedCloned, {folder, holder_.host}, holderWords());
            else if (!holder_.folderPath.isEmpty() && holder_.folderPath != QFileInfo(folder_).absoluteFilePath())
                warning.add(FolderLockText::AlsoUsedShare, {folder, QDir::toNativeSeparators(holder_.folderPath)},
                            holderWords());
            else
                warning.add(FolderLockText::AlsoUsed, {folder}, holderWords());
            install();
            break;
        }
        [[fallthrough]];
    case Foreign:
    case Unavailable:
        // A holder known by its number only is said as "another program".
        warning.add(FolderLockText::LockRemoved, {folder},
                    holder_.name.isEmpty() ? FolderLockHolder() : holderWords());
        break;
    }
    const QString english = warning.english();
    if (english == lastWarning_)
        return FolderLockNote();
    lastWarning_ = english;
    std::fprintf(stderr, "%s\n", qPrintable(english));
    std::fflush(stderr);
    return warning;
}

FolderLockHolder FolderLock::holderWords() const
{
    FolderLockHolder holder;
    holder.name = holder_.name;
    holder.pid = holder_.pid;
    holder.local = holder_.local;
    holder.host = holder_.host;
    return holder;
}

FolderLockNote FolderLock::heldNote() const
{
    FolderLockNote note;
    const FolderLockHolder holder = holderWords();
    const QString folder = QDir::toNativeSeparators(folder_);
    const QString file = QDir::toNativeSeparators(lockPath());
    if (holder_.local && holder_.alive && !holder_.bootId.isEmpty() && holder_.bootId != bootId()) {
        note.add(FolderLockText::InUseCloned, {folder, holder_.host, file}, holder);
    } else if (holder_.local) {
        note.add(FolderLockText::InUse, {folder}, holder);
        if (holder_.alive && !holder_.folderPath.isEmpty()
            && holder_.folderPath != QFileInfo(folder_).absoluteFilePath())
            note.add(FolderLockText::ReachesAs, {QDir::toNativeSeparators(holder_.folderPath)});
    } else {
        note.add(FolderLockText::InUseForeign, {folder, file, holder_.host}, holder);
    }
    return note;
}

QString FolderLock::errorReason() const
{
    return QString::fromStdString(errorText(error_ ? error_ : EIO));
}

bool FolderLock::claim()
{
    const Result locked = lock();
    return claimed(locked, locked != Unavailable || QDir(folder_).exists());
}

bool FolderLock::claimed(Result locked, bool folderThere)
{
    switch (locked) {
    case Locked:
        if (!problem_.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(problem_.english()));
        return true;
    case Unavailable:
        if (folderThere) {
            problem_ = FolderLockNote();
            problem_.add(FolderLockText::CannotLock, {QDir::toNativeSeparators(folder_), errorReason()});
            std::fprintf(stderr, "%s\n", qPrintable(problem_.english()));
        }
        return true;
    case Held:
    case Foreign:
    case Cloned:
        break;
    }
    const FolderLockNote message = heldNote();
    std::fprintf(stderr, "%s\n", qPrintable(message.english()));
    const QString platform = QGuiApplication::platformName();
    if (platform != "offscreen" && platform != "minimal") {
        // Before any window, so in the desktop's language.
        const QString language = desktopLanguage();
        QMessageBox::critical(nullptr, folderLockText(FolderLockText::StartTitle, language), message.text(language),
                              QMessageBox::Ok);
    }
    return false;
}
