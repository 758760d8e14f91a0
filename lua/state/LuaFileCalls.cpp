#include "lua/state/LuaFileCalls.h"

#include "base/FileHelpers.h"
#include "base/SaveRecord.h"
#include "base/Threads.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaLibs.h"
#include "lua/state/LuaOutside.h"
#include "lua/state/LuaPaths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <liburing.h>
#include <linux/fs.h>
#include <linux/futex.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace LuaFileCalls {

namespace {

constexpr long kExfatMagic = 0x2011BAB0;

std::atomic<bool> ringAllowed{true};
std::atomic<bool> atOnceAllowed{true};
thread_local uint64_t answered = 0;

// Calls of one thread the kernel may hold at once: past them every call goes to a worker.
constexpr unsigned kSlots = 8;
constexpr unsigned kRingEntries = 16;
// The most a read here takes at once.
constexpr size_t kSlotBytes = 32 * 1024;

// File systems whose calls the kernel answers here at once or hands to its own workers: those of
// this computer's disks and memory. A network share or a file system in a process (FUSE) may
// answer an open only from its peer, and the kernel would wait for it in the submission.
bool answersAtOnce(long type)
{
    switch (static_cast<unsigned long>(type)) {
    case EXT4_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case kExfatMagic:
        return true;
    default:
        return false;
    }
}

uint64_t nowNs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The data folder's handle and whether its file system answers here, looked at on a worker: a
// share that stops answering may hold a look at it too.
struct FolderCall : LuaOutside::Call {
    std::string cwd;
    int dir = -1;
    long type = 0;
    // Names in the folder are compared with their case folded (FAT-family cards, a folder of
    // ext4, f2fs or tmpfs marked so).
    bool folds = true;
    void run() override
    {
        char name[PATH_MAX];
        if (!::getcwd(name, sizeof name))
            return;
        cwd = name;
        dir = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct statfs fs;
        if (dir >= 0 && ::fstatfs(dir, &fs) == 0)
            type = fs.f_type;
        if (type == MSDOS_SUPER_MAGIC || type == kExfatMagic)
            return;
        const int listed = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        folds = listed < 0 || ::ioctl(listed, FS_IOC_GETFLAGS, &flags) != 0 ? type != EXT4_SUPER_MAGIC && type != TMPFS_MAGIC
                                                                              && type != XFS_SUPER_MAGIC
                                                                              && type != BTRFS_SUPER_MAGIC
                                                                            : (flags & FS_CASEFOLD_FL) != 0;
        if (listed >= 0)
            ::close(listed);
    }
    void late() override
    {
        if (dir >= 0)
            ::close(dir);
    }
};

struct Slot {
    enum class State : uint8_t { Free, Waiting, Done, Left };
    State state = State::Free;
    // An open: a descriptor it gives once nobody waits is closed.
    bool opens = false;
    int result = 0;
    std::unique_ptr<char[]> bytes;
    std::string path;
    open_how how = {};
};

// One thread's ring, its calls and the folder it opens in.
class Ring
{
public:
    ~Ring()
    {
        if (!ready_) {
            if (dir_ >= 0)
                ::close(dir_);
            return;
        }
        harvest();
        for (Slot& slot : slots_) {
            // The kernel may still write into a call's bytes: they and the ring stay.
            if (slot.state == Slot::State::Waiting || slot.state == Slot::State::Left) {
                for (Slot& s : slots_)
                    s.bytes.release();
                return;
            }
        }
        io_uring_queue_exit(&ring_);
        if (dir_ >= 0)
            ::close(dir_);
    }

    bool ready()
    {
        if (!ringAllowed.load(std::memory_order_relaxed))
            return false;
        if (!tried_) {
            tried_ = true;
            // The kernel's work for this ring runs when this thread asks for answers, never as an
            // interruption; fewer flags on an older kernel.
            const unsigned flagSets[] = {
                IORING_SETUP_COOP_TASKRUN | IORING_SETUP_TASKRUN_FLAG | IORING_SETUP_SINGLE_ISSUER,
                IORING_SETUP_COOP_TASKRUN | IORING_SETUP_TASKRUN_FLAG, 0};
            for (unsigned flags : flagSets) {
                if (io_uring_queue_init(kRingEntries, &ring_, flags) == 0) {
                    ready_ = true;
                    break;
                }
            }
        }
        return ready_;
    }

