#include "app/FolderLock.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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

bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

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

// Neither blocks nor reads without end; the start-up goes on and reports what it cannot use.
TEST_F(FolderLockTest, AFolderThatCannotHoldALockIsUsedUnlocked)
{
    const QString lockFile = lockPath(folder);
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"a pipe", [&] { ASSERT_EQ(mkfifo(QFile::encodeName(lockFile).constData(), 0600), 0); }},
        {"a link to an endless file", [&] { ASSERT_TRUE(QFile::link("/dev/zero", lockFile)); }},
        {"a large file", [&] {
             QFile big(lockFile);
             ASSERT_TRUE(big.open(QIODevice::WriteOnly));
             ASSERT_TRUE(big.resize(FolderLock::cMAX_LOCK_SIZE + 1));
         }},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(lockFile)); }},
    };
    for (const auto& entry : cases) {
        ASSERT_TRUE(QDir().mkpath(folder));
        entry.second();
        FolderLock lock(folder);
        EXPECT_EQ(lock.lock(), FolderLock::Unavailable) << entry.first;
        EXPECT_TRUE(lock.claim()) << entry.first;
        QDir(folder).removeRecursively();
    }

    temp.write("file", "not a folder");
    FolderLock inFile(QString::fromStdString(temp.path()) + "/file/Emulator");
    EXPECT_EQ(inFile.lock(), FolderLock::Unavailable);
    EXPECT_TRUE(inFile.claim());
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
    waitFor([&] { return lockHolder(folder) == child; });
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

// A folder synced or restored from another computer: its lock is never taken over, and the
// message names the file and when it may be removed.
TEST_F(FolderLockTest, ALockOfAnotherComputerIsNeverTakenOver)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray foreign = "4242\nvela-emulator\nother-host.example\nsome-machine-id\nsome-boot-id\n1:2 /elsewhere\n";
    QFile file(lockPath(folder));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(foreign);
    file.close();

    FolderLock lock(folder);
    EXPECT_EQ(lock.lock(), FolderLock::Foreign);
    EXPECT_FALSE(lock.claim());
    const QString message = lock.heldMessage();
    EXPECT_TRUE(message.contains("vela-emulator (process 4242 on other-host.example)")) << message.toStdString();
    EXPECT_TRUE(message.contains(lockPath(folder))) << message.toStdString();
    EXPECT_TRUE(message.contains("remove")) << message.toStdString();
    EXPECT_EQ(readLock(folder), foreign);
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

// Removed while the program runs, the lock is put back; when another program took the folder
// meanwhile, that is reported and its lock is left to it at the end.
TEST_F(FolderLockTest, ARemovedLockIsPutBackOrTheOtherHolderReported)
{
    auto lock = std::make_unique<FolderLock>(folder);
    ASSERT_EQ(lock->lock(), FolderLock::Locked);
    EXPECT_TRUE(lock->check().isEmpty());
    ASSERT_TRUE(QFile::remove(lockPath(folder)));
    EXPECT_FALSE(lock->holds());
    EXPECT_TRUE(lock->check().contains("is made again"));
    EXPECT_TRUE(lock->holds());
    EXPECT_EQ(lockHolder(folder), QCoreApplication::applicationPid());

    ASSERT_TRUE(QFile::remove(lockPath(folder)));
    const pid_t child = holdInChild(folder);
    const QString warning = lock->check();
    EXPECT_TRUE(warning.contains(QString("process %1").arg(child))) << warning.toStdString();
    EXPECT_TRUE(lock->check().isEmpty()) << "said once";
    const QByteArray others = readLock(folder);
    lock.reset();
    EXPECT_EQ(readLock(folder), others) << "another program's lock stays at the end";
    endChild(child);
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
    // Started and waiting at the start question, its lock in the folder.
    static bool running(QProcess& program, const QString& folder)
    {
        const qint64 pid = program.processId();
        return waitFor([&] { return lockHolder(folder) == pid && catchesTerm(pid); });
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
    // Its set-up done and its firmware waiting at the start question, it writes nothing for a while.
    // The settings' load writes the missing timer sound lists before the question, the voice list
    // last; on a loaded machine that may come well after the window is up.
    ASSERT_TRUE(waitFor([&] {
        return lockHolder(folder) == firstPid && catchesTerm(firstPid) && QFile::exists(folder + "/TimerV2.jsn");
    }));
    QThread::msleep(1000);
    const auto before = snapshot(folder);

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(20000));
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
    ASSERT_TRUE(first.waitForFinished(20000));
    ASSERT_EQ(lockHolder(folder), firstPid);
    QProcess third;
    start(third);
    const qint64 thirdPid = third.processId();
    EXPECT_TRUE(waitFor([&] { return lockHolder(folder) == thirdPid && catchesTerm(thirdPid); }));
    ::kill(static_cast<pid_t>(thirdPid), SIGTERM);
    ASSERT_TRUE(third.waitForFinished(20000));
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
    EXPECT_TRUE(waitFor([&] { return lockHolder(folder) == firstPid; }, 2 * FolderLock::cCHECK_MS + 2000));

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(second.readAllStandardError()).contains("is in use by"));
    ::kill(static_cast<pid_t>(firstPid), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20000));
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
    const QString copyHome = QString::fromStdString(temp.path()) + "/copy";
    ASSERT_TRUE(QDir().mkpath(copyHome));
    ASSERT_EQ(QProcess::execute("cp", {"-a", QString::fromStdString(temp.path()) + "/VELA-Atelon", copyHome}), 0);
    const QString copy = copyHome + "/VELA-Atelon/Emulator";
    ASSERT_EQ(lockHolder(copy), first.processId()) << "the copy carries the original's lock";

    QProcess second;
    startIn(second, copyHome);
    EXPECT_TRUE(running(second, copy)) << QString::fromLocal8Bit(second.readAllStandardError()).toStdString();
    EXPECT_EQ(lockHolder(folder), first.processId());
    for (QProcess* program : {&first, &second}) {
        ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
        EXPECT_TRUE(program->waitForFinished(20000));
    }
    EXPECT_FALSE(QFile::exists(lockPath(folder)));
    EXPECT_FALSE(QFile::exists(lockPath(copy)));
    end(first);
    end(second);
}

// A folder restored from another computer with that computer's lock: the program says which
// file to remove and when, ends with status 1 and leaves the lock as it was.
TEST_F(TwoProgramsTest, ALockOfAnotherComputerNamesTheFileToRemove)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray foreign = "4242\nvela-emulator\nother-host.example\nmachine\nboot\n1:2 /elsewhere\n";
    QFile file(lockPath(folder));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(foreign);
    file.close();
    QProcess program;
    start(program);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(said.contains("remove " + lockPath(folder))) << said.toStdString();
    EXPECT_TRUE(said.contains("other-host.example")) << said.toStdString();
    EXPECT_EQ(readLock(folder), foreign);
    end(program);
}

// Without a display and without a usable data folder the start ends at once with status 1 and
// the reason, instead of waiting for a box no one sees.
TEST_F(TwoProgramsTest, AStartWithoutADataFolderEndsWithTheReason)
{
    temp.write("file", "not a folder");
    QProcess program;
    startIn(program, QString::fromStdString(temp.path()) + "/file", false);
    ASSERT_TRUE(program.waitForFinished(20000)) << "no box waits for a click";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(said.contains("Error creating user data: ")) << said.toStdString();
    EXPECT_TRUE(said.contains("Not a directory")) << said.toStdString();
    end(program);
}

#endif
