#include "base/SaveRecord.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>

#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

FileDigest digestOf(const std::string& bytes)
{
    FileDigester digester;
    digester.add(bytes.data(), static_cast<int>(bytes.size()));
    return digester.result();
}

// A line as this installation would prove it, whatever its words: "<kind> <proof> <words>".
std::string proven(const std::string& line)
{
    QFile keyFile(QString::fromStdString(SaveRecord::keyPath()));
    if (!keyFile.open(QIODevice::ReadOnly))
        return std::string();
    const std::string words = line.substr(0, line.size() - 1);
    const size_t space = words.find(' ');
    const std::string proof = QMessageAuthenticationCode::hash(QByteArray::fromStdString(words), keyFile.readAll(),
                                                               QCryptographicHash::Sha256)
                                  .toHex()
                                  .toStdString();
    return words.substr(0, space) + " " + proof + words.substr(space) + "\n";
}

} // namespace

// What the record holds reads back as written; a line that is not whole or not one of ours is
// skipped, and the lines around it still count. Ours are those whose proof holds under this
// installation's key: a line written by hand, or changed after, is not.
TEST(SaveRecord, LinesReadBackAndDamagedOnesAreSkipped)
{
    TempDataDir dir;
    dir.recordSaves();
    SaveRecord::Save save;
    save.writer = {"machine", "boot", 4242, 99};
    save.written = digestOf("ours");
    save.replaced = digestOf("judged");
    save.temp = "Model/.0001 My model.jsn.4242-3.0011.tmp";
    const WriterIdentity writer{"machine", "boot", 17, 5};
    const std::string good = SaveRecord::line(writer) + SaveRecord::line(save);
    std::string flipped = SaveRecord::line(writer);
    flipped[7] = flipped[7] == '0' ? '1' : '0';
    std::string changed = SaveRecord::line(writer);
    changed.replace(changed.find(" 17 "), 4, " 18 ");
    const std::string unproven[] = {flipped, changed};
    // Malformed, though proven under the key.
    const char* damaged[] = {
        "writer machine boot 17\n",
        "writer machine boot 0 5\n",
        "writer machine boot 17 5 extra\n",
        "save machine boot 4242 99 00 11 x\n",
        "writer  boot 17 5\n",
        "fish machine boot 17 5\n",
    };
    std::string text = good;
    for (const char* line : damaged)
        text += proven(line);
    text += "writer machine boot 17 5\n"; // without proof
    for (const std::string& line : unproven)
        text += line;
    text += std::string(SaveRecord::cMAX_LINE + 1, 'x') + "\n";
    text += good;
    text += "writer machine boot 18 5"; // cut off by a kill

    const SaveRecord::Entries entries = SaveRecord::parse(text.data(), text.size());
    ASSERT_EQ(entries.writers.size(), 2u);
    ASSERT_EQ(entries.saves.size(), 2u);
    EXPECT_TRUE(entries.writers[0] == writer);
    EXPECT_TRUE(entries.saves[1].writer == save.writer);
    EXPECT_EQ(entries.saves[1].written, save.written);
    EXPECT_EQ(entries.saves[1].replaced, save.replaced);
    EXPECT_EQ(entries.saves[1].temp, save.temp);
    EXPECT_EQ(entries.saveOf(".0001 My model.jsn.4242-3.0011.tmp"), &entries.saves[0]);
    EXPECT_EQ(entries.saveOf("0001 My model.jsn"), nullptr);
}

// Whether a recorded writer ran here and has ended: by computer, boot, number and start time.
TEST(SaveRecord, WritersEndedAreToldFromWritersThatRun)
{
    const WriterIdentity self = WriterIdentity::ofThisProcess();
    const long parent = static_cast<long>(getppid());
    const WriterIdentity running{self.machine, self.boot, parent, processStartTicks(parent)};
    const struct
    {
        const char* name;
        WriterIdentity writer;
        bool runs;
    } cases[] = {
        {"a process that runs here", running, true},
        {"this process itself", self, false},
        {"its number, started at another time", {self.machine, self.boot, parent, running.start + 1}, false},
        {"its number, another boot", {self.machine, "another-boot", parent, running.start}, false},
        {"its number, another computer", {"another-computer", self.boot, parent, running.start}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.writer.runsNow(), c.runs);
        SaveRecord::Entries entries;
        entries.writers.push_back(c.writer);
        EXPECT_EQ(entries.endedWriter(c.writer.pid), !c.runs);
        EXPECT_FALSE(entries.endedWriter(c.writer.pid + 1)) << "an unrecorded number proves nothing";
    }
}

