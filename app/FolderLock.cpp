#include "app/FolderLock.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSysInfo>

#include <cstdio>

#include <sys/stat.h>

// Hidden, so that no file list of the firmware shows it.
const char* const FolderLock::cLOCK_FILE = ".vela-emulator.lock";

FolderLock::FolderLock(const QString& folder)
    : folder_(folder)
    , file_(QDir(folder).filePath(cLOCK_FILE))
{
    // A live holder never goes stale, however long it runs; only an ended process loses it.
    file_.setStaleLockTime(0);
}

FolderLock::~FolderLock()
{
    file_.unlock();
}

FolderLock::Result FolderLock::lock()
{
    if (file_.isLocked())
        return Locked;
    notALock_ = false;
    if (!QDir().mkpath(folder_))
        return Unavailable;
    // Only a small regular file is read as a lock: a pipe there would block the start, a link
    // could lead to anything.
    struct stat st;
    const QByteArray path = QFile::encodeName(QDir(folder_).filePath(cLOCK_FILE));
    if (::lstat(path.constData(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size > cMAX_LOCK_SIZE)) {
        notALock_ = true;
        return Unavailable;
    }
    // A lock file whose process has ended is removed and taken here.
    if (file_.tryLock(0))
        return Locked;
    if (file_.error() != QLockFile::LockFailedError)
        return Unavailable;
    holderPid_ = 0;
    holderHost_.clear();
    holderName_.clear();
    file_.getLockInfo(&holderPid_, &holderHost_, &holderName_);
    return Held;
}

QString FolderLock::heldMessage() const
{
    QString holder = holderName_.isEmpty() ? QString("another program") : holderName_;
    if (holderPid_ > 0)
        holder += QString(" (process %1").arg(holderPid_)
                  + (holderHost_.isEmpty() || holderHost_ == QSysInfo::machineHostName()
                         ? QString(")")
                         : QString(" on %1)").arg(holderHost_));
    return QString("The data folder %1 is in use by %2. Only one program at a time can use it: "
                   "this one ends without changing anything.")
        .arg(QDir::toNativeSeparators(folder_), holder);
}

QString FolderLock::unavailableReason() const
{
    if (notALock_)
        return QString("%1 is no lock file").arg(cLOCK_FILE);
    return file_.error() == QLockFile::PermissionError ? QString("permission denied") : QString("unknown error");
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
        break;
    }
    const QString message = heldMessage();
    std::fprintf(stderr, "%s\n", qPrintable(message));
    const QString platform = QGuiApplication::platformName();
    if (platform != "offscreen" && platform != "minimal")
        QMessageBox::critical(nullptr, "Data folder in use", message, QMessageBox::Ok);
    return false;
}
