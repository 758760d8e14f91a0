#include "app/FolderLock.h"
#include "base/SaveRecord.h"
#include "tests/support/FatImage.h"
#include "tests/support/SshShare.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A boot of another computer.
const char* const cOTHER_BOOT = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";

QString lockPath(const QString& folder)
{
    return QDir(folder).filePath(FolderLock::cLOCK_FILE);
}

// The process id the lock file names, or 0.
qint64 lockHolder(const QString& folder)
{
    QFile file(lockPath(folder));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readLine().trimmed().toLongLong();
}

// What stands at a folder's lock file, for a failure's message: its lines, or that there is none.
std::string lockSaid(const QString& folder)
{
    QFile file(lockPath(folder));
    if (!file.open(QIODevice::ReadOnly))
        return "no lock file (" + file.errorString().toStdString() + ")";
    const QByteArray text = file.readAll();
    return text.isEmpty() ? "an empty lock file" : "the lock file:\n" + text.toStdString();
}

// Waits until done(), however long a loaded machine takes; says every 30 s that it still waits,
// so that a wait that never ends shows itself at ctest's timeout. True then.
bool waitFor(const std::function<bool()>& done, const char* what)
{
    QElapsedTimer timer;
    timer.start();
    qint64 sayAt = 30000;
    while (!done()) {
        if (timer.elapsed() >= sayAt) {
            std::fprintf(stderr, "still waiting after %lld s for %s\n", static_cast<long long>(sayAt / 1000), what);
            sayAt += 30000;
        }
        QThread::msleep(20);
    }
    return true;
}

// The looks at a folder's lock file through this computer's mount of it, by any process, from the
// moment this is made (inotify): its opens until a lock is put in its place by a rename. The
// closes are watched too, so that two opens in a row stay two events.
class LockLooks
{
public:
    explicit LockLooks(const QString& folder)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        watching_ = fd_ >= 0 && ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(),
                                                          IN_OPEN | IN_CLOSE | IN_MOVED_TO) >= 0;
    }
    ~LockLooks()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    LockLooks(const LockLooks&) = delete;
    LockLooks& operator=(const LockLooks&) = delete;

    bool watching() const { return watching_; }
    // The opens of the lock file seen so far, before one was renamed over it.
    int opens()
    {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::strcmp(event->name, FolderLock::cLOCK_FILE) == 0) {
                    if (event->mask & IN_MOVED_TO)
                        replaced_ = true;
                    else if ((event->mask & IN_OPEN) && !replaced_)
                        ++opens_;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens_;
    }

private:
    int fd_;
    bool watching_ = false;
    bool replaced_ = false;
    int opens_ = 0;
};

class FolderLockTest : public ::testing::Test
{
protected:
    TempDataDir temp;
    QString folder = QString::fromStdString(temp.path()) + "/VELA-Atelon/Emulator";
};

} // namespace

TEST_F(FolderLockTest, ASecondLockIsRefusedUntilTheFirstIsReleased)
{
    auto first = std::make_unique<FolderLock>(folder);
    ASSERT_EQ(first->lock(), FolderLock::Locked) << "a missing folder is made first";
    EXPECT_EQ(lockHolder(folder), QCoreApplication::applicationPid());

    FolderLock second(folder);
    EXPECT_EQ(second.lock(), FolderLock::Held);
    EXPECT_FALSE(second.claim());
    const QString message = second.heldMessage();
    EXPECT_TRUE(message.contains(folder)) << message.toStdString();
    EXPECT_TRUE(message.contains(QString("%1 (process %2)")
                                     .arg(QCoreApplication::applicationName())
                                     .arg(QCoreApplication::applicationPid())))
        << message.toStdString();

    first.reset();
    EXPECT_FALSE(QFile::exists(lockPath(folder))) << "an ended holder leaves no lock";
    EXPECT_EQ(second.lock(), FolderLock::Locked);
    EXPECT_TRUE(second.claim());
}

TEST_F(FolderLockTest, ALockLeftByAnEndedProcessIsTakenOver)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ends without releasing, as a killed program does.
        auto* lock = new FolderLock(folder);
        _exit(lock->lock() == FolderLock::Locked ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(lockHolder(folder), child);

    FolderLock lock(folder);
    EXPECT_EQ(lock.lock(), FolderLock::Locked);
    EXPECT_EQ(lockHolder(folder), QCoreApplication::applicationPid());
}

namespace {

// Forks; the child runs `body` and ends with its result as the exit status. -1 when the child
// was killed or could not be made.
int inChild(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
        _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QByteArray entryKind(const QString& path)
{
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "none";
    if (S_ISLNK(st.st_mode))
        return "link";
    if (S_ISDIR(st.st_mode))
        return "folder";
    if (S_ISFIFO(st.st_mode))
        return "pipe";
    return "file " + QByteArray::number(static_cast<qlonglong>(st.st_size));
}

} // namespace

// Nothing at the lock file's name turns the lock off: the folder itself is locked, the entry is
// moved aside whole (never read, so a pipe or endless file cannot stall the start), this
// program's lock takes its place, and a second program is still refused.
TEST_F(FolderLockTest, NothingAtTheLockFilesNameLetsASecondProgramIn)
{
    const QString lockFile = lockPath(folder);
    const QString aside = lockFile + ".bad";
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"a pipe", [&] { ASSERT_EQ(mkfifo(QFile::encodeName(lockFile).constData(), 0600), 0); }},
        {"a link to an endless file", [&] { ASSERT_TRUE(QFile::link("/dev/zero", lockFile)); }},
        {"a link to nowhere", [&] { ASSERT_TRUE(QFile::link(folder + "/missing", lockFile)); }},
        {"a large file", [&] {
             QFile big(lockFile);
             ASSERT_TRUE(big.open(QIODevice::WriteOnly));
             ASSERT_TRUE(big.resize(FolderLock::cMAX_LOCK_SIZE + 1));
         }},
        {"a folder", [&] {
             ASSERT_TRUE(QDir().mkpath(lockFile));
             temp.write("VELA-Atelon/Emulator/" + std::string(FolderLock::cLOCK_FILE) + "/inside", "kept");
         }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.first);
        ASSERT_TRUE(QDir().mkpath(folder));
        entry.second();
        const QByteArray kind = entryKind(lockFile);
        {
            FolderLock lock(folder);
            EXPECT_EQ(lock.lock(), FolderLock::Locked);
            EXPECT_TRUE(lock.holds());
            EXPECT_TRUE(lock.problem().contains("was moved to " + aside)) << lock.problem().toStdString();
            EXPECT_EQ(entryKind(aside), kind) << "moved aside as it was";
            EXPECT_EQ(lockHolder(folder), QCoreApplication::applicationPid());
            FolderLock second(folder);
            EXPECT_EQ(second.lock(), FolderLock::Held);
            EXPECT_FALSE(second.claim());
        }
        EXPECT_EQ(entryKind(lockFile), "none");
        QDir(folder).removeRecursively();
    }

    // A folder that cannot be made: the start goes on unlocked.
    temp.write("file", "not a folder");
    FolderLock inFile(QString::fromStdString(temp.path()) + "/file/Emulator");
    EXPECT_EQ(inFile.lock(), FolderLock::Unavailable);
    EXPECT_TRUE(inFile.claim()) << "the window then says what is wrong with the folder";
}

