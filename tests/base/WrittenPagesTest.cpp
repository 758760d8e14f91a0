#include "base/WrittenPages.h"

#include "base/MemoryPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <set>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Pages of our own, mapped apart from everything else.
class Mapped
{
public:
    explicit Mapped(size_t pages) : bytes_(pages * WrittenPages::pageSize())
    {
        void* at = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        memory_ = at == MAP_FAILED ? nullptr : static_cast<unsigned char*>(at);
    }
    ~Mapped()
    {
        if (memory_)
            munmap(memory_, bytes_);
    }
    unsigned char* at(size_t offset) { return memory_ + offset; }
    size_t bytes() const { return bytes_; }

private:
    size_t bytes_;
    unsigned char* memory_ = nullptr;
};

std::set<uintptr_t> written(WrittenPages::Watch watch)
{
    std::set<uintptr_t> pages;
    WrittenPages::forEachWritten(watch, [&](uintptr_t page) { pages.insert(page); });
    return pages;
}

void poke(volatile unsigned char* byte)
{
    *byte = static_cast<unsigned char>(*byte + 1);
}

} // namespace

// The pages wholly inside the block are watched; a write to one (from this thread or another) is
// noted once, whatever else is written there; the bytes at the block's ends, which share their
// pages, never fault; a rearmed page is noted again at its next write, the others stay as they were.
TEST(WrittenPages, NotesEachWrittenWholePageOnceFromAnyThreadUntilRearmed)
{
    const size_t page = WrittenPages::pageSize();
    Mapped memory(10);
    ASSERT_NE(memory.at(0), nullptr);
    // From the middle of page 0 to the middle of page 9: pages 1..8 are whole.
    const WrittenPages::Watch watch = WrittenPages::start(memory.at(page / 2), 9 * page);
    ASSERT_TRUE(WrittenPages::alive(watch));
    EXPECT_EQ(WrittenPages::first(watch), reinterpret_cast<uintptr_t>(memory.at(page)));
    EXPECT_EQ(WrittenPages::last(watch), reinterpret_cast<uintptr_t>(memory.at(9 * page)));
    EXPECT_EQ(WrittenPages::writtenCount(watch), 0u);

    poke(memory.at(page / 2));
    poke(memory.at(9 * page + 7));
    poke(memory.at(2 * page));
    poke(memory.at(2 * page + 100));
    std::thread other([&] { poke(memory.at(5 * page + page - 1)); });
    other.join();
    const std::set<uintptr_t> firstRound{reinterpret_cast<uintptr_t>(memory.at(2 * page)),
                                         reinterpret_cast<uintptr_t>(memory.at(5 * page))};
    EXPECT_EQ(written(watch), firstRound);
    // Reading never faults.
    EXPECT_EQ(memory.at(3 * page)[0], 0);
    EXPECT_EQ(memory.at(2 * page)[0], 1);

    ASSERT_TRUE(WrittenPages::rearm(watch));
    EXPECT_EQ(WrittenPages::writtenCount(watch), 0u);
    poke(memory.at(8 * page + 3));
    EXPECT_EQ(written(watch), std::set<uintptr_t>{reinterpret_cast<uintptr_t>(memory.at(8 * page))});
    poke(memory.at(2 * page));
    EXPECT_EQ(WrittenPages::writtenCount(watch), 2u);
    EXPECT_EQ(memory.at(2 * page)[0], 2);

    WrittenPages::end(watch);
    EXPECT_FALSE(WrittenPages::alive(watch));
    EXPECT_EQ(WrittenPages::writtenCount(watch), 0u);
    // Writable, and no longer noted.
    poke(memory.at(4 * page));
    EXPECT_EQ(memory.at(4 * page)[0], 1);
}

// A block with no whole page, one too large, or pages another watch covers get no watch; nor a
// dead one's pages anything.
TEST(WrittenPages, RefusesWhatItCannotWatch)
{
    const size_t page = WrittenPages::pageSize();
    Mapped memory(4);
    EXPECT_FALSE(WrittenPages::alive(WrittenPages::start(memory.at(16), page)));
    EXPECT_FALSE(WrittenPages::alive(WrittenPages::start(nullptr, 4 * page)));
    const WrittenPages::Watch watch = WrittenPages::start(memory.at(0), 4 * page);
    ASSERT_TRUE(WrittenPages::alive(watch));
    EXPECT_FALSE(WrittenPages::alive(WrittenPages::start(memory.at(page), page)));
    WrittenPages::end(watch);
    EXPECT_FALSE(WrittenPages::rearm(watch));
    const WrittenPages::Watch again = WrittenPages::start(memory.at(page), page);
    EXPECT_TRUE(WrittenPages::alive(again));
    // The ended watch's handle does not name the new one of its slot.
    EXPECT_FALSE(WrittenPages::alive(watch));
    WrittenPages::end(again);
}

