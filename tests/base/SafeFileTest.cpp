#include "base/SafeFile.h"
#include "base/SaveRecord.h"
#include "tests/support/FatImage.h"
#include "tests/support/SshShare.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QStringList entries(const std::string& folder)
{
    return QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

TEST(SafeFile, TargetChangesOnlyAtCommit)
{
    TempDataDir dir;
    dir.write("Log/a.txt", "old");
    SafeFile file;
    ASSERT_EQ(file.open("./Log/a.txt"), 0);
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(file.write("new ", 4), 0);
    EXPECT_EQ(file.write("text", 4), 0);
    EXPECT_EQ(file.write("", 0), 0);
    EXPECT_EQ(dir.read("Log/a.txt"), "old");
    EXPECT_EQ(entries(dir.path() + "/Log").size(), 2);
    EXPECT_EQ(file.commit(), 0);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(dir.read("Log/a.txt"), "new text");
    EXPECT_EQ(entries(dir.path() + "/Log"), QStringList{"a.txt"});
    // A file name without a folder lands in the working folder.
    ASSERT_EQ(file.open("b.txt"), 0);
    EXPECT_EQ(file.commit(), 0);
    EXPECT_TRUE(dir.exists("b.txt"));
}

TEST(SafeFile, AbortAndDestructionKeepTheOldFile)
{
    TempDataDir dir;
    dir.write("a.txt", "old");
    {
        SafeFile file;
        ASSERT_EQ(file.open("./a.txt"), 0);
        file.write("partial", 7);
    }
    SafeFile file;
    ASSERT_EQ(file.open("./a.txt"), 0);
    file.write("partial", 7);
    file.abort();
    EXPECT_EQ(file.commit(), 2);
    // Opening again abandons the unfinished temporary.
    ASSERT_EQ(file.open("./a.txt"), 0);
    ASSERT_EQ(file.open("./c.txt"), 0);
    file.abort();
    EXPECT_EQ(dir.read("a.txt"), "old");
    EXPECT_EQ(entries(dir.path()), QStringList{"a.txt"});
}

TEST(SafeFile, ResultCodes)
{
    TempDataDir dir;
    SafeFile file;
    EXPECT_EQ(file.open("./missing/a.txt"), 5);
    EXPECT_EQ(file.open(nullptr), 5);
    EXPECT_EQ(file.open(""), 5);
    EXPECT_EQ(file.open("./.."), 5);
    EXPECT_EQ(file.write("x", 1), 5);
    SafeFile idle;
    EXPECT_EQ(idle.write("x", 1), 2);
    EXPECT_EQ(idle.commit(), 2);
    QDir(QString::fromStdString(dir.path())).mkpath("taken/inside");
    ASSERT_EQ(file.open("./taken"), 0);
    EXPECT_EQ(file.commit(), 2);
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(SafeFile, CommitReplacesALinkAtTheTargetAndLeavesItsTargetAlone)
{
    TempDataDir dir;
    dir.write("outside/keep.txt", "outside");
    ASSERT_EQ(symlink("outside/keep.txt", "a.txt"), 0);
    ASSERT_EQ(symlink("outside/new.txt", "b.txt"), 0);
    for (const char* name : {"a.txt", "b.txt"}) {
        SafeFile file;
        ASSERT_EQ(file.open(name), 0);
        file.write("mine", 4);
        ASSERT_EQ(file.commit(), 0);
        struct stat st;
        ASSERT_EQ(lstat(name, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_EQ(dir.read(name), "mine");
    }
    EXPECT_EQ(dir.read("outside/keep.txt"), "outside");
    EXPECT_FALSE(dir.exists("outside/new.txt"));
}

TEST(SafeFile, LeftoversOfDeadWritersAreRemovedAndNothingElse)
{
    TempDataDir dir;
    dir.recordSaves();
    // A writer of this program that has ended, a process that ended without writing, and one
    // that runs: only the record of saves tells the first from the second.
    auto ended = [](bool writer) {
        const pid_t child = fork();
        if (child == 0)
            _exit(writer && !SaveRecord::noteWriter() ? 1 : 0);
        int status = 1;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return std::to_string(child);
    };
    const std::string dead = ended(true);
    const std::string unrecorded = ended(false);
    const std::string alive = std::to_string(getppid());
    const std::vector<std::string> removed = {".Config.jsn." + dead + "-0.tmp", ".a." + dead + "-17.tmp"};
    const std::vector<std::string> kept = {"Config.jsn", ".Config.jsn." + alive + "-3.tmp", "." + dead + "-1.tmp",
                                           ".Config.jsn." + dead + "-.tmp", ".Config.jsn." + dead + "-1.tmp~",
                                           "x.Config.jsn." + dead + "-1.tmp", ".Config.jsn.1x-1.tmp",
                                           ".Config.jsn." + unrecorded + "-0.tmp"};
    for (const std::string& name : removed)
        dir.write(name, "partial");
    for (const std::string& name : kept)
        dir.write(name, "keep");
    ASSERT_EQ(mkdir((".Model." + dead + "-2.tmp").c_str(), 0700), 0);
    ASSERT_EQ(symlink("Config.jsn", (".Calib.jsn." + dead + "-4.tmp").c_str()), 0);

    EXPECT_EQ(SafeFile::removeLeftovers(dir.path().c_str()), 2);
    for (const std::string& name : removed)
        EXPECT_FALSE(dir.exists(name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(dir.exists(name)) << name;
    struct stat st;
    EXPECT_EQ(lstat((".Model." + dead + "-2.tmp").c_str(), &st), 0);
    EXPECT_EQ(lstat((".Calib.jsn." + dead + "-4.tmp").c_str(), &st), 0);
    EXPECT_EQ(SafeFile::removeLeftovers("missing-folder"), 0);
}

TEST(SafeFile, CommitNewNeverReplacesAFile)
{
    TempDataDir dir;
    dir.write("taken.png", "old");
    SafeFile taken;
    ASSERT_EQ(0, taken.open("taken.png"));
    ASSERT_EQ(0, taken.write("new", 3));
    EXPECT_EQ(5, taken.commitNew());
    EXPECT_EQ("old", dir.read("taken.png"));

    SafeFile fresh;
    ASSERT_EQ(0, fresh.open("fresh.png"));
    ASSERT_EQ(0, fresh.write("new", 3));
    EXPECT_EQ(0, fresh.commitNew());
    EXPECT_EQ("new", dir.read("fresh.png"));
    // Neither left a temporary behind.
    EXPECT_EQ(entries(dir.path()), QStringList({"fresh.png", "taken.png"}));
}

namespace {

int linkError = 0;

int failingLink(const char*, const char*)
{
    errno = linkError;
    return -1;
}

struct LinkCallRestorer
{
    ~LinkCallRestorer() { SafeFile::setLinkCall(nullptr); }
};

} // namespace

// A file system without hard links (FAT, some network shares): a new name is claimed by an
// exclusive create and the synced temporary renamed over it; a taken name is still refused, and
// any other link failure leaves nothing behind.
TEST(SafeFile, CommitNewWithoutHardLinks)
{
    LinkCallRestorer restore;
    SafeFile::setLinkCall(failingLink);
    const struct
    {
        int error;
        int result;
    } cases[] = {{EPERM, 0}, {ENOSYS, 0}, {EOPNOTSUPP, 0}, {EMLINK, 0}, {EIO, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        TempDataDir dir;
        linkError = c.error;
        dir.write("taken.png", "old");
        SafeFile taken;
        ASSERT_EQ(0, taken.open("taken.png"));
        ASSERT_EQ(0, taken.write("new", 3));
        EXPECT_EQ(c.result == 0 ? 5 : 2, taken.commitNew());
        EXPECT_EQ("old", dir.read("taken.png"));

        SafeFile fresh;
        ASSERT_EQ(0, fresh.open("fresh.png"));
        ASSERT_EQ(0, fresh.write("new", 3));
        EXPECT_EQ(c.result, fresh.commitNew());
        if (c.result == 0) {
            EXPECT_EQ("new", dir.read("fresh.png"));
            EXPECT_EQ(fresh.committedStamp().inode, FileStamp::of("fresh.png").inode);
            EXPECT_EQ(entries(dir.path()), QStringList({"fresh.png", "taken.png"}));
        } else {
            EXPECT_EQ(c.error, fresh.systemError());
            EXPECT_EQ(entries(dir.path()), QStringList({"taken.png"}));
        }
    }
}

// A temporary is never shared: not by two writers of one target, nor with a file of another
// writer that happens to have the same name (a program with the same pid in another namespace).
namespace {

FileDigest digestOf(const std::string& bytes)
{
    FileDigester digester;
    digester.add(bytes.data(), static_cast<int>(bytes.size()));
    return digester.result();
}

int exchangeRefused(const char*, const char*)
{
    errno = EINVAL;
    return -1;
}

} // namespace

// A commit that expects the judged bytes replaces the target only while it still holds them:
// an edit made after the judgement (in place, by a rename, a removal, a touch) is left as it
// stands, with the exchange of names and where the file system refuses it.
TEST(SafeFile, ExpectedTargetIsReplacedOnlyWhileItHoldsTheJudgedBytes)
{
    enum Edit { None, Touch, InPlace, Renamed, Removed };
    const struct
    {
        const char* name;
        Edit edit;
        int result;
        const char* after; // null: no file
    } cases[] = {
        {"unchanged", None, 0, "ours"},
        {"touched", Touch, 0, "ours"},
        {"written in place", InPlace, 6, "pilot's"},
        {"renamed over", Renamed, 6, "pilot's"},
        {"removed", Removed, 6, nullptr},
    };
    for (const bool refused : {false, true}) {
        SafeFile::setExchangeCall(refused ? exchangeRefused : nullptr);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (refused ? ", no exchange" : ", exchange"));
            TempDataDir dir;
            dir.write("a.jsn", "judged");
            SafeFile file;
            ASSERT_EQ(file.open("a.jsn"), 0);
            ASSERT_EQ(file.write("ours", 4), 0);
            file.expect(digestOf("judged"));
            if (c.edit == Touch) {
                ASSERT_EQ(utimensat(AT_FDCWD, "a.jsn", nullptr, 0), 0);
            }
            if (c.edit == InPlace)
                dir.write("a.jsn", "pilot's");
            if (c.edit == Renamed) {
                dir.write("b.jsn", "pilot's");
                ASSERT_EQ(rename("b.jsn", "a.jsn"), 0);
            }
            if (c.edit == Removed) {
                ASSERT_EQ(unlink("a.jsn"), 0);
            }
            EXPECT_EQ(file.commit(), c.result);
            EXPECT_EQ(dir.exists("a.jsn"), c.after != nullptr);
            if (c.after) {
                EXPECT_EQ(dir.read("a.jsn"), c.after);
            }
            EXPECT_EQ(entries(dir.path()).size(), c.after ? 1 : 0) << "no temporary is left";
            EXPECT_EQ(file.committedStamp().known, c.result == 0);
        }
    }
    SafeFile::setExchangeCall(nullptr);

    // The expectation is for one commit: the next file opened replaces whatever stands.
    TempDataDir dir;
    dir.write("a.jsn", "other");
    SafeFile file;
    ASSERT_EQ(file.open("a.jsn"), 0);
    file.expect(digestOf("judged"));
    ASSERT_EQ(file.open("a.jsn"), 0);
    ASSERT_EQ(file.write("ours", 4), 0);
    EXPECT_EQ(file.commit(), 0);
    EXPECT_EQ(dir.read("a.jsn"), "ours");
}

TEST(SafeFile, TemporariesAreNeverShared)
{
    TempDataDir dir;
    SafeFile first;
    SafeFile second;
    ASSERT_EQ(first.open("a.txt"), 0);
    ASSERT_EQ(second.open("a.txt"), 0);
    EXPECT_NE(first.tempPath(), second.tempPath());
    first.write("first", 5);
    second.write("second", 6);
    EXPECT_EQ(second.commit(), 0);
    EXPECT_EQ(dir.read("a.txt"), "second");
    EXPECT_EQ(first.commit(), 0);
    EXPECT_EQ(dir.read("a.txt"), "first");

    // The names the next opens would take belong to someone else.
    ASSERT_EQ(first.open("a.txt"), 0);
    const std::string used = first.tempPath();
    first.abort();
    const size_t dash = used.rfind('-');
    const long next = std::stol(used.substr(dash + 1));
    auto taken = [&](long n) { return used.substr(0, dash + 1) + std::to_string(n) + ".tmp"; };
    for (long n = next + 1; n <= next + 3; ++n)
        dir.write(taken(n).substr(2), "theirs");
    ASSERT_EQ(first.open("a.txt"), 0);
    EXPECT_EQ(first.tempPath(), taken(next + 4));
    first.write("mine", 4);
    EXPECT_EQ(first.commit(), 0);
    EXPECT_EQ(dir.read("a.txt"), "mine");
    for (long n = next + 1; n <= next + 3; ++n)
        EXPECT_EQ(dir.read(taken(n).substr(2)), "theirs");

    // When every name it tries is taken, it fails rather than write into one of them.
    for (long n = next + 5; n <= next + 5 + 16; ++n)
        dir.write(taken(n).substr(2), "theirs");
    EXPECT_EQ(first.open("a.txt"), 5);
    EXPECT_EQ(dir.read("a.txt"), "mine");
    EXPECT_EQ(dir.read(taken(next + 5).substr(2)), "theirs");
}

namespace {

// Big enough that a file cut short shows.
std::string pageText(int n)
{
    return std::string(40000, static_cast<char>('a' + n)) + std::to_string(n);
}

const char* const cPAGES[] = {"Help/en/a.htm", "Help/en/b.htm", "Help/de/a.htm", "Help/de/b.htm"};

SafeFileBatch::SyncAllCall batchSync = nullptr;
int batchSyncCalls = 0;

int countingSync(int fd)
{
    ++batchSyncCalls;
    return batchSync ? batchSync(fd) : 0;
}

struct BatchSeamsRestorer
{
    ~BatchSeamsRestorer()
    {
        SafeFileBatch::setSyncAllCall(nullptr);
        SafeFile::setLinkCall(nullptr);
    }
};

// Every page whole or absent, and nothing else in the folders but the files named in `others`.
void expectWholeOrAbsent(const TempDataDir& dir, const QStringList& others = {})
{
    for (int n = 0; n < 4; ++n) {
        if (dir.exists(cPAGES[n])) {
            EXPECT_EQ(dir.read(cPAGES[n]), pageText(n)) << cPAGES[n];
        }
    }
    for (const char* folder : {"/Help/en", "/Help/de"})
        for (const QString& name : entries(dir.path() + folder))
            EXPECT_TRUE(name == "a.htm" || name == "b.htm" || others.contains(name)) << name.toStdString();
}

} // namespace

TEST(SafeFileBatch, OneSyncPutsEveryFileInPlace)
{
    BatchSeamsRestorer restore;
    SafeFileBatch::setSyncAllCall(countingSync);
    batchSyncCalls = 0;
    TempDataDir dir;
    dir.write("Help/en/b.htm", "old");
    dir.write("Help/de/x", "");
    SafeFileBatch batch;
    for (int n = 0; n < 4; ++n) {
        const std::string text = pageText(n);
        EXPECT_EQ(batch.add(cPAGES[n], text.data(), static_cast<int>(text.size())), 0);
    }
    EXPECT_EQ(batch.add("Help/missing/a.htm", "x", 1), 5);
    // Nothing has a name before the commit.
    EXPECT_EQ(dir.read("Help/en/b.htm"), "old");
    EXPECT_FALSE(dir.exists("Help/de/a.htm"));
    EXPECT_EQ(batch.commit(), 5);
    // Both folders are on one file system: one sync before the renames, one after.
    EXPECT_EQ(batchSyncCalls, 2);
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(dir.read(cPAGES[n]), pageText(n)) << cPAGES[n];
    EXPECT_EQ(batch.result(4), 5);
    expectWholeOrAbsent(dir, {"x"});
}

TEST(SafeFileBatch, CommitNewKeepsTakenNames)
{
    BatchSeamsRestorer restore;
    // With hard links, and on a file system without them.
    for (int error : {0, EPERM}) {
        SCOPED_TRACE(error);
        linkError = error;
        SafeFile::setLinkCall(error ? failingLink : nullptr);
        TempDataDir dir;
        dir.write("Help/en/b.htm", "the pilot's own");
        dir.write("Help/de/x", "");
        SafeFileBatch batch;
        for (int n = 0; n < 4; ++n) {
            const std::string text = pageText(n);
            ASSERT_EQ(batch.add(cPAGES[n], text.data(), static_cast<int>(text.size())), 0);
        }
        EXPECT_EQ(batch.commitNew(), 5);
        EXPECT_EQ(batch.result(0), 0);
        EXPECT_EQ(batch.result(1), 5);
        EXPECT_EQ(dir.read("Help/en/b.htm"), "the pilot's own");
        EXPECT_EQ(dir.read("Help/de/b.htm"), pageText(3));
        EXPECT_EQ(entries(dir.path() + "/Help/en"), QStringList({"a.htm", "b.htm"}));
    }
}

// A failing sync puts nothing in place; a failing link loses only its own file.
TEST(SafeFileBatch, FailuresLeaveEveryFileWholeOrAsItWas)
{
    BatchSeamsRestorer restore;
    {
        TempDataDir dir;
        dir.write("Help/en/a.htm", "old");
        dir.write("Help/de/x", "");
        SafeFileBatch::setSyncAllCall([](int) {
            errno = EIO;
            return -1;
        });
        SafeFileBatch batch;
        for (int n = 0; n < 4; ++n) {
            const std::string text = pageText(n);
            ASSERT_EQ(batch.add(cPAGES[n], text.data(), static_cast<int>(text.size())), 0);
        }
        EXPECT_EQ(batch.commit(), 2);
        EXPECT_EQ(dir.read("Help/en/a.htm"), "old");
        EXPECT_EQ(entries(dir.path() + "/Help/en"), QStringList{"a.htm"});
        EXPECT_EQ(entries(dir.path() + "/Help/de"), QStringList{"x"});
        SafeFileBatch::setSyncAllCall(nullptr);
    }
    {
        TempDataDir dir;
        dir.write("Help/en/x", "");
        dir.write("Help/de/x", "");
        static int links = 0;
        links = 0;
        SafeFile::setLinkCall([](const char* from, const char* to) {
            if (++links == 2) {
                errno = EIO;
                return -1;
            }
            return ::link(from, to);
        });
        SafeFileBatch batch;
        for (int n = 0; n < 4; ++n) {
            const std::string text = pageText(n);
            ASSERT_EQ(batch.add(cPAGES[n], text.data(), static_cast<int>(text.size())), 0);
        }
        EXPECT_EQ(batch.commitNew(), 2);
        EXPECT_EQ(batch.result(1), 2);
        EXPECT_FALSE(dir.exists(cPAGES[1]));
        for (int n : {0, 2, 3})
            EXPECT_EQ(dir.read(cPAGES[n]), pageText(n)) << cPAGES[n];
        expectWholeOrAbsent(dir, {"x"});
    }
}

// A writer killed at any point leaves each file whole or absent, and only temporaries that the
// start-up sweep removes.
TEST(SafeFileBatch, KillAtAnyPointLeavesNoHalfFile)
{
    enum Point { WhileAdding, AtTheSync, BetweenNames };
    for (Point point : {WhileAdding, AtTheSync, BetweenNames}) {
        SCOPED_TRACE(point);
        TempDataDir dir;
        dir.recordSaves();
        dir.write("Help/en/x", "");
        dir.write("Help/de/x", "");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (point == AtTheSync)
                SafeFileBatch::setSyncAllCall([](int) -> int { _exit(0); });
            static int links = 0;
            if (point == BetweenNames)
                SafeFile::setLinkCall([](const char* from, const char* to) {
                    if (++links == 3)
                        _exit(0);
                    return ::link(from, to);
                });
            SafeFileBatch batch;
            for (int n = 0; n < 4; ++n) {
                const std::string text = pageText(n);
                batch.add(cPAGES[n], text.data(), static_cast<int>(text.size()));
                if (point == WhileAdding && n == 2)
                    _exit(0);
            }
            batch.commitNew();
            _exit(1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(dir.exists(cPAGES[0]), point == BetweenNames);
        EXPECT_GT(SafeFile::removeLeftoversBelow("."), 0);
        expectWholeOrAbsent(dir, {"x"});
    }
}

namespace {

// How the writer's process ends inside the exchange of names.
enum class Kill {
    BeforeTheExchange, // the temporary carries its mark, nothing exchanged yet
    AfterTheExchange,  // the target's old bytes went to the temporary's name
    AfterAnEdit,       // an editor saved the file just before, so its bytes went there
};
Kill killAt = Kill::AfterTheExchange;
std::string pilotEdit;
// A FAT card's own driver exchanges names, the test card's server cannot: the exchange is then
// made by three renames through a spare name.
bool exchangeByRenames = false;

int killingExchange(const char* temp, const char* target)
{
    if (killAt == Kill::BeforeTheExchange)
        _exit(0);
    if (killAt == Kill::AfterAnEdit) {
        // Written over in place and cut to its length after, never cut to nothing first: the FAT
        // test card's server then leaves the file's first cluster free, and a later rename over the
        // file loops forever on the crossed chains.
        const int fd = ::open(target, O_WRONLY);
        const ssize_t size = static_cast<ssize_t>(pilotEdit.size());
        struct stat st;
        if (fd < 0 || ::write(fd, pilotEdit.data(), pilotEdit.size()) != size || ::fstat(fd, &st) != 0
            || (st.st_size > size && ::ftruncate(fd, size) != 0))
            _exit(2);
        ::close(fd);
    }
    // Where the file system has no exchange, the writer is ended at the same point.
    if (::renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE) != 0 && exchangeByRenames) {
        const std::string spare = std::string(temp) + ".spare";
        if (::rename(temp, spare.c_str()) != 0 || ::rename(target, temp) != 0 || ::rename(spare.c_str(), target) != 0)
            _exit(2);
    }
    _exit(0);
}

std::string bytesOf(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Saves "ours" over folder/a.jsn, which holds "judged", in a child process ended inside the
// exchange of names; true when the exchange was made before the end.
bool saveKilledInTheExchange(const std::string& folder, Kill kill)
{
    killAt = kill;
    pilotEdit = "pilot's edit";
    const std::string target = folder + "/a.jsn";
    QFile judged(QString::fromStdString(target));
    if (!judged.open(QIODevice::WriteOnly) || judged.write("judged") != 6)
        return false;
    judged.close();
    const pid_t child = fork();
    if (child == 0) {
        SafeFile::setExchangeCall(killingExchange);
        SafeFile file;
        if (file.open(target.c_str()) != 0 || file.write("ours", 4) != 0)
            _exit(2);
        file.expect(digestOf("judged"));
        file.commit();
        _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended inside the exchange";
    return kill != Kill::BeforeTheExchange && bytesOf(target) != "judged" && bytesOf(target) != pilotEdit;
}

// The start's sweep after a writer was ended between the exchange of names and the put-back: an
// editor's save that came out of the exchange survives, back in place or in sight, and is told;
// the writer's own bytes and the ones it replaced are removed as before.
void expectNoEditLostToAKill(const std::string& folder, bool exchangedByRenames = false)
{
    exchangeByRenames = exchangedByRenames;
    const struct
    {
        const char* name;
        Kill kill;
        const char* laterEdit; // saved by the editor after the kill (null: none)
        bool editTaken;        // "a.jsn.edit" holds an older copy already
        const char* target;    // what stands at a.jsn after the sweep
        const char* keptAs;    // where the first edit is after the sweep (null: nowhere else)
    } cases[] = {
        {"the editor's save goes back", Kill::AfterAnEdit, nullptr, false, "pilot's edit", nullptr},
        {"a newer save stays, the first is kept in sight", Kill::AfterAnEdit, "newer", false, "newer", "a.jsn.edit"},
        {"a kept copy is never replaced", Kill::AfterAnEdit, "newer", true, "newer", "a.jsn.edit-2"},
        {"the replaced bytes are removed", Kill::AfterTheExchange, nullptr, false, "ours", nullptr},
        {"the writer's own bytes are removed", Kill::BeforeTheExchange, nullptr, false, "judged", nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString where = QString::fromStdString(folder + "/case" + std::to_string(++n));
        ASSERT_TRUE(QDir().mkpath(where));
        const std::string dir = where.toStdString();
        const bool exchanged = saveKilledInTheExchange(dir, c.kill);
        // Without an exchange of names (FAT, a network share) the edit never left its file.
        const bool editAside = exchanged && c.kill == Kill::AfterAnEdit;
        if (c.laterEdit) {
            // As an editor saves: a new file renamed over the old one.
            QFile later(where + "/a.jsn.new");
            ASSERT_TRUE(later.open(QIODevice::WriteOnly));
            later.write(c.laterEdit);
            later.close();
            ASSERT_EQ(::rename((dir + "/a.jsn.new").c_str(), (dir + "/a.jsn").c_str()), 0);
        }
        if (c.editTaken) {
            QFile older(where + "/a.jsn.edit");
            ASSERT_TRUE(older.open(QIODevice::WriteOnly));
            older.write("older");
        }
        ASSERT_EQ(entries(dir).filter(".tmp").size(), 1) << "the killed save left its temporary";
        if (editAside) {
            EXPECT_EQ(bytesOf(dir + "/" + entries(dir).filter(".tmp").front().toStdString()), pilotEdit);
        }

        SafeFile::takeKeptLeftovers();
        SafeFile::removeLeftovers(dir.c_str());
        const std::vector<SafeFile::KeptLeftover> told = SafeFile::takeKeptLeftovers();

        EXPECT_TRUE(entries(dir).filter(".tmp").isEmpty()) << "nothing stays hidden";
        if (!exchanged) {
            const std::string before = c.kill == Kill::AfterAnEdit ? pilotEdit : "judged";
            EXPECT_EQ(bytesOf(dir + "/a.jsn"), c.laterEdit ? c.laterEdit : before);
            EXPECT_TRUE(told.empty());
            continue;
        }
        EXPECT_EQ(bytesOf(dir + "/a.jsn"), c.target);
        if (c.keptAs) {
            EXPECT_EQ(bytesOf(dir + "/" + c.keptAs), pilotEdit);
        }
        if (c.editTaken) {
            EXPECT_EQ(bytesOf(dir + "/a.jsn.edit"), "older");
        }
        if (editAside) {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].target, dir + "/a.jsn");
            EXPECT_EQ(told[0].keptAs, dir + "/" + (c.keptAs ? c.keptAs : "a.jsn"));
        } else {
            EXPECT_TRUE(told.empty());
        }
    }
}

} // namespace

TEST(SafeFile, AKillInTheExchangeLosesNoEdit)
{
    TempDataDir dir;
    dir.recordSaves();
    expectNoEditLostToAKill(dir.path());
}

TEST(SafeFile, AKillInTheExchangeLosesNoEditOnANetworkShare)
{
    SshShare share;
    SKIP_WITHOUT_SSHFS(share);
    TempDataDir record;
    record.recordSaves();
    expectNoEditLostToAKill(share.first());
}

TEST(SafeFile, AKillInTheExchangeLosesNoEditOnAFatCard)
{
    FatImage card;
    SKIP_WITHOUT_FAT(card);
    TempDataDir record;
    record.recordSaves();
    expectNoEditLostToAKill(card.path(), true);
}

namespace {

std::string hexPrefix(const FileDigest& digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 8; ++i) {
        text += digits[digest.bytes[i] >> 4];
        text += digits[digest.bytes[i] & 0x0F];
    }
    return text;
}

// Files named like a marked temporary of a save of folder/Config.jsn, whose mark names the digest
// of the pilot's file there as the bytes its writer wrote, made by someone other than this
// program: the sweep never puts them in place nor removes the pilot's bytes, whether the number
// in the name is a writer's of the record or not; what differs from the pilot's file is kept in
// sight and told as a file that only looked like a leftover.
void expectCraftedLeftoversTouchNothing(const std::string& folder, const std::string& recordedPid)
{
    const std::string pilot = "{\"version\":\"pilot's settings\"}";
    const struct
    {
        const char* name;
        std::string pid;
        std::string bytes;
        bool keptInSight;
    } cases[] = {
        {"a writer's bytes", "999999", "{\"version\":\"someone else's\"}", true},
        {"an empty file, as an application's io.open makes", "999999", "", true},
        {"under a number the record names as a writer", recordedPid, "", true},
        {"the pilot's own bytes", "999999", pilot, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString where = QString::fromStdString(folder + "/crafted" + std::to_string(++n));
        ASSERT_TRUE(QDir().mkpath(where));
        const std::string dir = where.toStdString();
        QFile settings(where + "/Config.jsn");
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(pilot.data(), static_cast<qint64>(pilot.size()));
        settings.close();
        const std::string name =
            ".Config.jsn." + c.pid + "-1." + hexPrefix(digestOf(pilot)) + hexPrefix(digestOf(c.bytes)) + ".tmp";
        QFile crafted(QString::fromStdString(dir + "/" + name));
        ASSERT_TRUE(crafted.open(QIODevice::WriteOnly));
        crafted.write(c.bytes.data(), static_cast<qint64>(c.bytes.size()));
        crafted.close();

        SafeFile::takeKeptLeftovers();
        SafeFile::removeLeftovers(dir.c_str());
        const std::vector<SafeFile::KeptLeftover> told = SafeFile::takeKeptLeftovers();

        EXPECT_EQ(bytesOf(dir + "/Config.jsn"), pilot) << "the pilot's file stays as it was";
        EXPECT_TRUE(entries(dir).filter(".tmp").isEmpty()) << "nothing stays hidden";
        if (c.keptInSight) {
            EXPECT_EQ(bytesOf(dir + "/Config.jsn.edit"), c.bytes);
            EXPECT_TRUE(QFileInfo::exists(where + "/Config.jsn.edit"));
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].keptAs, dir + "/Config.jsn.edit");
            EXPECT_FALSE(told[0].ours) << "told as a file that only looked like a leftover";
        } else {
            EXPECT_FALSE(QFileInfo::exists(where + "/Config.jsn.edit"));
            EXPECT_TRUE(told.empty());
        }
    }
}

// A process of this program that has ended, recorded as a writer.
std::string endedWriter()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(SaveRecord::noteWriter() ? 0 : 1);
    int status = 1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return std::to_string(child);
}

} // namespace

TEST(SafeFile, ACraftedLeftoverNeverReplacesThePilotsFile)
{
    TempDataDir dir;
    dir.recordSaves();
    expectCraftedLeftoversTouchNothing(dir.path(), endedWriter());
}

TEST(SafeFile, ACraftedLeftoverNeverReplacesThePilotsFileOnANetworkShare)
{
    SshShare share;
    SKIP_WITHOUT_SSHFS(share);
    TempDataDir record;
    record.recordSaves();
    expectCraftedLeftoversTouchNothing(share.first(), endedWriter());
}

TEST(SafeFile, ACraftedLeftoverNeverReplacesThePilotsFileOnAFatCard)
{
    FatImage card;
    SKIP_WITHOUT_FAT(card);
    TempDataDir record;
    record.recordSaves();
    expectCraftedLeftoversTouchNothing(card.path(), endedWriter());
}

namespace {

std::string hexOf(const FileDigest& digest)
{
    return QByteArray(reinterpret_cast<const char*>(digest.bytes), sizeof digest.bytes).toHex().toStdString();
}

QByteArray proofUnder(const QByteArray& key, const std::string& words)
{
    return QMessageAuthenticationCode::hash(QByteArray::fromStdString(words), key, QCryptographicHash::Sha256).toHex();
}

// Lines anyone who reaches the folder can write into the record of saves (a person, a sync tool,
// another computer with the card): a save "of an ended writer" whose written bytes are the
// pilot's file, beside a leftover under its name holding other bytes, and a writer line for an
// unmarked temporary. None of them makes the sweep replace or remove the pilot's bytes, nor say
// that an edit was put back: the leftover is kept in sight as one no save of this program left.
void expectRecordLinesOfOthersTouchNothing(const std::string& folder)
{
    const WriterIdentity here = WriterIdentity::ofThisProcess();
    const std::string pilot = "{\"Global\":{\"Name\":\"Seed\"}}";
    const std::string crafted = "{\"Global\":{\"Name\":\"Crafted\"}}";
    const std::string writerWords = here.machine + " " + here.boot + " 4242 1";
    enum Proof { NoProof, AnotherLinesProof, AnotherKeysProof, GarbledProof };
    const struct
    {
        const char* name;
        Proof proof;
    } cases[] = {
        {"a line without proof, as the record's lines once were", NoProof},
        {"a line carrying the proof of a line this program wrote", AnotherLinesProof},
        {"a line proven under another installation's key", AnotherKeysProof},
        {"a line with a proof that is no digest", GarbledProof},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString where = QString::fromStdString(folder + "/lines" + std::to_string(++n));
        ASSERT_TRUE(QDir().mkpath(where));
        const std::string dir = where.toStdString();
        const auto put = [&](const std::string& name, const std::string& bytes) {
            QFile file(QString::fromStdString(dir + "/" + name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        };
        put("0001Seed.jsn", pilot);
        const std::string marked =
            ".0001Seed.jsn.4242-7." + hexPrefix(digestOf(pilot)) + hexPrefix(digestOf("other")) + ".tmp";
        put(marked, crafted);
        const std::string unmarked = ".0001Seed.jsn.4242-3.tmp";
        put(unmarked, crafted);

        SaveRecord::Save genuine{here, digestOf("a"), digestOf("b"), ".x.jsn.1-0.00.tmp"};
        const std::string genuineLine = SaveRecord::line(genuine);
        ASSERT_FALSE(genuineLine.empty()) << "this installation has its key";
        const std::vector<std::string> words = {
            "save " + writerWords + " " + hexOf(digestOf(pilot)) + " " + hexOf(digestOf("other")) + " " + dir + "/"
                + marked,
            "writer " + writerWords,
        };
        std::string lines;
        for (const std::string& line : words) {
            const std::string kind = line.substr(0, line.find(' '));
            const std::string rest = line.substr(kind.size() + 1);
            std::string proof;
            if (c.proof == AnotherLinesProof)
                proof = genuineLine.substr(genuineLine.find(' ') + 1, 64);
            else if (c.proof == AnotherKeysProof)
                proof = proofUnder(QByteArray(SaveRecord::cKEY_SIZE, 'k'), line).toStdString();
            else if (c.proof == GarbledProof)
                proof = std::string(64, 'z');
            lines += proof.empty() ? line + "\n" : kind + " " + proof + " " + rest + "\n";
        }
        QFile record(QString::fromStdString(SaveRecord::path()));
        ASSERT_TRUE(record.open(QIODevice::Append));
        record.write(lines.data(), static_cast<qint64>(lines.size()));
        record.close();

        SafeFile::takeKeptLeftovers();
        SafeFile::removeLeftovers(dir.c_str());
        const std::vector<SafeFile::KeptLeftover> told = SafeFile::takeKeptLeftovers();

        EXPECT_EQ(bytesOf(dir + "/0001Seed.jsn"), pilot) << "the pilot's bytes stay at their name";
        EXPECT_EQ(bytesOf(dir + "/0001Seed.jsn.edit"), crafted) << "the leftover is kept in sight";
        EXPECT_EQ(bytesOf(dir + "/" + unmarked), crafted) << "a writer line of nobody's proves nothing";
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].target, dir + "/0001Seed.jsn");
        EXPECT_EQ(told[0].keptAs, dir + "/0001Seed.jsn.edit");
        EXPECT_FALSE(told[0].ours) << "never said as an edit put back";
    }
}

} // namespace

TEST(SafeFile, RecordLinesAnyoneCanWriteNeverReplaceThePilotsFile)
{
    TempDataDir dir;
    dir.recordSaves();
    expectRecordLinesOfOthersTouchNothing(dir.path());
}

TEST(SafeFile, RecordLinesAnyoneCanWriteNeverReplaceThePilotsFileOnANetworkShare)
{
    SshShare share;
    SKIP_WITHOUT_SSHFS(share);
    TempDataDir record;
    record.recordSaves();
    expectRecordLinesOfOthersTouchNothing(share.first());
}

TEST(SafeFile, RecordLinesAnyoneCanWriteNeverReplaceThePilotsFileOnAFatCard)
{
    FatImage card;
    SKIP_WITHOUT_FAT(card);
    TempDataDir record;
    record.recordSaves();
    expectRecordLinesOfOthersTouchNothing(card.path());
}

namespace {

// Where a save's child process puts the record as it stood during the save and its temporary's
// marked name, outside the folders the sweep walks.
std::string asideFolder;

// Written over in place and cut to its length after, as killingExchange's edit (for the FAT test
// card's server).
bool putBytes(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const off_t size = static_cast<off_t>(bytes.size());
    struct stat st;
    const bool whole = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(size)
                       && ::fstat(fd, &st) == 0 && (st.st_size == size || ::ftruncate(fd, size) == 0);
    return fd >= 0 && ::close(fd) == 0 && whole;
}

int snapshottingExchange(const char* temp, const char* target)
{
    if (!putBytes(asideFolder + "/record", bytesOf(SaveRecord::path())) || !putBytes(asideFolder + "/temp", temp))
        _exit(2);
    return ::renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE);
}

// The record's save line for the temporary of that file name; "" when there is none.
std::string saveLineOf(const std::string& record, const std::string& tempName)
{
    size_t begin = 0;
    while (begin < record.size()) {
        size_t end = record.find('\n', begin);
        if (end == std::string::npos)
            end = record.size();
        const std::string line = record.substr(begin, end - begin);
        const auto endsWith = [&](const std::string& tail) {
            return line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (line.rfind("save ", 0) == 0 && (endsWith("/" + tempName) || endsWith(" " + tempName)))
            return line + "\n";
        begin = end + 1;
    }
    return std::string();
}

// A genuine line of this installation's record, of a save that is over, brought back (appended
// again from a copy, or the whole record as it stood during the save put back by a sync tool),
// beside a leftover crafted under that save's name while the pilot's file still holds the bytes
// the save wrote: the line proves who wrote it, not that its save is still open, so the sweep
// never puts the leftover in place nor removes the pilot's bytes; the leftover is kept in sight
// as a file that only looked like one of this program's.
void expectReplayedLinesTouchNothing(const std::string& folder)
{
    enum Replay { LineAppendedAgain, RecordBroughtBack, LineOfASettledKill };
    const struct
    {
        const char* name;
        Replay replay;
    } cases[] = {
        {"a finished save's line copied aside and appended again", LineAppendedAgain},
        {"the record as it stood during the save brought back", RecordBroughtBack},
        {"the line of a killed save appended again after a start settled it", LineOfASettledKill},
    };
    const std::string crafted = "{\"Global\":{\"Name\":\"Crafted\"}}";
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir aside;
        ASSERT_TRUE(aside.isValid());
        asideFolder = aside.path().toStdString();
        const QString where = QString::fromStdString(folder + "/replay" + std::to_string(++n));
        ASSERT_TRUE(QDir().mkpath(where));
        const std::string dir = where.toStdString();
        const std::string target = dir + "/0001Seed.jsn";
        ASSERT_TRUE(putBytes(target, "judged"));
        const bool killed = c.replay == LineOfASettledKill;
        killAt = Kill::AfterAnEdit;
        pilotEdit = "pilot's edit";
        exchangeByRenames = false;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SafeFile::setExchangeCall(killed ? killingExchange : snapshottingExchange);
            SafeFile file;
            if (file.open(target.c_str()) != 0 || file.write("ours", 4) != 0)
                _exit(2);
            file.expect(digestOf("judged"));
            _exit(file.commit() == 0 ? 0 : 3);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::string tempName;
        if (killed) {
            const QStringList left = entries(dir).filter(".tmp");
            ASSERT_EQ(left.size(), 1);
            tempName = left.front().toStdString();
            // The start after the kill settles what it left; the pilot's next save writes the
            // same bytes again.
            SafeFile::removeLeftovers(dir.c_str());
            SafeFile::takeKeptLeftovers();
            ASSERT_TRUE(putBytes(target, "ours"));
        } else {
            const std::string temp = bytesOf(asideFolder + "/temp");
            tempName = temp.substr(temp.rfind('/') + 1);
        }
        ASSERT_EQ(bytesOf(target), "ours");
        ASSERT_TRUE(entries(dir).filter(".tmp").isEmpty());
        const std::string record = c.replay == RecordBroughtBack ? bytesOf(asideFolder + "/record")
                                                                 : bytesOf(SaveRecord::path());
        const std::string line = saveLineOf(record, tempName);
        ASSERT_FALSE(line.empty()) << "the save's genuine line";
        if (c.replay == RecordBroughtBack)
            ASSERT_TRUE(putBytes(SaveRecord::path(), record));
        else
            ASSERT_TRUE(putBytes(SaveRecord::path(), bytesOf(SaveRecord::path()) + line));
        ASSERT_TRUE(putBytes(dir + "/" + tempName, crafted));

        SafeFile::takeKeptLeftovers();
        SafeFile::removeLeftovers(dir.c_str());
        const std::vector<SafeFile::KeptLeftover> told = SafeFile::takeKeptLeftovers();

        EXPECT_EQ(bytesOf(target), "ours") << "the pilot's bytes stay at their name";
        EXPECT_EQ(bytesOf(target + ".edit"), crafted) << "the leftover is kept in sight";
        EXPECT_TRUE(entries(dir).filter(".tmp").isEmpty()) << "nothing stays hidden";
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].keptAs, target + ".edit");
        EXPECT_FALSE(told[0].ours) << "never said as an edit put back";
    }
}

} // namespace

