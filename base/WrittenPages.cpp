#include "base/WrittenPages.h"

#include "base/ThreadSafety.h"

#include <atomic>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace WrittenPages {
namespace {

constexpr int kWatches = 32;
// The most pages one watch covers (16 MiB of 4 KiB pages: twice the firmware's pool).
constexpr size_t kMostPages = 4096;
constexpr size_t kWords = kMostPages / 64;

// A watch's slot. The handler reads it without a lock: `last` is stored after `first` and read
// before it, and 0 in `last` is a free slot (`first` keeps its old value then).
struct Slot {
    std::atomic<uintptr_t> first{0};
    std::atomic<uintptr_t> last{0};
    std::atomic<uint32_t> generation{1};
    std::atomic<uint64_t> written[kWords];
};

Slot slots[kWatches];
std::atomic<int> running{0};
std::atomic<size_t> pageBytes{0};
Mutex mutex;
bool installed GUARDED_BY(mutex) = false;
// The handler installed before this one: every fault that is not a watched page's goes to it.
struct sigaction before;

size_t pages(uintptr_t first, uintptr_t last, size_t page)
{
    return (last - first) / page;
}

void chain(int signal, siginfo_t* info, void* context)
{
    if (before.sa_flags & SA_SIGINFO) {
        if (before.sa_sigaction) {
            before.sa_sigaction(signal, info, context);
            return;
        }
    } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signal);
        return;
    }
    // No handler before: the default action, as the faulting instruction runs again.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
}

// Async-signal-safe: atomics and mprotect only.
void onFault(int signal, siginfo_t* info, void* context)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    const size_t page = pageBytes.load(std::memory_order_relaxed);
    if (page != 0 && running.load(std::memory_order_acquire) != 0) {
        for (Slot& slot : slots) {
            const uintptr_t last = slot.last.load(std::memory_order_acquire);
            const uintptr_t first = slot.first.load(std::memory_order_relaxed);
            if (last == 0 || at < first || at >= last)
                continue;
            const size_t index = (at - first) / page;
            slot.written[index / 64].fetch_or(uint64_t(1) << (index % 64), std::memory_order_acq_rel);
            if (mprotect(reinterpret_cast<void*>(first + index * page), page, PROT_READ | PROT_WRITE) == 0)
                return;
            break;
        }
    }
    chain(signal, info, context);
}

// Whether the handler is this one (installed now where no watch ever ran).
bool handlerInPlace() REQUIRES(mutex)
{
    struct sigaction now = {};
    if (!installed) {
        struct sigaction mine = {};
        mine.sa_sigaction = onFault;
        mine.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigemptyset(&mine.sa_mask);
        if (sigaction(SIGSEGV, &mine, &before) != 0)
            return false;
        installed = true;
    }
    if (sigaction(SIGSEGV, nullptr, &now) != 0)
        return false;
    return (now.sa_flags & SA_SIGINFO) && now.sa_sigaction == onFault;
}

bool liveSlot(Watch watch)
{
    if (watch.slot < 0 || watch.slot >= kWatches)
        return false;
    const Slot& slot = slots[watch.slot];
    return slot.generation.load(std::memory_order_acquire) == watch.generation &&
           slot.last.load(std::memory_order_acquire) != 0;
}

void endLocked(Slot& slot) REQUIRES(mutex)
{
    const uintptr_t last = slot.last.load(std::memory_order_relaxed);
    const uintptr_t first = slot.first.load(std::memory_order_relaxed);
    if (last == 0)
        return;
    mprotect(reinterpret_cast<void*>(first), last - first, PROT_READ | PROT_WRITE);
    slot.generation.fetch_add(1, std::memory_order_acq_rel);
    slot.last.store(0, std::memory_order_release);
    running.fetch_sub(1, std::memory_order_acq_rel);
}

} // namespace

size_t pageSize()
{
    size_t page = pageBytes.load(std::memory_order_relaxed);
    if (page == 0) {
        const long asked = sysconf(_SC_PAGESIZE);
        page = asked > 0 ? static_cast<size_t>(asked) : 4096;
        pageBytes.store(page, std::memory_order_relaxed);
    }
    return page;
}

