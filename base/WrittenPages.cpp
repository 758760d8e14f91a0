/*
 * Keeps a table of running watches over two kernel descriptors that the process opens once, on
 * first use. start() rounds a block to whole pages, ends the running watches that overlap them,
 * registers and protects the pages, and hands out a slot number with its generation. Later calls
 * check that pair under the one mutex, so that a handle whose slot has ended or been taken again
 * reaches no pages. scan() then asks pagemap for the written runs, and rearm() protects pages
 * again.
 */
#include "base/WrittenPages.h"

#include "base/ThreadSafety.h"

#include <fcntl.h>
#include <initializer_list>
#include <linux/userfaultfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// The kernel's interface as Linux 6.7 defines it, for headers older than that.
#ifndef UFFD_FEATURE_WP_UNPOPULATED
#define UFFD_FEATURE_WP_UNPOPULATED (1 << 13)
#endif
#ifndef UFFD_FEATURE_WP_ASYNC
#define UFFD_FEATURE_WP_ASYNC (1 << 15)
#endif
#ifndef UFFD_USER_MODE_ONLY
#define UFFD_USER_MODE_ONLY 1
#endif

namespace WrittenPages {
namespace {

struct PageRegion {
    uint64_t start;
    uint64_t end;
    uint64_t categories;
};
struct ScanArg {
    uint64_t size;
    uint64_t flags;
    uint64_t start;
    uint64_t end;
    uint64_t walkEnd;
    uint64_t vec;
    uint64_t vecLen;
    uint64_t maxPages;
    uint64_t categoryInverted;
    uint64_t categoryMask;
    uint64_t categoryAnyofMask;
    uint64_t returnMask;
};
// Twelve fields of 8 bytes. _IOWR puts this size into the request number below, so a field added
// or dropped would ask the kernel for another request.
static_assert(sizeof(ScanArg) == 96, "pagemap's struct pm_scan_arg");
constexpr unsigned long kPagemapScan = _IOWR('f', 16, ScanArg);
constexpr uint64_t kPageIsWritten = 1 << 1;
constexpr uint64_t kScanCheckWpAsync = 1 << 1;

// The process's userfaultfd in asynchronous write-protect mode, and its pagemap (-1: none).
struct Kernel {
    int faults = -1;
    int pagemap = -1;
    size_t page = 4096;

    Kernel()
    {
        const long asked = sysconf(_SC_PAGESIZE);
        if (asked > 0)
            page = static_cast<size_t>(asked);
        // Faults of user code only: allowed to unprivileged processes (the kernel's own writes
        // into a watched page are resolved as any other in this mode).
        const int fd = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | UFFD_USER_MODE_ONLY));
        if (fd < 0)
            return;
        bool agreed = false;
        // The fuller set of features is tried first, then the asynchronous mode alone. The struct
        // is filled anew for each try, since the ioctl writes its answer into it.
        for (const uint64_t features : {uint64_t(UFFD_FEATURE_WP_ASYNC | UFFD_FEATURE_WP_UNPOPULATED),
                                        uint64_t(UFFD_FEATURE_WP_ASYNC)}) {
            uffdio_api api = {};
            api.api = UFFD_API;
            api.features = features;
            if (ioctl(fd, UFFDIO_API, &api) == 0) {
                agreed = true;
                break;
            }
        }
        const int map = agreed ? open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC) : -1;
        // Both descriptors or neither: faults is set only once pagemap is open too, which is why
        // available() need look at faults alone.
        if (map < 0) {
            close(fd);
            return;
        }
        faults = fd;
        pagemap = map;
    }
};

const Kernel& kernel()
{
    static const Kernel k;
    return k;
}

// The watches running: a slot's generation moves on as its watch ends.
struct Slot {
    uint32_t generation = 1;
    bool live = false;
    uintptr_t first = 0;
    uintptr_t last = 0;
};
constexpr int kSlots = 64;
Mutex mutex;
Slot slots[kSlots] GUARDED_BY(mutex);

bool aliveLocked(const Watch& watch) REQUIRES(mutex)
{
    // The range check comes first because slot is used as an index. The generation tells apart two
    // uses of one slot: a handle {slot 3, generation 1} stops matching once that watch ends and
    // the slot moves to 2, even when slot 3 is live again.
    return watch.slot >= 0 && watch.slot < kSlots && slots[watch.slot].live &&
           slots[watch.slot].generation == watch.generation;
}

// Callers have checked available() or aliveLocked() before, so the descriptor is valid. Both ends
// must lie on page borders, or the kernel refuses; in rearm() such a refusal ends the watch.
bool protect(uintptr_t from, uintptr_t to, bool on)
{
    uffdio_writeprotect wp = {};
    wp.range.start = from;
    wp.range.len = to - from;
    wp.mode = on ? UFFDIO_WRITEPROTECT_MODE_WP : 0;
    return ioctl(kernel().faults, UFFDIO_WRITEPROTECT, &wp) == 0;
}