// A compaction keeps what a later sweep needs: the writers that run, this process, and the saves
// whose temporaries are still there.
TEST(SaveRecord, CompactionKeepsWhatASweepNeeds)
{
    TempDataDir dir;
    dir.recordSaves();
    ASSERT_TRUE(SaveRecord::noteWriter());
    const WriterIdentity self = WriterIdentity::ofThisProcess();
    const long parent = static_cast<long>(getppid());
    const WriterIdentity running{self.machine, self.boot, parent, processStartTicks(parent)};
    const WriterIdentity ended{"another-computer", "boot", 1, 1};
    SaveRecord::Save left{ended, digestOf("a"), digestOf("b"), ".a.jsn.1-0.00.tmp"};
    SaveRecord::Save gone{ended, digestOf("a"), digestOf("b"), ".a.jsn.1-1.00.tmp"};
    dir.write(left.temp, "a");
    const std::string extra = SaveRecord::line(running) + SaveRecord::line(ended) + SaveRecord::line(left)
                              + SaveRecord::line(gone);
    dir.write(SaveRecord::cFILE_NAME, dir.read(SaveRecord::cFILE_NAME) + extra);

    SaveRecord::compact();
    const SaveRecord::Entries entries = SaveRecord::read();
    ASSERT_EQ(entries.writers.size(), 2u);
    EXPECT_TRUE(entries.writers[0] == self);
    EXPECT_TRUE(entries.writers[1] == running);
    ASSERT_EQ(entries.saves.size(), 1u);
    EXPECT_EQ(entries.saves[0].temp, left.temp);
    EXPECT_FALSE(dir.exists(SaveRecord::cNEW_FILE_NAME));
}

// The key is made once, readable by its owner only, and taken again by every later use; a file
// at its name that is no key of this user proves nothing, and nothing it could prove is written.
TEST(SaveRecord, TheKeyIsMadeOnceForItsOwnerOnly)
{
    TempDataDir dir;
    dir.write("home/placeholder", "");
    const std::string key = dir.path() + "/home/" + SaveRecord::cKEY_FILE_NAME;
    SaveRecord::useKey(key.c_str());
    SaveRecord::use(dir.path().c_str());
    const WriterIdentity writer{"machine", "boot", 17, 5};
    const std::string first = SaveRecord::line(writer);
    ASSERT_FALSE(first.empty());
    struct stat st;
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, SaveRecord::cKEY_SIZE);
    EXPECT_EQ(SaveRecord::parse(first.data(), first.size()).writers.size(), 1u);

    // Taken again as it is by a later process; one made readable by others is narrowed again.
    ASSERT_EQ(chmod(key.c_str(), 0644), 0);
    SaveRecord::useKey(nullptr);
    SaveRecord::useKey(key.c_str());
    EXPECT_EQ(SaveRecord::line(writer), first);
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    dir.write(SaveRecord::cFILE_NAME, first);
    const std::string bad[] = {"short", std::string(SaveRecord::cKEY_SIZE + 1, 'k')};
    for (const std::string& bytes : bad) {
        dir.write("home/" + std::string(SaveRecord::cKEY_FILE_NAME), bytes);
        SaveRecord::useKey(nullptr);
        SaveRecord::useKey(key.c_str());
        EXPECT_TRUE(SaveRecord::line(writer).empty());
        EXPECT_TRUE(SaveRecord::parse(first.data(), first.size()).writers.empty());
        EXPECT_FALSE(SaveRecord::noteWriter());
        SaveRecord::compact();
        EXPECT_EQ(dir.read(SaveRecord::cFILE_NAME), first) << "what it cannot prove, it does not drop";
        EXPECT_EQ(dir.read("home/" + std::string(SaveRecord::cKEY_FILE_NAME)), bytes) << "left as it was";
    }
    SaveRecord::useKey(nullptr);
}

