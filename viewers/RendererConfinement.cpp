#include "viewers/RendererConfinement.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own call (its interface header does not come with every compiler).
extern "C" void __asan_unpoison_memory_region(void const volatile* begin, size_t size);
#endif

namespace {

// Test seams (RendererConfinement.h).
int assumedAbi = 0;
void (*reopenHook)() = nullptr;

// Landlock's rights by the ABI that brought them (the system headers may predate the kernel).
constexpr uint64_t kFsAbi1 = (1ull << 13) - 1; // execute ... make symbolic link
constexpr uint64_t kFsRefer = 1ull << 13;      // ABI 2
constexpr uint64_t kFsTruncate = 1ull << 14;   // ABI 3
constexpr uint64_t kFsIoctlDev = 1ull << 15;   // ABI 5
constexpr uint64_t kFsReadFile = 1ull << 2;
constexpr uint64_t kFsReadDir = 1ull << 3;
constexpr uint64_t kNetBindTcp = 1ull << 0;    // ABI 4
constexpr uint64_t kNetConnectTcp = 1ull << 1; // ABI 4
constexpr uint64_t kScopeAbstractUnix = 1ull << 0; // ABI 6
constexpr uint64_t kScopeSignal = 1ull << 1;       // ABI 6

// The ruleset attribute as of ABI 6; older kernels are given the part they know.
struct RulesetAttr
{
    uint64_t handledAccessFs;
    uint64_t handledAccessNet;
    uint64_t scoped;
};

#if defined(__SANITIZE_THREAD__)
#define VELA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELA_THREAD_SANITIZER 1
#endif
#endif

// One thread runs: Landlock holds the calling thread and those it starts, no other. The thread
// sanitizer's own thread, which reads no page, is let be.
bool onlyThread()
{
#ifdef VELA_THREAD_SANITIZER
    constexpr int kOwnThreads = 2;
#else
    constexpr int kOwnThreads = 1;
#endif
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return false;
    int count = 0;
    while (dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(tasks);
    return count <= kOwnThreads;
}

bool holdFileSystem(int folderFd)
{
    const int abi = assumedAbi > 0 ? std::min(assumedAbi, RendererConfinement::landlockAbi())
                                   : RendererConfinement::landlockAbi();
    if (abi < 1)
        return false;
    RulesetAttr attr = {};
    attr.handledAccessFs = kFsAbi1;
    if (abi >= 2)
        attr.handledAccessFs |= kFsRefer;
    if (abi >= 3)
        attr.handledAccessFs |= kFsTruncate;
    if (abi >= 5)
        attr.handledAccessFs |= kFsIoctlDev;
    size_t size = sizeof attr.handledAccessFs;
    if (abi >= 4) {
        attr.handledAccessNet = kNetBindTcp | kNetConnectTcp;
        size += sizeof attr.handledAccessNet;
    }
    if (abi >= 6) {
        attr.scoped = kScopeAbstractUnix | kScopeSignal;
        size += sizeof attr.scoped;
    }
    const int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    if (ruleset < 0)
        return false;
    landlock_path_beneath_attr beneath = {};
    beneath.allowed_access = kFsReadFile | kFsReadDir;
    beneath.parent_fd = folderFd;
    const bool held = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0
                      && ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    ::close(ruleset);
    return held;
}

// newfstatat as the C library's fstat asks it (an empty name with AT_EMPTY_PATH), answered with
// fstat, which takes no name: the filter sends every newfstatat here, so that no name reaches
// the kernel by it (the filter cannot read the name to see that it is empty). Any other form is
// answered EPERM, as the filter answers a call it does not allow.
void answerStat(int, siginfo_t* info, void* context)
{
    const int saved = errno;
    long result = -EPERM;
#if defined(__x86_64__)
    greg_t* r = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    const long fd = r[REG_RDI];
    const char* name = reinterpret_cast<const char*>(r[REG_RSI]);
    const long buffer = r[REG_RDX];
    const long flags = r[REG_R10];
    greg_t* answer = &r[REG_RAX];
#elif defined(__aarch64__)
    unsigned long long* r = static_cast<ucontext_t*>(context)->uc_mcontext.regs;
    const long fd = static_cast<long>(r[0]);
    const char* name = reinterpret_cast<const char*>(r[1]);
    const long buffer = static_cast<long>(r[2]);
    const long flags = static_cast<long>(r[3]);
    unsigned long long* answer = &r[0];
#endif
    if (info->si_syscall == SYS_newfstatat && (flags & AT_EMPTY_PATH) && name && name[0] == '\0')
        result = ::syscall(SYS_fstat, fd, buffer) == 0 ? 0 : -errno;
    *answer = static_cast<std::remove_pointer_t<decltype(answer)>>(result);
    errno = saved;
}

bool answerStatByHandler()
{
#if defined(__x86_64__) || defined(__aarch64__)
    struct sigaction action = {};
    action.sa_sigaction = answerStat;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigset_t sys;
    sigemptyset(&sys);
    sigaddset(&sys, SIGSYS);
    return ::sigaction(SIGSYS, &action, nullptr) == 0 && ::sigprocmask(SIG_UNBLOCK, &sys, nullptr) == 0;
#else
    return false;
#endif
}

// Two descriptor arguments are equal when their low 32 bits are (an int in a 64-bit register).
constexpr scmp_datum_t kIntMask = 0xFFFFFFFFu;

// The calls a laid-out page needs, with the arguments that name another process, a file or a
// resource checked; every other call is answered EPERM. Read from what the renderer calls once
// held (its tests under strace): what Qt, litehtml, the picture decoders and the glyph files need
// at start-up happens before. The filter sees a call's numbers, never memory: a call whose
// flags or names lie in memory is allowed only where no flag or name can do harm.
bool allowSystemCalls(int folderFd)
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter)
        return false;
    bool ok = true;
    auto allow = [&](int call) { ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0; };
    auto allowIf = [&](int call, scmp_arg_cmp first) {
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, first) == 0;
    };
    auto allowIf2 = [&](int call, scmp_arg_cmp first, scmp_arg_cmp second) {
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 2, first, second) == 0;
    };
    auto answer = [&](int call, uint32_t action) { ok = ok && seccomp_rule_add(filter, action, call, 0) == 0; };
    const scmp_datum_t self = static_cast<scmp_datum_t>(::getpid());
    const scmp_datum_t folder = static_cast<scmp_datum_t>(folderFd);

    // Memory, time, threads' own needs, signals' own handling and the end.
    for (int call : {SCMP_SYS(brk), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect),
                     SCMP_SYS(madvise), SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq),
                     SCMP_SYS(set_tid_address), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres),
                     SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep), SCMP_SYS(gettimeofday), SCMP_SYS(time),
                     SCMP_SYS(getrandom), SCMP_SYS(sched_yield), SCMP_SYS(exit), SCMP_SYS(exit_group),
                     SCMP_SYS(restart_syscall), SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigaction),
                     SCMP_SYS(rt_sigprocmask), SCMP_SYS(sigaltstack), SCMP_SYS(getpid), SCMP_SYS(gettid),
                     SCMP_SYS(getppid), SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid),
                     SCMP_SYS(getegid), SCMP_SYS(capget), SCMP_SYS(uname), SCMP_SYS(sysinfo), SCMP_SYS(getcwd),
                     SCMP_SYS(getitimer), SCMP_SYS(setitimer), SCMP_SYS(getrlimit), SCMP_SYS(setrlimit)})
        allow(call);
    // Descriptors it holds: the socket to the viewer, /dev/null, the folder and files read beneath it.
    for (int call : {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(preadv), SCMP_SYS(write),
                     SCMP_SYS(writev), SCMP_SYS(lseek), SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(fstatfs),
                     SCMP_SYS(getdents64), SCMP_SYS(poll), SCMP_SYS(ppoll)})
        allow(call);
