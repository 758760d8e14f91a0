#include "base/MemoryPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr size_t kPoolBytes = 64 * 1024;
constexpr size_t kHeader = 16;

class SmallPool : public ::testing::Test
{
protected:
    alignas(16) unsigned char memory[kPoolBytes];
    MemoryPool pool{memory, sizeof memory};
    const size_t initialFree = pool.freeSize();

    void fill(void* p, size_t n, unsigned char value) { std::memset(p, value, n); }
    bool holds(const void* p, size_t n, unsigned char value)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i)
            if (bytes[i] != value)
                return false;
        return true;
    }
};

} // namespace

TEST_F(SmallPool, StartsAsOneFreeBlockAndAccountsForEveryByte)
{
    EXPECT_EQ(pool.totalSize(), kPoolBytes);
    EXPECT_EQ(pool.usedSize() + pool.freeSize(), pool.totalSize());
    EXPECT_EQ(pool.usedSize(), 2 * kHeader);
    EXPECT_EQ(pool.check(), 0);

    void* p = pool.allocate(100);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(pool.blockSize(p), 100u);
    EXPECT_EQ(pool.usedSize(), 2 * kHeader + pool.blockSize(p) + kHeader);
    EXPECT_EQ(pool.usedSize() + pool.freeSize(), pool.totalSize());
    pool.release(p);
    EXPECT_EQ(pool.freeSize(), initialFree);
    EXPECT_EQ(pool.check(), 0);
}

TEST_F(SmallPool, BlocksAreAlignedAndLargeEnough)
{
    std::vector<void*> blocks;
    for (size_t size = 0; size <= 300; ++size) {
        void* p = pool.allocate(size);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
        EXPECT_GE(pool.blockSize(p), size);
        fill(p, size, 0xA5);
        blocks.push_back(p);
    }
    EXPECT_EQ(pool.check(), 0);
    for (void* p : blocks)
        pool.release(p);
    EXPECT_EQ(pool.freeSize(), initialFree);
}

TEST_F(SmallPool, ExhaustionGivesNullAndLeavesThePoolIntact)
{
    EXPECT_EQ(pool.allocate(kPoolBytes), nullptr);
    EXPECT_EQ(pool.allocate(SIZE_MAX), nullptr);
    EXPECT_EQ(pool.allocate(SIZE_MAX - 8), nullptr);

    std::vector<void*> blocks;
    while (void* p = pool.allocate(1000))
        blocks.push_back(p);
    EXPECT_GT(blocks.size(), 50u);
    EXPECT_LT(pool.freeSize(), 1000u);
    EXPECT_EQ(pool.allocate(1000), nullptr);
    EXPECT_EQ(pool.check(), 0);
    for (void* p : blocks)
        pool.release(p);
    EXPECT_EQ(pool.freeSize(), initialFree);

    // The whole free pool is one block that a single request can take.
    void* all = pool.allocate(initialFree);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(pool.freeSize(), 0u);
    EXPECT_EQ(pool.allocate(0), nullptr);
    pool.release(all);
    EXPECT_EQ(pool.check(), 0);
}

TEST_F(SmallPool, FreedNeighboursMergeIntoOneBlock)
{
    std::vector<void*> blocks;
    while (void* p = pool.allocate(512))
        blocks.push_back(p);
    ASSERT_GT(blocks.size(), 100u);

    // Every other block free: plenty of memory, but no piece larger than one block.
    for (size_t i = 0; i < blocks.size(); i += 2)
        pool.release(blocks[i]);
    EXPECT_GT(pool.freeSize(), kPoolBytes / 3);
    EXPECT_EQ(pool.allocate(2048), nullptr);
    EXPECT_EQ(pool.check(), 0);

    // Releasing the blocks between them, in no particular order, merges back to one block.
    std::vector<void*> between;
    for (size_t i = 1; i < blocks.size(); i += 2)
        between.push_back(blocks[i]);
    std::shuffle(between.begin(), between.end(), std::mt19937(7));
    for (void* p : between)
        pool.release(p);
    EXPECT_EQ(pool.check(), 0);
    EXPECT_EQ(pool.freeSize(), initialFree);
    void* all = pool.allocate(initialFree);
    EXPECT_EQ(all, blocks[0]);
}

