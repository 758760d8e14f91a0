#include "base/SafeFile.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cerrno>
#include <string>
#include <vector>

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
    // A pid that has ended, and one that runs.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    const std::string dead = std::to_string(child);
    const std::string alive = std::to_string(getppid());
    const std::vector<std::string> removed = {".Config.jsn." + dead + "-0.tmp", ".a." + dead + "-17.tmp"};
    const std::vector<std::string> kept = {"Config.jsn", ".Config.jsn." + alive + "-3.tmp", "." + dead + "-1.tmp",
                                           ".Config.jsn." + dead + "-.tmp", ".Config.jsn." + dead + "-1.tmp~",
                                           "x.Config.jsn." + dead + "-1.tmp", ".Config.jsn.1x-1.tmp"};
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
