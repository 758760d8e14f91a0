#pragma once

#include <cstddef>
#include <cstdint>

// Which pages of a block of memory were written since it was last looked at, found by the kernel
// instead of by comparing bytes: the pages lying wholly inside the block are made read-only, and
// the first write to one of them (from any thread) faults into a handler that notes the page and
// makes it writable again. The bytes before the first whole page and after the last one share
// their pages with other blocks and are never protected: the caller compares them itself.
//
// The handler is installed on the first watch and chains every fault outside a watched page to
// the handler installed before it (a sanitizer's, the default). A watch is refused (invalid)
// when the handler installed now is not this one, when all watches are taken, or when the kernel
// refuses; the caller falls back to comparing bytes then. Memory a watch covers must never be
// written by a system call (it would fail with EFAULT): it is meant for memory only user code
// writes, as a table's slots. The memory pool ends every watch on a block before it releases or
// moves it (released()).
namespace WrittenPages {

struct Watch {
    int slot = -1;
    uint32_t generation = 0;
};

// Starts a watch on [begin, begin + bytes): its whole pages are read-only from now on. Invalid
// (slot -1) when refused, or when the block holds no whole page. Any thread.
Watch start(const void* begin, size_t bytes);
// Whether the watch still runs (not ended, and its block not released or moved since). Any thread.
bool alive(Watch watch);
// Ends the watch: its pages are writable again. Nothing for an ended or invalid one. Any thread.
void end(Watch watch);

// The first and the end of the watched whole pages (both 0 for a dead watch), and the page size.
uintptr_t first(Watch watch);
uintptr_t last(Watch watch);
size_t pageSize();

// Calls body(page) with the start of each watched page written since the watch started or was
// last rearmed, in address order. Nothing for a dead watch. Reads only.
template <typename Body>
void forEachWritten(Watch watch, Body body);

// The pages written are read-only again and no longer noted as written: the caller saw what they
// hold. False (the watch ended) where the kernel refused. The caller's own thread must be the
// only one that can write the block meanwhile.
bool rearm(Watch watch);

// The memory pool releases or moves [begin, begin + bytes): every watch that covers part of it
// ends first. Costs one atomic load while no watch runs. Any thread.
void released(const void* begin, size_t bytes);

// Tests: the pages noted as written for the watch (the number of them).
size_t writtenCount(Watch watch);

// Internals for forEachWritten.
size_t wordCount(Watch watch);
uint64_t writtenWord(Watch watch, size_t word);

template <typename Body>
void forEachWritten(Watch watch, Body body)
{
    const uintptr_t base = first(watch);
    const size_t words = wordCount(watch);
    const size_t page = pageSize();
    for (size_t w = 0; w < words; ++w) {
        uint64_t bits = writtenWord(watch, w);
        while (bits != 0) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctzll(bits));
            bits &= bits - 1;
            body(base + (w * 64 + bit) * page);
        }
    }
}

} // namespace WrittenPages