// A lock file the pilot cannot read (left by another user) is no lock either: for a pilot's
// own program it is moved aside like anything else that stands there.
TEST_F(FolderLockTest, AnUnreadableLockFileIsMovedAside)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(lockPath(folder));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1\nvela-emulator\n\n");
    file.close();
    ASSERT_EQ(chmod(QFile::encodeName(lockPath(folder)).constData(), 0), 0);
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        for (QString path = folder; path.startsWith(QString::fromStdString(temp.path())); path = QFileInfo(path).path()) {
            ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0777), 0);
        }
    }
    const int result = inChild([&] {
        if (asRoot && (setgid(65534) != 0 || setuid(65534) != 0))
            return 10;
        if (::access(QFile::encodeName(lockPath(folder)).constData(), R_OK) == 0)
            return 11;
        FolderLock lock(folder);
        if (lock.lock() != FolderLock::Locked || !lock.problem().contains(".bad"))
            return 12;
        FolderLock second(folder);
        return second.lock() == FolderLock::Held ? 0 : 13;
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(QFile::exists(lockPath(folder) + ".bad"));
}

namespace {

// A child process that holds the folder's lock until it is killed.
pid_t holdInChild(const QString& folder)
{
    const pid_t child = fork();
    if (child == 0) {
        auto* lock = new FolderLock(folder);
        if (lock->lock() != FolderLock::Locked)
            _exit(1);
        for (;;)
            pause();
    }
    waitFor([&] { return lockHolder(folder) == child; }, "the child's lock");
    return child;
}

void endChild(pid_t child)
{
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
}

QByteArray readLock(const QString& folder)
{
    QFile file(lockPath(folder));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Programs started at one moment on one folder: exactly one gets it.
TEST_F(FolderLockTest, OfManyStartedAtOnceExactlyOneLocks)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    constexpr int cPROGRAMS = 24;
    int results[2];
    int go[2];
    ASSERT_EQ(pipe(results), 0);
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < cPROGRAMS; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(go[1]);
            char byte = 0;
            // All wait at one gate, opened by closing it; each keeps its lock until killed.
            if (read(go[0], &byte, 1) != 0)
                _exit(2);
            auto* lock = new FolderLock(folder);
            const char answer = static_cast<char>('0' + lock->lock());
            if (write(results[1], &answer, 1) != 1)
                _exit(3);
            for (;;)
                pause();
        }
        children.push_back(child);
    }
    close(results[1]);
    close(go[0]);
    close(go[1]);
    std::map<char, int> counts;
    for (int i = 0; i < cPROGRAMS; ++i) {
        char answer = 0;
        ASSERT_EQ(read(results[0], &answer, 1), 1);
        ++counts[answer];
    }
    close(results[0]);
    for (pid_t child : children)
        endChild(child);
    EXPECT_EQ(counts['0' + FolderLock::Locked], 1);
    EXPECT_EQ(counts['0' + FolderLock::Held], cPROGRAMS - 1);
}

// On this computer the folder's system lock decides: a lock file of this computer found while
// the folder can be locked is stale whatever it says, also when the process it names is alive
// (a number used again after a crash, even by a program of the same name). Only a program that
// holds the lock file's own system lock keeps it.
TEST_F(FolderLockTest, ALockFileOfThisComputerIsStaleWhenTheFolderCanBeLocked)
{
    // Alive, of the same program file as this one, but holding nothing.
    const pid_t idle = fork();
    ASSERT_GE(idle, 0);
    if (idle == 0) {
        for (;;)
            pause();
    }
    const QByteArray pid = QByteArray::number(idle);
    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const QByteArray machine = QSysInfo::machineUniqueId();
    const QByteArray boot = QSysInfo::bootUniqueId();
    ASSERT_TRUE(QDir().mkpath(folder));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    const QByteArray id = QByteArray::number(static_cast<qulonglong>(st.st_dev)) + ':'
                          + QByteArray::number(static_cast<qulonglong>(st.st_ino));
    struct Case
    {
        const char* what;
        QByteArray text;
        bool fileLocked;
        FolderLock::Result result;
    };
    std::vector<Case> cases = {
        {"just process 1", "1", false, FolderLock::Locked},
        {"process 1, empty name line", "1\n\n" + host + "\n" + machine + "\n", false, FolderLock::Locked},
        {"a live process under another name", pid + "\nvela-emulator\n" + host + "\n" + machine + "\n", false,
         FolderLock::Locked},
        {"a live process of this program, this boot, this folder",
         pid + "\n" + name + "\n" + host + "\n" + machine + "\n" + boot + "\n" + id + " " + QFile::encodeName(folder)
             + "\n",
         false, FolderLock::Locked},
        {"this host by name, no machine id", pid + "\n" + name + "\n" + host + "\n\n" + boot + "\n", false,
         FolderLock::Locked},
        {"an empty file", "", false, FolderLock::Locked},
        {"no number", "vela-emulator\n\n", false, FolderLock::Locked},
        {"a negative number", "-1\n" + name + "\n", false, FolderLock::Locked},
        {"the lock file itself locked", pid + "\n" + name + "\n" + host + "\n" + machine + "\n", true,
         FolderLock::Held},
    };
    // The folder's system lock may reach no further than this computer (a network share): it says
    // nothing of another computer's lock, which stays.
    if (!machine.isEmpty())
        cases.push_back({"another computer of this name",
                         "1\n" + name + "\n" + host + "\n0123456789abcdef0123456789abcdef\n" + cOTHER_BOOT + "\n", false,
                         FolderLock::Foreign});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            QFile file(lockPath(folder));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.text);
        }
        // A program that locks only its lock file: a child holding the file's system lock.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t holder = c.fileLocked ? fork() : -1;
        if (holder == 0) {
            const int fd = ::open(QFile::encodeName(lockPath(folder)).constData(), O_RDONLY);
            const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            if (write(ready[1], &ok, 1) != 1)
                _exit(1);
            for (;;)
                pause();
        }
        char ok = 'y';
        if (holder > 0) {
            ASSERT_EQ(read(ready[0], &ok, 1), 1);
        }
        close(ready[0]);
        close(ready[1]);
        ASSERT_EQ(ok, 'y');
        {
            FolderLock lock(folder);
            EXPECT_EQ(lock.lock(), c.result);
            if (c.result == FolderLock::Locked) {
                EXPECT_EQ(lockHolder(folder), QCoreApplication::applicationPid());
                EXPECT_TRUE(lock.problem().isEmpty()) << lock.problem().toStdString();
                EXPECT_EQ(FolderLock(folder).lock(), FolderLock::Held);
            } else {
                EXPECT_EQ(readLock(folder), c.text) << "left as it was";
            }
        }
        if (holder > 0)
            endChild(holder);
        EXPECT_FALSE(QFile::exists(lockPath(folder) + ".bad")) << "a stale lock is replaced, not moved aside";
    }
    endChild(idle);
}

