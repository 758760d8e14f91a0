#include "tests/support/HeapPeak.h"

#include <malloc.h>

#include <atomic>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<bool> tracking{false};
std::atomic<long long> inUse{0};
std::atomic<long long> highest{0};

void taken(void* block)
{
    if (!block || !tracking.load(std::memory_order_relaxed))
        return;
    const long long now = inUse.fetch_add(static_cast<long long>(malloc_usable_size(block))) +
                          static_cast<long long>(malloc_usable_size(block));
    long long seen = highest.load();
    while (now > seen && !highest.compare_exchange_weak(seen, now)) {
    }
}

void released(void* block)
{
    if (block && tracking.load(std::memory_order_relaxed))
        inUse.fetch_sub(static_cast<long long>(malloc_usable_size(block)));
}

} // namespace

HeapPeak::HeapPeak()
{
    inUse = 0;
    highest = 0;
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