TEST_F(SmallPool, ReleasedRunIsReusedFromItsStart)
{
    void* a = pool.allocate(256);
    void* b = pool.allocate(256);
    void* c = pool.allocate(256);
    void* d = pool.allocate(256);
    ASSERT_TRUE(a && b && c && d);
    pool.release(b);
    pool.release(c);
    pool.release(a);
    EXPECT_EQ(pool.check(), 0);
    void* big = pool.allocate(3 * 256 + 2 * kHeader);
    EXPECT_EQ(big, a);
    pool.release(d);
    pool.release(big);
    EXPECT_EQ(pool.freeSize(), initialFree);
}

// Blocks of one list apart in the pool: a release beside one of them, a request carved from one,
// leave every list linked and every block where its size says, wherever it stands in its list.
TEST_F(SmallPool, ReleasesBesideListedBlocksKeepEveryListLinked)
{
    // One merge more of a small block leaves a large block in its list, a second one does not.
    constexpr size_t kLarge = 1088;
    void* guard[3];
    void* large[3];
    void* small[3];
    for (int i = 0; i < 3; ++i) {
        guard[i] = pool.allocate(16);
        large[i] = pool.allocate(kLarge);
        small[i] = pool.allocate(16);
        ASSERT_TRUE(guard[i] && large[i] && small[i]);
    }
    void* rest = pool.allocate(0);
    for (void* p : large)
        pool.release(p);
    ASSERT_EQ(pool.check(), 0);

    // Beside each listed block (the last released first in its list): below the middle one,
    // above the first, below the last. Each gives its block and its header to the merged block.
    for (void* p : {guard[1], small[2], guard[0]}) {
        const size_t before = pool.freeSize();
        const size_t size = pool.blockSize(p);
        pool.release(p);
        EXPECT_EQ(pool.check(), 0);
        EXPECT_EQ(pool.freeSize(), before + size + kHeader);
    }
    // Merges that move blocks to other lists, and one with both neighbours.
    for (void* p : {small[0], small[1], guard[2]}) {
        pool.release(p);
        EXPECT_EQ(pool.check(), 0);
    }
    // Requests carved from the merged blocks, each from the head of its list.
    std::vector<void*> carved;
    for (int i = 0; i < 6; ++i) {
        void* p = pool.allocate(64);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(pool.check(), 0);
        carved.push_back(p);
    }
    for (void* p : carved)
        pool.release(p);
    pool.release(rest);
    EXPECT_EQ(pool.check(), 0);
    EXPECT_EQ(pool.freeSize(), initialFree);
    EXPECT_NE(pool.allocate(initialFree), nullptr);
}

TEST_F(SmallPool, ReallocFollowsTheLuaAllocatorRules)
{
    // Null pointer allocates; size 0 releases and gives null; both at once do nothing.
    void* p = pool.reallocate(nullptr, 40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pool.reallocate(p, 0), nullptr);
    EXPECT_EQ(pool.freeSize(), initialFree);
    EXPECT_EQ(pool.reallocate(nullptr, 0), nullptr);
    EXPECT_EQ(pool.freeSize(), initialFree);

    // Shrinking stays in place and hands the tail back.
    p = pool.allocate(1000);
    fill(p, 1000, 0x11);
    const size_t usedBefore = pool.usedSize();
    EXPECT_EQ(pool.reallocate(p, 100), p);
    EXPECT_TRUE(holds(p, 100, 0x11));
    EXPECT_LT(pool.usedSize(), usedBefore);

    // Growing into a free neighbour stays in place.
    void* q = pool.allocate(200);
    void* r = pool.allocate(64);
    pool.release(q);
    EXPECT_EQ(pool.reallocate(p, 300), p);
    EXPECT_TRUE(holds(p, 100, 0x11));
    EXPECT_EQ(pool.check(), 0);

    // With a used neighbour the block moves and keeps its contents.
    void* moved = pool.reallocate(p, 2000);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, p);
    EXPECT_TRUE(holds(moved, 100, 0x11));
    EXPECT_EQ(pool.check(), 0);

    // A resize that cannot be met gives null and leaves the old block as it was.
    fill(moved, 2000, 0x22);
    const size_t usedNow = pool.usedSize();
    EXPECT_EQ(pool.reallocate(moved, kPoolBytes), nullptr);
    EXPECT_EQ(pool.usedSize(), usedNow);
    EXPECT_TRUE(holds(moved, 2000, 0x22));
    EXPECT_TRUE(pool.owns(moved));
    pool.release(moved);
    pool.release(r);
    EXPECT_EQ(pool.freeSize(), initialFree);
    EXPECT_EQ(pool.check(), 0);
}