// A folder synced or restored from another computer: its lock is never taken over, and the
// message names the file and when it may be removed. Computers are told apart by machine id, so
// two of one name are still two; only a lock without one falls back to the host name.
TEST_F(FolderLockTest, ALockOfAnotherComputerIsNeverTakenOver)
{
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const QByteArray machine = QSysInfo::machineUniqueId();
    if (machine.isEmpty())
        GTEST_SKIP() << "this computer has no machine id";
    const QByteArray other = "0123456789abcdef0123456789abcdef";
    struct Case
    {
        const char* what;
        QByteArray host;
        QByteArray machine;
        bool foreign;
    };
    const std::vector<Case> cases = {
        {"another host", "other-host.example", other, true},
        {"this host's name", host, other, true},
        {"no host name", "", other, true},
        {"another name, no machine id", "other-host.example", "", true},
        {"this computer renamed", "old-name.example", machine, false},
        {"this host, no machine id", host, "", false},
        {"neither", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray text =
            "4242\nvela-emulator\n" + c.host + "\n" + c.machine + "\n" + cOTHER_BOOT + "\n1:2 /elsewhere\n";
        QFile file(lockPath(folder));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        FolderLock lock(folder);
        if (c.foreign) {
            EXPECT_EQ(lock.lock(), FolderLock::Foreign);
            EXPECT_FALSE(lock.claim());
            const QString message = lock.heldMessage();
            EXPECT_TRUE(message.contains("vela-emulator (process 4242 on " + c.host + ")")) << message.toStdString();
            EXPECT_TRUE(message.contains(lockPath(folder))) << message.toStdString();
            EXPECT_TRUE(message.contains("remove")) << message.toStdString();
            EXPECT_EQ(readLock(folder), text);
            // Refused, it holds nothing: the next program on this computer is refused the same way.
            EXPECT_EQ(FolderLock(folder).lock(), FolderLock::Foreign);
        } else {
            EXPECT_EQ(lock.lock(), FolderLock::Locked);
            EXPECT_EQ(lockHolder(folder), QCoreApplication::applicationPid());
        }
    }
}

// A copy of a folder taken while its program ran carries that program's lock: the copy starts,
// the original stays held.
TEST_F(FolderLockTest, ALockCopiedFromAnotherFolderIsTakenOver)
{
    const pid_t child = holdInChild(folder);
    const QString copy = QString::fromStdString(temp.path()) + "/copy";
    ASSERT_TRUE(QDir().mkpath(copy));
    ASSERT_TRUE(QFile::copy(lockPath(folder), lockPath(copy)));
    {
        FolderLock copied(copy);
        EXPECT_EQ(copied.lock(), FolderLock::Locked);
        EXPECT_EQ(lockHolder(copy), QCoreApplication::applicationPid());
        FolderLock original(folder);
        EXPECT_EQ(original.lock(), FolderLock::Held);
    }
    EXPECT_FALSE(QFile::exists(lockPath(copy)));
    EXPECT_EQ(lockHolder(folder), child);
    endChild(child);
}

// Removed while the program runs, the folder stays locked: a second program is refused even
// before the lock file is put back. A lock of another computer written in its place meanwhile
// is reported and left to it at the end.
TEST_F(FolderLockTest, ARemovedLockIsPutBackAndNeverLetsASecondProgramIn)
{
    auto lock = std::make_unique<FolderLock>(folder);
    ASSERT_EQ(lock->lock(), FolderLock::Locked);
    EXPECT_TRUE(lock->check().isEmpty());
    ASSERT_TRUE(QFile::remove(lockPath(folder)));
    EXPECT_FALSE(lock->holds());
    {
        FolderLock second(folder);
        EXPECT_EQ(second.lock(), FolderLock::Held) << "refused while the lock file is missing";
        EXPECT_FALSE(QFile::exists(lockPath(folder))) << "and nothing made in its place";
    }
    EXPECT_TRUE(lock->check().contains("is made again"));
    EXPECT_TRUE(lock->holds());
    EXPECT_TRUE(lock->check().isEmpty());
    EXPECT_EQ(lockHolder(folder), QCoreApplication::applicationPid());

    // Changed in place, by someone who kept the file open.
    {
        QFile file(lockPath(folder));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write("x");
    }
    EXPECT_FALSE(lock->holds());
    EXPECT_TRUE(lock->check().contains("is made again"));
    EXPECT_TRUE(lock->holds());

    // Replaced by what is no lock, twice: each moved aside under a name of its own.
    ASSERT_TRUE(QFile::remove(lockPath(folder)));
    ASSERT_EQ(mkfifo(QFile::encodeName(lockPath(folder)).constData(), 0600), 0);
    EXPECT_TRUE(lock->check().contains("moved to " + lockPath(folder) + ".bad."));
    EXPECT_TRUE(lock->check().isEmpty());
    ASSERT_TRUE(QFile::remove(lockPath(folder)));
    ASSERT_TRUE(QDir().mkpath(lockPath(folder)));
    EXPECT_TRUE(lock->check().contains("moved to " + lockPath(folder) + ".bad-2."));
    EXPECT_TRUE(lock->holds());
    EXPECT_EQ(entryKind(lockPath(folder) + ".bad"), "pipe");
    EXPECT_EQ(entryKind(lockPath(folder) + ".bad-2"), "folder");

    // A lock of this computer written in its place names a program that cannot hold the folder:
    // this one does. It is made again over it.
    {
        QFile file(lockPath(folder));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("1\n\n" + QSysInfo::machineHostName().toUtf8() + "\n" + QSysInfo::machineUniqueId() + "\n");
    }
    EXPECT_TRUE(lock->check().contains("is made again"));
    EXPECT_EQ(lockHolder(folder), QCoreApplication::applicationPid());

    ASSERT_TRUE(QFile::remove(lockPath(folder)));
    const QByteArray foreign = "4242\nvela-emulator\nother-host.example\n0123456789abcdef0123456789abcdef\n"
                               + QByteArray(cOTHER_BOOT) + "\n1:2 /x\n";
    {
        QFile file(lockPath(folder));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(foreign);
    }
    const QString warning = lock->check();
    EXPECT_TRUE(warning.contains("vela-emulator (process 4242 on other-host.example)")) << warning.toStdString();
    EXPECT_TRUE(lock->check().isEmpty()) << "said once";
    lock.reset();
    EXPECT_EQ(readLock(folder), foreign) << "another computer's lock stays at the end";
}

// A running folder reached by another path is the same folder.
TEST_F(FolderLockTest, AFolderReachedByAnotherPathIsHeld)
{
    FolderLock lock(folder);
    ASSERT_EQ(lock.lock(), FolderLock::Locked);
    const QString link = QString::fromStdString(temp.path()) + "/linked";
    ASSERT_TRUE(QFile::link(folder, link));
    EXPECT_EQ(FolderLock(link).lock(), FolderLock::Held);

    const QString bound = QString::fromStdString(temp.path()) + "/bound";
    ASSERT_TRUE(QDir().mkpath(bound));
    if (::mount(QFile::encodeName(folder).constData(), QFile::encodeName(bound).constData(), nullptr, MS_BIND,
                nullptr)
        != 0)
        GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
    const FolderLock::Result result = FolderLock(bound).lock();
    ::umount2(QFile::encodeName(bound).constData(), MNT_DETACH);
    EXPECT_EQ(result, FolderLock::Held);
}

// On a FAT card: no hard links, inode numbers that change when the kernel forgets a file.
TEST_F(FolderLockTest, HoldsOnAFatCard)
{
    FatImage card;
    SKIP_WITHOUT_FAT(card);
    const QString onCard = QString::fromStdString(card.path()) + "/VELA-Atelon/Emulator";
    {
        FolderLock lock(onCard);
        ASSERT_EQ(lock.lock(), FolderLock::Locked) << lock.problem().toStdString();
        EXPECT_TRUE(lock.problem().isEmpty()) << lock.problem().toStdString();
        EXPECT_EQ(lockHolder(onCard), QCoreApplication::applicationPid());
        EXPECT_EQ(FolderLock(onCard).lock(), FolderLock::Held);

        // Held open, the folder and the lock's file keep their numbers while the program runs.
        EXPECT_FALSE(card.forgetInodes());
        EXPECT_TRUE(lock.holds());
        EXPECT_TRUE(lock.check().isEmpty());

        ASSERT_TRUE(QFile::remove(lockPath(onCard)));
        EXPECT_EQ(FolderLock(onCard).lock(), FolderLock::Held);
        EXPECT_TRUE(lock.check().contains("is made again"));
        EXPECT_EQ(lockHolder(onCard), QCoreApplication::applicationPid());

        ASSERT_TRUE(QFile::remove(lockPath(onCard)));
        ASSERT_TRUE(QDir().mkpath(lockPath(onCard)));
        EXPECT_TRUE(lock.check().contains("moved to")) << "a folder at its name";
        EXPECT_TRUE(lock.holds());
        EXPECT_EQ(FolderLock(onCard).lock(), FolderLock::Held);
    }
    EXPECT_FALSE(QFile::exists(lockPath(onCard)));
    ASSERT_TRUE(card.forgetInodes()) << "the folder under a new number at the next start";
    FolderLock next(onCard);
    EXPECT_EQ(next.lock(), FolderLock::Locked);
    EXPECT_TRUE(next.problem().isEmpty()) << next.problem().toStdString();
}

namespace {

// The lock file up to its counter line: which program and folder it names.
QByteArray lockIdentity(const QString& folder)
{
    return readLock(folder).split('\n').mid(0, 7).join('\n');
}

// As on a network share's second mount, where the first mount's system locks are not seen.
int freeFlock(int, int)
{
    return 0;
}

// A computer cloned from this one: the same machine id, a boot of its own.
QByteArray cloneBoot()
{
    return "0badc0de-0000-4000-8000-c10e0f7e5700";
}

// Puts the lock call of a share's second mount in place for the test's life, when asked to.
class SecondMountSeam
{
public:
    explicit SecondMountSeam(bool on)
    {
        if (on)
            FolderLock::setFlockCall(&freeFlock);
    }
    ~SecondMountSeam() { FolderLock::setFlockCall(nullptr); }
};

// A program started while another on a second mount of the folder runs: it waits for that one's
// refresh and is refused with a message naming it and the way it reaches the folder. Killed, that
// one's lock is stale at once: its process is gone.
void secondMountIsHeld(const QString& first, const QString& second, bool seam)
{
    const pid_t holder = holdInChild(first);
    const QByteArray before = lockIdentity(second);
    ASSERT_EQ(lockHolder(second), holder) << "one folder";
    SecondMountSeam share(seam);
    {
        FolderLock lock(second);
        EXPECT_EQ(lock.lock(), FolderLock::Held);
        EXPECT_FALSE(lock.claim());
        const QString message = lock.heldMessage();
        EXPECT_TRUE(message.contains(
            QString("in use by %1 (process %2).").arg(QCoreApplication::applicationName()).arg(holder)))
            << message.toStdString();
        if (first != second) {
            EXPECT_TRUE(message.contains("That program reaches the folder as " + first + ".")) << message.toStdString();
        }
        EXPECT_EQ(lockIdentity(first), before) << "its lock left as it was";
    }
    endChild(holder);
    ASSERT_EQ(lockHolder(second), holder) << "a killed program leaves its lock";
    // Decided on its first look at the lock file: a wait for a refresh would look again.
    LockLooks looks(second);
    ASSERT_TRUE(looks.watching());
    FolderLock lock(second);
    EXPECT_EQ(lock.lock(), FolderLock::Locked);
    EXPECT_EQ(looks.opens(), 1) << "no wait for a process that is gone";
    EXPECT_EQ(lockHolder(first), QCoreApplication::applicationPid());
}

// Two programs in one folder anyway (the second started while the lock file was gone): each
// says so in its window once, and they stop rewriting the lock in turn. When one ends, the other
// has its lock back.
void twoProgramsMeet(const QString& first, const QString& second, bool seam)
{
    SecondMountSeam share(seam);
    FolderLock a(first);
    ASSERT_EQ(a.lock(), FolderLock::Locked);
    ASSERT_TRUE(QFile::remove(lockPath(first)));
    auto b = std::make_unique<FolderLock>(second);
    ASSERT_EQ(b->lock(), FolderLock::Locked);
    QString saidA;
    QString saidB;
    ASSERT_TRUE(waitFor([&] {
        const QString wa = a.check();
        const QString wb = b->check();
        saidA += wa;
        saidB += wb;
        return saidA.contains("is now also used by") && saidB.contains("is now also used by");
    }, "both programs to say they met")) << "a: " << saidA.toStdString() << "\nb: " << saidB.toStdString();
    const QString pid = QString::number(QCoreApplication::applicationPid());
    EXPECT_TRUE(saidA.contains("(process " + pid + ")")) << saidA.toStdString();
    if (first != second) {
        EXPECT_TRUE(saidA.contains("which reaches it as " + second)) << saidA.toStdString();
        EXPECT_TRUE(saidB.contains("which reaches it as " + first)) << saidB.toStdString();
    }
    EXPECT_TRUE(saidA.contains("Quit one of the two")) << saidA.toStdString();
    // Then quiet: no more words and no more rewrites.
    const QByteArray settled = lockIdentity(first);
    for (int look = 0; look < 3; ++look) {
        QThread::msleep(FolderLock::cCHECK_MS / 2);
        EXPECT_EQ(a.check(), QString());
        EXPECT_EQ(b->check(), QString());
    }
    EXPECT_EQ(lockIdentity(first), settled);
    b.reset();
    EXPECT_TRUE(waitFor([&] {
        a.check();
        return a.holds();
    }, "the lock back with the one left")) << "the one left has the folder's lock again";
}

// A program on a cloned computer (this machine id, its own boot) on a second mount of the folder.
// At its start it waits for the first one's refresh and is refused, saying so; where the two
// meet anyway (the lock file gone meanwhile), both are told.
void cloneIsTold(const QString& first, const QString& second, bool seam)
{
    if (QSysInfo::machineUniqueId().isEmpty())
        GTEST_SKIP() << "this computer has no machine id";
    // The clone runs in a child of its own: start result first, then what its window would show.
    // Refused, it reports and ends; staying, it starts when told to go and runs until told to quit.
    int said[2];
    int go[2];
    int quit[2];
    ASSERT_EQ(pipe(said), 0);
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(quit), 0);
    const auto startClone = [&](bool stay) {
        const pid_t clone = fork();
        if (clone != 0)
            return clone;
        close(said[0]);
        close(go[1]);
        close(quit[1]);
        char byte = 0;
        if (stay && read(go[0], &byte, 1) != 1)
            _exit(4);
        FolderLock::setBootIdCall(&cloneBoot);
        if (seam)
            FolderLock::setFlockCall(&freeFlock);
        auto* lock = new FolderLock(second);
        const FolderLock::Result result = lock->lock();
        QByteArray out = QByteArray::number(result) + '\n';
        if (result != FolderLock::Locked)
            out += lock->heldMessage().toUtf8() + '\n';
        if (write(said[1], out.constData(), out.size()) != out.size())
            _exit(2);
        pollfd stop{quit[0], POLLIN, 0};
        while (stay && result == FolderLock::Locked && poll(&stop, 1, 200) == 0) {
            const QByteArray warning = lock->check().toUtf8();
            if (!warning.isEmpty() && write(said[1], (warning + '\n').constData(), warning.size() + 1) < 0)
                _exit(3);
        }
        delete lock;
        _exit(0);
    };
    // What the clone said so far (ms 0), or once it said something (ms -1: however long a loaded
    // machine takes, saying every 30 s that it still waits).
    const auto readSaid = [&](int ms) {
        QByteArray text;
        pollfd in{said[0], POLLIN, 0};
        char buffer[4096];
        for (int waited = 30; ms < 0 && poll(&in, 1, 30000) == 0; waited += 30)
            std::fprintf(stderr, "still waiting after %d s for the clone's start\n", waited);
        while (poll(&in, 1, ms < 0 ? 0 : ms) > 0) {
            const ssize_t n = read(said[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<int>(n));
            ms = 0;
        }
        return QString::fromUtf8(text);
    };
    // Made before the first program's refresh thread runs: a child of a process with threads
    // cannot start threads of its own under the thread sanitizer.
    const pid_t clone = startClone(true);
    ASSERT_GT(clone, 0);
    struct EndClone
    {
        pid_t pid;
        int go;
        int quit;
        ~EndClone()
        {
            close(go);
            close(quit);
            waitpid(pid, nullptr, 0);
        }
    } endClone{clone, go[1], quit[1]};
    close(go[0]);
    close(quit[0]);
    FolderLock a(first);
    ASSERT_EQ(a.lock(), FolderLock::Locked);

    const pid_t refused = startClone(false);
    ASSERT_GT(refused, 0);
    int status = -1;
    waitpid(refused, &status, 0);
    const QString start = readSaid(0);
    EXPECT_TRUE(start.startsWith(QString::number(FolderLock::Cloned) + "\n")) << start.toStdString();
    EXPECT_TRUE(start.contains("a computer with this computer's machine id (a cloned system)")) << start.toStdString();
    EXPECT_TRUE(a.holds()) << "the first keeps its lock";

    ASSERT_TRUE(QFile::remove(lockPath(first)));
    ASSERT_EQ(write(go[1], "g", 1), 1);
    // The first one looks again only once the clone has started in the lock file's absence.
    QString saidClone = readSaid(-1);
    EXPECT_TRUE(saidClone.startsWith(QString::number(FolderLock::Locked) + "\n")) << saidClone.toStdString();
    QString saidA;
    EXPECT_TRUE(waitFor([&] {
        saidA += a.check();
        saidClone += readSaid(0);
        return saidA.contains("is now also used by") && saidClone.contains("is now also used by");
    }, "the first and the clone to say they met")) << "first: " << saidA.toStdString() << "\nclone: " << saidClone.toStdString();
    EXPECT_TRUE(saidA.contains("another computer with this computer's machine id (a cloned system)"))
        << saidA.toStdString();
    EXPECT_TRUE(saidClone.contains("(a cloned system)")) << saidClone.toStdString();
    close(quit[1]);
    endClone.quit = -1;
    waitpid(clone, &status, 0);
    close(said[0]);
    close(said[1]);
    EXPECT_TRUE(waitFor([&] {
        a.check();
        return a.holds();
    }, "the lock back with the one left")) << "the one left has the folder's lock again";
}

// The two mounts of one folder that a share reached twice gives.
struct Share
{
    SshShare share;
    QString first;
    QString second;
    Share()
        : first(QString::fromStdString(share.first()) + "/VELA-Atelon/Emulator")
        , second(QString::fromStdString(share.second()) + "/VELA-Atelon/Emulator")
    {
        if (share.mounted())
            QDir().mkpath(first);
    }
    // What the server holds in the folder after every program ended: nothing (no lock, no
    // temporary, no file a mount kept under a hidden name), and what this process still holds
    // open through the mounts ("open: path"), none. A mount keeps a file removed while open under
    // a hidden name (".fuse_hidden...") until the kernel tells it that the last holder let it
    // go, which it does on its own time after the holder's close: once nothing here holds one,
    // that is waited for, however long a loaded machine takes.
    QStringList left() const
    {
        QStringList open;
        QDirIterator fds("/proc/self/fd", QDir::Files | QDir::System);
        while (fds.hasNext()) {
            const QString target = QFileInfo(fds.next()).symLinkTarget();
            for (const std::string& mount : {share.first(), share.second()})
                if (target.startsWith(QString::fromStdString(mount) + "/"))
                    open << "open: " + target;
        }
        if (!open.isEmpty())
            return open;
        QStringList entries;
        waitFor([&] {
            entries = QDir(QString::fromStdString(share.served()) + "/VELA-Atelon/Emulator")
                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            return std::none_of(entries.cbegin(), entries.cend(),
                                [](const QString& name) { return name.startsWith(".fuse_hidden"); });
        }, "the share's mounts to let go of the files they keep under hidden names");
        return entries;
    }
};

} // namespace

// Where no share can be mounted here, the lock's system lock call stands in for a second mount:
// it never finds the first program's locks.
// The second program reaches the folder through a link, as through a mount of its own.
TEST_F(FolderLockTest, ASecondMountOfTheFolderIsHeldWhileItsProgramRuns)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString linked = QString::fromStdString(temp.path()) + "/linked";
    ASSERT_TRUE(QFile::link(folder, linked));
    secondMountIsHeld(folder, linked, true);
}