namespace {

std::vector<std::string> warnings;
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        warnings.push_back(text.toStdString());
}

// What can stand at the record's name without being a regular file; false when this file system
// cannot make it.
enum class Standing { PipeWithoutReader, PipeWithAReader, Socket, Folder, LinkToAFile };

bool make(Standing kind, const std::string& path, const std::string& outside, int* reader, int* socketFd)
{
    switch (kind) {
    case Standing::PipeWithoutReader:
        return mkfifo(path.c_str(), 0600) == 0;
    case Standing::PipeWithAReader:
        if (mkfifo(path.c_str(), 0600) != 0)
            return false;
        *reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        return *reader >= 0;
    case Standing::Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            return false;
        std::strcpy(address.sun_path, path.c_str());
        *socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
        return *socketFd >= 0 && bind(*socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
               && listen(*socketFd, 1) == 0;
    }
    case Standing::Folder:
        return mkdir(path.c_str(), 0700) == 0 && mkdir((path + "/inside").c_str(), 0700) == 0;
    case Standing::LinkToAFile:
        return symlink(outside.c_str(), path.c_str()) == 0;
    }
    return false;
}

mode_t typeOf(Standing kind)
{
    switch (kind) {
    case Standing::PipeWithoutReader:
    case Standing::PipeWithAReader:
        return S_IFIFO;
    case Standing::Socket:
        return S_IFSOCK;
    case Standing::Folder:
        return S_IFDIR;
    case Standing::LinkToAFile:
        return S_IFLNK;
    }
    return 0;
}

// A writer line, and a save's line made while the program runs, with each kind of thing at the
// record's name: neither waits (a pipe's open would wait for a reader), the thing goes aside
// whole under the next free ".bad" name and is said once, and the program's own record takes its
// place. A link's target stays as it was.
void expectWhatStandsAtTheRecordsNameMovedAside(const std::string& folder)
{
    const struct
    {
        const char* name;
        Standing kind;
    } cases[] = {
        {"a named pipe no one reads", Standing::PipeWithoutReader},
        {"a named pipe someone reads", Standing::PipeWithAReader},
        {"a socket", Standing::Socket},
        {"a folder", Standing::Folder},
        {"a link to a file", Standing::LinkToAFile},
    };
    const QtMessageHandler before = qInstallMessageHandler(keepWarning);
    const std::string outside = folder + "/outside.txt";
    int n = 0;
    for (const auto& c : cases) {
        for (const bool running : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (running ? ", made while the program runs" : ", at the start"));
            const std::string dir = folder + "/standing" + std::to_string(++n);
            ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
            {
                QFile file(QString::fromStdString(outside));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("outside");
            }
            SaveRecord::use(dir.c_str());
            const std::string record = dir + "/" + SaveRecord::cFILE_NAME;
            int reader = -1;
            int socketFd = -1;
            if (running) {
                // Replaced by hand or by a sync tool while the program runs.
                ASSERT_TRUE(SaveRecord::noteWriter());
                ASSERT_EQ(unlink(record.c_str()), 0);
            }
            if (!make(c.kind, record, outside, &reader, &socketFd)) {
                ASSERT_EQ(c.kind, Standing::Socket) << "only a socket's path may be too long here";
                continue;
            }
            // An earlier copy keeps its name.
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(record + ".bad")));
            warnings.clear();

            // Run where a wait could be ended: a child that waited is stopped by its alarm.
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                alarm(60);
                const bool noted = running ? SaveRecord::noteSave(dir + "/.a.jsn.1-0.00.tmp", FileDigest(), FileDigest())
                                           : SaveRecord::noteWriter();
                _exit(noted && warnings.size() == 1 ? 0 : 1);
            }
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status)) << "the note never waits";
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "noted, and said once";

            struct stat st;
            ASSERT_EQ(lstat((record + ".bad-2").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & S_IFMT, typeOf(c.kind)) << "moved aside whole";
            ASSERT_EQ(lstat(record.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << "the record is the program's own again";
            const SaveRecord::Entries entries = SaveRecord::read();
            EXPECT_EQ(entries.writers.size() + entries.saves.size(), 1u);
            QFile file(QString::fromStdString(outside));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("outside"));
            if (reader >= 0)
                close(reader);
            if (socketFd >= 0)
                close(socketFd);
        }
    }
    qInstallMessageHandler(before);
    SaveRecord::use(nullptr);
}

} // namespace