TEST_F(SmallPool, ReallocSlidesIntoAFreeBlockBelowWhenNothingElseFits)
{
    void* low = pool.allocate(20000);
    void* p = pool.allocate(20000);
    std::vector<void*> rest;
    while (void* f = pool.allocate(64))
        rest.push_back(f);
    fill(p, 20000, 0x3C);
    pool.release(low);

    void* grown = pool.reallocate(p, 30000);
    ASSERT_EQ(grown, low);
    EXPECT_TRUE(holds(grown, 20000, 0x3C));
    EXPECT_EQ(pool.check(), 0);
    pool.release(grown);
    for (void* f : rest)
        pool.release(f);
    EXPECT_EQ(pool.freeSize(), initialFree);
}

TEST_F(SmallPool, ForeignAndRepeatedReleasesAreIgnored)
{
    void* a = pool.allocate(64);
    void* b = pool.allocate(64);
    void* c = pool.allocate(64);
    int onStack = 0;
    pool.release(&onStack);
    pool.release(static_cast<char*>(b) + 16);
    pool.release(memory + kPoolBytes - 16);
    EXPECT_EQ(pool.check(), 0);
    EXPECT_FALSE(pool.owns(static_cast<char*>(b) + 16));
    EXPECT_EQ(pool.reallocate(&onStack, 10), nullptr);

    pool.release(b);
    const size_t freeAfter = pool.freeSize();
    pool.release(b);
    EXPECT_EQ(pool.freeSize(), freeAfter);
    pool.release(a);
    pool.release(b);
    pool.release(a);
    EXPECT_EQ(pool.check(), 0);
    pool.release(c);
    EXPECT_EQ(pool.freeSize(), initialFree);
}

