#include "base/MemoryPool.h"

#include <cstring>
#include <ctime>
#include <new>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

// Every block starts with this header; the payload follows it directly. A free block keeps
// its list links at the start of its payload, so the smallest payload holds two pointers.
struct alignas(MemoryPool::kAlignment) MemoryPool::Block
{
    size_t sizeFlags; // payload bytes, a multiple of the alignment, or'ed with kFreeBit
    Block* prevPhys;  // the block just below, null for the first

    static constexpr size_t kFreeBit = 1;
    // Kept apart for allocateQuick: in use to the lists, to blockOf and in the figures.
    static constexpr size_t kQuickBit = 2;
    static constexpr size_t kFlagMask = kAlignment - 1;

    struct Links
    {
        Block* next;
        Block* prev;
    };

    size_t size() const { return sizeFlags & ~kFlagMask; }
    bool isFree() const { return (sizeFlags & kFreeBit) != 0; }
    bool isQuick() const { return (sizeFlags & kQuickBit) != 0; }
    char* payload() { return reinterpret_cast<char*>(this) + sizeof(Block); }
    Block* next() { return reinterpret_cast<Block*>(payload() + size()); }
    Links* links() { return reinterpret_cast<Links*>(payload()); }
};

namespace {

constexpr size_t kHeader = MemoryPool::kAlignment;
constexpr size_t kMinPayload = 2 * sizeof(void*) < MemoryPool::kAlignment ? MemoryPool::kAlignment : 2 * sizeof(void*);
static_assert(kMinPayload % MemoryPool::kAlignment == 0, "smallest block must keep alignment");

constexpr unsigned kSlLog2 = MemoryPool::kSlLog2;
constexpr unsigned kSlCount = MemoryPool::kSlCount;
constexpr unsigned kFlCount = MemoryPool::kFlCount;
// Below this size the second level alone steps by the alignment.
constexpr size_t kSmallLimit = kSlCount * MemoryPool::kAlignment;
constexpr unsigned kSmallLog2 = 8;
static_assert(kSmallLimit == size_t(1) << kSmallLog2, "small limit is a power of two");
// The largest first level holds blocks below 2^(kFlCount + kSmallLog2 - 1).
constexpr uint64_t kMaxSpan = uint64_t(1) << (kFlCount + kSmallLog2 - 2);

unsigned log2Floor(size_t value)
{
    return 63u - static_cast<unsigned>(__builtin_clzll(static_cast<unsigned long long>(value)));
}

unsigned lowestBit(uint32_t value)
{
    return static_cast<unsigned>(__builtin_ctz(value));
}

void mapping(size_t size, unsigned& fl, unsigned& sl)
{
    if (size < kSmallLimit) {
        fl = 0;
        sl = static_cast<unsigned>(size / MemoryPool::kAlignment);
        return;
    }
    const unsigned log = log2Floor(size);
    fl = log - (kSmallLog2 - 1);
    sl = static_cast<unsigned>(size >> (log - kSlLog2)) ^ kSlCount;
}

// Whether a free block of `size` and one of `other` share a list; `fl`/`sl`: the list of `size`.
bool sameList(size_t size, size_t other, unsigned& fl, unsigned& sl)
{
    unsigned otherFl = 0;
    unsigned otherSl = 0;
    mapping(size, fl, sl);
    mapping(other, otherFl, otherSl);
    return fl == otherFl && sl == otherSl;
}

// The payload size for a request: aligned, at least the smallest block, 0 when too large.
size_t adjustRequest(size_t size)
{
    if (static_cast<uint64_t>(size) >= kMaxSpan)
        return 0;
    const size_t aligned = (size + MemoryPool::kAlignment - 1) & ~(MemoryPool::kAlignment - 1);
    return aligned < kMinPayload ? kMinPayload : aligned;
}

} // namespace

namespace {

// Turns of the spin before a sleep, and a sleep's bound: a release made as a thread went to sleep
// may not see it, and then the bound is all it waits.
constexpr int kSpins = 100;
constexpr long kSleepBoundNs = 50000;

long futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* bound)
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is the atomic");
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value, bound, nullptr, 0);
}

void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

void MemoryPool::Lock::lockSlow()
{
    for (int i = 0; i < kSpins; ++i) {
        relax();
        if (word_.load(std::memory_order_relaxed) == 0 && word_.exchange(1, std::memory_order_acquire) == 0)
            return;
    }
    for (;;) {
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        if (word_.exchange(1, std::memory_order_acquire) == 0) {
            sleepers_.fetch_sub(1, std::memory_order_relaxed);
            return;
        }
        const timespec bound{0, kSleepBoundNs};
        futex(&word_, FUTEX_WAIT, 1, &bound);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
        if (word_.exchange(1, std::memory_order_acquire) == 0)
            return;
    }
}