#ifdef VELA_RENDERER_SANITIZED
    // The sanitizers' runtimes look whether memory may be read by writing it into a pipe.
    allow(SCMP_SYS(pipe2));
    allow(SCMP_SYS(pipe));
#endif
    // Sent and received on the connected socket only: no address named.
    allowIf(SCMP_SYS(sendto), SCMP_A4(SCMP_CMP_EQ, 0));
    allowIf(SCMP_SYS(recvfrom), SCMP_A4(SCMP_CMP_EQ, 0));
    for (const scmp_datum_t command : {scmp_datum_t(F_GETFD), scmp_datum_t(F_SETFD), scmp_datum_t(F_GETFL),
                                       scmp_datum_t(F_SETFL), scmp_datum_t(F_DUPFD_CLOEXEC)})
        allowIf(SCMP_SYS(fcntl), SCMP_A1(SCMP_CMP_EQ, command));
    for (const scmp_datum_t request : {scmp_datum_t(FIONREAD), scmp_datum_t(TCGETS)})
        allowIf(SCMP_SYS(ioctl), SCMP_A1(SCMP_CMP_MASKED_EQ, kIntMask, request));
    // Names: opened for reading beneath the folder's handle with openat, whose flags the filter
    // sees (no write, creation, truncation, path-only handle or unnamed file, on any kernel, ahead
    // of Landlock's own rule of truncation, which older kernels lack); Landlock keeps the reads
    // beneath the folder and, in namespaces of their own, no other path exists. openat2 keeps its
    // flags in memory: answered as missing. No call takes a name by any other way (stat, access,
    // statfs, open, readlink, chdir, a handle, a watch), and none of the current folder; fstat
    // goes to answerStat above. The names themselves the filter cannot read.
    // (O_TMPFILE's own bit: the C library's constant includes O_DIRECTORY.)
    constexpr scmp_datum_t kRefused =
        O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_PATH | (O_TMPFILE & ~O_DIRECTORY);
    allowIf2(SCMP_SYS(openat), SCMP_A0(SCMP_CMP_MASKED_EQ, kIntMask, folder),
             SCMP_A2(SCMP_CMP_MASKED_EQ, kRefused, 0));
    answer(SCMP_SYS(openat2), SCMP_ACT_ERRNO(ENOSYS));
    answer(SCMP_SYS(statx), SCMP_ACT_ERRNO(ENOSYS));
