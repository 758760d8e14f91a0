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
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Hidden, so that no file list of the firmware shows it.
const char* const FolderLock::cLOCK_FILE = cFOLDER_LOCK_FILE;

namespace {

constexpr int cINSTALL_ATTEMPTS = 8;
std::atomic<unsigned> tempCounter{0};

bool isRunning(qint64 pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The program file's name of a running process, empty when it cannot be read.
QString processName(qint64 pid)
{
    const QString exe = QFile::symLinkTarget(QString("/proc/%1/exe").arg(pid));
    return exe.isEmpty() ? QString() : QFileInfo(exe).fileName();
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

} // namespace

FolderLock::FolderLock(const QString& folder)
    : folder_(folder)
{
}

FolderLock::~FolderLock()
{
    if (fd_ < 0)
        return;
    // Another program's lock in its place (after this one's was removed) stays.
    if (holds())
        ::unlink(QFile::encodeName(lockPath()).constData());
    ::close(fd_);
    fd_ = -1;
}

QString FolderLock::lockPath() const
{
    return QDir(folder_).filePath(cLOCK_FILE);
}

QByteArray FolderLock::folderId() const
{
    struct stat st;
    if (::stat(QFile::encodeName(folder_).constData(), &st) != 0)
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
    holder.machineId = lines.value(3);
    holder.bootId = lines.value(4);
    holder.folderId = lines.value(5).split(' ').value(0);
    // The same machine under another name is still this one; a lock without a host is taken
    // for this computer's, as other programs of the kind take it.
    const bool sameMachine = !holder.machineId.isEmpty() && holder.machineId == QSysInfo::machineUniqueId();
    holder.local = sameMachine || holder.host.isEmpty() || holder.host == QSysInfo::machineHostName();
    return holder;
}

FolderLock::Result FolderLock::judge(int* staleFd)
{
    *staleFd = -1;
    const QByteArray path = QFile::encodeName(lockPath());
    // Only a small regular file is read as a lock: a pipe there would block the start, a link
    // could lead to anything.
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return Locked;
    if (!S_ISREG(st.st_mode) || st.st_size > cMAX_LOCK_SIZE) {
        notALock_ = true;
        return Unavailable;
    }
    const int fd = openForLook(path);
    if (fd < 0) {
        if (errno == ENOENT)
            return Locked;
        error_ = errno;
        return Unavailable;
    }
    // This program's own file, changed in place: written anew.
    struct stat own;
    if (fd_ >= 0 && ::fstat(fd_, &own) == 0 && sameInode(own, st)) {
        *staleFd = fd;
        return Locked;
    }
    holder_ = parse(readAll(fd));
    if (!holder_.local) {
        ::close(fd);
        return Foreign;
    }
    // The holder keeps its file system-locked for its whole life.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Held;
    }
    const bool sameBoot = holder_.bootId.isEmpty() || holder_.bootId == QSysInfo::bootUniqueId();
    const QString running = processName(holder_.pid);
    const bool alive = holder_.pid != QCoreApplication::applicationPid() && sameBoot && isRunning(holder_.pid)
                       && (running.isEmpty() || holder_.name.isEmpty() || running == holder_.name);
    const bool thisFolder = holder_.folderId.isEmpty() || holder_.folderId == folderId();
    if (alive && thisFolder) {
        ::close(fd);
        return Held;
    }
    *staleFd = fd;
    return Locked;
}

int FolderLock::install(int staleFd)
{
    const QByteArray path = QFile::encodeName(lockPath());
    const QByteArray temp = QFile::encodeName(QDir(folder_).filePath(
        QString(".%1.%2-%3.tmp").arg(cLOCK_FILE).arg(QCoreApplication::applicationPid()).arg(tempCounter++)));
    const QByteArray text = contents();
    const int fd = ::open(temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error_ = errno;
        return 1;
    }
    // Locked and whole before it takes the name, so that no reader ever sees it half made.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !writeAll(fd, text) || ::fsync(fd) != 0) {
        error_ = errno;
        ::close(fd);
        ::unlink(temp.constData());
        return 1;
    }
    int result = 0;
    if (staleFd < 0) {
        if (::link(temp.constData(), path.constData()) != 0) {
            result = errno == EEXIST ? -1 : 1;
            error_ = errno;
        }
    } else {
        // Still the stale file judged (held open and locked here), not one made since?
        struct stat held;
        struct stat present;
        if (::fstat(staleFd, &held) != 0 || ::lstat(path.constData(), &present) != 0 || !sameInode(held, present))
            result = -1;
        else if (::rename(temp.constData(), path.constData()) != 0) {
            error_ = errno;
            result = 1;
        }
    }
    ::unlink(temp.constData());
    if (result != 0) {
        ::close(fd);
        return result;
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    contents_ = text;
    return 0;
}

FolderLock::Result FolderLock::lock()
{
    if (holds())
        return Locked;
    notALock_ = false;
    error_ = 0;
    if (!QDir().mkpath(folder_)) {
        error_ = errno ? errno : ENOTDIR;
        return Unavailable;
    }
    for (int attempt = 0; attempt < cINSTALL_ATTEMPTS; ++attempt) {
        int staleFd = -1;
        const Result judged = judge(&staleFd);
        if (judged != Locked)
            return judged;
        const int installed = install(staleFd);
        if (staleFd >= 0)
            ::close(staleFd);
        if (installed == 0)
            return Locked;
        if (installed > 0)
            return Unavailable;
    }
    return Held;
}

bool FolderLock::holds() const
{
    if (fd_ < 0)
        return false;
    struct stat own;
    struct stat present;
    if (::fstat(fd_, &own) != 0 || ::lstat(QFile::encodeName(lockPath()).constData(), &present) != 0
        || !sameInode(own, present))
        return false;
    return readAll(fd_) == contents_;
}

QString FolderLock::check()
{
    if (fd_ < 0 || holds()) {
        lastWarning_.clear();
        return QString();
    }
    const QString folder = QDir::toNativeSeparators(folder_);
    QString warning;
    switch (lock()) {
    case Locked:
        warning = QString("The lock file %1 of the data folder %2 was removed or changed while this program ran; it "
                          "is made again.")
                      .arg(QDir::toNativeSeparators(lockPath()), folder);
        break;
    case Held:
    case Foreign:
        warning = QString("The data folder %1 is now also used by %2. Its lock file was removed while this program "
                          "ran. Quit one of the two: a model or the settings that both change are saved apart.")
                      .arg(folder, holder_.name.isEmpty() ? QString("another program")
                                                          : QString("%1 (process %2%3)")
                                                                .arg(holder_.name)
                                                                .arg(holder_.pid)
                                                                .arg(holder_.local ? QString()
                                                                                   : " on " + holder_.host));
        break;
    case Unavailable:
        warning = QString("The lock file %1 of the data folder %2 was removed or changed while this program ran and "
                          "cannot be made again (%3); a second program on the folder will not be stopped.")
                      .arg(QDir::toNativeSeparators(lockPath()), folder, unavailableReason());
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

QString FolderLock::unavailableReason() const
{
    if (notALock_)
        return QString("%1 is no lock file").arg(cLOCK_FILE);
    return QString::fromStdString(errorText(error_ ? error_ : EIO));
}

bool FolderLock::claim()
{
    switch (lock()) {
    case Locked:
        return true;
    case Unavailable:
        if (QDir(folder_).exists())
            std::fprintf(stderr, "%s\n",
                         qPrintable(QString("The data folder %1 cannot be locked (%2); a second program on it "
                                            "will not be stopped.")
                                        .arg(QDir::toNativeSeparators(folder_), unavailableReason())));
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
