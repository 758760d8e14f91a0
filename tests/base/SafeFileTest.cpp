#include "base/SafeFile.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QDir>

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