void MemoryPool::Lock::wake()
{
    futex(&word_, FUTEX_WAKE, 1, nullptr);
}

MemoryPool::MemoryPool(void* memory, size_t bytes)
{
    static_assert(sizeof(Block) == kHeader, "the header keeps the payload aligned");
    static_assert(sizeof(Block::Links) <= kMinPayload, "free links must fit the smallest block");
    if (!memory)
        return;
    const uintptr_t base = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t start = (base + kAlignment - 1) & ~static_cast<uintptr_t>(kAlignment - 1);
    const uintptr_t end = (base + bytes) & ~static_cast<uintptr_t>(kAlignment - 1);
    if (end <= start || end - start < 2 * kHeader + kMinPayload)
        return;
    size_t span = end - start;
    if (static_cast<uint64_t>(span) > kMaxSpan)
        span = static_cast<size_t>(kMaxSpan);

    first_ = new (reinterpret_cast<void*>(start)) Block{span - 2 * kHeader, nullptr};
    end_ = new (reinterpret_cast<void*>(start + span - kHeader)) Block{0, first_};
    total_ = span;
    insertFree(first_);
    highWater_ = total_ - free_;
    Hold lock(mutex_);
    publish();
}

void* MemoryPool::allocate(size_t size)
{
    Hold lock(mutex_);
    if (size >= kQuickRoom / 2 && quickBytes_ != 0)
        mergeQuick();
    void* result = allocateLocked(size);
    publish();
    return result;
}

void* MemoryPool::reallocate(void* ptr, size_t size)
{
    Hold lock(mutex_);
    if (size >= kQuickRoom / 2 && quickBytes_ != 0)
        mergeQuick();
    void* result = reallocateLocked(ptr, size);
    publish();
    return result;
}

void* MemoryPool::allocateQuick(size_t size)
{
    Hold lock(mutex_);
    const size_t need = adjustRequest(size);
    void* result = need != 0 && need < kSmallLimit ? takeQuick(need) : nullptr;
    if (!result) {
        if (size >= kQuickRoom / 2 && quickBytes_ != 0)
            mergeQuick();
        result = allocateLocked(size);
    }
    publish();
    return result;
}

void* MemoryPool::takeQuick(size_t need)
{
    const unsigned sl = static_cast<unsigned>(need / kAlignment);
    Block* block = quick_[sl];
    if (!block)
        return nullptr;
    quick_[sl] = block->links()->next;
    block->sizeFlags = block->size();
    quickBytes_ -= block->size() + kHeader;
    return block->payload();
}

void MemoryPool::releaseManyQuick(void* const* ptrs, size_t count)
{
    Hold lock(mutex_);
    bool released = false;
    for (size_t i = 0; i < count; ++i) {
        Block* block = blockOf(ptrs[i]);
        if (!block)
            continue;
        released = true;
        const size_t size = block->size();
        if (size >= kSmallLimit || quickBytes_ + size + kHeader > kQuickBytes) {
            releaseLocked(block);
            continue;
        }
        const unsigned sl = static_cast<unsigned>(size / kAlignment);
        block->sizeFlags = size | Block::kQuickBit;
        block->links()->next = quick_[sl];
        quick_[sl] = block;
        quickBytes_ += size + kHeader;
    }
    if (released)
        publish();
}

void MemoryPool::mergeKept()
{
    Hold lock(mutex_);
    if (quickBytes_ == 0)
        return;
    mergeQuick();
    publish();
}

void MemoryPool::mergeQuick()
{
    for (unsigned sl = 0; sl < kSlCount; ++sl) {
        Block* block = quick_[sl];
        quick_[sl] = nullptr;
        while (block) {
            // Read first: the release may merge the block into a neighbour or relink it.
            Block* next = block->links()->next;
            block->sizeFlags = block->size();
            releaseLocked(block);
            block = next;
        }
    }
    quickBytes_ = 0;
}

