#pragma once

#include "base/ThreadSafety.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// A two-level segregated fit allocator over one caller-owned block: allocation and release
// take constant time, a released block merges with free neighbours at once, and a request
// that cannot be met gives null. Every operation takes the pool's mutex but freeSize() and
// largestFreeClass(), which read what the last operation left (each allocation asks them).
class MemoryPool
{
public:
    static constexpr size_t kAlignment = 16;
    // Second-level lists per power of two, and the number of powers of two.
    static constexpr unsigned kSlLog2 = 4;
    static constexpr unsigned kSlCount = 1u << kSlLog2;
    static constexpr unsigned kFlCount = 32;

    // Manages memory ... memory + bytes; too small a block gives a pool that allocates nothing.
    MemoryPool(void* memory, size_t bytes);
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // Size 0 gives a minimal block. Null when no free block is large enough.
    void* allocate(size_t size);
    // Null ptr allocates; size 0 releases and gives null; on failure null and ptr stays valid.
    void* reallocate(void* ptr, size_t size);
    // Null, foreign and already released pointers are ignored.
    void release(void* ptr);
    // Releases each of `count` pointers as release() would, under one lock.
    void releaseMany(void* const* ptrs, size_t count);

    // For a client that makes and drops many small blocks of a few sizes (Lua's state): releaseMany
    // keeps a small block apart, unmerged, for allocateQuick's next request of its size class, so
    // that neither pays the merge and the split; allocateQuick is allocate taking such a block
    // first. Bounded: at most kQuickBytes kept in all, headers included. A kept block counts as in
    // use in every figure until it merges back: they merge back where they could matter, when a
    // request finds no free block large enough, when a request of kQuickRoom / 2 or more comes,
    // and while the largest free class is below kQuickRoom (so that the free space, at least that
    // while any is kept, and the largest free class near a full pool are as without them). Other
    // clients never get them.
    static constexpr size_t kQuickBytes = 64 * 1024;
    static constexpr size_t kQuickRoom = size_t(1) << 20;
    void* allocateQuick(size_t size);
    void releaseManyQuick(void* const* ptrs, size_t count);
    // Merges every kept block back (their client starts afresh: what it makes to keep is laid out
    // in the free space as without them).
    void mergeKept();

    class ReleaseBatch;

    // Bytes handed out or taken by block headers; usedSize() + freeSize() == totalSize().
    size_t usedSize() const;
    size_t freeSize() const;
    size_t totalSize() const;
    // A size every block of the largest free block's list holds (0: nothing free): the largest
    // request that surely succeeds now, within a sixteenth.
    size_t largestFreeClass() const;
    // The most bytes in use at once since construction or the last resetHighWater().
    size_t highWaterSize() const;
    void resetHighWater();
    // The usable size of an allocated block, 0 for anything else.
    size_t blockSize(const void* ptr) const;
    bool owns(const void* ptr) const;

    // Walks every block: the bytes of those handed out and not released, headers included (kept
    // ones left out), whatever the layout of the free space (for tests and debugging).
    size_t handedOutSize() const;

    // Walks every block and list: 0 when all invariants hold, otherwise the number of the
    // first broken one (for tests and debugging).
    int check() const;

private:
    struct Block;

    // The pool's lock. Taken with one atomic exchange and let go with a plain store, so that a
    // request no other thread contends for pays one serializing instruction, not two. A thread
    // that finds it taken spins a little, then sleeps on it in bounded waits: a release that sees
    // sleepers wakes one, and one that went to sleep too late to be seen wakes at its bound.
    class CAPABILITY("mutex") Lock
    {
    public:
        void lock() ACQUIRE()
        {
            if (word_.exchange(1, std::memory_order_acquire) != 0)
                lockSlow();
        }
        void unlock() RELEASE()
        {
            word_.store(0, std::memory_order_release);
            if (sleepers_.load(std::memory_order_relaxed) != 0)
                wake();
        }

    private:
        void lockSlow();
        void wake();
        std::atomic<uint32_t> word_{0};
        std::atomic<uint32_t> sleepers_{0};
    };

