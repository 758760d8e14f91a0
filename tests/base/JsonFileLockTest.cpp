/*
 * Runs parses and writes of real files on several threads to check that one lock, shared by the
 * process, spans a whole parse or a whole write. A session begins when the file is opened and ends
 * on success, on the first error or when the Json object dies; another thread waits for it. The
 * helpers return the code a parse or write ended with, and the tests use promises or timed waits
 * to show who is blocked. Relative paths land in the TempDataDir folder, so that object is created
 * before any file is touched.
 */
#include "base/FileHelpers.h"
#include "base/Json.h"
#include "base/JsonFileLock.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Long enough that a thread which should be waiting has surely reached the lock.
const auto settle = 150ms;

// A count of -1 means the root is no array, which keeps a failed parse apart from an empty array
// with count 0.
JsonError parseFile(const char* path, int* count)
{
    Json json;
    const JsonError result = json.Parse(ReadChunk, nullptr, path, nullptr);
    *count = json.root.getArray() ? static_cast<int>(json.root.getArray()->count()) : -1;
    return result;
}

// Results of the calls in between are not looked at, because the first error sticks and closeFile
// returns it.
JsonError writeFile(const char* path, int items)
{
    Json json;
    json.openFile(WriteBuffer, path);
    json.openArray();
    for (int i = 0; i < items; ++i)
        json.addInt(i);
    json.closeArray();
    return json.closeFile();
}

} // namespace

TEST(JsonFileLock, AParseOnAnotherThreadWaitsForTheWholeWrite)
{
    TempDataDir dir;
    dir.write("doc.jsn", "[0]");
    Json writer;
    // From here to closeFile this thread holds the lock, although the text goes out in pieces.
    ASSERT_EQ(writer.openFile(WriteBuffer, "./doc.jsn"), 0);
    writer.openArray();
    for (int i = 0; i < 100; ++i)
        writer.addInt(i);

    int count = 0;
    auto parse = std::async(std::launch::async, [&count] { return parseFile("./doc.jsn", &count); });
    // A parse that did not wait would be ready by now with the old one-element file, so the
    // timeout and the later count of 100 belong together.
    EXPECT_EQ(parse.wait_for(settle), std::future_status::timeout);
    writer.closeArray();
    ASSERT_EQ(writer.closeFile(), 0);
    EXPECT_EQ(parse.get(), 0);
    EXPECT_EQ(count, 100);
    EXPECT_FALSE(JsonFileLock::isBusy());
}

namespace {

struct Gate
{
    std::promise<void> entered;
    std::shared_future<void> open;
    // Touched just by the parsing thread, so it needs no lock of its own.
    bool first = true;
};

// Holds the parse inside its first value until the gate opens.
bool waitAtGate(JsonValue*, JsonError*, void* context)
{
    Gate* gate = static_cast<Gate*>(context);
    if (gate->first) {
        // The filter runs again for the later values, and setting a promise twice throws, so the
        // flag is cleared before the first signal.
        gate->first = false;
        gate->entered.set_value();
        gate->open.wait();
    }
    return true;
}

} // namespace

TEST(JsonFileLock, AWriteOnAnotherThreadWaitsForTheWholeParse)
{
    TempDataDir dir;
    dir.write("doc.jsn", "[1,2,3]");
    std::promise<void> opener;
    Gate gate;
    gate.open = opener.get_future().share();
    auto parse = std::async(std::launch::async, [&gate] {
        Json json;
        const JsonError result = json.Parse(ReadChunk, waitAtGate, "./doc.jsn", &gate);
        return result == 0 && json.root.getArray()->count() == 3;
    });
    // The write may start only once the parse surely holds the lock; otherwise it could win the
    // race and finish.
    gate.entered.get_future().wait();

    auto write = std::async(std::launch::async, [] { return writeFile("./doc.jsn", 5); });
    EXPECT_EQ(write.wait_for(settle), std::future_status::timeout);
    // The holder itself is never blocked: a write from the parsing thread would be refused,
    // and this thread holds nothing.
    EXPECT_EQ(JsonFileLock::heldSession(), JsonFileLock::None);
    opener.set_value();
    EXPECT_TRUE(parse.get());
    EXPECT_EQ(write.get(), 0);
    EXPECT_EQ(dir.read("doc.jsn"), "[0,1,2,3,4]");
}

