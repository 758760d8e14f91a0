/*
 * Counts the heap bytes in use, and the most at once, while a HeapPeak object lives. Every counted
 * allocation and free checks the tracking flag, then adjusts one atomic counter; an allocation
 * also lifts the recorded maximum. The counters belong to the whole process and take in all
 * threads, so a second HeapPeak restarts the first one's count: keep one at a time.
 */
#include "tests/support/HeapPeak.h"

#include <atomic>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELA_HEAP_BY_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELA_HEAP_BY_HOOKS 1
#endif
#endif

#ifdef VELA_HEAP_BY_HOOKS
#include <cstddef>

// The sanitizer runtimes' allocator interface; GCC ships no header for it.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#else
#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}
#endif

namespace {

std::atomic<bool> tracking{false};
std::atomic<long long> inUse{0};
std::atomic<long long> highest{0};

// A failed exchange reloads seen, so the loop ends once another thread has stored a higher peak:
// with now at 150 and highest raised from 100 to 200 meanwhile, seen becomes 200 and nothing is
// written.
void added(long long bytes)
{
    const long long now = inUse.fetch_add(bytes) + bytes;
    long long seen = highest.load();
    while (now > seen && !highest.compare_exchange_weak(seen, now)) {
    }
}

#ifdef VELA_HEAP_BY_HOOKS
// A sanitizer owns malloc and calls into it before any of our code runs, so replacing malloc
// there crashes at start-up; its allocation hooks count the same blocks instead.
void hookTaken(const volatile void* block, size_t size)
{
    if (block && tracking.load(std::memory_order_relaxed))
        added(static_cast<long long>(size));
}

void hookReleased(const volatile void* block)
{
    if (block && tracking.load(std::memory_order_relaxed))
        inUse.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(block)));
}

void installHooks()
{
    // The static registers the hooks once however many objects are built; a second registration
    // would count each block twice.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(hookTaken, hookReleased) != 0;
    (void)installed;
}
#else
void taken(void* block)
{
    if (block && tracking.load(std::memory_order_relaxed))
        added(static_cast<long long>(malloc_usable_size(block)));
}

void released(void* block)
{
    if (block && tracking.load(std::memory_order_relaxed))
        inUse.fetch_sub(static_cast<long long>(malloc_usable_size(block)));
}

void installHooks() {}
#endif

} // namespace

HeapPeak::HeapPeak()
{
    installHooks();
    inUse = 0;
    highest = 0;
    // Set last, so that counting starts from the zeroed counters.
    tracking = true;
}

HeapPeak::~HeapPeak()
{
    tracking = false;
}

size_t HeapPeak::peak() const
{
    return static_cast<size_t>(highest.load());
}

#ifndef VELA_HEAP_BY_HOOKS
extern "C" void* malloc(size_t size)
{
    void* block = __libc_malloc(size);
    taken(block);
    return block;
}

extern "C" void* calloc(size_t count, size_t size)
{
    void* block = __libc_calloc(count, size);
    taken(block);
    return block;
}

extern "C" void* realloc(void* block, size_t size)
{
    // The old block's size has to be read before the call, which may free it. When the call fails
    // for a nonzero size the old block still lives, so its bytes are added back.
    released(block);
    void* moved = __libc_realloc(block, size);
    taken(moved ? moved : (size ? block : nullptr));
    return moved;
}

extern "C" void free(void* block)
{
    released(block);
    __libc_free(block);
}
#endif
