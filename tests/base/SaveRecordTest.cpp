#include "base/SaveRecord.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>

#include <string>

#include <sys/stat.h>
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

    const std::string bad[] = {"short", std::string(SaveRecord::cKEY_SIZE + 1, 'k')};
    for (const std::string& bytes : bad) {
        dir.write("home/" + std::string(SaveRecord::cKEY_FILE_NAME), bytes);
        SaveRecord::useKey(nullptr);
        SaveRecord::useKey(key.c_str());
        EXPECT_TRUE(SaveRecord::line(writer).empty());
        EXPECT_TRUE(SaveRecord::parse(first.data(), first.size()).writers.empty());
        EXPECT_FALSE(SaveRecord::noteWriter());
        EXPECT_EQ(dir.read("home/" + std::string(SaveRecord::cKEY_FILE_NAME)), bytes) << "left as it was";
    }
    SaveRecord::useKey(nullptr);
}