// Releases under one lock leave the pool as the same releases one by one: the same figures, the
// same free lists (the next requests get the same blocks), foreign and repeated pointers ignored.
TEST(MemoryPool, ReleaseManyMatchesReleasesOneByOne)
{
    alignas(16) static unsigned char memoryA[kPoolBytes];
    alignas(16) static unsigned char memoryB[kPoolBytes];
    MemoryPool one(memoryA, sizeof memoryA);
    MemoryPool many(memoryB, sizeof memoryB);
    std::mt19937 random(7);
    std::vector<size_t> sizes(300);
    for (size_t& size : sizes)
        size = 8 + random() % 180;
    std::vector<void*> a;
    std::vector<void*> b;
    for (size_t size : sizes) {
        a.push_back(one.allocate(size));
        b.push_back(many.allocate(size));
    }
    std::vector<size_t> order(sizes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    order.resize(200);
    std::vector<void*> batch;
    int onStack = 0;
    for (size_t i : order) {
        one.release(a[i]);
        batch.push_back(b[i]);
    }
    batch.push_back(nullptr);
    batch.push_back(&onStack);
    batch.push_back(b[order[0]]);
    many.releaseMany(batch.data(), batch.size());
    const auto offset = [](void* p, unsigned char* base) { return p ? static_cast<unsigned char*>(p) - base : -1; };
    EXPECT_EQ(many.check(), 0);
    EXPECT_EQ(many.freeSize(), one.freeSize());
    EXPECT_EQ(many.usedSize(), one.usedSize());
    EXPECT_EQ(many.largestFreeClass(), one.largestFreeClass());
    for (size_t size : sizes)
        ASSERT_EQ(offset(many.allocate(size), memoryB), offset(one.allocate(size), memoryA));
}

// A batch's blocks stay in use in the pool's figures until it goes: when full, at flush(), at its
// end. A block larger than a batch takes goes at once, so what a batch holds stays small.
TEST_F(SmallPool, ReleaseBatchHoldsItsBlocksUntilItGoes)
{
    using Batch = MemoryPool::ReleaseBatch;
    std::vector<void*> blocks;
    for (unsigned i = 0; i < Batch::kBlocks + 5; ++i)
        blocks.push_back(pool.allocate(48));
    void* large = pool.allocate(Batch::kBlockBytes + 1);
    const size_t used = pool.usedSize();
    {
        Batch batch(pool);
        batch.release(large, Batch::kBlockBytes + 1);
        EXPECT_LT(pool.usedSize(), used) << "a large block goes at once";
        const size_t withoutLarge = pool.usedSize();
        for (unsigned i = 0; i + 1 < Batch::kBlocks; ++i)
            batch.release(blocks[i], 48);
        batch.release(nullptr, 0);
        EXPECT_EQ(pool.usedSize(), withoutLarge);
        EXPECT_EQ(batch.queued(), Batch::kBlocks - 1);
        batch.release(blocks[Batch::kBlocks - 1], 48);
        EXPECT_EQ(batch.queued(), 0u) << "a full batch goes";
        const size_t afterFull = pool.usedSize();
        EXPECT_LE(afterFull, withoutLarge - Batch::kBlocks * 48);
        batch.release(blocks[Batch::kBlocks], 48);
        EXPECT_EQ(pool.usedSize(), afterFull);
        batch.flush();
        EXPECT_LE(pool.usedSize(), afterFull - 48);
        for (unsigned i = Batch::kBlocks + 1; i < blocks.size(); ++i)
            batch.release(blocks[i], 48);
        EXPECT_EQ(pool.check(), 0);
    }
    EXPECT_EQ(pool.freeSize(), initialFree) << "the rest goes at the batch's end";
    EXPECT_EQ(pool.check(), 0);
}

TEST_F(SmallPool, HighWaterKeepsTheMostInUseUntilReset)
{
    const size_t empty = pool.usedSize();
    EXPECT_EQ(pool.highWaterSize(), empty);
    void* a = pool.allocate(1000);
    void* b = pool.allocate(3000);
    const size_t both = pool.usedSize();
    pool.release(b);
    EXPECT_EQ(pool.highWaterSize(), both);
    // A move to a larger block holds the old and the new one for a moment.
    void* c = pool.allocate(16);
    a = pool.reallocate(a, 5000);
    ASSERT_NE(a, nullptr);
    EXPECT_GE(pool.highWaterSize(), pool.usedSize() + 1000);
    pool.release(a);
    pool.release(c);
    pool.resetHighWater();
    EXPECT_EQ(pool.highWaterSize(), empty);
    // Growth in place, into the free block above, counts as well.
    void* d = pool.allocate(64);
    ASSERT_EQ(pool.reallocate(d, 4000), d);
    EXPECT_EQ(pool.highWaterSize(), pool.usedSize());
    pool.release(d);
}

TEST(MemoryPool, TooSmallBlockGivesAnEmptyPool)
{
    alignas(16) unsigned char tiny[40];
    MemoryPool pool(tiny, sizeof tiny);
    EXPECT_EQ(pool.totalSize(), 0u);
    EXPECT_EQ(pool.allocate(1), nullptr);
    EXPECT_EQ(pool.reallocate(nullptr, 1), nullptr);
    EXPECT_EQ(pool.check(), 0);

    MemoryPool none(nullptr, 1024);
    EXPECT_EQ(none.allocate(1), nullptr);

    // An unaligned buffer is trimmed to aligned bounds.
    alignas(16) unsigned char odd[1000];
    MemoryPool trimmed(odd + 3, 900);
    EXPECT_EQ(trimmed.totalSize(), 880u);
    void* p = trimmed.allocate(10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(trimmed.check(), 0);
}

TEST_F(SmallPool, RandomWorkloadKeepsEveryInvariant)
{
    std::mt19937 random(20240611);
    struct Live { size_t size; unsigned char tag; };
    std::map<void*, Live> live;
    unsigned char nextTag = 1;
    auto randomSize = [&random]() -> size_t {
        const unsigned bits = random() % 13;
        return random() % ((size_t(1) << bits) + 1);
    };
    auto pickLive = [&]() {
        auto it = live.begin();
        std::advance(it, random() % live.size());
        return it;
    };

    for (int step = 0; step < 20000; ++step) {
        const unsigned op = random() % 10;
        if (op < 5 || live.empty()) {
            const size_t size = randomSize();
            void* p = pool.allocate(size);
            if (p) {
                ASSERT_EQ(live.count(p), 0u);
                fill(p, size, nextTag);
                live[p] = {size, nextTag++};
            }
        } else if (op < 8) {
            auto it = pickLive();
            ASSERT_TRUE(holds(it->first, it->second.size, it->second.tag)) << "overwritten block at step " << step;
            pool.release(it->first);
            live.erase(it);
        } else {
            auto it = pickLive();
            const size_t size = randomSize();
            const Live old = it->second;
            void* p = pool.reallocate(it->first, size);
            if (size == 0) {
                EXPECT_EQ(p, nullptr);
                live.erase(it);
            } else if (!p) {
                ASSERT_TRUE(holds(it->first, old.size, old.tag));
            } else {
                const size_t kept = std::min(old.size, size);
                ASSERT_TRUE(holds(p, kept, old.tag)) << "realloc lost contents at step " << step;
                live.erase(it);
                fill(p, size, old.tag);
                live[p] = {size, old.tag};
            }
        }
        ASSERT_EQ(pool.check(), 0) << "step " << step;
        ASSERT_EQ(pool.usedSize() + pool.freeSize(), pool.totalSize());
        // The largest class, read without the lock, is what the last operation left: a request
        // of that size succeeds, and one class up does not when no free block is larger.
        if (const size_t largest = pool.largestFreeClass()) {
            void* p = pool.allocate(largest);
            ASSERT_NE(p, nullptr) << "step " << step;
            pool.release(p);
        } else {
            ASSERT_EQ(pool.allocate(0), nullptr) << "step " << step;
        }
    }
    for (auto& entry : live) {
        ASSERT_TRUE(holds(entry.first, entry.second.size, entry.second.tag));
        pool.release(entry.first);
    }
    EXPECT_EQ(pool.freeSize(), initialFree);
    EXPECT_NE(pool.allocate(initialFree), nullptr);
}

TEST(MemoryPool, ConcurrentUseFromSeveralThreads)
{
    std::vector<unsigned char> memory(1 << 20);
    MemoryPool pool(memory.data(), memory.size());
    const size_t initialFree = pool.freeSize();
    const size_t initialLargest = pool.largestFreeClass();
    ASSERT_GT(initialLargest, initialFree - initialFree / 16);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool, &failures, t]() {
            std::mt19937 random(static_cast<unsigned>(t + 1));
            std::vector<std::pair<unsigned char*, size_t>> mine;
            for (int i = 0; i < 20000; ++i) {
                if (mine.size() < 64 && random() % 2) {
                    const size_t size = 1 + random() % 2000;
                    auto* p = static_cast<unsigned char*>(pool.allocate(size));
                    if (p) {
                        std::memset(p, t + 1, size);
                        mine.emplace_back(p, size);
                    }
                } else if (!mine.empty()) {
                    auto [p, size] = mine.back();
                    mine.pop_back();
                    for (size_t k = 0; k < size; ++k)
                        if (p[k] != t + 1) {
                            ++failures[t];
                            break;
                        }
                    pool.release(p);
                }
            }
            for (auto& [p, size] : mine)
                pool.release(p);
        });
    }
    // What every allocation of the firmware asks beside them, without the pool's lock.
    std::atomic<bool> done{false};
    size_t seenTooLarge = 0;
    std::thread reader([&] {
        while (!done.load()) {
            if (pool.freeSize() > pool.totalSize() || pool.largestFreeClass() > pool.totalSize())
                ++seenTooLarge;
        }
    });
    for (auto& thread : threads)
        thread.join();
    done.store(true);
    reader.join();
    EXPECT_EQ(seenTooLarge, 0u);
    EXPECT_EQ(pool.largestFreeClass(), initialLargest) << "the last release is seen";
    for (int f : failures)
        EXPECT_EQ(f, 0);
    EXPECT_EQ(pool.check(), 0);
    EXPECT_EQ(pool.freeSize(), initialFree);
}

