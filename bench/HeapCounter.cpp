/*
 * Replaces the C allocation functions with versions that count each call and pass it on to glibc,
 * so a benchmark can compare two readings of heapAllocationCount().
 */
#include "bench/HeapCounter.h"

#include <atomic>
#include <cstddef>

// Every C-heap allocation of the program passes here.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<unsigned long> heapAllocations{0};
}

unsigned long heapAllocationCount()
{
    return heapAllocations.load();
}

extern "C" void* malloc(size_t size)
{
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, size_t size)
{
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}

// Frees are not counted, so the counter tells allocations made, not blocks in use.
extern "C" void free(void* block)
{
    __libc_free(block);
}