    // Whether the data folder (the working folder) answers here; its handle in dir(). The working
    // folder is set before applications load: it is looked at again for each state of theirs.
    bool folderAnswers()
    {
        if (folderKnown_ && generation_ == Lua::getGeneration())
            return folderQuick_;
        char name[PATH_MAX];
        if (!::getcwd(name, sizeof name))
            return false;
        if (folderKnown_ && cwd_ == name) {
            generation_ = Lua::getGeneration();
            return folderQuick_;
        }
        auto* look = new FolderCall;
        std::unique_ptr<LuaOutside::Call> call(look);
        LuaOutside::Waited waited;
        const uint64_t cpu = threadCpuTime();
        const LuaOutside::Outcome outcome =
            LuaOutside::run(LuaOutside::waiter(), call, wallTimeLeft(), LuaOutside::Admit::Bounded, &waited);
        if (outcome == LuaOutside::Outcome::Refused)
            return false;
        chargeOutsideWait(waited.wallNs, waited.outsideNs, false, threadCpuTime() - cpu);
        if (dir_ >= 0)
            ::close(dir_);
        dir_ = -1;
        folderKnown_ = true;
        readsAtOnce_ = true;
        generation_ = Lua::getGeneration();
        // One that did not answer in time stays with the workers until the folder changes.
        cwd_ = outcome == LuaOutside::Outcome::Done ? look->cwd : std::string(name);
        folderQuick_ = outcome == LuaOutside::Outcome::Done && look->cwd == name && look->dir >= 0
            && answersAtOnce(look->type);
        folds_ = look->folds;
        if (outcome == LuaOutside::Outcome::Done) {
            if (folderQuick_)
                dir_ = look->dir;
            else if (look->dir >= 0)
                ::close(look->dir);
        }
        return folderQuick_;
    }

    int dir() const { return dir_; }
    // Whether the folder's file system takes other spellings of a name for it (see FolderCall).
    bool folds() const { return folds_; }

    // Whether the folder's file system reads what memory holds without waiting (RWF_NOWAIT); it
    // is asked again for another folder.
    bool readsAtOnce() const { return readsAtOnce_ && atOnceAllowed.load(std::memory_order_relaxed); }
    void noteReadsWait() { readsAtOnce_ = false; }

    // A free slot with its sqe, or -1.
    int take(io_uring_sqe** sqe)
    {
        harvest();
        for (unsigned i = 0; i < kSlots; ++i) {
            Slot& slot = slots_[i];
            if (slot.state != Slot::State::Free)
                continue;
            *sqe = io_uring_get_sqe(&ring_);
            if (!*sqe)
                return -1;
            if (!slot.bytes)
                slot.bytes.reset(new char[kSlotBytes]);
            slot.state = Slot::State::Waiting;
            slot.opens = false;
            io_uring_sqe_set_data64(*sqe, i);
            return static_cast<int>(i);
        }
        return -1;
    }

    Slot& slot(int i) { return slots_[i]; }

    // Submits what was prepared and waits for slot i's answer up to the short bound (less when
    // the call has less time left); the wait is the file system's. False: left to the kernel.
    bool answer(int i)
    {
        Slot& slot = slots_[i];
        if (io_uring_submit(&ring_) < 0) {
            // Still prepared: a later submission takes it, and nobody waits for it then.
            slot.state = Slot::State::Left;
            return false;
        }
        harvest();
        if (slot.state != Slot::State::Done) {
            const uint64_t left = wallTimeLeft();
            const uint64_t bound = left < kQuickBoundNs ? left : kQuickBoundNs;
            const uint64_t start = nowNs();
            const uint64_t cpu = threadCpuTime();
            for (uint64_t now = start; slot.state != Slot::State::Done && now - start < bound; now = nowNs()) {
                const uint64_t wait = bound - (now - start);
                __kernel_timespec ts{static_cast<long long>(wait / 1000000000), static_cast<long long>(wait % 1000000000)};
                io_uring_cqe* cqe = nullptr;
                io_uring_wait_cqe_timeout(&ring_, &cqe, &ts);
                harvest();
            }
            const uint64_t wall = nowNs() - start;
            chargeOutsideWait(wall, wall, false, threadCpuTime() - cpu);
        }
        if (slot.state != Slot::State::Done) {
            slot.state = Slot::State::Left;
            return false;
        }
        slot.state = Slot::State::Free;
        return true;
    }

private:
    void harvest()
    {
        io_uring_cqe* cqe = nullptr;
        while (io_uring_peek_cqe(&ring_, &cqe) == 0 && cqe) {
            const uint64_t i = io_uring_cqe_get_data64(cqe);
            const int result = cqe->res;
            io_uring_cqe_seen(&ring_, cqe);
            if (i >= kSlots)
                continue;
            Slot& slot = slots_[i];
            if (slot.state == Slot::State::Left) {
                if (slot.opens && result >= 0)
                    closeElsewhere(result, 0);
                slot.state = Slot::State::Free;
            } else if (slot.state == Slot::State::Waiting) {
                slot.result = result;
                slot.state = Slot::State::Done;
            }
        }
    }