TEST(JsonFileLock, ReleasedOnEveryWayOut)
{
    TempDataDir dir;
    dir.write("bad.jsn", "[1,x]");
    // The probe needs its own thread: a session left open by this thread would refuse a second one
    // here, whereas another thread has to wait for it.
    const auto otherThreadCanWrite = [] {
        auto write = std::async(std::launch::async, [] { return writeFile("./other.jsn", 1); });
        return write.wait_for(2s) == std::future_status::ready && write.get() == 0;
    };
    {
        Json json;
        EXPECT_EQ(json.Parse(ReadChunk, nullptr, "./missing.jsn", nullptr), 2);
    }
    EXPECT_TRUE(otherThreadCanWrite()) << "reader that cannot start";
    {
        Json json;
        EXPECT_EQ(json.Parse(ReadChunk, nullptr, "./bad.jsn", nullptr), 3);
    }
    EXPECT_TRUE(otherThreadCanWrite()) << "reader that stopped on a fault";
    {
        Json json;
        json.openFile(WriteBuffer, "./doc.jsn");
        // Closing an object at top level is out of order, and that error frees the lock at once,
        // without closeFile.
        EXPECT_EQ(json.closeObject(), 4);
        EXPECT_FALSE(JsonFileLock::isBusy());
    }
    EXPECT_TRUE(otherThreadCanWrite()) << "writer closed on an error";
    {
        Json json;
        json.openFile(WriteBuffer, "./doc.jsn");
        json.openArray();
        EXPECT_TRUE(JsonFileLock::isBusy());
    }
    EXPECT_TRUE(otherThreadCanWrite()) << "writer destroyed without closeFile";
    {
        Json json;
        json.openFile(WriteBuffer, "./nowhere/doc.jsn");
        EXPECT_EQ(json.error, 2);
    }
    EXPECT_TRUE(otherThreadCanWrite()) << "writer that cannot open";
    EXPECT_FALSE(dir.exists("doc.jsn"));
}

TEST(JsonFileLock, TwoThreadsWritingAndReadingInTurnsNeverMix)
{
    TempDataDir dir;
    ASSERT_EQ(writeFile("./doc.jsn", 300), 0);
    const auto worker = [](int items) {
        int failures = 0;
        for (int round = 0; round < 40; ++round) {
            if (writeFile("./doc.jsn", items) != 0)
                ++failures;
            // Starts at 0, which is neither of the accepted counts, so a parse that set nothing
            // would count as a failure.
            int count = 0;
            // Every read sees one whole file: either thread's.
            if (parseFile("./doc.jsn", &count) != 0 || (count != 300 && count != 400))
                ++failures;
        }
        return failures;
    };
    auto a = std::async(std::launch::async, worker, 300);
    auto b = std::async(std::launch::async, worker, 400);
    EXPECT_EQ(a.get(), 0);
    EXPECT_EQ(b.get(), 0);
    EXPECT_FALSE(JsonFileLock::isBusy());
}

TEST(JsonFileReader, TakesRegularFilesUpToTheLimitOnly)
{
    TempDataDir dir;
    FILE* big = std::fopen("big.jsn", "wb");
    ASSERT_NE(big, nullptr);
    // Extends the file to one byte over the limit without writing any data.
    ASSERT_EQ(ftruncate(fileno(big), cMAX_WHOLE_FILE_SIZE + 1), 0);
    std::fclose(big);
    // Opening a pipe for reading normally blocks until a writer comes, so a plain open would hang
    // the test here.
    ASSERT_EQ(mkfifo("pipe.jsn", 0600), 0);
    int count = 0;
    EXPECT_EQ(parseFile("./big.jsn", &count), JSON_ERROR_LEXICAL) << "refused as corrupt";
    EXPECT_EQ(parseFile("./pipe.jsn", &count), JSON_ERROR_IO) << "no file, and no wait for a writer";
    EXPECT_FALSE(JsonFileLock::isBusy());
    dir.write("small.jsn", "[1,2]");
    EXPECT_EQ(parseFile("./small.jsn", &count), JSON_OK);
    EXPECT_EQ(count, 2);
}