void* MemoryPool::reallocateLocked(void* ptr, size_t size)
{
    if (!ptr)
        return size ? allocateLocked(size) : nullptr;
    Block* block = blockOf(ptr);
    if (!block)
        return nullptr;
    if (size == 0) {
        releaseLocked(block);
        return nullptr;
    }
    const size_t need = adjustRequest(size);
    if (!need)
        return nullptr;
    if (block->size() >= need) {
        splitTail(block, need);
        return ptr;
    }
    Block* next = block->next();
    if (next->isFree() && block->size() + kHeader + next->size() >= need) {
        absorbNext(block);
        splitTail(block, need);
        noteHighWater();
        return ptr;
    }
    const size_t oldSize = block->size();
    if (void* fresh = allocateLocked(size)) {
        std::memcpy(fresh, ptr, oldSize);
        releaseLocked(block);
        return fresh;
    }
    // Last resort when nothing else is large enough: slide down into a free block below.
    Block* prev = block->prevPhys;
    if (prev && prev->isFree()) {
        size_t available = prev->size() + kHeader + block->size();
        if (next->isFree())
            available += kHeader + next->size();
        if (available >= need) {
            if (next->isFree())
                absorbNext(block);
            removeFree(prev);
            prev->sizeFlags = prev->size() + kHeader + block->size();
            prev->next()->prevPhys = prev;
            std::memmove(prev->payload(), ptr, oldSize);
            splitTail(prev, need);
            noteHighWater();
            return prev->payload();
        }
    }
    return nullptr;
}

void MemoryPool::release(void* ptr)
{
    if (!ptr)
        return;
    Hold lock(mutex_);
    if (Block* block = blockOf(ptr)) {
        releaseLocked(block);
        publish();
    }
}

void MemoryPool::releaseMany(void* const* ptrs, size_t count)
{
    Hold lock(mutex_);
    bool released = false;
    for (size_t i = 0; i < count; ++i) {
        if (Block* block = blockOf(ptrs[i])) {
            releaseLocked(block);
            released = true;
        }
    }
    if (released)
        publish();
}

size_t MemoryPool::usedSize() const
{
    Hold lock(mutex_);
    return total_ - free_;
}

size_t MemoryPool::highWaterSize() const
{
    Hold lock(mutex_);
    return highWater_;
}

void MemoryPool::resetHighWater()
{
    Hold lock(mutex_);
    highWater_ = total_ - free_;
}

size_t MemoryPool::largestFreeClass() const
{
    return largestNow_.load(std::memory_order_relaxed);
}

size_t MemoryPool::freeSize() const
{
    return freeNow_.load(std::memory_order_relaxed);
}

void MemoryPool::publish()
{
    // Kept blocks merge back once the largest free class is short: their holes would cut it.
    if (quickBytes_ != 0) {
        if (listsChanged_) {
            listsChanged_ = false;
            largestNow_.store(largestOfLists(), std::memory_order_relaxed);
        }
        if (largestNow_.load(std::memory_order_relaxed) < kQuickRoom)
            mergeQuick();
    }
    freeNow_.store(free_, std::memory_order_relaxed);
    if (!listsChanged_)
        return;
    listsChanged_ = false;
    largestNow_.store(largestOfLists(), std::memory_order_relaxed);
}

size_t MemoryPool::largestOfLists() const
{
    size_t largest = 0;
    if (flBitmap_ != 0) {
        const unsigned fl = 31u - static_cast<unsigned>(__builtin_clz(flBitmap_));
        const unsigned sl = 31u - static_cast<unsigned>(__builtin_clz(slBitmap_[fl]));
        if (fl == 0) {
            largest = sl * kAlignment;
        } else {
            const unsigned log = fl + kSmallLog2 - 1;
            largest = size_t(kSlCount | sl) << (log - kSlLog2);
        }
    }
    return largest;
}

size_t MemoryPool::totalSize() const
{
    Hold lock(mutex_);
    return total_;
}

size_t MemoryPool::blockSize(const void* ptr) const
{
    Hold lock(mutex_);
    const Block* block = blockOf(ptr);
    return block ? block->size() : 0;
}

bool MemoryPool::owns(const void* ptr) const
{
    Hold lock(mutex_);
    return blockOf(ptr) != nullptr;
}

void* MemoryPool::allocateLocked(size_t size)
{
    if (!first_)
        return nullptr;
    const size_t need = adjustRequest(size);
    if (!need)
        return nullptr;
    if (need < kSmallLimit) {
        // A small request's own list holds blocks of exactly its size: the first one is taken
        // whole, with no search and no split.
        const unsigned sl = static_cast<unsigned>(need / kAlignment);
        if (Block* block = heads_[0][sl]) {
            takeSmallHead(block, sl);
            noteHighWater();
            return block->payload();
        }
    }
    Block* block = findFree(need);
    if (!block && quickBytes_ != 0) {
        mergeQuick();
        block = findFree(need);
    }
    if (!block)
        return nullptr;
    if (!carveFront(block, need)) {
        removeFree(block);
        splitTail(block, need);
    }
    noteHighWater();
    return block->payload();
}