#if defined(__x86_64__) || defined(__aarch64__)
    answer(SCMP_SYS(newfstatat), SCMP_ACT_TRAP);
#endif
    // No thread and no process: a page is laid out and painted on the one thread that was held
    // (clone3 answered as missing, so that the C library asks clone, which is refused).
    answer(SCMP_SYS(clone), SCMP_ACT_ERRNO(EAGAIN));
    answer(SCMP_SYS(clone3), SCMP_ACT_ERRNO(ENOSYS));
    // Itself and nothing else: its limits (the CPU time of a request, never above the hard
    // limits), its CPUs, its signals.
    for (const scmp_datum_t pid : {scmp_datum_t(0), self}) {
        allowIf(SCMP_SYS(prlimit64), SCMP_A0(SCMP_CMP_MASKED_EQ, kIntMask, pid));
        allowIf(SCMP_SYS(sched_getaffinity), SCMP_A0(SCMP_CMP_MASKED_EQ, kIntMask, pid));
    }
    allowIf(SCMP_SYS(kill), SCMP_A0(SCMP_CMP_MASKED_EQ, kIntMask, self));
    allowIf(SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_MASKED_EQ, kIntMask, self));
    allowIf(SCMP_SYS(getrusage), SCMP_A0(SCMP_CMP_MASKED_EQ, kIntMask, scmp_datum_t(RUSAGE_SELF)));
    allowIf(SCMP_SYS(getrusage), SCMP_A0(SCMP_CMP_MASKED_EQ, kIntMask, scmp_datum_t(RUSAGE_THREAD)));
    for (const scmp_datum_t option : {scmp_datum_t(PR_SET_NAME), scmp_datum_t(PR_GET_NAME),
                                      scmp_datum_t(PR_CAPBSET_READ)})
        allowIf(SCMP_SYS(prctl), SCMP_A0(SCMP_CMP_MASKED_EQ, kIntMask, option));
    ok = ok && seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