// The collection thread's way: one thread releases, in batches, the blocks another allocated and
// handed over, while a third allocates and releases on its own. No block is lost or given twice,
// and once the batch has gone the figures are exact.
// Also with the small blocks kept for the maker's requests (a pool large enough to keep them).
class BatchedReleases : public ::testing::TestWithParam<bool>
{
};

TEST_P(BatchedReleases, BesideOtherThreads)
{
    const bool keepSmall = GetParam();
    std::vector<unsigned char> memory(keepSmall ? 4 << 20 : 1 << 20);
    MemoryPool pool(memory.data(), memory.size());
    const size_t initialFree = pool.freeSize();
    std::mutex handMutex;
    std::vector<std::pair<unsigned char*, unsigned char>> handed;
    std::atomic<bool> making{true};
    std::atomic<int> failures{0};
    std::thread maker([&] {
        std::mt19937 random(1);
        for (int i = 0; i < 30000; ++i) {
            const size_t size = 8 + random() % 120;
            auto* p = static_cast<unsigned char*>(keepSmall ? pool.allocateQuick(size) : pool.allocate(size));
            if (!p)
                continue;
            const unsigned char mark = static_cast<unsigned char>(1 + i % 250);
            std::memset(p, mark, size);
            std::lock_guard<std::mutex> lock(handMutex);
            handed.emplace_back(p, mark);
        }
        making.store(false);
    });
    std::thread releaser([&] {
        MemoryPool::ReleaseBatch batch(pool, keepSmall);
        for (;;) {
            std::vector<std::pair<unsigned char*, unsigned char>> mine;
            {
                std::lock_guard<std::mutex> lock(handMutex);
                mine.swap(handed);
            }
            if (mine.empty() && !making.load()) {
                std::lock_guard<std::mutex> lock(handMutex);
                if (handed.empty())
                    break;
                continue;
            }
            for (auto& [p, mark] : mine) {
                if (p[0] != mark || p[7] != mark)
                    ++failures;
                batch.release(p, 8);
            }
        }
    });
    std::thread neighbour([&] {
        std::mt19937 random(2);
        std::vector<std::pair<unsigned char*, size_t>> mine;
        for (int i = 0; i < 30000; ++i) {
            if (mine.size() < 32 && random() % 2) {
                const size_t size = 1 + random() % 600;
                if (auto* p = static_cast<unsigned char*>(pool.allocate(size))) {
                    std::memset(p, 0xee, size);
                    mine.emplace_back(p, size);
                }
            } else if (!mine.empty()) {
                auto [p, size] = mine.back();
                mine.pop_back();
                if (p[size - 1] != 0xee)
                    ++failures;
                pool.release(p);
            }
        }
        for (auto& [p, size] : mine)
            pool.release(p);
    });
    maker.join();
    releaser.join();
    neighbour.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(pool.check(), 0);
    // Kept blocks count as in use until they merge back.
    EXPECT_LE(initialFree - pool.freeSize(), keepSmall ? MemoryPool::kQuickBytes + kHeader * MemoryPool::kQuickBytes / 32 : 0);
    // Kept blocks or not, the whole pool is one request away.
    void* whole = pool.allocate(initialFree);
    EXPECT_NE(whole, nullptr);
    pool.release(whole);
    EXPECT_EQ(pool.check(), 0);
    EXPECT_EQ(pool.freeSize(), initialFree);
}

