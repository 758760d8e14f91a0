#include "app/FolderLock.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// Puts the bytes into a data folder as its lock file and locks the folder: any content gives
// one of the results, a lock is taken only in place of the file, what is not taken stays as it
// was, and what is moved aside (a file too large for a lock, or one that seems another
// computer's and does not read as a lock) is kept whole.
namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir root;
    if (!root.isValid())
        return 0;
    // A lock that only a refresh could show alive is judged at once: no input waits.
    FolderLock::setStaleWait(0);
    const QString folder = root.filePath("folder");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(FolderLock::cLOCK_FILE);
    // "@machine@" and "@boot@" stand for this computer's ids, so that inputs reach the judgement
    // of this computer's locks (by process and start time, by refresh).
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    static const QByteArray machine = QSysInfo::machineUniqueId();
    static const QByteArray boot = QSysInfo::bootUniqueId();
    bytes.replace("@machine@", machine).replace("@boot@", boot);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 0;
    }
    {
        FolderLock lock(folder);
        const FolderLock::Result result = lock.lock();
        check(result == FolderLock::Locked || result == FolderLock::Held || result == FolderLock::Foreign
              || result == FolderLock::Unavailable || result == FolderLock::Cloned);
        if (result == FolderLock::Locked) {
            check(lock.holds());
            // What is moved aside, a file too large for a lock or one that does not read as one,
            // is kept whole.
            QFile aside(path + ".bad");
            if (bytes.size() > FolderLock::cMAX_LOCK_SIZE || aside.exists())
                check(aside.open(QIODevice::ReadOnly) && aside.readAll() == bytes);
        } else {
            QFile file(path);
            check(file.open(QIODevice::ReadOnly) && file.readAll() == bytes);
            check(!lock.heldMessage().isEmpty());
        }
    }
    return 0;
}
