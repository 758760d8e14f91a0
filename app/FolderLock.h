#pragma once

#include "app/FolderLockText.h"
#include "base/ThreadSafety.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// One program per data folder. On this computer the running program holds a system lock
// (flock) on the data folder itself for its whole life: no entry in the folder can remove or
// replace that, and it needs no hard links, so it holds on FAT cards too. Beside it the program
// keeps a lock file in the folder with its process id, program name, host, machine id, boot id,
// the folder it was made for and the process's start time, for people and for programs that
// cannot see this system lock: on other computers, and on a network share reached through a
// second mount, where a system lock reaches no further than its own mount. A thread of the lock
// rewrites the file's last line (a counter) every cREFRESH_MS while the program runs.
//
// A lock file of this computer (by machine id) is stale when no program of this computer holds
// the folder and either the process it names no longer runs here (by process id and start time,
// within this boot) or, where that cannot be told (a process that runs, which may be working in a
// copy of the folder; another boot, which may be a cloned computer with this machine id), the
// file is not refreshed within cSTALE_MS. A lock file without a start time (an older program's)
// is stale whenever the folder's system lock is free. One written on another computer is never
// taken over; one that seems so but does not read as a lock (too few lines, a machine or boot id
// that is none) is moved aside to a ".bad" name, as is whatever else stands at the lock file's
// name.
struct stat;

class FolderLock
{
public:
    enum Result {
        Locked,      // this program holds the folder
        Held,        // another running program of this computer holds it
        Foreign,     // a lock written on another computer, which cannot be checked from here
        Unavailable, // the folder cannot be locked (no folder, or no system lock on it)
        Cloned,      // a lock kept up to date from another computer with this computer's machine id
    };

    static const char* const cLOCK_FILE;
    // A lock file holds a few short lines; a larger file there is none of ours.
    static constexpr qint64 cMAX_LOCK_SIZE = 4096;
    // How often the running program looks at its lock file.
    static constexpr int cCHECK_MS = 2000;
    // How often the running program refreshes its lock file, and how long a lock file that only
    // its refreshes can show alive may stay unchanged before it counts as stale.
    static constexpr int cREFRESH_MS = 1000;
    static constexpr int cSTALE_MS = 5000;
    // How long one file-system call of the lock's thread may wait before the folder counts as
    // not answering.
    static constexpr int cNO_ANSWER_MS = 3000;

    // The folder is created when missing, so that the lock comes before any other write.
    explicit FolderLock(const QString& folder);
    // Releases the lock: the file is removed when it still holds this program's lock.
    ~FolderLock();
    // For the program's end, which must not wait for a folder that stops answering: the lock's
    // own thread stops refreshing and releases the lock as the destructor does. True when that
    // ended within ms; the destructor then has nothing left to do. False when the folder holds it:
    // the thread finishes on its own once the folder answers, so the object must outlive it (the
    // process ends meanwhile, which frees the system lock; the next start finds the file stale).
    bool releaseWithin(int ms);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    Result lock();
    // True while this program holds the folder and the lock file there is the one it wrote.
    bool holds() const;
    // For the running program: a lock file removed or replaced meanwhile is put back when no
    // program of another computer holds it; the warning (empty when all is well) goes to
    // standard error once per change. A lock of another running program in its place (started on
    // another mount of a share, or on a cloned computer) is reported once it is seen refreshed,
    // and this program's lock is written once more over it, so that the other one reports the
    // meeting too; after that each leaves the other's lock alone.
    QString check();
    // For the running program's window, whose thread must never wait for a file system that
    // stops answering: from now on check() runs every cCHECK_MS on the lock's own thread, and
    // neither check() nor holds() is called from outside any more.
    void watch();
    // The watch's latest warning not yet taken (empty when none), for the window to say in the
    // pilot's language. Makes no file-system call and never waits for one; any thread.
    FolderLockNote takeWarning();
    // How long the lock's own thread has been waiting for the folder's file system in the call
    // it is in (0 when it is in none). Makes no file-system call; any thread.
    qint64 waitingMs() const;
    // What is amiss with a lock this program holds or could not take (empty when all is well):
    // the lock file cannot be written, or something at its name was moved aside. In English, as
    // standard error has it; problemNote() for the window.
    QString problem() const { return problem_.english(); }
    FolderLockNote problemNote() const { return problem_; }

    // The text a second program shows after Held, Foreign or Cloned: the folder, its holder and,
    // for a lock it cannot check, the file and what to do. In English; heldNote() for a box.
    QString heldMessage() const { return heldNote().english(); }
    FolderLockNote heldNote() const;

    // For the program's start: lock() and, when the folder is held, the message on standard
    // error and in a box in the desktop's language (none on a platform without a screen, where no
    // one could close it).
    // False when the program has to end without writing anything. A folder that cannot be
    // locked is used unlocked (it can take no writes either); that and any other problem of the
    // lock go to standard error and stay in problem() for the window.
    bool claim();
    // claim() after lock() ran, on another thread where the start must not wait for the folder;
    // `folderThere` is whether the folder exists, asked there too (it matters when Unavailable).
    bool claimed(Result locked, bool folderThere);
    // Whether the start goes on after this result of lock(): held, or used unlocked.
    static bool startsOn(Result locked) { return locked == Locked || locked == Unavailable; }