INSTANTIATE_TEST_SUITE_P(MemoryPool, BatchedReleases, ::testing::Bool());

// Small blocks released for allocateQuick: kept for requests of their class, in use in every figure
// until they merge back, out of reach of every other call.
TEST(MemoryPool, KeptSmallBlocksServeTheirClassOnly)
{
    std::vector<unsigned char> memory(4 << 20);
    MemoryPool pool(memory.data(), memory.size());
    const size_t initialFree = pool.freeSize();
    std::vector<void*> blocks;
    for (int i = 0; i < 100; ++i)
        blocks.push_back(pool.allocateQuick(40));
    void* guard = pool.allocate(40);
    const size_t freeBefore = pool.freeSize();
    pool.releaseManyQuick(blocks.data(), blocks.size());
    EXPECT_EQ(pool.check(), 0);
    EXPECT_EQ(pool.freeSize(), freeBefore);
    EXPECT_EQ(pool.usedSize() + pool.freeSize(), pool.totalSize());

    // Kept: neither released again, nor moved, nor handed to another call.
    const size_t freeKept = pool.freeSize();
    pool.release(blocks[3]);
    pool.releaseMany(&blocks[4], 1);
    pool.releaseManyQuick(&blocks[5], 1);
    EXPECT_EQ(pool.reallocate(blocks[6], 200), nullptr);
    EXPECT_EQ(pool.blockSize(blocks[7]), 0u);
    EXPECT_EQ(pool.freeSize(), freeKept);
    EXPECT_EQ(pool.check(), 0);
    void* other = pool.allocate(40);
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), other), 0);
    pool.release(other);

    // A request of the class takes a kept block; one of another class does not.
    void* again = pool.allocateQuick(33);
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), again), 1);
    void* larger = pool.allocateQuick(100);
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), larger), 0);
    EXPECT_EQ(pool.check(), 0);
    pool.release(again);
    pool.release(larger);
    pool.release(guard);
    EXPECT_EQ(pool.check(), 0);
    // The rest merge back for a request only the whole pool meets.
    void* whole = pool.allocate(initialFree);
    ASSERT_NE(whole, nullptr);
    pool.release(whole);
    EXPECT_EQ(pool.freeSize(), initialFree);
    EXPECT_EQ(pool.check(), 0);
}