// Makes each folder of the absolute path that is missing.
bool makeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

// In a mount namespace of its own (its starter made every mount private to it): the root
// becomes an empty read-only folder with the data folder bound read-only, its own mounts with it,
// at its own path, and folderFd is opened there again (the old handle would lead out of the
// folder by ".."). The folder's tree is taken before anything is mounted over its name, so that
// the bind carries only what the folder holds. False when any step failed: the process is then
// to read nothing.
bool showOnlyTheFolder(int folderFd)
{
    const std::string link = "/proc/self/fd/" + std::to_string(folderFd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 1 || target[0] != '/')
        return false;
    const std::string folder(target, static_cast<size_t>(length));
    struct stat held;
    if (::fstat(folderFd, &held) != 0)
        return false;
    const int tree = static_cast<int>(::syscall(SYS_open_tree, folderFd, "",
                                                OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_EMPTY_PATH | AT_RECURSIVE));
    if (tree < 0)
        return false;
    mount_attr readOnly = {};
    readOnly.attr_set = MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV | MOUNT_ATTR_NOEXEC;
    const std::string inside = folder + folder;
    // The new root is a file system of its own mounted over the folder's name in this namespace
    // only (the descriptor still leads to the folder beneath it).
    const bool placed =
        ::syscall(SYS_mount_setattr, tree, "", AT_EMPTY_PATH | AT_RECURSIVE, &readOnly, sizeof readOnly) == 0
        && ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64k,mode=0755") == 0
        && makeFolders(inside)
        && ::syscall(SYS_move_mount, tree, "", AT_FDCWD, inside.c_str(), MOVE_MOUNT_F_EMPTY_PATH) == 0;
    ::close(tree);
    if (!placed || ::chdir(folder.c_str()) != 0 || ::syscall(SYS_pivot_root, ".", ".") != 0
        || ::umount2(".", MNT_DETACH) != 0 || ::chdir("/") != 0
        || ::mount(nullptr, "/", nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        return false;
    if (reopenHook)
        reopenHook();
    const int again = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat seen;
    struct statvfs mounted;
    const bool same = again >= 0 && ::fstat(again, &seen) == 0 && seen.st_dev == held.st_dev
                      && seen.st_ino == held.st_ino && ::fstatvfs(again, &mounted) == 0
                      && (mounted.f_flag & ST_RDONLY) != 0 && ::dup3(again, folderFd, O_CLOEXEC) == folderFd;
    if (again >= 0)
        ::close(again);
    return same;
}

// No capability left, none in the bounding set (given up while it may be: as root, or in a user
// namespace of its own), none ambient. False when one is left.
bool dropCapabilities()
{
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    for (int capability = 0; capability < 64; ++capability) {
        const int held = ::prctl(PR_CAPBSET_READ, capability, 0, 0, 0);
        if (held < 0)
            break;
        if (held == 1)
            ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
    }
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capset, &header, data) != 0)
        return false;
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const __user_cap_data_struct& part : data)
        if (part.effective || part.permitted || part.inheritable)
            return false;
    return true;
}