// The pool ends the watch of a block it releases or moves, before it touches it: the memory is
// writable again, for user code and for the kernel alike (a read into it does not fail with
// EFAULT), and a watch on a neighbour stays.
TEST(WrittenPages, ThePoolEndsTheWatchOfABlockItReleasesOrMoves)
{
    const size_t page = WrittenPages::pageSize();
    Mapped memory(64);
    MemoryPool pool(memory.at(0), memory.bytes());
    void* released = pool.allocate(8 * page);
    void* moved = pool.allocate(8 * page);
    void* shrunk = pool.allocate(8 * page);
    void* kept = pool.allocate(8 * page);
    ASSERT_TRUE(released && moved && shrunk && kept);
    const WrittenPages::Watch onReleased = WrittenPages::start(released, 8 * page);
    const WrittenPages::Watch onMoved = WrittenPages::start(moved, 8 * page);
    const WrittenPages::Watch onShrunk = WrittenPages::start(shrunk, 8 * page);
    const WrittenPages::Watch onKept = WrittenPages::start(kept, 8 * page);
    ASSERT_TRUE(WrittenPages::alive(onReleased) && WrittenPages::alive(onMoved) && WrittenPages::alive(onShrunk) &&
                WrittenPages::alive(onKept));

    pool.release(released);
    EXPECT_FALSE(WrittenPages::alive(onReleased));
    void* grown = pool.reallocate(moved, 20 * page);
    ASSERT_NE(grown, nullptr);
    EXPECT_FALSE(WrittenPages::alive(onMoved));
    EXPECT_EQ(pool.reallocate(shrunk, 2 * page), shrunk);
    EXPECT_FALSE(WrittenPages::alive(onShrunk));
    EXPECT_TRUE(WrittenPages::alive(onKept));
    EXPECT_EQ(pool.check(), 0);

    // What took the released block's place is read into by the kernel.
    void* fresh = pool.allocate(8 * page);
    ASSERT_NE(fresh, nullptr);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::vector<unsigned char> sent(4 * page, 0x5a);
    size_t through = 0;
    for (size_t at = 0; at < 8 * page; at += 4 * page) {
        ASSERT_EQ(write(ends[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
        through += static_cast<size_t>(read(ends[0], static_cast<unsigned char*>(fresh) + at, sent.size()));
    }
    close(ends[0]);
    close(ends[1]);
    EXPECT_EQ(through, 8 * page);
    // And written by user code where the shrunk block gave its tail back.
    std::memset(static_cast<unsigned char*>(shrunk) + page, 1, page);
    poke(static_cast<unsigned char*>(kept) + 3 * page);
    EXPECT_EQ(WrittenPages::writtenCount(onKept), 1u);
    WrittenPages::end(onKept);
}

// Threads writing at once: every page any of them wrote is noted, and no other.
TEST(WrittenPages, ThreadsWritingAtOnceGetEveryPageTheyWroteNoted)
{
    const size_t page = WrittenPages::pageSize();
    constexpr size_t kPages = 256;
    constexpr int kThreads = 4;
    Mapped memory(kPages);
    for (int round = 0; round < 3; ++round) {
        const WrittenPages::Watch watch = WrittenPages::start(memory.at(0), memory.bytes());
        ASSERT_TRUE(WrittenPages::alive(watch));
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        std::set<uintptr_t> expected;
        for (int t = 0; t < kThreads; ++t) {
            // Thread t writes every page whose number is a multiple of t + 2 (+ the round): the
            // threads' pages overlap.
            for (size_t p = 0; p < kPages; ++p)
                if ((p + static_cast<size_t>(round)) % static_cast<size_t>(t + 2) == 0)
                    expected.insert(reinterpret_cast<uintptr_t>(memory.at(p * page)));
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) {
                }
                for (size_t p = 0; p < kPages; ++p)
                    if ((p + static_cast<size_t>(round)) % static_cast<size_t>(t + 2) == 0)
                        poke(memory.at(p * page + 8 * static_cast<size_t>(t)));
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(written(watch), expected);
        WrittenPages::end(watch);
    }
}

// Every fault that is not a watched page's goes to the handler installed before: one of the
// test's own here (run in a fresh process, where no watch was started before the test's handler).
namespace {

std::atomic<int> chained{0};
unsigned char* guarded = nullptr;

void testHandler(int, siginfo_t* info, void*)
{
    chained.fetch_add(1);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (info->si_addr == guarded)
        mprotect(guarded, page, PROT_READ | PROT_WRITE);
    else
        _exit(3);
}

} // namespace

TEST(WrittenPagesDeathTest, FaultsOutsideTheWatchedPagesGoToTheHandlerBefore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct sigaction action = {};
            action.sa_sigaction = testHandler;
            action.sa_flags = SA_SIGINFO;
            sigemptyset(&action.sa_mask);
            sigaction(SIGSEGV, &action, nullptr);
            const size_t page = WrittenPages::pageSize();
            Mapped memory(4);
            guarded = memory.at(3 * page);
            mprotect(guarded, page, PROT_NONE);
            const WrittenPages::Watch watch = WrittenPages::start(memory.at(0), 2 * page);
            if (!WrittenPages::alive(watch))
                _exit(4);
            poke(memory.at(page));
            if (chained.load() != 0 || WrittenPages::writtenCount(watch) != 1)
                _exit(5);
            poke(guarded);
            if (chained.load() != 1 || WrittenPages::writtenCount(watch) != 1)
                _exit(6);
            // A handler put over this one: no watch starts, as its faults would not be seen.
            sigaction(SIGSEGV, &action, nullptr);
            if (WrittenPages::alive(WrittenPages::start(memory.at(2 * page), page)))
                _exit(7);
            WrittenPages::end(watch);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A write nobody watches still ends the program as it would without any watch.
TEST(WrittenPagesDeathTest, AWildWriteStillEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Mapped memory(2);
            const WrittenPages::Watch watch = WrittenPages::start(memory.at(0), memory.bytes());
            if (!WrittenPages::alive(watch))
                abort();
            void* wild = mmap(nullptr, WrittenPages::pageSize(), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            poke(static_cast<unsigned char*>(wild));
            _exit(0);
        },
        "");
}