TEST(SaveRecord, WhatStandsAtItsNameIsMovedAsideAndNeverWaitedFor)
{
    TempDataDir dir;
    dir.recordSaves();
    expectWhatStandsAtTheRecordsNameMovedAside(dir.path());
}

// A card used on two computers: each one's compaction keeps the other's lines for it (its
// writers, and its saves whose temporaries are still there), the newest within their own share,
// though it cannot prove them; a line that names this computer and does not prove is dropped.
TEST(SaveRecord, AnotherInstallationsLinesStayForItsOwnStart)
{
    TempDataDir dir;
    dir.write("other/" + std::string(SaveRecord::cKEY_FILE_NAME), std::string(SaveRecord::cKEY_SIZE, 'k'));
    ASSERT_EQ(chmod((dir.path() + "/other/" + SaveRecord::cKEY_FILE_NAME).c_str(), 0600), 0);
    const std::string otherKey = dir.path() + "/other/" + SaveRecord::cKEY_FILE_NAME;
    const WriterIdentity self = WriterIdentity::ofThisProcess();
    const WriterIdentity other{"another-computer", "its-boot", 4242, 7};
    const SaveRecord::Save left{other, digestOf("a"), digestOf("b"), ".a.jsn.4242-0.00.tmp"};
    const SaveRecord::Save gone{other, digestOf("a"), digestOf("b"), ".a.jsn.4242-1.00.tmp"};
    const WriterIdentity forged{self.machine, self.boot, 4243, 7};
    dir.write(left.temp, "a");

    // Written by the other computer: many of its writers, then its two saves.
    SaveRecord::useKey(otherKey.c_str());
    std::string theirs;
    for (long pid = 1; theirs.size() < 2u * SaveRecord::cFOREIGN_SIZE; ++pid)
        theirs += SaveRecord::line(WriterIdentity{other.machine, other.boot, pid, 7});
    theirs += SaveRecord::line(forged) + SaveRecord::line(gone) + SaveRecord::line(left);
    const std::string otherWriter = SaveRecord::line(other);
    theirs += otherWriter;

    dir.recordSaves();
    ASSERT_TRUE(SaveRecord::noteWriter());
    dir.write(SaveRecord::cFILE_NAME, dir.read(SaveRecord::cFILE_NAME) + theirs);
    SaveRecord::compact();
    const std::string record = dir.read(SaveRecord::cFILE_NAME);
    const SaveRecord::Entries here = SaveRecord::read();
    ASSERT_EQ(here.writers.size(), 1u);
    EXPECT_TRUE(here.writers[0] == self);
    EXPECT_TRUE(here.saves.empty());
    EXPECT_LE(record.size(), SaveRecord::line(self).size() + SaveRecord::cFOREIGN_SIZE);

    // Back on the other computer.
    SaveRecord::useKey(otherKey.c_str());
    const SaveRecord::Entries there = SaveRecord::parse(record.data(), record.size());
    ASSERT_EQ(there.saves.size(), 1u);
    EXPECT_EQ(there.saves[0].temp, left.temp);
    EXPECT_NE(record.find(otherWriter), std::string::npos) << "its newest writer";
    for (const WriterIdentity& writer : there.writers)
        EXPECT_FALSE(writer == forged) << "a line naming this computer that does not prove here is gone";
    dir.recordSaves();
}