// Launching: what the new process is given, set up before it starts (the process may share this
// one's memory until it runs the program, and then calls nothing that allocates).
struct Launch
{
    const char* program = nullptr;
    // The program's arguments in each form (ending with its formArgument).
    char* const* argvOwn = nullptr;
    char* const* argvWithout = nullptr;
    char* const* envp = nullptr;
    int socketFd = -1;
    int (*entry)(void*, RendererConfinement::Form) = nullptr;
    void* argument = nullptr;
    // A handle on the starting process, readable once it has ended.
    int starterFd = -1;
    bool ownNamespaces = false;
    char uidMap[48] = {};
    char gidMap[48] = {};
    volatile int failed = 0; // 1: its user namespace could not be set up; 2: the program did not start
};

bool writeProcFile(const char* path, const char* text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const size_t length = std::strlen(text);
    const bool written = ::write(fd, text, length) == static_cast<ssize_t>(length);
    return ::close(fd) == 0 && written;
}

// Closes every descriptor from first on; calls nothing that allocates (the process may share its
// starter's memory). False when one may be left.
bool closeFrom(int first)
{
    if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0u, 0) == 0)
        return true;
    const int folder = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    alignas(8) char entries[4096];
    bool closed = true;
    for (;;) {
        const long n = ::syscall(SYS_getdents64, folder, entries, sizeof entries);
        if (n <= 0) {
            closed = closed && n == 0;
            break;
        }
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            int fd = 0;
            bool number = entry->d_name[0] != '\0';
            for (const char* c = entry->d_name; *c && number; ++c) {
                number = *c >= '0' && *c <= '9';
                fd = fd * 10 + (*c - '0');
            }
            if (number && fd >= first && fd != folder)
                closed = (::close(fd) == 0 || errno == EBADF) && closed;
        }
    }
    ::close(folder);
    return closed;
}