TEST_F(FolderLockTest, TwoProgramsThatMeetOnTheFolderBothSaySo)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString linked = QString::fromStdString(temp.path()) + "/linked";
    ASSERT_TRUE(QFile::link(folder, linked));
    twoProgramsMeet(folder, linked, true);
}

TEST_F(FolderLockTest, AProgramOnAClonedComputerIsToldAndTells)
{
    cloneIsTold(folder, folder, true);
}

// The same through two sshfs mounts of one folder, each served by an sftp-server of the test's
// own; skipped where FUSE, sshfs or sftp-server is missing.
TEST_F(FolderLockTest, OverSshfsASecondMountIsHeldWhileItsProgramRuns)
{
    Share share;
    SKIP_WITHOUT_SSHFS(share.share);
    secondMountIsHeld(share.first, share.second, false);
    EXPECT_EQ(share.left(), QStringList());
}

TEST_F(FolderLockTest, OverSshfsTwoProgramsThatMeetBothSaySo)
{
    Share share;
    SKIP_WITHOUT_SSHFS(share.share);
    twoProgramsMeet(share.first, share.second, false);
    EXPECT_EQ(share.left(), QStringList());
}

TEST_F(FolderLockTest, OverSshfsAProgramOnAClonedComputerIsToldAndTells)
{
    Share share;
    SKIP_WITHOUT_SSHFS(share.share);
    cloneIsTold(share.first, share.second, false);
    EXPECT_EQ(share.left(), QStringList());
}