    class SCOPED_CAPABILITY Hold
    {
    public:
        explicit Hold(Lock& lock) ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
        ~Hold() RELEASE() { lock_.unlock(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        Lock& lock_;
    };

    void* allocateLocked(size_t size) REQUIRES(mutex_);
    // Takes a kept block of the request's class; null when none.
    void* takeQuick(size_t need) REQUIRES(mutex_);
    // Merges every kept block back into the free lists.
    void mergeQuick() REQUIRES(mutex_);
    void* reallocateLocked(void* ptr, size_t size) REQUIRES(mutex_);
    // Once per operation that may have grown the bytes in use, where they peak.
    void noteHighWater() REQUIRES(mutex_);
    // Publishes the free bytes and, when a list became empty or stopped being empty, the largest
    // free class, for the readers without the mutex.
    void publish() REQUIRES(mutex_);
    size_t largestOfLists() const REQUIRES(mutex_);
    void releaseLocked(Block* block) REQUIRES(mutex_);
    Block* blockOf(const void* ptr) const REQUIRES(mutex_);
    Block* findFree(size_t size) REQUIRES(mutex_);
    void takeSmallHead(Block* block, unsigned sl) REQUIRES(mutex_);
    bool carveFront(Block* block, size_t size) REQUIRES(mutex_);
    bool mergeInPlace(Block* block) REQUIRES(mutex_);
    void replaceAtHead(Block* old, Block* fresh, unsigned fl, unsigned sl) REQUIRES(mutex_);
    void insertFree(Block* block) REQUIRES(mutex_);
    void removeFree(Block* block) REQUIRES(mutex_);
    void splitTail(Block* block, size_t size) REQUIRES(mutex_);
    Block* absorbNext(Block* block) REQUIRES(mutex_);

    // Every call takes it: Lua, texts and pictures share the pool across threads.
    mutable Lock mutex_;
    Block* first_ GUARDED_BY(mutex_) = nullptr;
    Block* end_ GUARDED_BY(mutex_) = nullptr;
    size_t total_ GUARDED_BY(mutex_) = 0;
    size_t free_ GUARDED_BY(mutex_) = 0;
    size_t highWater_ GUARDED_BY(mutex_) = 0;
    uint32_t flBitmap_ GUARDED_BY(mutex_) = 0;
    uint32_t slBitmap_[kFlCount] GUARDED_BY(mutex_) = {};
    Block* heads_[kFlCount][kSlCount] GUARDED_BY(mutex_) = {};
    // A bitmap changed since the last publish(): the largest free class may have.
    bool listsChanged_ GUARDED_BY(mutex_) = false;
    // The kept small blocks, one list a class of the small lists (linked through their payload),
    // and their bytes, headers included (in use in the figures).
    Block* quick_[kSlCount] GUARDED_BY(mutex_) = {};
    size_t quickBytes_ GUARDED_BY(mutex_) = 0;
    // Written under the mutex at the end of each operation.
    std::atomic<size_t> freeNow_{0};
    std::atomic<size_t> largestNow_{0};
};

// One thread's releases of small blocks, taken to the pool a batch at a time: one lock for many.
// A block queued is still in use in every figure of the pool until the batch goes (flush(), a
// full batch, the destructor). What a batch holds is bounded: at most kBlocks blocks of at most
// kBlockBytes each; a larger block goes at once. Not shared between threads.
class MemoryPool::ReleaseBatch
{
public:
    static constexpr unsigned kBlocks = 32;
    static constexpr size_t kBlockBytes = 256;

    explicit ReleaseBatch(MemoryPool& pool) : pool_(pool) {}
    ~ReleaseBatch() { flush(); }
    // `keepSmall`: the pool keeps the small blocks for allocateQuick (releaseManyQuick).
    ReleaseBatch(MemoryPool& pool, bool keepSmall) : pool_(pool), keepSmall_(keepSmall) {}
    ReleaseBatch(const ReleaseBatch&) = delete;
    ReleaseBatch& operator=(const ReleaseBatch&) = delete;

    // `bytes`: the size the caller asked for the block; a larger one is released at once.
    void release(void* ptr, size_t bytes)
    {
        if (!ptr)
            return;
        if (bytes > kBlockBytes) {
            pool_.release(ptr);
            return;
        }
        queued_[count_++] = ptr;
        if (count_ == kBlocks)
            flush();
    }
    void flush()
    {
        if (count_ == 0)
            return;
        if (keepSmall_)
            pool_.releaseManyQuick(queued_, count_);
        else
            pool_.releaseMany(queued_, count_);
        count_ = 0;
    }
    unsigned queued() const { return count_; }

private:
    MemoryPool& pool_;
    bool keepSmall_ = false;
    void* queued_[kBlocks] = {};
    unsigned count_ = 0;
};

// The firmware's 8 MiB pool, created on first use.
MemoryPool& memoryPool();

extern "C" {

void* tlsf_malloc(size_t size);
void* tlsf_realloc(void* ptr, size_t size);
void tlsf_free(void* ptr);
size_t tlsf_used_size(void);
size_t tlsf_free_size(void);
size_t tlsf_total_size(void);

}