// They merge back where their holes would cut the room for a request: a request no free block
// meets, one of half the room or more, a pool whose largest free class is short of the room, and
// when their client asks.
TEST(MemoryPool, KeptBlocksMergeBackWhereTheirHolesWouldMatter)
{
    std::vector<unsigned char> memory(4 << 20);
    MemoryPool pool(memory.data(), memory.size());
    const size_t initialFree = pool.freeSize();
    const size_t largestAtStart = pool.largestFreeClass();
    auto keepSome = [&pool] {
        std::vector<void*> blocks;
        for (int i = 0; i < 64; ++i)
            blocks.push_back(pool.allocateQuick(24));
        // Every other one kept, so that the kept ones stand between free blocks.
        std::vector<void*> kept;
        for (size_t i = 0; i < blocks.size(); i += 2)
            kept.push_back(blocks[i]);
        pool.releaseManyQuick(kept.data(), kept.size());
        for (size_t i = 1; i < blocks.size(); i += 2)
            pool.release(blocks[i]);
    };

    // Only the whole pool meets the request.
    keepSome();
    EXPECT_LT(pool.freeSize(), initialFree);
    EXPECT_EQ(pool.handedOutSize(), 0u);
    EXPECT_EQ(pool.check(), 0);
    void* whole = pool.allocate(initialFree);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(pool.check(), 0);
    pool.release(whole);

    // Half the room or more: the largest free class is the whole again first.
    keepSome();
    void* half = pool.allocateQuick(MemoryPool::kQuickRoom / 2);
    ASSERT_NE(half, nullptr);
    pool.release(half);
    EXPECT_EQ(pool.largestFreeClass(), largestAtStart);
    EXPECT_EQ(pool.check(), 0);

    // Asked by the client.
    keepSome();
    EXPECT_LT(pool.freeSize(), initialFree);
    pool.mergeKept();
    EXPECT_EQ(pool.freeSize(), initialFree);
    EXPECT_EQ(pool.largestFreeClass(), largestAtStart);
    EXPECT_EQ(pool.check(), 0);

    // Less than the room left whole: nothing is kept.
    void* most = pool.allocate(initialFree - MemoryPool::kQuickRoom / 2);
    ASSERT_NE(most, nullptr);
    const size_t largestLeft = pool.largestFreeClass();
    ASSERT_LT(largestLeft, MemoryPool::kQuickRoom);
    keepSome();
    EXPECT_EQ(pool.largestFreeClass(), largestLeft);
    EXPECT_EQ(pool.check(), 0);
    pool.release(most);
    EXPECT_EQ(pool.freeSize(), initialFree);
    EXPECT_EQ(pool.largestFreeClass(), largestAtStart);
    EXPECT_EQ(pool.check(), 0);
}