// The folder's system lock held by a process that is no such program: the message names that
// process, not the one an old lock file left there names.
TEST_F(FolderLockTest, AFolderHeldByAnotherProcessNamesThatProcess)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    waitpid(ended, nullptr, 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
        const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    char ok = 'n';
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    const QByteArray old = QByteArray::number(ended) + "\n" + name + "\n" + QSysInfo::machineHostName().toUtf8() + "\n"
                           + QSysInfo::machineUniqueId() + "\n";
    QFile comm(QString("/proc/%1/comm").arg(other));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    const QString otherName = QString::fromUtf8(comm.readAll().trimmed());
    for (const QByteArray& left : {QByteArray(), old, old + "x\n1:2 /elsewhere\n12345\n0000000007\n"}) {
        SCOPED_TRACE(left.isEmpty() ? "no lock file" : "an old lock file");
        QFile::remove(lockPath(folder));
        if (!left.isEmpty()) {
            QFile file(lockPath(folder));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(left);
        }
        FolderLock lock(folder);
        EXPECT_EQ(lock.lock(), FolderLock::Held);
        const QString message = lock.heldMessage();
        EXPECT_TRUE(message.contains(QString("is in use by %1 (process %2).").arg(otherName).arg(other)))
            << message.toStdString();
        EXPECT_FALSE(message.contains(QString::number(ended))) << message.toStdString();
    }
    close(ready[0]);
    close(ready[1]);
    endChild(other);
}

