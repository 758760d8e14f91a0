#pragma once

#include <cstddef>
#include <cstdint>

// Which pages of a block of memory were written since it was last looked at, as the kernel keeps
// it instead of by comparing bytes: the pages lying wholly inside the block are write-protected
// through userfaultfd in its asynchronous mode, so that the first write to one (from any thread,
// or from the kernel itself, as a read() into it) makes it writable again at once, with no signal
// and no error, and the page is then reported as written (pagemap's PAGEMAP_SCAN). A protection
// left on memory reused by another block costs that block one fault a page, nothing else. The
// bytes before the first whole page and after the last share their pages with other blocks and are
// never watched: the caller compares them itself. Where the kernel offers none of this (before
// Linux 6.7, or userfaultfd refused) no watch starts and the caller compares bytes.
//
// A watch started on pages another watch covers (its block was released and the memory handed out
// again) ends that one. Any thread.
namespace WrittenPages {

struct Watch {
    int slot = -1;
    uint32_t generation = 0;
    uintptr_t first = 0;
    uintptr_t last = 0;
};

size_t pageSize();
// Whether the kernel watches pages here.
bool available();

// Starts a watch on the whole pages of [begin, begin + bytes), as they are now. Not alive when the
// block holds no whole page, all watches are taken, or the kernel refuses.
Watch start(const void* begin, size_t bytes);
// Not ended, nor ended by a watch started over its pages.
bool alive(const Watch& watch);
// Ends the watch: its pages are as any others again. Nothing for one not alive.
void end(Watch& watch);

// Calls body(from, to) for each run of pages [from, to) written since the watch started or the
// pages were last rearmed, in address order. False where the kernel could not say: the watch is
// ended then.
template <typename Body>
bool forEachWritten(Watch& watch, Body body);

// The pages [from, to) of the watch are write-protected again: written since, they are reported
// again. False, and the watch ended, where the kernel refused.
bool rearm(Watch& watch, uintptr_t from, uintptr_t to);

// Internals of forEachWritten: up to `most` runs from `from` on into runs[2i], runs[2i + 1];
// their number (-1: failed), and where the look stopped (the watch's last page: all seen).
int scan(const Watch& watch, uintptr_t from, uint64_t* runs, int most, uintptr_t& stopped);

template <typename Body>
bool forEachWritten(Watch& watch, Body body)
{
    constexpr int kRuns = 32;
    uint64_t runs[2 * kRuns];
    uintptr_t from = watch.first;
    while (alive(watch) && from < watch.last) {
        uintptr_t stopped = watch.last;
        const int found = scan(watch, from, runs, kRuns, stopped);
        if (found < 0) {
            end(watch);
            return false;
        }
        for (int i = 0; i < found; ++i)
            body(static_cast<uintptr_t>(runs[2 * i]), static_cast<uintptr_t>(runs[2 * i + 1]));
        if (found < kRuns || stopped <= from)
            break;
        from = stopped;
    }
    return alive(watch);
}

} // namespace WrittenPages