    io_uring ring_ = {};
    bool tried_ = false;
    bool ready_ = false;
    Slot slots_[kSlots];
    std::string cwd_;
    int dir_ = -1;
    bool folderKnown_ = false;
    unsigned generation_ = 0;
    bool folderQuick_ = false;
    bool folds_ = true;
    bool readsAtOnce_ = true;
};

Ring& ring()
{
    thread_local Ring instance;
    return instance;
}

// Whether a file of the data folder itself, found by one spelling, is one of the program's own
// files by another (a folder whose file system folds names). Looked up from the kernel's caches
// alone: false for "it may be", where the caller leaves the open to a worker.
bool notOwnAtOnce(int dir, const struct stat& st)
{
    static const char* const own[] = {cFOLDER_LOCK_FILE, SaveRecord::cFILE_NAME, SaveRecord::cNEW_FILE_NAME};
    open_how how = {};
    how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_CACHED;
    for (const char* name : own) {
        const long fd = ::syscall(SYS_openat2, dir, name, &how, sizeof how);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;
            return false;
        }
        struct stat file;
        const bool same = ::fstat(static_cast<int>(fd), &file) != 0
            || (file.st_dev == st.st_dev && file.st_ino == st.st_ino);
        // The record of saves may be replaced meanwhile: this may be its last reference.
        closeElsewhere(static_cast<int>(fd), 0);
        if (same)
            return false;
    }
    return true;
}

// Reads into buffer at offset (-1: at the descriptor's offset, which the read moves); false: not
// answered in time (left to the kernel).
bool readAt(Ring& r, int fd, int64_t offset, char* buffer, size_t size, size_t* got)
{
    io_uring_sqe* sqe = nullptr;
    const int i = r.take(&sqe);
    if (i < 0)
        return false;
    Slot& slot = r.slot(i);
    io_uring_prep_read(sqe, fd, slot.bytes.get(), static_cast<unsigned>(size < kSlotBytes ? size : kSlotBytes),
                       static_cast<uint64_t>(offset));
    io_uring_sqe_set_data64(sqe, static_cast<uint64_t>(i));
    if (!r.answer(i) || slot.result < 0)
        return false;
    *got = static_cast<size_t>(slot.result);
    std::memcpy(buffer, slot.bytes.get(), *got);
    // The descriptor's offset follows what was read, as a read of its own would move it.
    return offset < 0 || ::lseek(fd, static_cast<off_t>(offset) + static_cast<off_t>(*got), SEEK_SET) >= 0;
}

// The open beneath the folder, through no link and onto no other file system: what it reaches is
// inside the folder without a look of its own. Every other path is opened on a worker.
constexpr uint64_t kResolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
// The descriptors read here keep no access time: a read that notes one writes the file's record,
// which may wait for the file system's journal however much of the file memory holds. Refused
// (EPERM) for a file this user does not own: then a worker opens it.
constexpr int kReadOnly = O_RDONLY | O_CLOEXEC | O_NOATIME;

// Opens on the ring; the descriptor or -errno, and false when left to the kernel.
bool openOnRing(Ring& r, const char* name, int* opened)
{
    io_uring_sqe* sqe = nullptr;
    const int i = r.take(&sqe);
    if (i < 0)
        return false;
    Slot& slot = r.slot(i);
    slot.opens = true;
    slot.path = name;
    slot.how = {};
    // Without O_NONBLOCK the descriptor reads as any other, and the open still does not wait for
    // a FIFO's peer: the kernel's attempt here does not wait (one that would is no regular file).
    // No access time (see kReadOnly).
    slot.how.flags = kReadOnly;
    slot.how.resolve = kResolve;
    io_uring_prep_openat2(sqe, r.dir(), slot.path.c_str(), &slot.how);
    io_uring_sqe_set_data64(sqe, static_cast<uint64_t>(i));
    if (!r.answer(i))
        return false;
    *opened = slot.result;
    return true;
}