namespace {

// Four processes that keep every core they get busy, as a loaded machine does, for at most
// cLOAD_S seconds; ended earlier when the value goes.
class CpuLoad
{
public:
    static constexpr int cLOAD_S = 30;
    CpuLoad()
    {
        for (int i = 0; i < 4; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                alarm(cLOAD_S);
                for (volatile unsigned spin = 0;; spin = spin + 1) {
                }
            }
            if (child > 0)
                children_.push_back(child);
        }
    }
    ~CpuLoad()
    {
        for (pid_t child : children_)
            endChild(child);
    }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

private:
    std::vector<pid_t> children_;
};

// The counter line of a lock file, or -1 where the file holds no such line last.
long long counterOf(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 2 || !lines.last().isEmpty() || lines.value(lines.size() - 2).size() != 10)
        return -1;
    bool number = false;
    const long long count = lines.value(lines.size() - 2).toLongLong(&number);
    return number ? count : -1;
}

// A program holding the folder is killed beside a busy machine after several refreshes: the
// lock it leaves is whole (its refreshes went only into the counter line) and the next start
// takes it over at once, without anything moved aside.
void refreshesLandOnTheCounterLine(const QString& folder)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    QByteArray left;
    pid_t holder = -1;
    {
        CpuLoad load;
        holder = holdInChild(folder);
        ASSERT_EQ(lockHolder(folder), holder);
        EXPECT_TRUE(waitFor([&] { return counterOf(readLock(folder)) >= 3; }, "three refreshes of the lock"))
            << "refreshed: " << readLock(folder).toStdString();
        endChild(holder);
        left = readLock(folder);
    }
    const QList<QByteArray> lines = left.split('\n');
    ASSERT_EQ(lines.size(), 9) << left.toStdString();
    EXPECT_EQ(lines[0], QByteArray::number(holder));
    EXPECT_EQ(lines[1], QCoreApplication::applicationName().toUtf8());
    EXPECT_EQ(lines[2], QSysInfo::machineHostName().toUtf8());
    EXPECT_EQ(lines[3], QSysInfo::machineUniqueId());
    EXPECT_EQ(lines[4], QSysInfo::bootUniqueId().trimmed());
    EXPECT_GE(counterOf(left), 3) << left.toStdString();
    FolderLock next(folder);
    EXPECT_EQ(next.lock(), FolderLock::Locked);
    EXPECT_TRUE(next.problem().isEmpty()) << next.problem().toStdString();
    EXPECT_FALSE(QFile::exists(lockPath(folder) + ".bad"));
    EXPECT_EQ(lockHolder(folder), QCoreApplication::applicationPid());
}

} // namespace

TEST_F(FolderLockTest, RefreshesLandOnTheCounterLineUnderLoad)
{
    refreshesLandOnTheCounterLine(folder);
}

// A FAT card's FUSE server places a write that goes back on a descriptor somewhere else.
TEST_F(FolderLockTest, OnAFatCardRefreshesLandOnTheCounterLineUnderLoad)
{
    FatImage card;
    SKIP_WITHOUT_FAT(card);
    refreshesLandOnTheCounterLine(QString::fromStdString(card.path()) + "/VELA-Atelon/Emulator");
}

TEST_F(FolderLockTest, OverSshfsRefreshesLandOnTheCounterLineUnderLoad)
{
    Share share;
    SKIP_WITHOUT_SSHFS(share.share);
    refreshesLandOnTheCounterLine(share.first);
}

