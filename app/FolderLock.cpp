#include "app/FolderLock.h"

#include "base/FileHelpers.h"
#include "base/WriteFailure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Hidden, so that no file list of the firmware shows it.
const char* const FolderLock::cLOCK_FILE = cFOLDER_LOCK_FILE;

namespace {

constexpr int cASIDE_NAMES = 9;
std::atomic<unsigned> tempCounter{0};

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

} // namespace

FolderLock::FolderLock(const QString& folder)
    : folder_(folder)
{
}

FolderLock::~FolderLock()
{
    // Another program's lock in its place (after this one's was removed) stays.
    if (holds())
        ::unlink(QFile::encodeName(lockPath()).constData());
    release();
}

void FolderLock::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (folderFd_ >= 0)
        ::close(folderFd_);
    fd_ = -1;
    folderFd_ = -1;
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
// names the folder, so that a copy of the folder does not seem held.
QByteArray FolderLock::contents() const
{
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n'
           + QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n'
           + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n' + folderId() + ' '
           + QFile::encodeName(QFileInfo(folder_).absoluteFilePath()) + '\n';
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
    holder.folderId = lines.value(5).split(' ').value(0);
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
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK) {
            error_ = error;
            return Unavailable;
        }
        // Held by a program of this computer; its lock file, when it can be read, says which.
        holder_ = Holder();
        struct stat st;
        const QByteArray path = QFile::encodeName(lockPath());
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= cMAX_LOCK_SIZE) {
            const int lockFd = openForLook(path);
            if (lockFd >= 0) {
                holder_ = parse(readAll(lockFd));
                ::close(lockFd);
            }
        }
        holder_.local = true;
        return Held;
    }
    folderFd_ = fd;
    return Locked;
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

FolderLock::Result FolderLock::judge()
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
    // This program's own file, changed in place: written anew.
    struct stat own;
    if (fd_ >= 0 && ::fstat(fd_, &own) == 0 && sameInode(own, st)) {
        ::close(fd);
        return Locked;
    }
    holder_ = parse(readAll(fd));
    if (!holder_.local) {
        ::close(fd);
        return Foreign;
    }
    // A program that locks only its lock file, as other programs of the kind do.
    const bool heldFile = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    // Otherwise the folder's own system lock decides: this program holds it, so no program of
    // this computer does, and a lock file of this computer is stale whatever process it names
    // (one ended, a number used again since, a file not written by a program at all).
    return heldFile ? Held : Locked;
}