// The open made at once or not at all: only from what the kernel's caches hold (no look at a
// disk), and never waiting for a FIFO's peer. The descriptor, -errno, or -EAGAIN where it would
// wait: the ring makes it then. The descriptor keeps O_NONBLOCK, which a regular file's reads
// ignore but the ring's (waitsOnRing).
int openAtOnce(int dir, const char* name)
{
    open_how how = {};
    how.flags = kReadOnly | O_NONBLOCK;
    how.resolve = kResolve | RESOLVE_CACHED;
    const long opened = ::syscall(SYS_openat2, dir, name, &how, sizeof how);
    return opened >= 0 ? static_cast<int>(opened) : -errno;
}

// A read on the ring of a descriptor with O_NONBLOCK fails where it would wait for a disk: it
// waits as any other read once the flag is off (a regular file's other reads ignore it).
bool waitsOnRing(int fd)
{
    return ::fcntl(fd, F_SETFL, O_NOATIME) == 0;
}

// Reads what memory holds at the descriptor's offset, moving it (0: the end of the file); -1 where
// the read would wait for a disk or the file system cannot say without waiting.
ssize_t readAtOnce(Ring& r, int fd, char* buffer, size_t size)
{
    if (!r.readsAtOnce())
        return -1;
    iovec part{buffer, size < kSlotBytes ? size : kSlotBytes};
    const ssize_t got = ::preadv2(fd, &part, 1, -1, RWF_NOWAIT);
    if (got < 0 && errno == EOPNOTSUPP)
        r.noteReadsWait();
    return got;
}

} // namespace

Answer openForReading(lua_State*, const char* name, int* fd, int* error, char* buffer, size_t size, size_t* got,
                      uint64_t* fileSize)
{
    if (!ringAllowed.load(std::memory_order_relaxed))
        return Answer::Elsewhere;
    Ring& r = ring();
    if (dataFolderDescriptor() != AT_FDCWD || !isConfinedName(name) || LuaPaths::ownLast(name) || !r.folderAnswers())
        return Answer::Elsewhere;
    // Where reads wait on the ring, so does the open: its descriptor is one the ring's reads wait on.
    int opened = r.readsAtOnce() ? openAtOnce(r.dir(), name) : -EAGAIN;
    // An older kernel: no openat2, or not from its caches alone.
    if ((opened == -EAGAIN || opened == -ENOSYS || opened == -EINVAL) && (!r.ready() || !openOnRing(r, name, &opened)))
        return Answer::Elsewhere;
    if (opened == -ENOENT || opened == -ENOTDIR) {
        *fd = -1;
        *error = -opened;
        ++answered;
        return Answer::Done;
    }
    if (opened < 0)
        return Answer::Elsewhere;
    // A regular file with one name only (another name of it could be one of the program's own), and
    // in the data folder itself none of those by another spelling.
    struct stat st;
    if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1
        || (r.folds() && LuaPaths::spelledInTop(name) && !notOwnAtOnce(r.dir(), st))) {
        closeElsewhere(opened, LuaOutside::waiter());
        return Answer::Elsewhere;
    }
    // The descriptor is nobody else's yet: a read left to the kernel cannot move another's offset.
    *got = 0;
    if (size > 0 && st.st_size > 0) {
        const ssize_t quick = readAtOnce(r, opened, buffer, size);
        if (quick >= 0) {
            *got = static_cast<size_t>(quick);
        } else if (!r.ready() || !waitsOnRing(opened) || !readAt(r, opened, -1, buffer, size, got)) {
            closeElsewhere(opened, LuaOutside::waiter());
            return Answer::Elsewhere;
        }
    }
    *fd = opened;
    *fileSize = static_cast<uint64_t>(st.st_size);
    ++answered;
    return Answer::Done;
}