// A lock mangled as a FAT card's server mangled this program's own: its counter written over
// the program and host names, so that the machine id stands in the host's line and the boot id in
// the machine id's. It is no lock of another computer: moved aside, said, and the start goes on.
// So is any file there that seems another computer's but does not read as a lock.
TEST_F(FolderLockTest, AMangledLockNeverKeepsAPilotOut)
{
    const QByteArray machine = QSysInfo::machineUniqueId();
    const QByteArray boot = QSysInfo::bootUniqueId().trimmed();
    if (machine.isEmpty() || boot.isEmpty())
        GTEST_SKIP() << "this computer has no machine or boot id";
    ASSERT_TRUE(QDir().mkpath(folder));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    const QByteArray id = QByteArray::number(static_cast<qulonglong>(st.st_dev)) + ':'
                          + QByteArray::number(static_cast<qulonglong>(st.st_ino));
    const QByteArray other = "0123456789abcdef0123456789abcdef";
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"the shifted lock", "1897\nvela-e0000000002\n" + machine + "\n" + boot + "\n" + id + " "
                                 + QFile::encodeName(folder) + "\n768053\n0000000000\n"},
        {"too few lines", "4242\nvela-emulator\nother-host.example\n" + other + "\n"},
        {"a machine id that is none", "4242\nvela-emulator\nother-host.example\nsome-machine\n" + QByteArray(cOTHER_BOOT)
                                          + "\n1:2 /elsewhere\n"},
        {"a boot id that is none", "4242\nvela-emulator\nother-host.example\n" + other + "\nboot\n1:2 /elsewhere\n"},
        {"no process number", "vela-emulator\nother-host.example\n" + other + "\n" + QByteArray(cOTHER_BOOT)
                                  + "\n1:2 /elsewhere\n7\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        {
            QFile file(lockPath(folder));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.second);
        }
        {
            FolderLock lock(folder);
            EXPECT_TRUE(lock.claim());
            EXPECT_TRUE(lock.problem().contains("was moved to " + lockPath(folder) + ".bad"))
                << lock.problem().toStdString();
            EXPECT_EQ(lockHolder(folder), QCoreApplication::applicationPid());
            QFile aside(lockPath(folder) + ".bad");
            ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
            EXPECT_EQ(aside.readAll(), c.second) << "kept whole";
        }
        ASSERT_TRUE(QFile::remove(lockPath(folder) + ".bad"));
    }

    // Put in its place while the program runs: moved aside and said once, the lock made again.
    FolderLock lock(folder);
    ASSERT_EQ(lock.lock(), FolderLock::Locked);
    ASSERT_TRUE(QFile::remove(lockPath(folder)));
    {
        QFile file(lockPath(folder));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(cases.front().second);
    }
    const QString warning = lock.check();
    EXPECT_TRUE(warning.contains("is made again")) << warning.toStdString();
    EXPECT_TRUE(warning.contains("moved to " + lockPath(folder) + ".bad")) << warning.toStdString();
    EXPECT_TRUE(lock.check().isEmpty());
    EXPECT_TRUE(lock.holds());
}

#ifdef VELA_EMULATOR_PATH

namespace {

// Every entry below the folder with its kind, size and change times.
std::map<std::string, std::string> snapshot(const QString& folder)
{
    std::map<std::string, std::string> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray path = QFile::encodeName(it.next());
        struct stat st;
        if (lstat(path.constData(), &st) != 0)
            continue;
        // The running program's lock file changes by its refreshes: its number and what it names count.
        if (QFileInfo(QFile::decodeName(path)).fileName() == FolderLock::cLOCK_FILE) {
            entries[path.toStdString()] = std::to_string(st.st_ino) + " "
                                          + lockIdentity(QFileInfo(QFile::decodeName(path)).path()).toStdString();
            continue;
        }
        entries[path.toStdString()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " "
                                      + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec)
                                      + " " + std::to_string(st.st_ino);
    }
    return entries;
}

// True once the process catches SIGTERM: its window is up and a kill saves and quits.
bool catchesTerm(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

// Holds a program stopped (SIGSTOP) while it lives, as a machine that gives it no processor
// would: its firmware takes no step meanwhile. A signal sent to it meanwhile is taken once it
// goes on.
class Stopped
{
public:
    explicit Stopped(const QProcess& program)
        : pid_(static_cast<pid_t>(program.processId()))
    {
        // Stopped once the kernel reports every thread of it stopped.
        siginfo_t info = {};
        stopped_ = ::kill(pid_, SIGSTOP) == 0
                   && ::waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WNOWAIT | __WALL) == 0
                   && info.si_code == CLD_STOPPED;
    }
    ~Stopped() { ::kill(pid_, SIGCONT); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    bool stopped() const { return stopped_; }

private:
    pid_t pid_;
    bool stopped_ = false;
};

} // namespace

// The real program, twice on one data folder.
class TwoProgramsTest : public FolderLockTest
{
protected:
    void start(QProcess& program) { startIn(program, QString::fromStdString(temp.path())); }
    static void startIn(QProcess& program, const QString& configHome, bool withHome = true)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", configHome);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        if (!withHome)
            environment.remove("HOME");
        program.setProcessEnvironment(environment);
        program.start(VELA_EMULATOR_PATH, QStringList());
        ASSERT_TRUE(program.waitForStarted());
    }
    // Waits until ready() holds, however long a loaded machine takes the program to get there;
    // false once the program ended first.
    static bool whileRunning(QProcess& program, const std::function<bool()>& ready)
    {
        while (!ready()) {
            if (program.state() == QProcess::NotRunning)
                return false;
            program.waitForFinished(20);
        }
        return true;
    }
    // Started and waiting at the start question, its lock in the folder.
    static bool running(QProcess& program, const QString& folder)
    {
        const qint64 pid = program.processId();
        return whileRunning(program, [&] { return lockHolder(folder) == pid && catchesTerm(pid); });
    }
    static void end(QProcess& program)
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }
};

TEST_F(TwoProgramsTest, TheSecondProgramSaysWhoHoldsTheFolderAndEndsWithoutWriting)
{
    QProcess first;
    start(first);
    const qint64 firstPid = first.processId();
    // Its set-up done and its firmware waiting at the start question. The settings' load writes the
    // missing timer sound lists before the question, the voice list last; on a loaded machine that
    // may come well after the window is up.
    ASSERT_TRUE(whileRunning(first, [&] {
        return lockHolder(folder) == firstPid && catchesTerm(firstPid) && QFile::exists(folder + "/TimerV2.jsn");
    }));
    // Held stopped while the second one starts, however long that takes on a loaded machine: left
    // to step, its unanswered start question would turn it off after 10 s. Stopped, it writes
    // nothing, so the folder as it stands now is what the second must leave.
    auto held = std::make_unique<Stopped>(first);
    ASSERT_TRUE(held->stopped());
    const auto before = snapshot(folder);

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(-1));
    const QString said = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(said.contains(QString("The data folder %1 is in use by vela-emulator (process %2).")
                                  .arg(folder)
                                  .arg(firstPid)))
        << said.toStdString();
    EXPECT_EQ(snapshot(folder), before) << "the second program changed nothing";
    EXPECT_EQ(first.state(), QProcess::Running);

    // Killed, the first leaves its lock; the next program takes it over and, ended as a session
    // ends it, removes it.
    ::kill(static_cast<pid_t>(firstPid), SIGKILL);
    held.reset();
    ASSERT_TRUE(first.waitForFinished(-1));
    ASSERT_EQ(lockHolder(folder), firstPid);
    QProcess third;
    start(third);
    const qint64 thirdPid = third.processId();
    EXPECT_TRUE(running(third, folder));
    ::kill(static_cast<pid_t>(thirdPid), SIGTERM);
    ASSERT_TRUE(third.waitForFinished(-1));
    EXPECT_EQ(third.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(QFile::exists(lockPath(folder)));
    EXPECT_FALSE(QString::fromLocal8Bit(third.readAllStandardError()).contains("in use"));
    end(first);
    end(second);
    end(third);
}