    // The system lock call (flock by default); a test replaces it to stand for a network share
    // reached through a second mount, which the first mount's locks do not reach. Returns 0 or
    // -1 with errno set, as flock does.
    using FlockCall = int (*)(int fd, int operation);
    static void setFlockCall(FlockCall call);
    // This computer's boot id (the kernel's by default); a test replaces it to stand for another
    // computer with the same machine id.
    using BootIdCall = QByteArray (*)();
    static void setBootIdCall(BootIdCall call);
    // How long a start waits for a refresh (cSTALE_MS by default); a fuzz target shortens it.
    static void setStaleWait(int ms);

private:
    struct Holder
    {
        qint64 pid = 0;
        QString name;
        QString host;
        QByteArray machineId;
        QByteArray bootId;
        QByteArray folderId;
        QString folderPath;
        // The process's start time in clock ticks after boot; 0 in an older program's file.
        qint64 started = 0;
        bool local = true;
        // Seen refreshed: a program that runs now.
        bool alive = false;
    };
    // Whether the program a lock file of this computer names still runs.
    enum Liveness {
        Stale,  // it does not, or the folder's system lock is all that tells
        Alive,  // its lock file is refreshed
        Unsure, // only a refresh can tell, and none has been seen yet
    };

    QString lockPath() const;
    QByteArray contents() const;
    QByteArray folderId() const;
    static Holder parse(const QByteArray& text);
    // Takes the system lock on the folder: Locked, Held, or Unavailable.
    Result lockFolder();
    // What stands at the lock file's name, for a program that holds the folder: Held or
    // Foreign for another program's lock, else Locked (a lock to replace, or none). Anything
    // that is no lock file is moved aside first. At the start a lock that only its refreshes can
    // show alive is watched for up to cSTALE_MS; for the running program (running) one look is
    // taken per call and *pending is set while it is not decided yet.
    Result judge(bool running = false, bool* pending = nullptr);
    // For a lock file of this computer with a start time: whether its program still runs.
    Liveness liveness(const QByteArray& text, bool running);
    // The name of the process holding the folder's system lock (from /proc/locks), when the lock
    // file does not name it.
    void findFolderHolder(const struct stat* folder);
    void closeLockFile();
    void startRefresh();
    void stopRefresh();
    void refreshLoop();
    // check() with its warning as a note.
    FolderLockNote look();
    // look() on the lock's thread, its warning kept for takeWarning().
    void watchOnce();
    // One refresh: the counter line written into the lock file at the name while it is this
    // program's. Called with the mutex held.
    void refresh(const QByteArray& line) REQUIRES(mutex_);
    // Writes this program's lock file through a system-locked temporary renamed over the name.
    bool install();
    // Moves what is no lock file away from the lock file's name; false when it cannot.
    bool moveAside(const QByteArray& path);
    QString errorReason() const;
    // The holder for the messages: "vela-emulator (process 1234)", with the host where it runs
    // elsewhere.
    FolderLockHolder holderWords() const;
    void release();
    // The destructor's work: the lock file removed when still this program's, every handle closed.
    void releaseAll();

    QString folder_;
    int folderFd_ = -1;
    int fd_ = -1;
    int error_ = 0;
    QString movedAside_;
    // What the lock file holds before its counter line.
    QByteArray contents_;
    quint32 refreshes_ GUARDED_BY(mutex_) = 0;
    // The running program's look at another program's lock: the text last seen, since when,
    // whether it changed meanwhile, and the program already reported.
    QByteArray seen_;
    QElapsedTimer seenSince_;
    bool seenChanged_ = false;
    QByteArray met_;
    Holder holder_;
    FolderLockNote problem_;
    QString lastWarning_;

    // The refresh takes the mutex for fd_ and contents_, and holds it while it writes; lock() and
    // check() (on the lock's own thread once watched) change them only under it. While the program
    // runs the window's thread never takes it.
    Mutex mutex_;
    std::condition_variable_any wake_;
    bool stop_ GUARDED_BY(mutex_) = false;
    // releaseWithin: asked of the lock's thread without the mutex, which a refresh holds while
    // the folder does not answer; released_ once the thread released the lock.
    std::atomic<bool> leaving_{false};
    Mutex endMutex_ ACQUIRED_AFTER(mutex_);
    std::condition_variable_any ended_;
    bool released_ GUARDED_BY(endMutex_) = false;
    std::atomic<bool> watching_{false};
    std::thread refresher_;
    // When the lock's thread entered the file-system work it is in (a steady clock's
    // milliseconds, never 0), or 0.
    std::atomic<qint64> waitingSince_{0};
    // The watch's warning for the window; its own mutex is never held across a file-system call,
    // and is the last of the three taken.
    Mutex warningMutex_ ACQUIRED_AFTER(mutex_, endMutex_);
    FolderLockNote warning_ GUARDED_BY(warningMutex_);
};