Answer read(lua_State*, int fd, char* buffer, size_t size, size_t* got)
{
    if (!ringAllowed.load(std::memory_order_relaxed))
        return Answer::Elsewhere;
    Ring& r = ring();
    const ssize_t quick = readAtOnce(r, fd, buffer, size);
    if (quick >= 0) {
        *got = static_cast<size_t>(quick);
        ++answered;
        return Answer::Done;
    }
    if (!r.ready() || !waitsOnRing(fd))
        return Answer::Elsewhere;
    // At the offset read now: one left to the kernel must not move it under the worker's reads.
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || !readAt(r, fd, static_cast<int64_t>(at), buffer, size, got))
        return Answer::Elsewhere;
    ++answered;
    return Answer::Done;
}

namespace {

// Descriptors the firmware thread gave up, closed on a thread of their own in the order given. The
// hand-over shares no lock with that thread (a thread that waits for a processor holding one would
// hold the firmware thread too): a ring of descriptors that the firmware thread alone fills and the
// closing thread alone empties, and a wake-up only while that thread sleeps (a loop that opens and
// closes finds it at work on the last ones).
class Closer
{
public:
    // Firmware thread. False, with nothing done, while the ring is full (a close held by a file
    // system that stops answering, or a machine too busy to run the thread): the caller hands the
    // descriptor to the pool then.
    bool give(int fd)
    {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= most_)
            return false;
        if (!started_) {
            started_ = true;
            // An eighth of what the process may hold open, within the ring.
            struct rlimit limit;
            if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
                most_ = static_cast<uint32_t>(std::min<rlim_t>(std::max<rlim_t>(limit.rlim_cur / 8, 16), kMostHeld));
            if (head - tail_.load(std::memory_order_acquire) >= most_)
                return false;
            startThread(ThreadKind::LuaCloses, [this] { run(); }).detach();
        }
        slots_[head % kMostHeld] = fd;
        head_.store(head + 1, std::memory_order_seq_cst);
        if (asleep_.load(std::memory_order_seq_cst) == 1 && asleep_.exchange(0) == 1)
            futex(FUTEX_WAKE, 1);
        return true;
    }

    // Descriptors given and not closed yet.
    unsigned held() const
    {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
    }

private:
    static constexpr uint32_t kMostHeld = 1024;
    static constexpr std::chrono::microseconds kAwake{100};

    long futex(int op, int value)
    {
        return ::syscall(SYS_futex, reinterpret_cast<int*>(&asleep_), op | FUTEX_PRIVATE_FLAG, value, nullptr,
                         nullptr, 0);
    }

    void run()
    {
        for (;;) {
            // A loop that opens and closes gives the next one within microseconds: looked for a
            // moment before sleeping, so that such a loop wakes no thread at every close.
            const auto until = std::chrono::steady_clock::now() + kAwake;
            while (head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_relaxed)
                   && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            asleep_.store(1, std::memory_order_seq_cst);
            if (head_.load(std::memory_order_seq_cst) == tail_.load(std::memory_order_relaxed))
                futex(FUTEX_WAIT, 1);
            asleep_.store(0, std::memory_order_relaxed);
            if (head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_relaxed))
                continue;
            const uint32_t tail = tail_.load(std::memory_order_relaxed);
            const uint32_t head = head_.load(std::memory_order_acquire);
            for (uint32_t i = tail; i != head; ++i)
                ::close(slots_[i % kMostHeld]);
            tail_.store(head, std::memory_order_release);
        }
    }

    int slots_[kMostHeld] = {};
    alignas(64) std::atomic<uint32_t> head_{0};
    alignas(64) std::atomic<uint32_t> tail_{0};
    alignas(64) std::atomic<int> asleep_{0};
    bool started_ = false;
    uint32_t most_ = kMostHeld;
};

Closer& closer()
{
    static Closer* const instance = new Closer;
    return *instance;
}

struct CloseCall : LuaOutside::Call {
    int fd = -1;
    void run() override { ::close(fd); }
    void late() override {}
};

} // namespace

void closeElsewhere(int fd, unsigned owner)
{
    if (fd < 0 || closer().give(fd))
        return;
    auto* close = new CloseCall;
    close->fd = fd;
    std::unique_ptr<LuaOutside::Call> call(close);
    if (!LuaOutside::post(owner, call))
        LuaOutside::runClose(owner, std::move(call));
}

unsigned closesWaiting()
{
    return closer().held();
}

uint64_t answeredHere()
{
    return answered;
}

void setRingAllowed(bool allowed)
{
    ringAllowed.store(allowed);
}

void setAtOnceAllowed(bool allowed)
{
    atOnceAllowed.store(allowed);
}

} // namespace LuaFileCalls