// A lock removed by hand while the program runs is made again, and a second program is then
// refused as before.
TEST_F(TwoProgramsTest, ARemovedLockIsMadeAgainAndStillKeepsASecondProgramOut)
{
    QProcess first;
    start(first);
    ASSERT_TRUE(running(first, folder));
    const qint64 firstPid = first.processId();
    ASSERT_TRUE(QFile::remove(lockPath(folder)));
    EXPECT_TRUE(whileRunning(first, [&] { return lockHolder(folder) == firstPid; }));

    // Held stopped while the second one starts, as in the test above.
    auto held = std::make_unique<Stopped>(first);
    ASSERT_TRUE(held->stopped());
    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(-1));
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(second.readAllStandardError()).contains("is in use by"));
    ::kill(static_cast<pid_t>(firstPid), SIGTERM);
    held.reset();
    ASSERT_TRUE(first.waitForFinished(-1));
    EXPECT_TRUE(QString::fromLocal8Bit(first.readAllStandardError()).contains("is made again"));
    EXPECT_FALSE(QFile::exists(lockPath(folder)));
    end(first);
}

// A copy of the folder made with cp -a while its program runs starts a program of its own; the
// original stays held by the first.
TEST_F(TwoProgramsTest, ACopyOfARunningFolderStarts)
{
    QProcess first;
    start(first);
    ASSERT_TRUE(running(first, folder));
    // Its start question turns the transmitter off when left unanswered for 10 s of its steps,
    // and the second program's start may take longer than that on a loaded machine: the first
    // is held stopped meanwhile, so that it still waits at the question when the test ends it.
    // The copy's lock names it and is never refreshed either way.
    auto held = std::make_unique<Stopped>(first);
    ASSERT_TRUE(held->stopped());
    const QString copyHome = QString::fromStdString(temp.path()) + "/copy";
    ASSERT_TRUE(QDir().mkpath(copyHome));
    ASSERT_EQ(QProcess::execute("cp", {"-a", QString::fromStdString(temp.path()) + "/VELA-Atelon", copyHome}), 0);
    const QString copy = copyHome + "/VELA-Atelon/Emulator";
    ASSERT_EQ(lockHolder(copy), first.processId()) << "the copy carries the original's lock";

    QProcess second;
    startIn(second, copyHome);
    EXPECT_TRUE(running(second, copy)) << QString::fromLocal8Bit(second.readAllStandardError()).toStdString();
    EXPECT_EQ(lockHolder(folder), first.processId()) << lockSaid(folder);
    EXPECT_EQ(first.state(), QProcess::Running);
    // The first takes its SIGTERM as it goes on.
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    held.reset();
    ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
    for (QProcess* program : {&first, &second})
        EXPECT_TRUE(program->waitForFinished(-1));
    EXPECT_FALSE(QFile::exists(lockPath(folder)));
    EXPECT_FALSE(QFile::exists(lockPath(copy)));
    end(first);
    end(second);
}

// The real program on both mounts of a share: the second one is refused as on one disk.
TEST_F(TwoProgramsTest, OverSshfsTheSecondMountIsRefused)
{
    Share share;
    SKIP_WITHOUT_SSHFS(share.share);
    QProcess first;
    startIn(first, QString::fromStdString(share.share.first()));
    // Its first start writes the whole new data folder over the share, file by file.
    const qint64 pid = first.processId();
    ASSERT_TRUE(whileRunning(first, [&] { return lockHolder(share.first) == pid && catchesTerm(pid); }))
        << QString::fromLocal8Bit(first.readAllStandardError()).toStdString();
    // Held stopped while the second one starts, however long that takes on a loaded machine: left
    // to step, its unanswered start question would turn it off after 10 s. Through its own mount
    // the second sees no system lock of the first and waits for a refresh of the lock file: the
    // first goes on once the second looked at that file.
    auto held = std::make_unique<Stopped>(first);
    ASSERT_TRUE(held->stopped());
    LockLooks looks(share.second);
    ASSERT_TRUE(looks.watching());
    QProcess second;
    startIn(second, QString::fromStdString(share.share.second()));
    EXPECT_TRUE(whileRunning(second, [&] { return looks.opens() > 0; })) << "the second looked at the lock";
    held.reset();
    ASSERT_TRUE(second.waitForFinished(-1));
    EXPECT_EQ(second.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_TRUE(said.contains(QString("The data folder %1 is in use by vela-emulator (process %2).")
                                  .arg(share.second)
                                  .arg(first.processId())))
        << said.toStdString();
    EXPECT_TRUE(said.contains("That program reaches the folder as " + share.first)) << said.toStdString();
    EXPECT_EQ(lockHolder(share.second), first.processId());
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    EXPECT_TRUE(first.waitForFinished(-1));
    EXPECT_FALSE(QString::fromLocal8Bit(first.readAllStandardError()).contains("lock")) << "nothing to say";
    EXPECT_FALSE(QFile::exists(lockPath(share.first)));
    end(first);
    end(second);
}

// A folder restored from another computer with that computer's lock: the program says which
// file to remove and when, ends with status 1 and leaves the lock as it was.
TEST_F(TwoProgramsTest, ALockOfAnotherComputerNamesTheFileToRemove)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray foreign = "4242\nvela-emulator\nother-host.example\n0123456789abcdef0123456789abcdef\n"
                               + QByteArray(cOTHER_BOOT) + "\n1:2 /elsewhere\n";
    QFile file(lockPath(folder));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(foreign);
    file.close();
    QProcess program;
    start(program);
    ASSERT_TRUE(program.waitForFinished(-1));
    EXPECT_EQ(program.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(said.contains("remove " + lockPath(folder))) << said.toStdString();
    EXPECT_TRUE(said.contains("other-host.example")) << said.toStdString();
    EXPECT_EQ(readLock(folder), foreign);
    end(program);
}

// A named pipe at the name of the record of saves never stops a start: it goes aside whole and
// is said, and the program's own record, proven by the key it makes in the configuration folder,
// takes its place.
TEST_F(TwoProgramsTest, APipeAtTheRecordOfSavesNameNeverStopsTheStart)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray record = QFile::encodeName(QDir(folder).filePath(SaveRecord::cFILE_NAME));
    ASSERT_EQ(mkfifo(record.constData(), 0600), 0);
    QProcess program;
    start(program);
    ASSERT_TRUE(running(program, folder)) << "started though a pipe stood at the record's name";
    struct stat st;
    ASSERT_EQ(lstat((record + ".bad").constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(record.constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    const QByteArray key = QFile::encodeName(QDir(QString::fromStdString(temp.path())).filePath(SaveRecord::cKEY_FILE_NAME));
    ASSERT_EQ(lstat(key.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(-1));
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(said.count("was no file"), 1) << said.toStdString();
    EXPECT_TRUE(said.contains(QFile::decodeName(record) + ".bad")) << said.toStdString();
    end(program);
}

// Without a display and without a usable data folder the start ends at once with status 1 and
// the reason, instead of waiting for a box no one sees.
TEST_F(TwoProgramsTest, AStartWithoutADataFolderEndsWithTheReason)
{
    temp.write("file", "not a folder");
    QProcess program;
    startIn(program, QString::fromStdString(temp.path()) + "/file", false);
    ASSERT_TRUE(program.waitForFinished(-1)) << "no box waits for a click";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(said.contains("Error creating user data: ")) << said.toStdString();
    EXPECT_TRUE(said.contains("Not a directory")) << said.toStdString();
    end(program);
}

#endif