TEST(SafeFile, ReplayedRecordLinesNeverReplaceThePilotsFile)
{
    TempDataDir dir;
    dir.recordSaves();
    expectReplayedLinesTouchNothing(dir.path());
}

TEST(SafeFile, ReplayedRecordLinesNeverReplaceThePilotsFileOnANetworkShare)
{
    SshShare share;
    SKIP_WITHOUT_SSHFS(share);
    TempDataDir record;
    record.recordSaves();
    expectReplayedLinesTouchNothing(share.first());
}

TEST(SafeFile, ReplayedRecordLinesNeverReplaceThePilotsFileOnAFatCard)
{
    FatImage card;
    SKIP_WITHOUT_FAT(card);
    TempDataDir record;
    record.recordSaves();
    expectReplayedLinesTouchNothing(card.path());
}

namespace {

// Another computer (or another boot of this one) whose writer had a number that a process here
// runs under: process 1 runs on every computer.
WriterIdentity elsewhere;
WriterIdentity standInIdentity()
{
    return elsewhere;
}

} // namespace

// A folder copied from another computer, or kept over a reboot, holds what its writers left: the
// record says where they ran, so a leftover whose number runs here now is still judged ended, and
// is settled and told as every other one.
TEST(SafeFile, LeftoversOfAnotherComputerOrBootAreSettledWhateverRunsHere)
{
    const WriterIdentity here = WriterIdentity::ofThisProcess();
    const struct
    {
        const char* name;
        std::string machine;
        std::string boot;
    } cases[] = {
        {"another computer", "another-computer", "its-boot"},
        {"an earlier boot of this computer", here.machine, "an-earlier-boot"},
    };
    ASSERT_EQ(::kill(1, 0) == 0 || errno == EPERM, true) << "process 1 runs here";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDataDir dir;
        dir.recordSaves();
        elsewhere.machine = c.machine;
        elsewhere.boot = c.boot;
        elsewhere.pid = 1;
        elsewhere.start = 7;
        dir.write("a.jsn", "judged");
        killAt = Kill::AfterAnEdit;
        pilotEdit = "pilot's edit";
        exchangeByRenames = false;
        const pid_t child = fork();
        if (child == 0) {
            WriterIdentity::setIdentityCall(standInIdentity);
            // A save cut short before its commit, and one ended inside the exchange.
            SafeFile cut;
            if (cut.open("b.jsn") != 0 || cut.write("half", 4) != 0)
                _exit(2);
            SafeFile::setExchangeCall(killingExchange);
            SafeFile file;
            if (file.open("a.jsn") != 0 || file.write("ours", 4) != 0)
                _exit(2);
            file.expect(digestOf("judged"));
            file.commit();
            _exit(3);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const QStringList left = entries(dir.path()).filter(".tmp");
        ASSERT_EQ(left.size(), 2);
        for (const QString& name : left)
            EXPECT_TRUE(name.startsWith(".a.jsn.1-") || name.startsWith(".b.jsn.1-")) << name.toStdString();

        SafeFile::takeKeptLeftovers();
        SafeFile::removeLeftovers(dir.path().c_str());
        const std::vector<SafeFile::KeptLeftover> told = SafeFile::takeKeptLeftovers();

        EXPECT_TRUE(entries(dir.path()).filter(".tmp").isEmpty()) << "nothing stays hidden";
        EXPECT_EQ(dir.read("a.jsn"), pilotEdit) << "the edit the save held is back in place";
        EXPECT_FALSE(dir.exists("b.jsn"));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].keptAs, told[0].target);
        EXPECT_TRUE(told[0].ours);
    }
}

