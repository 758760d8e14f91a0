#include "base/WrittenPages.h"

#include "base/MemoryPool.h"

#include <gtest/gtest.h>

#include <atomic>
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
        if (memory_)
            std::memset(memory_, 0, bytes_);
    }
    ~Mapped()
    {
        if (memory_)
            munmap(memory_, bytes_);
    }
    unsigned char* at(size_t offset) { return memory_ + offset; }
    uintptr_t page(size_t index) { return reinterpret_cast<uintptr_t>(memory_ + index * WrittenPages::pageSize()); }
    size_t bytes() const { return bytes_; }

private:
    size_t bytes_;
    unsigned char* memory_ = nullptr;
};

// The pages the watch reports written, one by one.
std::set<uintptr_t> written(WrittenPages::Watch& watch)
{
    std::set<uintptr_t> pages;
    const bool said = WrittenPages::forEachWritten(watch, [&](uintptr_t from, uintptr_t to) {
        for (uintptr_t page = from; page < to; page += WrittenPages::pageSize())
            pages.insert(page);
    });
    EXPECT_TRUE(said);
    return pages;
}

void poke(volatile unsigned char* byte)
{
    *byte = static_cast<unsigned char>(*byte + 1);
}

#define SKIP_WITHOUT_KERNEL()                                                                                          \
    if (!WrittenPages::available())                                                                                    \
    GTEST_SKIP() << "the kernel watches no pages here (userfaultfd's asynchronous write protection, Linux 6.7)"

} // namespace

// The pages wholly inside the block are watched; a write to one (from this thread, another, or the
// kernel reading a pipe into it) is reported, whatever else is written there, and succeeds as
// without a watch; the bytes at the block's ends, which share their pages, are not watched; a
// rearmed page is reported again at its next write, the others stay as they were.
TEST(WrittenPages, ReportsEachWrittenWholePageFromAnyWriterUntilRearmed)
{
    SKIP_WITHOUT_KERNEL();
    const size_t page = WrittenPages::pageSize();
    Mapped memory(12);
    ASSERT_NE(memory.at(0), nullptr);
    // From the middle of page 1 to the middle of page 11: pages 2..10 are whole.
    WrittenPages::Watch watch = WrittenPages::start(memory.at(page + page / 2), 10 * page);
    ASSERT_TRUE(WrittenPages::alive(watch));
    EXPECT_EQ(watch.first, memory.page(2));
    EXPECT_EQ(watch.last, memory.page(11));
    EXPECT_TRUE(written(watch).empty());

    poke(memory.at(page + page / 2));
    poke(memory.at(11 * page + 7));
    poke(memory.at(3 * page));
    poke(memory.at(3 * page + 100));
    std::thread other([&] { poke(memory.at(6 * page + page - 1)); });
    other.join();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "written", 7), 7);
    EXPECT_EQ(read(ends[0], memory.at(8 * page + 10), 7), 7) << "the kernel's write into a watched page failed";
    close(ends[0]);
    close(ends[1]);
    EXPECT_EQ(std::memcmp(memory.at(8 * page + 10), "written", 7), 0);
    EXPECT_EQ(written(watch), (std::set<uintptr_t>{memory.page(3), memory.page(6), memory.page(8)}));
    // Reading writes nothing; asking again reports the same.
    EXPECT_EQ(memory.at(4 * page)[0], 0);
    EXPECT_EQ(written(watch), (std::set<uintptr_t>{memory.page(3), memory.page(6), memory.page(8)}));

    ASSERT_TRUE(WrittenPages::rearm(watch, memory.page(3), memory.page(4)));
    ASSERT_TRUE(WrittenPages::rearm(watch, memory.page(6), memory.page(9)));
    EXPECT_TRUE(written(watch).empty());
    poke(memory.at(10 * page + 3));
    poke(memory.at(6 * page));
    EXPECT_EQ(written(watch), (std::set<uintptr_t>{memory.page(6), memory.page(10)}));
    EXPECT_EQ(memory.at(6 * page)[0], 1);
    EXPECT_EQ(memory.at(3 * page)[0], 1);

    WrittenPages::end(watch);
    EXPECT_FALSE(WrittenPages::alive(watch));
    poke(memory.at(4 * page));
    EXPECT_EQ(memory.at(4 * page)[0], 1);
}

