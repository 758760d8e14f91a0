#pragma once

#include <QByteArray>
#include <QString>

// One program per data folder. On this computer the running program holds a system lock
// (flock) on the data folder itself for its whole life: no entry in the folder can remove or
// replace that, and it needs no hard links, so it holds on FAT and network folders too. Beside
// it the program keeps a lock file in the folder with its process id, program name, host,
// machine id and the folder it was made for, for people and for programs on other computers,
// which cannot see this computer's system locks. A lock file of this computer (by machine id)
// is replaced when no program holds the folder; one written on another computer is never taken
// over. Whatever else stands at the lock file's name is moved aside to a ".bad" name.
class FolderLock
{
public:
    enum Result {
        Locked,      // this program holds the folder
        Held,        // another running program of this computer holds it
        Foreign,     // a lock written on another computer, which cannot be checked from here
        Unavailable, // the folder cannot be locked (no folder, or no system lock on it)
    };

    static const char* const cLOCK_FILE;
    // A lock file holds a few short lines; a larger file there is none of ours.
    static constexpr qint64 cMAX_LOCK_SIZE = 4096;
    // How often the running program looks at its lock file.
    static constexpr int cCHECK_MS = 2000;

    // The folder is created when missing, so that the lock comes before any other write.
    explicit FolderLock(const QString& folder);
    // Releases the lock: the file is removed when it still holds this program's lock.
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    Result lock();
    // True while this program holds the folder and the lock file there is the one it wrote.
    bool holds() const;
    // For the running program: a lock file removed or replaced meanwhile is put back when no
    // program of another computer holds it; the warning (empty when all is well) goes to
    // standard error once per change.
    QString check();
    // What is amiss with a lock this program holds or could not take (empty when all is well):
    // the lock file cannot be written, or something at its name was moved aside.
    QString problem() const { return problem_; }

    // The text a second program shows after Held or Foreign: the folder, its holder and, for
    // a lock it cannot check, the file and what to do.
    QString heldMessage() const;

    // For the program's start: lock() and, when the folder is held, the message on standard
    // error and in a box (none on a platform without a screen, where no one could close it).
    // False when the program has to end without writing anything. A folder that cannot be
    // locked is used unlocked (it can take no writes either); that and any other problem of the
    // lock go to standard error and stay in problem() for the window.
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
    // Takes the system lock on the folder: Locked, Held, or Unavailable.
    Result lockFolder();
    // What stands at the lock file's name, for a program that holds the folder: Held or
    // Foreign for another program's lock, else Locked (a lock to replace, or none). Anything
    // that is no lock file is moved aside first.
    Result judge();
    // Writes this program's lock file through a system-locked temporary renamed over the name.
    bool install();
    // Moves what is no lock file away from the lock file's name; false when it cannot.
    bool moveAside(const QByteArray& path);
    QString errorReason() const;
    void release();

    QString folder_;
    int folderFd_ = -1;
    int fd_ = -1;
    int error_ = 0;
    QString movedAside_;
    QByteArray contents_;
    Holder holder_;
    QString problem_;
    QString lastWarning_;
};