Watch start(const void* begin, size_t bytes)
{
    const size_t page = pageSize();
    const uintptr_t from = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t first = (from + page - 1) & ~(page - 1);
    const uintptr_t last = (from + bytes) & ~(page - 1);
    if (!begin || last <= first || pages(first, last, page) > kMostPages)
        return {};
    MutexLock lock(mutex);
    if (!handlerInPlace())
        return {};
    Slot* free = nullptr;
    for (Slot& slot : slots) {
        const uintptr_t end = slot.last.load(std::memory_order_relaxed);
        if (end == 0) {
            if (!free)
                free = &slot;
        } else if (first < end && last > slot.first.load(std::memory_order_relaxed)) {
            // Pages another watch covers.
            return {};
        }
    }
    if (!free)
        return {};
    for (std::atomic<uint64_t>& word : free->written)
        word.store(0, std::memory_order_relaxed);
    free->first.store(first, std::memory_order_relaxed);
    free->last.store(last, std::memory_order_release);
    running.fetch_add(1, std::memory_order_acq_rel);
    const Watch watch{static_cast<int>(free - slots), free->generation.load(std::memory_order_relaxed)};
    if (mprotect(reinterpret_cast<void*>(first), last - first, PROT_READ) != 0) {
        endLocked(*free);
        return {};
    }
    return watch;
}

bool alive(Watch watch)
{
    return liveSlot(watch);
}

void end(Watch watch)
{
    MutexLock lock(mutex);
    if (liveSlot(watch))
        endLocked(slots[watch.slot]);
}

uintptr_t first(Watch watch)
{
    return liveSlot(watch) ? slots[watch.slot].first.load(std::memory_order_relaxed) : 0;
}

uintptr_t last(Watch watch)
{
    return liveSlot(watch) ? slots[watch.slot].last.load(std::memory_order_relaxed) : 0;
}

size_t wordCount(Watch watch)
{
    if (!liveSlot(watch))
        return 0;
    const Slot& slot = slots[watch.slot];
    return (pages(slot.first.load(std::memory_order_relaxed), slot.last.load(std::memory_order_relaxed), pageSize()) +
            63) / 64;
}

uint64_t writtenWord(Watch watch, size_t word)
{
    return liveSlot(watch) && word < kWords ? slots[watch.slot].written[word].load(std::memory_order_acquire) : 0;
}

size_t writtenCount(Watch watch)
{
    size_t count = 0;
    for (size_t w = 0; w < wordCount(watch); ++w)
        count += static_cast<size_t>(__builtin_popcountll(writtenWord(watch, w)));
    return count;
}

bool rearm(Watch watch)
{
    MutexLock lock(mutex);
    if (!liveSlot(watch))
        return false;
    Slot& slot = slots[watch.slot];
    const size_t page = pageSize();
    const uintptr_t first = slot.first.load(std::memory_order_relaxed);
    const size_t count = pages(first, slot.last.load(std::memory_order_relaxed), page);
    // Runs of written pages, one call each.
    size_t run = 0;
    size_t length = 0;
    auto protect = [&]() {
        if (length != 0 && mprotect(reinterpret_cast<void*>(first + run * page), length * page, PROT_READ) != 0)
            return false;
        length = 0;
        return true;
    };
    bool ok = true;
    for (size_t w = 0; ok && w * 64 < count; ++w) {
        uint64_t bits = slot.written[w].exchange(0, std::memory_order_acq_rel);
        while (ok && bits != 0) {
            const size_t index = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
            bits &= bits - 1;
            if (length != 0 && run + length == index) {
                ++length;
                continue;
            }
            ok = protect();
            run = index;
            length = 1;
        }
    }
    ok = ok && protect();
    if (!ok)
        endLocked(slot);
    return ok;
}

void released(const void* begin, size_t bytes)
{
    if (running.load(std::memory_order_acquire) == 0)
        return;
    const uintptr_t from = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t to = from + bytes;
    MutexLock lock(mutex);
    for (Slot& slot : slots) {
        const uintptr_t last = slot.last.load(std::memory_order_relaxed);
        if (last != 0 && from < last && to > slot.first.load(std::memory_order_relaxed))
            endLocked(slot);
    }
}

} // namespace WrittenPages