void unregister(uintptr_t from, uintptr_t to)
{
    uffdio_range range = {};
    range.start = from;
    range.len = to - from;
    ioctl(kernel().faults, UFFDIO_UNREGISTER, &range);
}

} // namespace

size_t pageSize()
{
    return kernel().page;
}

bool available()
{
    return kernel().faults >= 0;
}

bool alive(const Watch& watch)
{
    // Most parts never had a watch: no lock for them.
    if (watch.slot < 0)
        return false;
    MutexLock lock(mutex);
    return aliveLocked(watch);
}

Watch start(const void* begin, size_t bytes)
{
    const size_t page = pageSize();
    const uintptr_t from = reinterpret_cast<uintptr_t>(begin);
    // Rounds the start up and the end down, which needs a page size that is a power of two. With
    // pages of 4096, a block at 5000 of 10000 bytes gives first 8192 and last 12288: one page is
    // watched, and the bytes on either side of it are left to the caller.
    const uintptr_t first = (from + page - 1) & ~(page - 1);
    const uintptr_t last = (from + bytes) & ~(page - 1);
    if (!begin || !available() || last <= first)
        return {};
    MutexLock lock(mutex);
    Slot* free = nullptr;
    for (Slot& slot : slots) {
        // Both ranges are half open, so watches that merely touch do not end each other. The loop
        // has no early exit, as several older watches may lie under the new one.
        if (slot.live && slot.first < last && first < slot.last) {
            // An older watch on memory handed out again: it ends, and its pages outside this one are
            // as any others again.
            if (slot.first < first) {
                protect(slot.first, first, false);
                unregister(slot.first, first);
            }
            if (last < slot.last) {
                protect(last, slot.last, false);
                unregister(last, slot.last);
            }
            slot.live = false;
            // Makes the old owner's handle stale: its alive() turns false, and its end() no longer
            // touches pages that now belong to the new watch.
            ++slot.generation;
        }
        if (!slot.live && !free)
            free = &slot;
    }
    if (!free)
        return {};
    uffdio_register reg = {};
    reg.range.start = first;
    reg.range.len = last - first;
    reg.mode = UFFDIO_REGISTER_MODE_WP;
    if (ioctl(kernel().faults, UFFDIO_REGISTER, &reg) != 0)
        return {};
    // Protecting works only on registered pages, hence the order. When it is refused the
    // registration is taken back, and the slot is still not live, so nothing stays taken.
    if (!protect(first, last, true)) {
        unregister(first, last);
        return {};
    }
    free->live = true;
    free->first = first;
    free->last = last;
    return Watch{static_cast<int>(free - slots), free->generation, first, last};
}

namespace {

void endLocked(Watch& watch) REQUIRES(mutex)
{
    // A stale handle must not lift the protection: its pages may be under a newer watch, which
    // would then miss writes.
    if (aliveLocked(watch)) {
        protect(watch.first, watch.last, false);
        unregister(watch.first, watch.last);
        slots[watch.slot].live = false;
        ++slots[watch.slot].generation;
    }
    // Done for a stale handle too, so that a second end() returns without taking the lock.
    watch = {};
}

} // namespace

void end(Watch& watch)
{
    if (watch.slot < 0)
        return;
    MutexLock lock(mutex);
    endLocked(watch);
}

bool rearm(Watch& watch, uintptr_t from, uintptr_t to)
{
    MutexLock lock(mutex);
    if (!aliveLocked(watch))
        return false;
    // An empty range, or one reaching outside the watch, changes nothing and still gives true: the
    // result says whether the watch goes on, not whether pages were protected.
    if (from < watch.first || to > watch.last || from >= to || protect(from, to, true))
        return true;
    endLocked(watch);
    return false;
}

int scan(const Watch& watch, uintptr_t from, uint64_t* runs, int most, uintptr_t& stopped)
{
    MutexLock lock(mutex);
    if (!aliveLocked(watch))
        return -1;
    PageRegion regions[32];
    // The local array bounds what one call can fetch, whatever the caller asks for.
    if (most > 32)
        most = 32;
    ScanArg arg = {};
    arg.size = sizeof arg;
    arg.flags = kScanCheckWpAsync;
    arg.start = from;
    arg.end = watch.last;
    arg.vec = reinterpret_cast<uintptr_t>(regions);
    arg.vecLen = static_cast<uint64_t>(most);
    arg.categoryMask = kPageIsWritten;
    arg.returnMask = kPageIsWritten;
    const long found = ioctl(kernel().pagemap, kPagemapScan, &arg);
    if (found < 0 || found > most)
        return -1;
    for (long i = 0; i < found; ++i) {
        runs[2 * i] = regions[i].start;
        runs[2 * i + 1] = regions[i].end;
    }
    // With the array full, the walk may stop short of the watch's end, and forEachWritten() goes
    // on from here. The lock is released between the calls, so its body may call rearm() without
    // blocking itself.
    stopped = static_cast<uintptr_t>(arg.walkEnd);
    return static_cast<int>(found);
}

} // namespace WrittenPages