// The usual way of a request met by a larger free block: the rest, still of the block's list,
// goes first in it, with no change of the bitmaps. False where the rest is too small
// to stand alone or belongs to another list.
bool MemoryPool::carveFront(Block* block, size_t size)
{
    if (block->size() < size + kHeader + kMinPayload)
        return false;
    const size_t rest = block->size() - size - kHeader;
    unsigned fl = 0;
    unsigned sl = 0;
    if (!sameList(block->size(), rest, fl, sl))
        return false;
    // A free block's neighbours are in use: the rest merges with nothing.
    Block* tail = new (block->payload() + size) Block{rest | Block::kFreeBit, block};
    tail->next()->prevPhys = tail;
    replaceAtHead(block, tail, fl, sl);
    block->sizeFlags = size;
    free_ -= size + kHeader;
    return true;
}

// removeFree for the first block of a small list, whose size the list gives.
void MemoryPool::takeSmallHead(Block* block, unsigned sl)
{
    Block* next = block->links()->next;
    heads_[0][sl] = next;
    if (next) {
        next->links()->prev = nullptr;
    } else {
        slBitmap_[0] &= ~(1u << sl);
        if (!slBitmap_[0])
            flBitmap_ &= ~1u;
        listsChanged_ = true;
    }
    block->sizeFlags &= ~Block::kFreeBit;
    free_ -= block->size();
}

void MemoryPool::noteHighWater()
{
    if (total_ - free_ > highWater_)
        highWater_ = total_ - free_;
}

void MemoryPool::releaseLocked(Block* block)
{
    if (mergeInPlace(block))
        return;
    Block* prev = block->prevPhys;
    if (prev && prev->isFree()) {
        removeFree(prev);
        prev->sizeFlags = prev->size() + kHeader + block->size();
        block = prev;
        block->next()->prevPhys = block;
    }
    if (block->next()->isFree())
        absorbNext(block);
    insertFree(block);
}

// A release with one free neighbour whose list the merged block stays in: the merged block goes
// first in the list, and the bitmaps stay as they are.
bool MemoryPool::mergeInPlace(Block* block)
{
    Block* prev = block->prevPhys;
    Block* next = block->next();
    const bool prevFree = prev && prev->isFree();
    if (prevFree == next->isFree())
        return false;
    Block* neighbour = prevFree ? prev : next;
    const size_t merged = neighbour->size() + kHeader + block->size();
    unsigned fl = 0;
    unsigned sl = 0;
    if (!sameList(neighbour->size(), merged, fl, sl))
        return false;
    free_ += kHeader + block->size();
    if (prevFree) {
        prev->sizeFlags = merged | Block::kFreeBit;
        next->prevPhys = prev;
        replaceAtHead(prev, prev, fl, sl);
        return true;
    }
    block->sizeFlags = merged | Block::kFreeBit;
    block->next()->prevPhys = block;
    replaceAtHead(next, block, fl, sl);
    return true;
}

// Takes `old` out of list (fl, sl) and puts `fresh` (the same block, or the one it merged into)
// first in it, as removeFree and insertFree would, with the bitmaps as they are.
void MemoryPool::replaceAtHead(Block* old, Block* fresh, unsigned fl, unsigned sl)
{
    const Block::Links links = *old->links();
    if (links.prev) {
        links.prev->links()->next = links.next;
        if (links.next)
            links.next->links()->prev = links.prev;
        Block* head = heads_[fl][sl];
        new (fresh->payload()) Block::Links{head, nullptr};
        head->links()->prev = fresh;
    } else {
        new (fresh->payload()) Block::Links{links.next, nullptr};
        if (links.next)
            links.next->links()->prev = fresh;
    }
    heads_[fl][sl] = fresh;
}