// This process's own lines outlive a compaction however far down the record they stood: past
// what is read (the record grown meanwhile by junk before them), or not there at all (a sync tool
// put back an older copy).
TEST(SaveRecord, CompactionWritesThisProcesssLinesFromWhatItNoted)
{
    const std::string junk = [] {
        std::string text;
        while (text.size() <= static_cast<size_t>(SaveRecord::cMAX_SIZE))
            text += std::string(99, 'j') + "\n";
        return text;
    }();
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "past what is read" : "gone");
        TempDataDir dir;
        dir.recordSaves();
        ASSERT_TRUE(SaveRecord::noteWriter());
        const std::string temp = dir.path() + "/.a.jsn.1-0.00.tmp";
        ASSERT_TRUE(SaveRecord::noteSave(temp, digestOf("ours"), digestOf("judged")));
        dir.write(SaveRecord::cFILE_NAME, junk + (kept ? dir.read(SaveRecord::cFILE_NAME) : std::string()));

        SaveRecord::compact();
        const SaveRecord::Entries entries = SaveRecord::read();
        ASSERT_EQ(entries.writers.size(), 1u);
        EXPECT_TRUE(entries.writers[0] == WriterIdentity::ofThisProcess());
        ASSERT_EQ(entries.saves.size(), 1u);
        EXPECT_EQ(entries.saves[0].temp, ".a.jsn.1-0.00.tmp");
        EXPECT_LT(dir.read(SaveRecord::cFILE_NAME).size(), 1024u);
        SaveRecord::endSave(temp);
    }
}

// The sweep acts only on saves still open: one over is not, whatever its line; one whose writer
// was ended inside it is until a sweep found its temporary gone. The list of open saves stays
// small however many saves came and went.
TEST(SaveRecord, OnlySavesStillOpenCountForTheSweep)
{
    TempDataDir dir;
    dir.recordSaves();
    ASSERT_TRUE(SaveRecord::noteWriter());
    const auto temps = [](const SaveRecord::Entries& entries) {
        std::vector<std::string> names;
        for (const SaveRecord::Save& save : entries.saves)
            names.push_back(save.temp);
        return names;
    };
    const std::string over = dir.path() + "/.a.jsn.1-0.00.tmp";
    const std::string open = dir.path() + "/.a.jsn.1-1.00.tmp";
    ASSERT_TRUE(SaveRecord::noteSave(over, digestOf("ours"), digestOf("judged")));
    ASSERT_TRUE(SaveRecord::noteSave(open, digestOf("ours"), digestOf("judged")));
    SaveRecord::endSave(over);
    EXPECT_EQ(temps(SaveRecord::read()), (std::vector<std::string>{".a.jsn.1-0.00.tmp", ".a.jsn.1-1.00.tmp"}));
    EXPECT_EQ(temps(SaveRecord::readOpen()), std::vector<std::string>{".a.jsn.1-1.00.tmp"});

    for (int n = 0; n < 1000; ++n) {
        const std::string temp = dir.path() + "/.b.jsn.1-" + std::to_string(n) + ".00.tmp";
        ASSERT_TRUE(SaveRecord::noteSave(temp, digestOf("ours"), digestOf("judged")));
        SaveRecord::endSave(temp);
    }
    const std::string keyPath = SaveRecord::keyPath();
    const std::string list = keyPath.substr(0, keyPath.rfind('/') + 1) + SaveRecord::cOPEN_FILE_NAME;
    struct stat st;
    ASSERT_EQ(stat(list.c_str(), &st), 0);
    EXPECT_LE(st.st_size, SaveRecord::cOPEN_COMPACT_SIZE + 2 * 66);
    EXPECT_EQ(st.st_mode & 077, 0u) << "its owner's only";
    EXPECT_EQ(temps(SaveRecord::readOpen()), std::vector<std::string>{".a.jsn.1-1.00.tmp"});
    SaveRecord::endSave(open);

    // A writer ended inside its save: open until a sweep finds its temporary gone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(SaveRecord::noteSave(dir.path() + "/.c.jsn.1-0.00.tmp", digestOf("ours"), digestOf("judged")) ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    dir.write(".c.jsn.1-0.00.tmp", "ours");
    SaveRecord::closeEnded(SaveRecord::readOpen());
    EXPECT_EQ(temps(SaveRecord::readOpen()), std::vector<std::string>{".c.jsn.1-0.00.tmp"}) << "still there";
    ASSERT_EQ(unlink(".c.jsn.1-0.00.tmp"), 0);
    SaveRecord::closeEnded(SaveRecord::readOpen());
    EXPECT_TRUE(SaveRecord::readOpen().saves.empty());
}