namespace {

// What a record of saves can hold before a program starts: a line a full card or a power cut left
// without its end, or more than is read of it.
enum class RecordBefore { CutLine, JunkLines, JunkWithoutEnd, Huge };

void damageRecord(const TempDataDir& dir, RecordBefore before)
{
    const std::string record = SaveRecord::cFILE_NAME;
    const std::string junkLine = std::string(99, 'j') + "\n";
    switch (before) {
    case RecordBefore::CutLine:
        dir.write(record, "writer 0123");
        break;
    case RecordBefore::JunkLines: {
        std::string junk;
        while (junk.size() <= static_cast<size_t>(SaveRecord::cMAX_SIZE) + 40 * 1024)
            junk += junkLine;
        dir.write(record, junk);
        break;
    }
    case RecordBefore::JunkWithoutEnd:
        dir.write(record, std::string(SaveRecord::cMAX_SIZE + 40 * 1024, 'j'));
        break;
    case RecordBefore::Huge: {
        // 1 GB that takes no room: a sparse file.
        dir.write(record, "");
        ASSERT_EQ(truncate(record.c_str(), 1LL << 30), 0);
        break;
    }
    }
}

} // namespace

// The program's own writer line survives what the record held before: it starts on a line of its
// own and is not lost where it stood past what is read (the start's compaction writes it anew), so
// a save of that program cut short later is settled at the next start.
TEST(SafeFile, AWriterIsKnownWhateverTheRecordHeldBefore)
{
    const struct
    {
        const char* name;
        RecordBefore before;
    } cases[] = {
        {"a last line without its end", RecordBefore::CutLine},
        {"junk lines past the read bound", RecordBefore::JunkLines},
        {"junk without a line end past the read bound", RecordBefore::JunkWithoutEnd},
        {"1 GB", RecordBefore::Huge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDataDir dir;
        dir.recordSaves();
        damageRecord(dir, c.before);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // As the program starts: its lock notes the writer, the start's sweep compacts, and
            // later a save is cut short before its commit.
            if (!SaveRecord::noteWriter())
                _exit(2);
            SaveRecord::compact();
            SafeFile cut;
            if (cut.open("a.jsn") != 0 || cut.write("half", 4) != 0)
                _exit(2);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(entries(dir.path()).filter(".tmp").size(), 1);

        SafeFile::removeLeftovers(dir.path().c_str());
        EXPECT_TRUE(entries(dir.path()).filter(".tmp").isEmpty()) << "the cut save's temporary is settled";
        struct stat st;
        ASSERT_EQ(stat(SaveRecord::cFILE_NAME, &st), 0);
        EXPECT_LT(st.st_size, SaveRecord::cCOMPACT_SIZE);
    }
}

// The kill points of an exchange of names still leave no temporary behind, whatever the record
// held before.
TEST(SafeFile, AKillInTheExchangeLosesNoEditWhateverTheRecordHeldBefore)
{
    for (const RecordBefore before :
         {RecordBefore::CutLine, RecordBefore::JunkLines, RecordBefore::JunkWithoutEnd, RecordBefore::Huge}) {
        SCOPED_TRACE(static_cast<int>(before));
        TempDataDir dir;
        dir.recordSaves();
        damageRecord(dir, before);
        expectNoEditLostToAKill(dir.path());
    }
}

// Whatever stands at the record's name, saves land: an immutable record (which takes no line), a
// folder, a pipe, a link (its target untouched) or 1 GB.
TEST(SafeFile, SavesLandWhateverStandsAtTheRecordsName)
{
    enum Standing { Immutable, Folder, Pipe, Link, Huge };
    for (const Standing standing : {Immutable, Folder, Pipe, Link, Huge}) {
        SCOPED_TRACE(static_cast<int>(standing));
        TempDataDir dir;
        dir.recordSaves();
        const std::string record = SaveRecord::cFILE_NAME;
        dir.write("outside.txt", "outside");
        int immutable = -1;
        switch (standing) {
        case Immutable: {
            dir.write(record, "");
            immutable = open(record.c_str(), O_RDONLY);
            int flags = 0;
            if (immutable < 0 || ioctl(immutable, FS_IOC_GETFLAGS, &flags) != 0) {
                close(immutable);
                continue;
            }
            flags |= FS_IMMUTABLE_FL;
            if (ioctl(immutable, FS_IOC_SETFLAGS, &flags) != 0) {
                // Only a privileged user sets it.
                close(immutable);
                immutable = -1;
                continue;
            }
            break;
        }
        case Folder:
            ASSERT_EQ(mkdir(record.c_str(), 0700), 0);
            break;
        case Pipe:
            ASSERT_EQ(mkfifo(record.c_str(), 0600), 0);
            break;
        case Link:
            ASSERT_EQ(symlink("outside.txt", record.c_str()), 0);
            break;
        case Huge:
            dir.write(record, "");
            ASSERT_EQ(truncate(record.c_str(), 1LL << 30), 0);
            break;
        }
        dir.write("a.jsn", "judged");
        for (const char* bytes : {"first", "second"}) {
            // No assertion ends the case early: the immutable flag is taken back below.
            SafeFile file;
            EXPECT_EQ(file.open("a.jsn"), 0);
            EXPECT_EQ(file.write(bytes, static_cast<int>(std::strlen(bytes))), 0);
            file.expect(digestOf(dir.read("a.jsn")));
            EXPECT_EQ(file.commit(), 0);
            EXPECT_EQ(dir.read("a.jsn"), bytes);
        }
        EXPECT_EQ(dir.read("outside.txt"), "outside");
        EXPECT_TRUE(entries(dir.path()).filter(".tmp").isEmpty());
        if (immutable >= 0) {
            int flags = 0;
            ioctl(immutable, FS_IOC_GETFLAGS, &flags);
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(immutable, FS_IOC_SETFLAGS, &flags);
            close(immutable);
        }
    }
}
