#include "base/FileVerdict.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const cCONTENT = "{\"a\":1,\"b\":\"two\"}";
const char* const cOTHER_MODEL = "{\"Global\":{\"Type\":\"Global\",\"Name\":\"Theirs\"}}";

// Sets the file's modification time to the given one, as `touch -d`, `rsync -t` or `cp -p` do.
void setModified(const char* path, const struct timespec& when)
{
    const struct timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, path, times, 0), 0);
}

struct timespec modifiedOf(const char* path)
{
    struct stat st;
    stat(path, &st);
    return st.st_mtim;
}

} // namespace

// What an outside hand does to the file, and what the verdict makes of it: only other bytes
// count as a change, whatever the stamp says.
TEST(FileVerdict, DecidedByContentNotByStamp)
{
    const struct
    {
        const char* what;
        std::function<void(TempDataDir&)> act;
        FileState state;
    } cases[] = {
        {"nothing", [](TempDataDir&) {}, FileState::Same},
        {"touch", [](TempDataDir&) { setModified("f.jsn", {1000000, 0}); }, FileState::Same},
        {"change time only (chmod)", [](TempDataDir&) { chmod("f.jsn", 0600); }, FileState::Same},
        {"identical rewrite in place", [](TempDataDir& d) { d.write("f.jsn", cCONTENT); }, FileState::Same},
        // A new inode with the same bytes: a copy renamed over it, or FAT handing out a new number.
        {"identical copy renamed over it",
         [](TempDataDir& d) {
             d.write("copy.jsn", cCONTENT);
             ASSERT_EQ(rename("copy.jsn", "f.jsn"), 0);
         },
         FileState::Same},
        // A same-size edit whose modification time is put back: the stamp alone would miss it.
        {"same-size edit, time restored",
         [](TempDataDir& d) {
             const struct timespec before = modifiedOf("f.jsn");
             d.write("f.jsn", "{\"a\":2,\"b\":\"two\"}");
             setModified("f.jsn", before);
         },
         FileState::Changed},
        {"other content", [](TempDataDir& d) { d.write("f.jsn", "{\"a\":1}"); }, FileState::Changed},
        {"emptied", [](TempDataDir& d) { d.write("f.jsn", ""); }, FileState::Unreadable},
        {"cut short", [](TempDataDir& d) { d.write("f.jsn", "{\"a\":1,\"b"); }, FileState::Unreadable},
        {"removed", [](TempDataDir&) { unlink("f.jsn"); }, FileState::Absent},
        {"a link to the same bytes",
         [](TempDataDir& d) {
             d.write("other.jsn", cCONTENT);
             unlink("f.jsn");
             ASSERT_EQ(symlink("other.jsn", "f.jsn"), 0);
         },
         FileState::Other},
        {"a folder", [](TempDataDir&) { unlink("f.jsn"); mkdir("f.jsn", 0700); }, FileState::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDataDir dir;
        dir.write("f.jsn", cCONTENT);
        FileRecord record = FileRecord::of("f.jsn");
        ASSERT_TRUE(record.known);
        c.act(dir);
        EXPECT_EQ(judgeFile(FileKind::Settings, "f.jsn", &record), c.state);
        if (c.state == FileState::Same) {
            // The record takes the new stamp: the next answer needs no read.
            EXPECT_TRUE(record.stamp.sameFile(FileStamp::of("f.jsn")));
        }
    }
}

// A file nobody recorded is someone else's unless it is empty or unreadable.
TEST(FileVerdict, WithoutARecordEveryReadableFileIsAnothers)
{
    TempDataDir dir;
    dir.write("f.jsn", cCONTENT);
    FileRecord none;
    EXPECT_EQ(judgeFile(FileKind::Settings, "f.jsn", &none), FileState::Changed);
    EXPECT_EQ(judgeFile(FileKind::Settings, "f.jsn", nullptr), FileState::Changed);
    dir.write("f.jsn", "");
    EXPECT_EQ(judgeFile(FileKind::Settings, "f.jsn", &none), FileState::Unreadable);
    EXPECT_EQ(judgeFile(FileKind::Settings, "missing.jsn", &none), FileState::Absent);
}

// Each kind's policy: what a save does with each verdict, with and without changes of its own,
// and at power-off (repair).
TEST(FileVerdict, PoliciesPerKind)
{
    const struct
    {
        FileKind kind;
        const char* content; // what is on disk when the save comes; null: the recorded bytes
        bool changed;
        bool repair;
        SaveAction action;
        bool keepBad;
    } cases[] = {
        {FileKind::Model, nullptr, false, true, SaveAction::Skip, false},
        {FileKind::Model, nullptr, true, false, SaveAction::Write, false},
        {FileKind::Model, cOTHER_MODEL, true, false, SaveAction::WriteElsewhere, false},
        {FileKind::Model, cOTHER_MODEL, false, true, SaveAction::Skip, false},
        {FileKind::Model, "", false, false, SaveAction::Skip, false},
        {FileKind::Model, "", false, true, SaveAction::Write, true},
        // JSON, but no model: as unreadable as an empty file.
        {FileKind::Model, "{\"x\":{\"Type\":\"Servos\"}}", false, true, SaveAction::Write, true},
        {FileKind::Settings, "{\"x\":1}", true, false, SaveAction::Merge, false},
        {FileKind::Settings, "garbage", false, true, SaveAction::Write, true},
        {FileKind::Settings, "[1]", false, true, SaveAction::Write, true},
        {FileKind::Calibration, "[{\"x\":1}]", true, false, SaveAction::Write, false},
        {FileKind::Calibration, "", false, true, SaveAction::Skip, false},
        {FileKind::Calibration, "{\"x\":1}", true, false, SaveAction::Write, true},
        {FileKind::DeviceExport, "[1]", true, false, SaveAction::Write, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(filePolicy(c.kind).name) + " / " + (c.content ? c.content : "recorded")
                     + (c.changed ? " / changed" : "") + (c.repair ? " / repair" : ""));
        TempDataDir dir;
        dir.write("f.jsn", cCONTENT);
        FileRecord record = FileRecord::of("f.jsn");
        if (c.content)
            dir.write("f.jsn", c.content);
        const SaveDecision decision = decideSave(c.kind, "f.jsn", &record, c.changed, c.repair);
        EXPECT_EQ(decision.action, c.action);
        EXPECT_EQ(decision.keepBad, c.keepBad);
    }
    // A missing file is made anew only under a name that stays free.
    TempDataDir dir;
    FileRecord record;
    EXPECT_EQ(decideSave(FileKind::Model, "f.jsn", &record, true, false).action, SaveAction::WriteNew);
    EXPECT_EQ(decideSave(FileKind::Settings, "f.jsn", &record, false, true).action, SaveAction::Skip);
}

namespace {

// A writer that goes on while the verdict waits: each pause adds the next of its parts to the
// file, as a slow copy or an editor's save in progress would.
struct SlowWriter
{
    const char* path = "f.jsn";
    std::vector<std::string> parts;
    size_t next = 0;
    int pauses = 0;
    // Adds nothing more once every part is written; a writer that never ends repeats its last.
    bool endless = false;
};

SlowWriter* writer = nullptr;

void writeNextPart(int)
{
    ++writer->pauses;
    if (writer->next >= writer->parts.size() && !writer->endless)
        return;
    const std::string& part = writer->parts[std::min(writer->next, writer->parts.size() - 1)];
    ++writer->next;
    FILE* file = std::fopen(writer->path, "ab");
    ASSERT_NE(file, nullptr);
    std::fwrite(part.data(), 1, part.size(), file);
    std::fclose(file);
}

} // namespace

// A file still being written is judged once it stands still, not taken for broken while it
// grows: a model copied in slowly is another's whole file, a copy cut short for good is broken,
// and one that never stops growing is neither replaced nor merged into.
TEST(FileVerdict, AFileStillBeingWrittenIsJudgedWhenItStandsStill)
{
    const std::string model = std::string(cOTHER_MODEL);
    const struct
    {
        const char* what;
        std::vector<std::string> parts; // the first is on disk at the verdict, the rest come one per pause
        bool endless;
        FileState state;
        int pauses;
    } cases[] = {
        {"broken and standing still", {"{\"Global\":"}, false, FileState::Unreadable, 1},
        {"a slow copy that ends", {model.substr(0, 10), model.substr(10, 10), model.substr(20)}, false,
         FileState::Changed, 3},
        {"a copy cut short", {model.substr(0, 10), model.substr(10, 10)}, false, FileState::Unreadable, 2},
        {"a writer that never stops", {"{", " "}, true, FileState::Growing, cGROWING_LIMIT_MS / cSETTLE_MS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDataDir dir;
        SlowWriter slow;
        slow.parts = c.parts;
        slow.endless = c.endless;
        writer = &slow;
        writeNextPart(0);
        slow.pauses = 0;
        setSettleWait(writeNextPart);
        FileRecord record;
        const SaveDecision decision = decideSave(FileKind::Model, "f.jsn", &record, false, true);
        setSettleWait(nullptr);
        writer = nullptr;
        EXPECT_EQ(decision.state, c.state);
        EXPECT_EQ(slow.pauses, c.pauses);
        // Power-off with no change of the program's own repairs only what is broken for good.
        EXPECT_EQ(decision.action, c.state == FileState::Unreadable ? SaveAction::Write : SaveAction::Skip);
    }

    // With changes of its own, the program leaves a file that is still growing to its writer.
    for (const FileKind kind : {FileKind::Model, FileKind::Settings, FileKind::Calibration}) {
        SCOPED_TRACE(filePolicy(kind).name);
        TempDataDir dir;
        SlowWriter slow;
        slow.parts = {"[", " "};
        slow.endless = true;
        writer = &slow;
        writeNextPart(0);
        setSettleWait(writeNextPart);
        const SaveDecision decision = decideSave(kind, "f.jsn", nullptr, true, false);
        setSettleWait(nullptr);
        writer = nullptr;
        EXPECT_EQ(decision.state, FileState::Growing);
        EXPECT_FALSE(decision.keepBad);
        EXPECT_EQ(decision.action, kind == FileKind::Model ? SaveAction::WriteElsewhere : SaveAction::Refuse);
    }
}