int launched(void* data)
{
    Launch* launch = static_cast<Launch*>(data);
    // No handler of the starting program runs here, and nothing the limits rely on is blocked.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action;
        if (::sigaction(signal, nullptr, &action) != 0)
            continue;
        if (action.sa_handler != SIG_DFL && (action.sa_handler != SIG_IGN || signal == SIGXCPU || signal == SIGPROF
                                             || signal == SIGTERM)) {
            action = {};
            action.sa_handler = SIG_DFL;
            ::sigaction(signal, &action, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // It ends with its starter: killed once that ends, and not started at all when it ended
    // before the signal was asked for (its number may not say so: in a PID namespace of its own
    // the parent has none).
    pollfd starter = {launch->starterFd, POLLIN, 0};
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::poll(&starter, 1, 0) != 0) {
        launch->failed = 2;
        _exit(127);
    }
    // In namespaces of its own it must be able to mount there (confine builds its root then):
    // a kernel that makes the namespace but refuses its mounts is one without.
    if (launch->ownNamespaces
        && !(writeProcFile("/proc/self/setgroups", "deny") && writeProcFile("/proc/self/uid_map", launch->uidMap)
             && writeProcFile("/proc/self/gid_map", launch->gidMap)
             && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)) {
        launch->failed = 1;
        _exit(127);
    }
    using RendererConfinement::Form;
    const Form form = launch->ownNamespaces ? Form::OWN_NAMESPACES : Form::NO_NAMESPACES;
    if (launch->entry)
        _exit(launch->entry(launch->argument, form));
    // The socket becomes descriptor 3 (dup2 clears close-on-exec); nothing else passes but the
    // standard streams (which the program points at /dev/null first thing).
    if ((launch->socketFd == 3 ? ::fcntl(3, F_SETFD, 0) != 0 : ::dup2(launch->socketFd, 3) != 3) || !closeFrom(4)) {
        launch->failed = 2;
        _exit(127);
    }
    ::execve(launch->program, launch->ownNamespaces ? launch->argvOwn : launch->argvWithout, launch->envp);
    launch->failed = 2;
    _exit(127);
}

std::atomic<bool> toldNoNamespaces{false};

void tellNoNamespaces(int error)
{
    if (!toldNoNamespaces.exchange(true))
        std::fprintf(stderr,
                     "vela-html-renderer: the kernel gives no user namespace a renderer may mount in (%s); page renderers are held by "
                     "Landlock and their system-call allow-list alone\n",
                     std::strerror(error));
}

void unpoisonStack(void* stack, size_t bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    __asan_unpoison_memory_region(stack, bytes);
#else
    (void)stack;
    (void)bytes;
#endif
}

// Starts launch's process: in namespaces of its own when the kernel lets it, else without.
// sharedMemory: the process shares this one's memory until it runs its program (the caller waits
// that long), as posix_spawn does; else it runs in a copy.
pid_t launch(Launch* launch, bool sharedMemory)
{
    constexpr size_t kStack = 256 * 1024;
    // Without a handle on this process the new one could outlive it unseen: none is started.
    launch->starterFd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    if (launch->starterFd < 0)
        return -1;
    void* stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        ::close(launch->starterFd);
        return -1;
    }
    std::snprintf(launch->uidMap, sizeof launch->uidMap, "0 %u 1", static_cast<unsigned>(::geteuid()));
    std::snprintf(launch->gidMap, sizeof launch->gidMap, "0 %u 1", static_cast<unsigned>(::getegid()));
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const int common = SIGCHLD | (sharedMemory ? CLONE_VM | CLONE_VFORK : 0);
    constexpr int kNamespaces = CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWIPC | CLONE_NEWNET;
    pid_t pid = -1;
    for (const bool own : {true, false}) {
        launch->ownNamespaces = own;
        launch->failed = 0;
        pid = ::clone(launched, static_cast<char*>(stack) + kStack, common | (own ? kNamespaces : 0), launch);
        const int error = errno;
        if (own && pid < 0 && (error == EPERM || error == EINVAL || error == ENOSPC || error == EUSERS)) {
            tellNoNamespaces(error);
            continue;
        }
        if (own && pid > 0 && launch->failed == 1) {
            ::waitpid(pid, nullptr, 0);
            tellNoNamespaces(EPERM);
            continue;
        }
        break;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // A process that shared this memory left its frames' marks on the stack's shadow (it never
    // returns from them): cleared before the pages go, or memory mapped there later reads as
    // those frames' dead locals.
    unpoisonStack(stack, kStack);
    ::munmap(stack, kStack);
    ::close(launch->starterFd);
    if (pid > 0 && sharedMemory && launch->failed == 2) {
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

} // namespace

int RendererConfinement::landlockAbi()
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi > 0 ? static_cast<int>(abi) : 0;
}

void RendererConfinement::assumeLandlockAbi(int abi)
{
    assumedAbi = abi;
}

void RendererConfinement::beforeReopen(void (*function)())
{
    reopenHook = function;
}

const char* RendererConfinement::formArgument(Form form)
{
    switch (form) {
    case Form::OWN_NAMESPACES:
        return "--held=own-namespaces";
    case Form::NO_NAMESPACES:
        return "--held=no-namespaces";
    case Form::UNKNOWN:
        break;
    }
    return "--held=unknown";
}

RendererConfinement::Form RendererConfinement::formOf(const char* argument)
{
    for (const Form form : {Form::OWN_NAMESPACES, Form::NO_NAMESPACES})
        if (argument && std::strcmp(argument, formArgument(form)) == 0)
            return form;
    return Form::UNKNOWN;
}

const char* RendererConfinement::reason(int code)
{
    switch (code) {
    case CONFINED:
        return "held";
    case NO_LANDLOCK:
        return "Landlock unavailable or refused";
    case NO_SECCOMP:
        return "its system-call filter refused";
    case NO_NEW_PRIVILEGES:
        return "no new privileges refused";
    case OTHER_THREADS:
        return "other threads ran";
    case CAPABILITIES_KEPT:
        return "a capability could not be given up";
    case NO_EMPTY_ROOT:
        return "its own root or the read-only data folder in it could not be made";
    case NO_LIMITS:
        return "a hard limit could not be set";
    case NO_FORM:
        return "its starter did not say how it is held";
    default:
        return "unknown";
    }
}

int RendererConfinement::confine(int folderFd, Form form)
{
    if (form != Form::OWN_NAMESPACES && form != Form::NO_NAMESPACES)
        return NO_FORM;
    if (!onlyThread())
        return OTHER_THREADS;
    // Its starter made the namespaces only where they may mount (launched below) and said so;
    // without them nothing is mounted (the mounts would be the starter's), and the walls below
    // hold alone, as said once by the starter.
    if (form == Form::OWN_NAMESPACES && !showOnlyTheFolder(folderFd))
        return NO_EMPTY_ROOT;
    if (!dropCapabilities())
        return CAPABILITIES_KEPT;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return NO_NEW_PRIVILEGES;
    // Soft and hard alike: no one in the process raises them again.
    rusage used = {};
    const rlimit cpu = {rlim_t(CPU_SECONDS), rlim_t(CPU_SECONDS)};
    const rlimit descriptors = {rlim_t(MAX_DESCRIPTORS), rlim_t(MAX_DESCRIPTORS)};
    if (::getrusage(RUSAGE_SELF, &used) != 0 || used.ru_utime.tv_sec + used.ru_stime.tv_sec >= CPU_SECONDS
        || ::setrlimit(RLIMIT_CPU, &cpu) != 0 || ::setrlimit(RLIMIT_NOFILE, &descriptors) != 0)
        return NO_LIMITS;
    if (!holdFileSystem(folderFd))
        return NO_LANDLOCK;
    if (!answerStatByHandler() || !allowSystemCalls(folderFd))
        return NO_SECCOMP;
    return CONFINED;
}

const char* const RendererConfinement::ENVIRONMENT[] = {
    "QT_QPA_PLATFORM", "LANG", "LC_ALL", "LC_CTYPE", "LD_LIBRARY_PATH", "QT_PLUGIN_PATH",
    "QT_QPA_PLATFORM_PLUGIN_PATH",
#ifdef VELA_RENDERER_SANITIZED
    "ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS", "MSAN_OPTIONS",
#endif
    nullptr};

pid_t RendererConfinement::start(const char* program, char* const argv[], int socketFd)
{
    std::vector<std::string> variables = {"QT_QPA_PLATFORM=offscreen"};
    for (const char* const* name = ENVIRONMENT + 1; *name; ++name)
        if (const char* value = std::getenv(*name))
            variables.push_back(std::string(*name) + "=" + value);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(&variable[0]);
    envp.push_back(nullptr);
    // The caller's arguments, then the form: one list per form, chosen once the form is known.
    std::vector<char*> argvOwn;
    for (char* const* argument = argv; argument && *argument; ++argument)
        argvOwn.push_back(*argument);
    std::vector<char*> argvWithout = argvOwn;
    argvOwn.push_back(const_cast<char*>(formArgument(Form::OWN_NAMESPACES)));
    argvWithout.push_back(const_cast<char*>(formArgument(Form::NO_NAMESPACES)));
    argvOwn.push_back(nullptr);
    argvWithout.push_back(nullptr);
    Launch what;
    what.program = program;
    what.argvOwn = argvOwn.data();
    what.argvWithout = argvWithout.data();
    what.envp = envp.data();
    what.socketFd = socketFd;
#ifdef VELA_THREAD_SANITIZER
    // The thread sanitizer's state of the calling thread is not the child's to write: the child
    // runs in a copy of this process's memory.
    return launch(&what, false);
#else
    return launch(&what, true);
#endif
}

pid_t RendererConfinement::startFunction(int (*entry)(void*, Form), void* argument)
{
    Launch what;
    what.entry = entry;
    what.argument = argument;
    return launch(&what, false);
}
