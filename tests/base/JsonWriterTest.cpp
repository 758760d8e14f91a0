/*
 * Checks the writing half of Json, first against a writer in memory and then against files on
 * disk. A document is built by calls in strict order between openFile and closeFile; the first
 * error sticks, later calls return it, and the output is given up instead of closed. Serialize
 * instead writes a parsed tree in indented form. The tests on disk check that a target is replaced
 * whole or left as it was, with no temporary file remaining, and that the lock is free again
 * afterwards.
 */
#include "base/FileHelpers.h"
#include "base/Json.h"
#include "base/JsonFileLock.h"
#include "tests/support/JsonMemoryIo.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QDir>

#include <climits>
#include <csignal>
#include <string>

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file names in a folder, hidden ones included (a left-over temporary shows here).
QStringList entries(const std::string& folder)
{
    // Folders are left out of the list. Sorting by name fixes the order, so the result can be
    // compared with a literal list.
    return QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

TEST(JsonWriter, WritesCompactText)
{
    MemoryOutput out;
    Json json;
    ASSERT_EQ(json.openFile(memoryWriter, &out), 0);
    EXPECT_EQ(json.openObject(), 0);
    // A member stays open until closeObjectVar and takes exactly one value in between. The writer
    // sets the commas itself: none before "a", one before "b".
    EXPECT_EQ(json.openObjectVar("a"), 0);
    EXPECT_EQ(json.addInt(1), 0);
    EXPECT_EQ(json.closeObjectVar(), 0);
    EXPECT_EQ(json.openObjectVar("b"), 0);
    EXPECT_EQ(json.openArray(), 0);
    EXPECT_EQ(json.addString("x"), 0);
    EXPECT_EQ(json.addInt(-2), 0);
    EXPECT_EQ(json.closeArray(), 0);
    EXPECT_EQ(json.closeObjectVar(), 0);
    EXPECT_EQ(json.closeObject(), 0);
    EXPECT_EQ(json.closeFile(), 0);
    EXPECT_EQ(out.text, "{\"a\":1,\"b\":[\"x\",-2]}");
    EXPECT_EQ(out.opens, 1);
    EXPECT_EQ(out.closes, 1);
    // An opened output ends in one of two ways, closed or given up, and the counters show that it
    // was not both.
    EXPECT_EQ(out.giveUps, 0);
}

TEST(JsonWriter, EscapesStringsAndFormatsIntegers)
{
    MemoryOutput out;
    Json json;
    json.openFile(memoryWriter, &out);
    json.openArray();
    // Line feed, quote, backslash, tab and carriage return are escaped, while the slash and the
    // two UTF-8 bytes go out unchanged.
    json.addString("l\nq\"b\\t\tr\r\xc3\xa9/");
    json.addString("");
    // A null pointer is written as an empty string and is no error.
    json.addString(nullptr);
    // INT_MIN is the hard one: its positive counterpart does not fit into an int, so negating it
    // before printing the digits would overflow.
    for (int v : {0, 7, -7, 1000000, INT_MAX, INT_MIN})
        json.addInt(v);
    json.openArray();
    json.closeArray();
    json.openObject();
    // Keys go through the same escaping as values.
    json.openObjectVar("k\"");
    json.openObject();
    json.closeObject();
    json.closeObjectVar();
    json.closeObject();
    json.closeArray();
    ASSERT_EQ(json.closeFile(), 0);
    EXPECT_EQ(out.text, "[\"l\\nq\\\"b\\\\t\\tr\\r\xc3\xa9/\",\"\",\"\",0,7,-7,1000000,2147483647,-2147483648,"
                        "[],{\"k\\\"\":{}}]");
}

TEST(JsonWriter, OutputLongerThanTheBufferArrivesWhole)
{
    // Each item takes 5 bytes plus a comma, so n items make 6n + 1 bytes: 187, 193, 199 and 3001.
    // With no items just the two brackets remain and the buffer never fills.
    for (int count : {0, 31, 32, 33, 500}) {
        SCOPED_TRACE(count);
        MemoryOutput out;
        Json json;
        json.openFile(memoryWriter, &out);
        json.openArray();
        std::string expected = "[";
        for (int i = 0; i < count; ++i) {
            json.addString("abc");
            expected += std::string(i ? "," : "") + "\"abc\"";
        }
        json.closeArray();
        expected += "]";
        ASSERT_EQ(json.closeFile(), 0);
        EXPECT_EQ(out.text, expected);
        // Just full buffers of 128 bytes count as flushes. 3001 bytes give 23 of them, and the
        // last 57 bytes go out when the file is closed.
        EXPECT_EQ(out.flushes, static_cast<int>(expected.size() / 128));
    }
}

TEST(JsonWriter, CallsOutOfOrderFailWithFourAndGiveTheFileUp)
{
    using Step = JsonError (*)(Json&);
    struct Case
    {
        const char* name;
        // Plain function pointers, which the lambdas below can turn into because they capture
        // nothing.
        std::vector<Step> steps; // the last one fails with 4
    };
    const Step openObject = [](Json& j) { return j.openObject(); };
    const Step closeObject = [](Json& j) { return j.closeObject(); };
    const Step openArray = [](Json& j) { return j.openArray(); };
    const Step closeArray = [](Json& j) { return j.closeArray(); };
    const Step key = [](Json& j) { return j.openObjectVar("k"); };
    const Step closeKey = [](Json& j) { return j.closeObjectVar(); };
    const Step number = [](Json& j) { return j.addInt(1); };
    const Step text = [](Json& j) { return j.addString("s"); };
    // The steps before the last one must be valid, so the 4 can come from nowhere else. In the
    // case of openObject, key, number and text, for instance, the member already has its value
    // when the text arrives.
    const Case cases[] = {
        {"second top-level object", {openObject, closeObject, openObject}},
        {"second top-level value", {number, text}},
        {"value in an object", {openObject, number}},
        {"array in an object", {openObject, openArray}},
        {"second value of a member", {openObject, key, number, text}},
        {"close object inside array", {openArray, closeObject}},
        {"close array inside member", {openObject, key, closeArray}},
        {"close member inside object", {openObject, closeKey}},
        {"close object with member open", {openObject, key, number, closeObject}},
        {"close at top level", {closeArray}},
        {"member key at top level", {key}},
        {"member key in an array", {openArray, key}},
        {"member key in a member", {openObject, key, key}},
        {"member closed without value", {openObject, key, closeKey}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryOutput out;
        Json json;
        ASSERT_EQ(json.openFile(memoryWriter, &out), 0);
        for (size_t i = 0; i + 1 < c.steps.size(); ++i)
            ASSERT_EQ(c.steps[i](json), 0);
        EXPECT_EQ(c.steps.back()(json), 4);
        // The output is given up at the faulty call itself and does not wait for closeFile.
        EXPECT_EQ(out.giveUps, 1);
        EXPECT_EQ(out.closes, 0);
        // The error sticks and nothing more reaches the writer.
        EXPECT_EQ(json.addInt(2), 4);
        EXPECT_EQ(json.openObject(), 4);
        EXPECT_EQ(json.closeFile(), 4);
        EXPECT_EQ(json.error, 4);
        // Still 1 after the further calls and closeFile: giving up happens once for each file.
        EXPECT_EQ(out.giveUps, 1);
        EXPECT_EQ(out.closes, 0);
    }
}

TEST(JsonWriter, UnbalancedCloseGivesTheFileUp)
{
    MemoryOutput out;
    Json json;
    json.openFile(memoryWriter, &out);
    json.openObject();
    json.openObjectVar("a");
    json.openArray();
    json.addInt(1);
    // Array, member and object are still open here. closeFile does not complete them but treats
    // the document as broken.
    EXPECT_EQ(json.closeFile(), 4);
    EXPECT_EQ(out.giveUps, 1);
    EXPECT_EQ(out.closes, 0);
}

TEST(JsonWriter, WriterFailuresAreKept)
{
    {
        MemoryOutput out;
        out.failOpen = true;
        Json json;
        EXPECT_EQ(json.openFile(memoryWriter, &out), 2);
        EXPECT_EQ(json.openObject(), 2);
        EXPECT_EQ(json.closeFile(), 2);
        // An output that did not open has nothing to give up, so neither ending is reported for
        // it.
        EXPECT_EQ(out.giveUps, 0);
        EXPECT_EQ(out.closes, 0);
    }
    {
        MemoryOutput out;
        // Flushes are numbered from 0, so this lets the first one pass and fails the second, which
        // is why the counter stands at 2 below.
        out.failAtFlush = 1;
        Json json;
        json.openFile(memoryWriter, &out);
        json.openArray();
        JsonError last = 0;
        // Each number takes nine digits and a bracket or comma, ten bytes in total, so the second
        // buffer of 128 is full at about the 26th number and 200 rounds are plenty.
        for (int i = 0; i < 200 && !last; ++i)
            last = json.addInt(123456789);
        EXPECT_EQ(last, 2);
        EXPECT_EQ(out.flushes, 2);
        EXPECT_EQ(out.giveUps, 1);
        EXPECT_EQ(json.closeArray(), 2);
        EXPECT_EQ(json.closeFile(), 2);
        EXPECT_EQ(out.closes, 0);
    }
    {
        MemoryOutput out;
        out.failClose = true;
        Json json;
        json.openFile(memoryWriter, &out);
        json.addInt(5);
        EXPECT_EQ(json.closeFile(), 2);
        // The failed close was already the end of the output, so it is not given up on top of
        // that.
        EXPECT_EQ(out.giveUps, 0);
    }
    {
        // Writing without an open file.
        Json json;
        // With no output behind it, a Json reports 2 at the first value, not the 4 of a call out
        // of order.
        EXPECT_EQ(json.addInt(1), 2);
        EXPECT_EQ(Json().closeFile(), 2);
    }
}

TEST(JsonWriter, DestroyingAnOpenWriterGivesTheFileUp)
{
    MemoryOutput out;
    {
        Json json;
        json.openFile(memoryWriter, &out);
        json.openObject();
    }
    // The destructor has to do this, because a half-written object must never take the place of a
    // good file.
    EXPECT_EQ(out.giveUps, 1);
    EXPECT_EQ(out.closes, 0);
    {
        Json json;
        json.openFile(memoryWriter, &out);
        json.addInt(1);
        json.closeFile();
    }
    EXPECT_EQ(out.giveUps, 1);
    // After a completed closeFile the destructor has nothing left to do, so the closes and giveUps
    // do not grow any further.
    EXPECT_EQ(out.closes, 1);
}

TEST(JsonSerializer, WritesTheTreeIndented)
{
    Json json;
    ASSERT_EQ(parseText(json, "{\"a\":1,\"b\":[\"x\\n\",{\"c\":-2},[]],\"d\":{\"e\":[[3]]}}"), 0);
    MemoryOutput out;
    ASSERT_EQ(json.Serialize(memoryWriter, &out), 0);
    // Each level is indented by two spaces, a member's value follows its colon directly, and an
    // empty array still takes two lines. A line feed ends the text.
    EXPECT_EQ(out.text, "{\n"
                        "  \"a\":1,\n"
                        "  \"b\":[\n"
                        "    \"x\\n\",\n"
                        "    {\n"
                        "      \"c\":-2\n"
                        "    },\n"
                        "    [\n"
                        "    ]\n"
                        "  ],\n"
                        "  \"d\":{\n"
                        "    \"e\":[\n"
                        "      [\n"
                        "        3\n"
                        "      ]\n"
                        "    ]\n"
                        "  }\n"
                        "}\n");
    // Reading it back gives the same tree.
    Json again;
    ASSERT_EQ(parseText(again, out.text), 0);
    EXPECT_EQ(compact(&again.root), compact(&json.root));
}

TEST(JsonSerializer, LanguageFileLayout)
{
    Json json;
    ASSERT_EQ(parseText(json, "[{\"id\":1,\"text\":\"Yes\"},{\"id\":2,\"text\":\"No\"}]"), 0);
    MemoryOutput out;
    ASSERT_EQ(json.Serialize(memoryWriter, &out), 0);
    EXPECT_EQ(out.text, "[\n  {\n    \"id\":1,\n    \"text\":\"Yes\"\n  },\n  {\n    \"id\":2,\n    \"text\":\"No\"\n  }\n]\n");
}

TEST(JsonSerializer, ReportsWriterFailures)
{
    Json json;
    std::string text = "[";
    for (int i = 0; i < 100; ++i)
        text += std::string(i ? "," : "") + "\"0123456789\"";
    ASSERT_EQ(parseText(json, text + "]"), 0);
    MemoryOutput failing;
    // The text comes to about 1600 bytes, some 12 full buffers, so flush number 3 is surely
    // reached in the middle of the tree.
    failing.failAtFlush = 3;
    EXPECT_EQ(json.Serialize(memoryWriter, &failing), 2);
    EXPECT_EQ(failing.giveUps, 1);
    EXPECT_EQ(failing.closes, 0);
    MemoryOutput cannotOpen;
    cannotOpen.failOpen = true;
    EXPECT_EQ(json.Serialize(memoryWriter, &cannotOpen), 2);
    // The tree is still there and can be written again.
    MemoryOutput fine;
    EXPECT_EQ(json.Serialize(memoryWriter, &fine), 0);
    // Two brackets with their line feeds make 4 bytes. Each of the 100 strings takes two spaces,
    // ten characters, two quotes and a line feed, which is 15, and 99 commas stand between them.
    EXPECT_EQ(fine.text.size(), 4u + 100u * 15u + 99u);
}

// Files on disk: the file callbacks and the safe write behind them.

class JsonFiles : public ::testing::Test
{
protected:
    // With balanced set to false the array stays open, so closeFile fails after the items have
    // been written. The returned code is the first error of the whole sequence.
    static JsonError writeDocument(const char* path, int items, bool balanced = true)
    {
        Json json;
        json.openFile(WriteBuffer, path);
        json.openArray();
        for (int i = 0; i < items; ++i)
            json.addString("new file content");
        if (balanced)
            json.closeArray();
        return json.closeFile();
    }

    static std::string expectedDocument(int items)
    {
        std::string text = "[";
        for (int i = 0; i < items; ++i)
            text += std::string(i ? "," : "") + "\"new file content\"";
        return text + "]";
    }

    // Runs after each test of this group, whichever way its files ended, so a session that was not
    // released shows up in the test that caused it.
    void TearDown() override { EXPECT_FALSE(JsonFileLock::isBusy()); }

    TempDataDir dir;
};

TEST_F(JsonFiles, WrittenFileReadsBack)
{
    ASSERT_EQ(writeDocument("./doc.jsn", 40), 0);
    // 40 items make 761 bytes, so the file was put together from several buffers.
    EXPECT_EQ(dir.read("doc.jsn"), expectedDocument(40));
    EXPECT_EQ(entries(dir.path()), QStringList{"doc.jsn"});
    Json json;
    ASSERT_EQ(json.Parse(ReadChunk, nullptr, "./doc.jsn", nullptr), 0);
    EXPECT_EQ(json.root.getArray()->count(), 40u);
    // A second write replaces the file whole.
    ASSERT_EQ(writeDocument("./doc.jsn", 1), 0);
    // The new text has 20 bytes against 761 before; writing over the old file in place would have
    // left its tail behind.
    EXPECT_EQ(dir.read("doc.jsn"), expectedDocument(1));
}

TEST_F(JsonFiles, MissingFileLeavesTheLineAtOne)
{
    Json json;
    EXPECT_EQ(json.Parse(ReadChunk, nullptr, "./missing.jsn", nullptr), 2);
    EXPECT_EQ(json.line, 1);
    // A null path is reported like a missing file.
    EXPECT_EQ(json.Parse(ReadChunk, nullptr, nullptr, nullptr), 2);
    dir.write("empty.jsn", "");
    // An empty file does open, so the fault is in the text and the code is 4, not 2.
    EXPECT_EQ(json.Parse(ReadChunk, nullptr, "./empty.jsn", nullptr), 4);
    dir.write("bad.jsn", "[1,\n2,\nx]");
    EXPECT_EQ(json.Parse(ReadChunk, nullptr, "./bad.jsn", nullptr), 3);
    EXPECT_EQ(json.line, 3);
}

TEST_F(JsonFiles, FailedWritesKeepTheOldFile)
{
    const std::string old = "[\"old\"]";
    dir.write("doc.jsn", old);
    EXPECT_EQ(writeDocument("./doc.jsn", 40, false), 4);
    EXPECT_EQ(dir.read("doc.jsn"), old);
    {
        Json json;
        json.openFile(WriteBuffer, "./doc.jsn");
        json.openArray();
        json.addInt(1);
        // A key inside an array is out of order. The object is then destroyed without closeFile,
        // which must not touch the target either.
        json.openObjectVar("x");
        EXPECT_EQ(json.error, 4);
    }
    {
        Json json;
        json.openFile(WriteBuffer, "./doc.jsn");
        // The first number is a complete document and the second one already fails, so the other
        // rounds run against the kept error.
        for (int i = 0; i < 100; ++i)
            json.addInt(1);
    }
    EXPECT_EQ(dir.read("doc.jsn"), old);
    // A folder in the target's place cannot be replaced.
    QDir(QString::fromStdString(dir.path())).mkpath("folder.jsn/inside");
    EXPECT_EQ(writeDocument("./folder.jsn", 3), 2);
    // A missing folder.
    EXPECT_EQ(writeDocument("./nowhere/doc.jsn", 3), 2);
    // The list holds files only, so the folder does not appear in it; a temporary left by one of
    // the failed writes would.
    EXPECT_EQ(entries(dir.path()), QStringList{"doc.jsn"});
}

TEST_F(JsonFiles, ReadOnlyFolderKeepsTheOldFile)
{
    // The other user must be able to pass through the outer folder, or the write would fail there
    // and not at the read-only one.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    dir.write("ro/doc.jsn", "[\"old\"]");
    ASSERT_EQ(chmod((dir.path() + "/ro").c_str(), 0555), 0);
    // As root the permission bits are not enforced, so write as somebody else.
    const bool root = geteuid() == 0;
    if (root)
        setfsuid(65534);
    const JsonError result = writeDocument("./ro/doc.jsn", 3);
    if (root)
        setfsuid(0);
    // Write permission comes back before the checks, so that the folder can be cleaned up whatever
    // they find.
    chmod((dir.path() + "/ro").c_str(), 0755);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(dir.read("ro/doc.jsn"), "[\"old\"]");
    EXPECT_EQ(entries(dir.path() + "/ro"), QStringList{"doc.jsn"});
}

TEST_F(JsonFiles, FullDiskKeepsTheOldFile)
{
    dir.write("doc.jsn", "[\"old\"]");
    // A file size limit makes the writes fail part-way, as a full disk does.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // Just the soft limit is lowered, because it can be raised again afterwards. 500 items need
    // 9501 bytes and break it; 3 items need 58 and fit.
    limited.rlim_cur = 1000;
    // By default this signal ends the process. Ignored, it lets the write call return an error,
    // which is the case to be tested.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const JsonError big = writeDocument("./doc.jsn", 500);
    const JsonError small = writeDocument("./small.jsn", 3);
    // The limit holds for the whole process, the test's own output included, so it is lifted
    // before any result is checked.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(big, 2);
    // A write straight after the failed one succeeds, so the failure left nothing blocked.
    EXPECT_EQ(small, 0);
    EXPECT_EQ(dir.read("doc.jsn"), "[\"old\"]");
    EXPECT_EQ(dir.read("small.jsn"), expectedDocument(3));
    EXPECT_EQ(entries(dir.path()), (QStringList{"doc.jsn", "small.jsn"}));
}

TEST_F(JsonFiles, WrittenFileKeepsThePermissionsOfTheOldOne)
{
    dir.write("doc.jsn", "[]");
    // An unusual mode, chosen so that a replacement created with default permissions would be
    // noticed.
    ASSERT_EQ(chmod((dir.path() + "/doc.jsn").c_str(), 0640), 0);
    ASSERT_EQ(writeDocument("./doc.jsn", 2), 0);
    struct stat st;
    ASSERT_EQ(stat((dir.path() + "/doc.jsn").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(JsonFiles, ReadAndWriteShareOneHandle)
{
    dir.write("a.jsn", "[1,2]");
    Json writer;
    ASSERT_EQ(writer.openFile(WriteBuffer, "./b.jsn"), 0);
    writer.openArray();
    // This thread already writes: a parse is refused at once, as is a second write.
    Json reader;
    // Waiting would never end here, since the thread would wait for itself. Other threads do wait
    // in this place.
    EXPECT_EQ(reader.Parse(ReadChunk, nullptr, "./a.jsn", nullptr), 2);
    EXPECT_EQ(reader.line, 1);
    Json second;
    // The lock is one for all files, so another path makes no difference.
    EXPECT_EQ(second.openFile(WriteBuffer, "./c.jsn"), 2);
    // The write goes on unharmed.
    writer.addInt(3);
    writer.closeArray();
    EXPECT_EQ(writer.closeFile(), 0);
    EXPECT_EQ(dir.read("b.jsn"), "[3]");
    EXPECT_FALSE(dir.exists("c.jsn"));
    // And the reader works again once the write is closed.
    EXPECT_EQ(reader.Parse(ReadChunk, nullptr, "./a.jsn", nullptr), 0);
}

namespace {

struct WriteInsideParse
{
    // Starts with a value no call returns here, so a filter that never ran cannot look like a
    // refusal.
    JsonError writeResult = -1;
    int calls = 0;
};

bool writeWhileReading(JsonValue*, JsonError*, void* context)
{
    WriteInsideParse* state = static_cast<WriteInsideParse*>(context);
    // Tries the write at the first value only, while the parse is still in the middle of its file.
    if (state->calls++ == 0) {
        Json json;
        state->writeResult = json.openFile(WriteBuffer, "./out.jsn");
    }
    return true;
}

} // namespace

TEST_F(JsonFiles, WriteDuringAParseOnTheSameThreadIsRefused)
{
    dir.write("a.jsn", "[1,2,3]");
    WriteInsideParse state;
    Json json;
    EXPECT_EQ(json.Parse(ReadChunk, writeWhileReading, "./a.jsn", &state), 0);
    // The refusal stays with the inner Json. The outer parse finishes with its three elements.
    EXPECT_EQ(state.writeResult, 2);
    EXPECT_EQ(json.root.getArray()->count(), 3u);
    EXPECT_FALSE(dir.exists("out.jsn"));
}

TEST(JsonWriter, WritesOnlyWhatTheReaderTakesBack)
{
    // The longest text the reader takes goes out and comes back whole.
    const std::string longest(cMAX_TEXT_LENGTH, 'x');
    MemoryOutput out;
    Json json;
    json.openFile(memoryWriter, &out);
    json.openArray();
    json.addString(longest.c_str());
    // These three control characters have an escape of their own and are therefore accepted,
    // unlike those further down.
    json.addString("tab\tline\nreturn\r");
    json.closeArray();
    ASSERT_EQ(json.closeFile(), 0);
    MemoryInput in;
    in.text = out.text;
    Json reader;
    ASSERT_EQ(reader.Parse(memoryReader, nullptr, &in, nullptr), 0);
    ASSERT_NE(Json::findString(0, reader.root.getArray()), nullptr);
    EXPECT_EQ(Json::findString(0, reader.root.getArray())->c_str(), longest);

    // A longer text, or one with a control character, gives the file up.
    for (const std::string& refused : {std::string(cMAX_TEXT_LENGTH + 1, 'x'), std::string("a\x01"),
                                       std::string("\x1f")}) {
        MemoryOutput bad;
        Json writer;
        writer.openFile(memoryWriter, &bad);
        writer.openObject();
        // With the member open a string is allowed here, so the refusal can come only from its
        // content.
        writer.openObjectVar("k");
        EXPECT_EQ(writer.addString(refused.c_str()), JSON_ERROR_LEXICAL);
        // The kept code is that of the bad text, not the 4 that the open member and object would
        // give.
        EXPECT_EQ(writer.closeFile(), JSON_ERROR_LEXICAL);
        EXPECT_EQ(bad.giveUps, 1);
        EXPECT_EQ(bad.closes, 0);
    }
}

TEST(JsonWriter, FileLargerThanTheReaderTakesIsGivenUpAndTheOldOneStays)
{
    TempDataDir dir;
    dir.write("doc.jsn", "[1]");
    const std::string text(cMAX_TEXT_LENGTH, 'y');
    Json json;
    ASSERT_EQ(json.openFile(WriteBuffer, "./doc.jsn"), 0);
    json.openArray();
    JsonError last = 0;
    // Each round adds the text, its two quotes and a comma, hence the 3. The loop runs until the
    // sum passes the limit or an error comes earlier.
    for (size_t written = 0; written <= cMAX_WHOLE_FILE_SIZE && !last; written += text.size() + 3)
        last = json.addString(text.c_str());
    json.closeArray();
    // Whether the limit was met during a flush or at the close, the error ends up here, and the
    // old file has not been touched.
    EXPECT_EQ(json.closeFile(), JSON_ERROR_IO);
    EXPECT_EQ(dir.read("doc.jsn"), "[1]");
    EXPECT_EQ(entries(dir.path()), QStringList{"doc.jsn"});
}