bool FolderLock::install()
{
    const QByteArray path = QFile::encodeName(lockPath());
    const QByteArray temp = QFile::encodeName(QDir(folder_).filePath(
        QString(".%1.%2-%3.tmp").arg(cLOCK_FILE).arg(QCoreApplication::applicationPid()).arg(tempCounter++)));
    // Whatever stands at the name now is a lock to replace or nothing: something else was moved
    // aside, or is still there when it could not be.
    struct stat st;
    if (::lstat(path.constData(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size > cMAX_LOCK_SIZE)) {
        if (error_ == 0)
            error_ = EEXIST;
        return false;
    }
    const QByteArray text = contents();
    const int fd = ::open(temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    // Whole before it takes the name, so that no reader ever sees it half made; renamed, not
    // linked, so that it is made also where the file system has no links. The file's own system
    // lock is for programs that look only at the file.
    ::flock(fd, LOCK_EX | LOCK_NB);
    if (!writeAll(fd, text) || ::fsync(fd) != 0 || ::rename(temp.constData(), path.constData()) != 0) {
        error_ = errno;
        ::close(fd);
        ::unlink(temp.constData());
        return false;
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    contents_ = text;
    return true;
}

FolderLock::Result FolderLock::lock()
{
    if (holds())
        return Locked;
    error_ = 0;
    movedAside_.clear();
    problem_.clear();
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
    const QString file = QDir::toNativeSeparators(lockPath());
    if (!install())
        problem_ = QString("The lock file %1 cannot be written (%2): programs on other computers will not see that "
                           "this one uses the data folder.")
                       .arg(file, errorReason());
    if (!movedAside_.isEmpty())
        problem_ = QString("Something that was no lock file stood at the name of the lock file %1 and was moved to "
                           "%2.%3")
                       .arg(file, QDir::toNativeSeparators(movedAside_), problem_.isEmpty() ? "" : " " + problem_);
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
    const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readAll(fd) == contents_;
    ::close(fd);
    return same;
}

QString FolderLock::check()
{
    if (folderFd_ < 0 || holds()) {
        lastWarning_.clear();
        return QString();
    }
    const QString folder = QDir::toNativeSeparators(folder_);
    const QString file = QDir::toNativeSeparators(lockPath());
    error_ = 0;
    movedAside_.clear();
    QString warning;
    switch (judge()) {
    case Locked:
        if (install())
            warning = QString("The lock file %1 of the data folder %2 was removed or changed while this program "
                              "ran; it is made again.")
                          .arg(file, folder);
        else
            warning = QString("The lock file %1 of the data folder %2 was removed or changed while this program "
                              "ran and cannot be made again (%3): programs on other computers will not see that "
                              "this one uses the folder.")
                          .arg(file, folder, errorReason());
        if (!movedAside_.isEmpty())
            warning += QString(" What stood at its name was moved to %1.").arg(QDir::toNativeSeparators(movedAside_));
        break;
    case Held:
    case Foreign:
    case Unavailable:
        warning = QString("The data folder %1 is now also used by %2. Its lock file was removed while this program "
                          "ran. Quit one of the two: a model or the settings that both change are saved apart.")
                      .arg(folder, holder_.name.isEmpty() ? QString("another program")
                                                          : QString("%1 (process %2%3)")
                                                                .arg(holder_.name)
                                                                .arg(holder_.pid)
                                                                .arg(holder_.local ? QString()
                                                                                   : " on " + holder_.host));
        break;
    }
    if (warning == lastWarning_)
        return QString();
    lastWarning_ = warning;
    std::fprintf(stderr, "%s\n", qPrintable(warning));
    std::fflush(stderr);
    return warning;
}

QString FolderLock::heldMessage() const
{
    QString holder = holder_.name.isEmpty() ? QString("another program") : holder_.name;
    if (holder_.pid > 0)
        holder += QString(" (process %1").arg(holder_.pid)
                  + (holder_.local ? QString(")") : QString(" on %1)").arg(holder_.host));
    const QString folder = QDir::toNativeSeparators(folder_);
    if (holder_.local)
        return QString("The data folder %1 is in use by %2. Only one program at a time can use it: "
                       "this one ends without changing anything.")
            .arg(folder, holder);
    return QString("The data folder %1 is in use by %2, says its lock file %3, which was written on another "
                   "computer and cannot be checked from here. If no program runs with this folder on %4 (a folder "
                   "synced or restored from there), remove %3 and start again. This one ends without changing "
                   "anything.")
        .arg(folder, holder, QDir::toNativeSeparators(lockPath()), holder_.host);
}

QString FolderLock::errorReason() const
{
    return QString::fromStdString(errorText(error_ ? error_ : EIO));
}

bool FolderLock::claim()
{
    switch (lock()) {
    case Locked:
        if (!problem_.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(problem_));
        return true;
    case Unavailable:
        if (QDir(folder_).exists()) {
            problem_ = QString("The data folder %1 cannot be locked (%2); a second program on it will not be stopped.")
                           .arg(QDir::toNativeSeparators(folder_), errorReason());
            std::fprintf(stderr, "%s\n", qPrintable(problem_));
        }
        return true;
    case Held:
    case Foreign:
        break;
    }
    const QString message = heldMessage();
    std::fprintf(stderr, "%s\n", qPrintable(message));
    const QString platform = QGuiApplication::platformName();
    if (platform != "offscreen" && platform != "minimal")
        QMessageBox::critical(nullptr, "Data folder in use", message, QMessageBox::Ok);
    return false;
}
