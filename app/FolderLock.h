#pragma once

#include <QByteArray>
#include <QString>

// One program per data folder: the running program holds a lock file in the folder with its
// process id, program name, host and the folder it was made for, so that two programs never
// write the same settings and models. The file is held open with a system lock for the
// program's life. A lock of this computer whose process has ended, or that names another
// folder (a copy of a folder taken while its program ran), is taken over; a lock written on
// another computer never is.
class FolderLock
{
public:
    enum Result {
        Locked,      // this program holds the folder
        Held,        // another running program of this computer holds it
        Foreign,     // a lock written on another computer, which cannot be checked from here
        Unavailable, // no lock file can be made there (a read-only or full disk, or no folder)
    };

    static const char* const cLOCK_FILE;
    // A lock file holds a few short lines; a larger file there is none of ours.
    static constexpr qint64 cMAX_LOCK_SIZE = 4096;
    // How often the running program looks at its lock file.
    static constexpr int cCHECK_MS = 2000;

    // The folder is created when missing, so that the lock comes before any other write.
    explicit FolderLock(const QString& folder);
    // Releases the lock: the file is removed when it is still this program's own.
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    Result lock();
    // True while the lock file in the folder is the one this program made.
    bool holds() const;
    // For the running program: a lock file removed or replaced meanwhile is put back when no
    // other program holds it; the warning (empty when all is well) goes to standard error
    // once per change.
    QString check();

    // The text a second program shows after Held or Foreign: the folder, its holder and, for
    // a lock it cannot check, the file and what to do.
    QString heldMessage() const;

    // For the program's start: lock() and, when the folder is held, the message on standard
    // error and in a box (none on a platform without a screen, where no one could close it).
    // False when the program has to end without writing anything. A folder that cannot be
    // locked is reported on standard error and used unlocked: it can take no writes either.
    bool claim();

private:
    struct Holder
    {
        qint64 pid = 0;
        QString name;
        QString host;
        QByteArray machineId;
        QByteArray bootId;
        QByteArray folderId;
        bool local = true;
    };

    QString lockPath() const;
    QByteArray contents() const;
    QByteArray folderId() const;
    static Holder parse(const QByteArray& text);
    // Result of an existing lock file: Held or Foreign, or Locked for one to take over
    // (staleFd then holds it open and system-locked, until it is replaced).
    Result judge(int* staleFd);
    // Writes this program's lock through a system-locked temporary: a new file when
    // staleFd < 0, else in place of the stale file held by staleFd. -1 when the file changed
    // meanwhile and has to be judged again.
    int install(int staleFd);
    QString unavailableReason() const;

    QString folder_;
    int fd_ = -1;
    int error_ = 0;
    bool notALock_ = false;
    QByteArray contents_;
    Holder holder_;
    QString lastWarning_;
};