// More threads than the machine may run at once, one of them moving a large block back and forth
// (a long copy under the lock): the others wait for the lock, spinning or asleep, and each gets it
// in turn; nothing is given twice and every figure adds up at the end.
TEST(MemoryPool, ThreadsWaitingForTheLockEachGetItInTurn)
{
    std::vector<unsigned char> memory(4 << 20);
    MemoryPool pool(memory.data(), memory.size());
    const size_t initialFree = pool.freeSize();
    std::atomic<int> failures{0};
    std::atomic<int> small{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        auto* big = static_cast<unsigned char*>(pool.allocate(600000));
        if (!big) {
            ++failures;
            return;
        }
        std::memset(big, 0x5a, 600000);
        for (int i = 0; i < 200; ++i) {
            const size_t size = i % 2 ? 600000 : 1200000;
            auto* moved = static_cast<unsigned char*>(pool.reallocate(big, size));
            if (!moved) {
                ++failures;
                break;
            }
            big = moved;
            if (big[0] != 0x5a || big[599999] != 0x5a)
                ++failures;
        }
        pool.release(big);
    });
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&, t] {
            const unsigned char mark = static_cast<unsigned char>(t + 1);
            for (int i = 0; i < 3000; ++i) {
                auto* p = static_cast<unsigned char*>(pool.allocate(16 + (i % 7) * 16));
                if (!p)
                    continue;
                std::memset(p, mark, 16);
                std::this_thread::yield();
                if (p[0] != mark || p[15] != mark)
                    ++failures;
                pool.release(p);
                ++small;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(small.load(), 0);
    EXPECT_EQ(pool.check(), 0);
    EXPECT_EQ(pool.freeSize(), initialFree);
}

TEST(MemoryPool, FirmwarePoolHoldsEightMebibytes)
{
    EXPECT_EQ(tlsf_total_size(), size_t(8) << 20);
    const size_t used = tlsf_used_size();
    EXPECT_EQ(used + tlsf_free_size(), tlsf_total_size());
    EXPECT_EQ(tlsf_malloc(size_t(9) << 20), nullptr);

    void* picture = tlsf_malloc(320 * 240 * 4);
    ASSERT_NE(picture, nullptr);
    EXPECT_GE(tlsf_used_size(), used + 320 * 240 * 4);
    void* bigger = tlsf_realloc(picture, 480 * 360 * 4);
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(tlsf_realloc(bigger, size_t(9) << 20), nullptr);
    EXPECT_EQ(tlsf_realloc(bigger, 0), nullptr);
    tlsf_free(nullptr);
    EXPECT_EQ(tlsf_used_size(), used);
    EXPECT_EQ(memoryPool().check(), 0);
}