// An allocated block's header for a payload pointer, or null when ptr is not the start of a
// live block of this pool: released twice or foreign pointers must not corrupt the lists.
MemoryPool::Block* MemoryPool::blockOf(const void* ptr) const
{
    if (!first_ || !ptr)
        return nullptr;
    const uintptr_t address = reinterpret_cast<uintptr_t>(ptr);
    const uintptr_t low = reinterpret_cast<uintptr_t>(first_) + kHeader;
    const uintptr_t high = reinterpret_cast<uintptr_t>(end_);
    if (address < low || address >= high || (address - low) % kAlignment != 0)
        return nullptr;
    Block* block = reinterpret_cast<Block*>(address - kHeader);
    if (block->isFree() || (block->sizeFlags & Block::kFlagMask) != 0)
        return nullptr;
    if (block->size() < kMinPayload || block->size() > high - address)
        return nullptr;
    if (block->next()->prevPhys != block)
        return nullptr;
    if (block == first_)
        return block->prevPhys == nullptr ? block : nullptr;
    const Block* prev = block->prevPhys;
    const uintptr_t prevAddress = reinterpret_cast<uintptr_t>(prev);
    if (prevAddress < reinterpret_cast<uintptr_t>(first_) || prevAddress >= address - kHeader
        || (prevAddress - reinterpret_cast<uintptr_t>(first_)) % kAlignment != 0)
        return nullptr;
    return const_cast<Block*>(prev)->next() == block ? block : nullptr;
}

MemoryPool::Block* MemoryPool::findFree(size_t size)
{
    // Round up to the next list start so that any block of the list found is large enough.
    size_t target = size;
    if (target >= kSmallLimit)
        target += (size_t(1) << (log2Floor(target) - kSlLog2)) - 1;
    unsigned fl = 0;
    unsigned sl = 0;
    mapping(target, fl, sl);
    if (fl < kFlCount) {
        uint32_t slMap = slBitmap_[fl] & (~0u << sl);
        if (!slMap && fl + 1 < kFlCount) {
            const uint32_t flMap = flBitmap_ & (~0u << (fl + 1));
            if (flMap) {
                fl = lowestBit(flMap);
                slMap = slBitmap_[fl];
            }
        }
        if (slMap)
            return heads_[fl][lowestBit(slMap)];
    }
    // The request's own list may still start with a block that fits, e.g. the whole free pool.
    mapping(size, fl, sl);
    if (fl >= kFlCount)
        return nullptr;
    Block* head = heads_[fl][sl];
    return head && head->size() >= size ? head : nullptr;
}

void MemoryPool::insertFree(Block* block)
{
    unsigned fl = 0;
    unsigned sl = 0;
    mapping(block->size(), fl, sl);
    Block::Links* l = new (block->payload()) Block::Links{heads_[fl][sl], nullptr};
    if (l->next)
        l->next->links()->prev = block;
    heads_[fl][sl] = block;
    if (!l->next) {
        flBitmap_ |= 1u << fl;
        slBitmap_[fl] |= 1u << sl;
        listsChanged_ = true;
    }
    block->sizeFlags |= Block::kFreeBit;
    free_ += block->size();
}

void MemoryPool::removeFree(Block* block)
{
    unsigned fl = 0;
    unsigned sl = 0;
    mapping(block->size(), fl, sl);
    Block::Links* l = block->links();
    if (l->prev)
        l->prev->links()->next = l->next;
    else
        heads_[fl][sl] = l->next;
    if (l->next)
        l->next->links()->prev = l->prev;
    if (!heads_[fl][sl]) {
        slBitmap_[fl] &= ~(1u << sl);
        if (!slBitmap_[fl])
            flBitmap_ &= ~(1u << fl);
        listsChanged_ = true;
    }
    block->sizeFlags &= ~Block::kFreeBit;
    free_ -= block->size();
}

// Cuts an allocated block down to size and frees the rest when it can hold a block of its own.
void MemoryPool::splitTail(Block* block, size_t size)
{
    if (block->size() < size + kHeader + kMinPayload)
        return;
    Block* tail = new (block->payload() + size) Block{block->size() - size - kHeader, block};
    block->sizeFlags = size;
    tail->next()->prevPhys = tail;
    releaseLocked(tail);
}

// Merges the free block above into an allocated one.
MemoryPool::Block* MemoryPool::absorbNext(Block* block)
{
    Block* next = block->next();
    removeFree(next);
    block->sizeFlags = (block->size() + kHeader + next->size()) | (block->sizeFlags & Block::kFreeBit);
    block->next()->prevPhys = block;
    return block;
}

size_t MemoryPool::handedOutSize() const
{
    Hold lock(mutex_);
    size_t handed = 0;
    for (Block* block = first_; block && block != end_; block = block->next())
        if (!block->isFree() && !block->isQuick())
            handed += block->size() + kHeader;
    return handed;
}

