#pragma once

#include <QLockFile>
#include <QString>

// One program per data folder: the running program holds a lock file in the folder with its
// process id, host and program name, so that two programs never write the same settings and
// models. A lock whose process has ended (killed, or a crash) is taken over.
class FolderLock
{
public:
    enum Result {
        Locked,      // this program holds the folder
        Held,        // another running program holds it
        Unavailable, // no lock file can be made there (a read-only folder, or no folder)
    };

    static const char* const cLOCK_FILE;
    // A lock file holds a few short lines; a larger file there is none of ours.
    static constexpr qint64 cMAX_LOCK_SIZE = 4096;

    // The folder is created when missing, so that the lock comes before any other write.
    explicit FolderLock(const QString& folder);
    // Releases the lock: the file is removed.
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    Result lock();

    // The text a second program shows after Held: the folder and its holder.
    QString heldMessage() const;

    // For the program's start: lock() and, when the folder is held, the message on standard
    // error and in a box (none on a platform without a screen, where no one could close it).
    // False when the program has to end without writing anything. A folder that cannot be
    // locked is reported on standard error and used unlocked: it can take no writes either.
    bool claim();

private:
    QString unavailableReason() const;

    QString folder_;
    bool notALock_ = false;
    QLockFile file_;
    qint64 holderPid_ = 0;
    QString holderHost_;
    QString holderName_;
};