// A block with no whole page gets no watch; many written runs are all reported (more than one
// look of the kernel's holds).
TEST(WrittenPages, ReportsEveryRunOfALargeBlock)
{
    SKIP_WITHOUT_KERNEL();
    const size_t page = WrittenPages::pageSize();
    Mapped memory(300);
    EXPECT_FALSE(WrittenPages::alive(WrittenPages::start(memory.at(16), page)));
    EXPECT_FALSE(WrittenPages::alive(WrittenPages::start(nullptr, 4 * page)));
    WrittenPages::Watch watch = WrittenPages::start(memory.at(0), memory.bytes());
    ASSERT_TRUE(WrittenPages::alive(watch));
    std::set<uintptr_t> expected;
    for (size_t p = 0; p < 300; p += 3) {
        poke(memory.at(p * page + 5));
        expected.insert(memory.page(p));
    }
    EXPECT_EQ(written(watch), expected);
    WrittenPages::end(watch);
}

// A watched block the pool releases and hands out again: its new user writes it (the kernel too)
// as any memory, and the watch, still on, reports those pages.
TEST(WrittenPages, MemoryReusedUnderAWatchWorksAsAnyOther)
{
    SKIP_WITHOUT_KERNEL();
    const size_t page = WrittenPages::pageSize();
    Mapped memory(64);
    MemoryPool pool(memory.at(0), memory.bytes());
    void* block = pool.allocate(16 * page);
    ASSERT_NE(block, nullptr);
    WrittenPages::Watch watch = WrittenPages::start(block, 16 * page);
    ASSERT_TRUE(WrittenPages::alive(watch));
    pool.release(block);
    void* again = pool.allocate(16 * page);
    ASSERT_NE(again, nullptr);
    std::memset(again, 0x33, 8 * page);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::vector<unsigned char> sent(4 * page, 0x5a);
    ASSERT_EQ(write(ends[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    EXPECT_EQ(read(ends[0], static_cast<unsigned char*>(again) + 8 * page, sent.size()),
              static_cast<ssize_t>(sent.size()));
    close(ends[0]);
    close(ends[1]);
    EXPECT_EQ(pool.check(), 0);
    size_t pages = 0;
    WrittenPages::forEachWritten(watch, [&](uintptr_t from, uintptr_t to) { pages += (to - from) / page; });
    EXPECT_GE(pages, 11u);
    WrittenPages::end(watch);
}

// A watch started over pages another covers (its block released, the memory handed out again)
// ends the older one, whose end then leaves the newer one's pages watched.
TEST(WrittenPages, AWatchOverAnothersPagesEndsIt)
{
    SKIP_WITHOUT_KERNEL();
    const size_t page = WrittenPages::pageSize();
    Mapped memory(16);
    WrittenPages::Watch older = WrittenPages::start(memory.at(0), 8 * page);
    ASSERT_TRUE(WrittenPages::alive(older));
    WrittenPages::Watch newer = WrittenPages::start(memory.at(4 * page), 8 * page);
    ASSERT_TRUE(WrittenPages::alive(newer));
    EXPECT_FALSE(WrittenPages::alive(older));
    WrittenPages::end(older);
    EXPECT_FALSE(WrittenPages::rearm(older, memory.page(0), memory.page(1)));
    poke(memory.at(1 * page));
    poke(memory.at(5 * page));
    poke(memory.at(11 * page));
    EXPECT_EQ(written(newer), (std::set<uintptr_t>{memory.page(5), memory.page(11)}));
    uintptr_t stopped = 0;
    uint64_t runs[2];
    EXPECT_EQ(WrittenPages::scan(older, memory.page(0), runs, 1, stopped), -1);
    WrittenPages::end(newer);
    EXPECT_FALSE(WrittenPages::alive(newer));
}

// Threads writing at once: every page any of them wrote is reported, and no other.
TEST(WrittenPages, ThreadsWritingAtOnceGetEveryPageTheyWroteReported)
{
    SKIP_WITHOUT_KERNEL();
    const size_t page = WrittenPages::pageSize();
    constexpr size_t kPages = 256;
    constexpr int kThreads = 4;
    Mapped memory(kPages);
    for (int round = 0; round < 3; ++round) {
        WrittenPages::Watch watch = WrittenPages::start(memory.at(0), memory.bytes());
        ASSERT_TRUE(WrittenPages::alive(watch));
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        std::set<uintptr_t> expected;
        for (int t = 0; t < kThreads; ++t) {
            // Thread t writes every page whose number (+ the round) is a multiple of t + 2: the
            // threads' pages overlap.
            for (size_t p = 0; p < kPages; ++p)
                if ((p + static_cast<size_t>(round)) % static_cast<size_t>(t + 2) == 0)
                    expected.insert(memory.page(p));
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