int MemoryPool::check() const
{
    Hold lock(mutex_);
    if (!first_)
        return total_ == 0 && free_ == 0 && flBitmap_ == 0 ? 0 : 1;

    const uintptr_t endAddress = reinterpret_cast<uintptr_t>(end_);
    size_t freeBytes = 0;
    size_t freeBlocks = 0;
    size_t quickBytes = 0;
    size_t quickBlocks = 0;
    Block* prev = nullptr;
    Block* block = first_;
    while (block != end_) {
        if (reinterpret_cast<uintptr_t>(block) > endAddress)
            return 2;
        if (block->prevPhys != prev)
            return 3;
        if ((block->sizeFlags & Block::kFlagMask & ~(Block::kFreeBit | Block::kQuickBit)) != 0 ||
            (block->isFree() && block->isQuick()) || block->size() < kMinPayload)
            return 4;
        if (block->isQuick()) {
            quickBytes += block->size() + kHeader;
            ++quickBlocks;
        }
        if (block->isFree()) {
            if (prev && prev->isFree())
                return 5;
            freeBytes += block->size();
            ++freeBlocks;
        }
        prev = block;
        block = block->next();
    }
    if (end_->prevPhys != prev || end_->sizeFlags != 0)
        return 6;
    if (freeBytes != free_ || freeNow_.load(std::memory_order_relaxed) != free_)
        return 7;
    if (endAddress + kHeader - reinterpret_cast<uintptr_t>(first_) != total_)
        return 8;

    size_t listed = 0;
    for (unsigned fl = 0; fl < kFlCount; ++fl) {
        if (((flBitmap_ >> fl) & 1u) != (slBitmap_[fl] != 0 ? 1u : 0u))
            return 9;
        for (unsigned sl = 0; sl < kSlCount; ++sl) {
            Block* node = heads_[fl][sl];
            if (((slBitmap_[fl] >> sl) & 1u) != (node ? 1u : 0u))
                return 9;
            Block* before = nullptr;
            for (; node; node = node->links()->next) {
                const uintptr_t address = reinterpret_cast<uintptr_t>(node);
                if (address < reinterpret_cast<uintptr_t>(first_) || address >= endAddress)
                    return 10;
                if (!node->isFree() || node->links()->prev != before)
                    return 10;
                if (node->next()->prevPhys != node || (node->prevPhys && node->prevPhys->next() != node))
                    return 10;
                unsigned f = 0;
                unsigned s = 0;
                mapping(node->size(), f, s);
                if (f != fl || s != sl)
                    return 11;
                if (++listed > freeBlocks)
                    return 12;
                before = node;
            }
        }
    }
    if (listed != freeBlocks)
        return 12;
    // Every kept block is in the list of its class once, and nothing else is.
    size_t kept = 0;
    size_t keptBytes = 0;
    for (unsigned sl = 0; sl < kSlCount; ++sl) {
        for (Block* node = quick_[sl]; node; node = node->links()->next) {
            const uintptr_t address = reinterpret_cast<uintptr_t>(node);
            if (address < reinterpret_cast<uintptr_t>(first_) || address >= endAddress || !node->isQuick() ||
                node->size() != sl * kAlignment || ++kept > quickBlocks)
                return 14;
            keptBytes += node->size() + kHeader;
        }
    }
    if (kept != quickBlocks || keptBytes != quickBytes || quickBytes != quickBytes_ || quickBytes_ > kQuickBytes)
        return 14;
    return largestNow_.load(std::memory_order_relaxed) == largestOfLists() ? 0 : 13;
}

MemoryPool& memoryPool()
{
    static constexpr size_t kPoolSize = size_t(8) << 20;
    alignas(MemoryPool::kAlignment) static unsigned char storage[kPoolSize];
    alignas(MemoryPool) static unsigned char object[sizeof(MemoryPool)];
    // Never destroyed: objects torn down at exit may still hand their blocks back.
    static MemoryPool* pool = new (object) MemoryPool(storage, sizeof storage);
    return *pool;
}

void* tlsf_malloc(size_t size)
{
    return memoryPool().allocate(size);
}

void* tlsf_realloc(void* ptr, size_t size)
{
    return memoryPool().reallocate(ptr, size);
}

void tlsf_free(void* ptr)
{
    memoryPool().release(ptr);
}

size_t tlsf_used_size(void)
{
    return memoryPool().usedSize();
}

size_t tlsf_free_size(void)
{
    return memoryPool().freeSize();
}

size_t tlsf_total_size(void)
{
    return memoryPool().totalSize();
}
