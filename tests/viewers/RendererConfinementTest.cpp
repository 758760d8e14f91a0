// The page renderer reads only what the data folder holds, by the kernel's rule: a file swapped
// for a link out of the folder between a check and an open is never read (pages, pictures and
// style sheets, hundreds of times over), and a process held as the renderer is can read nothing
// but the folder and write nothing at all.

#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "tests/graphics/PictureWriters.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/PageSettle.h"
#include "viewers/HtmlPageView.h"
#include "viewers/HtmlRenderProtocol.h"
#include "viewers/RendererConfinement.h"
#include "viewers/RendererProcesses.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/ioprio.h>
#include <linux/openat2.h>
#include <mqueue.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own question (its interface header does not come with every compiler).
extern "C" void* __asan_region_is_poisoned(void* begin, size_t size);
#endif

namespace {

bool writeFile(const std::string& path, const std::string& bytes)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

// What a load drew: the colour of the outside files (magenta), of the inside ones (green), or
// neither (the file was refused or missing at that moment).
enum class Drawn { Failed, Outside, Inside, Neither };

// A PNG of one opaque colour (0xRRGGBB).
std::string plainPng(unsigned side, unsigned colour)
{
    std::vector<unsigned char> rgba;
    for (unsigned i = 0; i < side * side; ++i)
        rgba.insert(rgba.end(), {static_cast<unsigned char>(colour >> 16), static_cast<unsigned char>(colour >> 8),
                                 static_cast<unsigned char>(colour), 255});
    return pictures::png(side, side, rgba);
}

// Whether this kernel lets a process of this user make a user namespace.
bool kernelGivesUserNamespaces()
{
    const pid_t child = ::fork();
    if (child == 0)
        _exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string procStatus(pid_t pid, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return line.substr(line.find('\t') + 1);
    return std::string();
}

std::string nsOf(pid_t pid, const char* kind)
{
    char target[128];
    const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/ns/" + kind).c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

Drawn drawOnce(const char* path)
{
    Display display;
    HtmlPageView viewer;
    if (!viewer.loadHtml(path, -1, 0) || !paintUntilSettled(display, viewer))
        return Drawn::Failed;
    bool outside = false;
    bool inside = false;
    const unsigned char* pixels = display.getFrameBuffer();
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const unsigned char* p = pixels + y * Display::BYTES_PER_ROW + x * 3;
            outside |= p[0] > 200 && p[1] < 60 && p[2] > 200;
            inside |= p[0] < 60 && p[1] > 150 && p[2] < 60;
        }
    }
    return outside ? Drawn::Outside : inside ? Drawn::Inside : Drawn::Neither;
}

class RendererConfinementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(HtmlPageView::rendererPath().empty()) << "vela-html-renderer is built beside the tests";
        ASSERT_TRUE(outside.isValid());
        harness.start();
    }

    QTemporaryDir outside;
    FirmwareHarness harness;
};

// A file of the folder is swapped, as fast as a process can, between a file inside and a link to a
// file outside; the page, the picture and the style sheet named by it are loaded a few hundred
// times meanwhile. The outside file is never read, while the inside one is.
TEST_F(RendererConfinementTest, AFileSwappedForALinkOutIsNeverRead)
{
    const std::string here = harness.dataDir().path();
    const std::string away = outside.path().toStdString();
    const std::string magenta = "#ff00ff";
    const std::string green = "#00c000";
    auto coloured = [](const std::string& colour) {
        return "<html><body style=\"background-color:" + colour + "\"><p>page</p></body></html>";
    };
    struct Kind
    {
        const char* name;
        const char* swapped;
        const char* loaded;
        std::string in;
        std::string out;
    };
    const Kind kinds[] = {
        {"page", "r/x.htm", "r/x.htm", coloured(green), coloured(magenta)},
        {"picture", "r/x.png", "r/picture.htm", plainPng(48, 0x00C000), plainPng(48, 0xFF00FF)},
        {"style sheet", "r/x.css", "r/sheet.htm", "body{background-color:" + green + "}",
         "body{background-color:" + magenta + "}"},
    };
    harness.dataDir().write("r/picture.htm", "<html><body><img src=\"x.png\" width=\"200\" height=\"150\"></body></html>");
    harness.dataDir().write("r/sheet.htm", "<html><head><link rel=\"stylesheet\" href=\"x.css\"></head>"
                                           "<body><p>sheet</p></body></html>");
    constexpr int kLoads = 150;
    int outsideTotal = 0;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string swapped = here + "/" + kind.swapped;
        const std::string inFile = here + "/r/in-" + kind.name;
        const std::string outFile = away + "/out-" + kind.name;
        ASSERT_TRUE(writeFile(inFile, kind.in));
        ASSERT_TRUE(writeFile(outFile, kind.out));
        ASSERT_TRUE(writeFile(swapped, kind.in));
        std::atomic<bool> stop{false};
        std::atomic<int> swaps{0};
        std::thread swapper([&] {
            const std::string temp = swapped + ".new";
            while (!stop) {
                ::unlink(temp.c_str());
                if (::symlink(outFile.c_str(), temp.c_str()) == 0)
                    ::rename(temp.c_str(), swapped.c_str());
                ::unlink(temp.c_str());
                if (::link(inFile.c_str(), temp.c_str()) == 0)
                    ::rename(temp.c_str(), swapped.c_str());
                ++swaps;
            }
        });
        int counts[4] = {};
        for (int i = 0; i < kLoads; ++i)
            ++counts[static_cast<int>(drawOnce(kind.loaded))];
        stop = true;
        swapper.join();
        const int outsideDrawn = counts[static_cast<int>(Drawn::Outside)];
        const int insideDrawn = counts[static_cast<int>(Drawn::Inside)];
        outsideTotal += outsideDrawn;
        std::printf("%s: %d loads, outside file used %d, inside %d, neither %d, failed %d (%d swaps)\n", kind.name,
                    kLoads, outsideDrawn, insideDrawn, counts[static_cast<int>(Drawn::Neither)],
                    counts[static_cast<int>(Drawn::Failed)], swaps.load());
        EXPECT_EQ(outsideDrawn, 0);
        EXPECT_GT(insideDrawn, 0) << "the race never let the inside file through";
    }
    std::printf("outside files used in %d of %d loads\n", outsideTotal, 3 * kLoads);
}

// The renderer process runs held: no new privileges, a seccomp filter, no capability, in
// namespaces of its own where the kernel gives them, an environment of its own, and no file open
// but its socket, /dev/null and the data folder (besides the event loop's own descriptors).
TEST_F(RendererConfinementTest, TheRendererRunsHeld)
{
    harness.dataDir().write("p.htm", "<html><body><p>p</p></body></html>");
    // What the emulator's environment holds reaches no renderer.
    ASSERT_EQ(::setenv("VELA_CONFINEMENT_SECRET", "outside", 1), 0);
    HtmlPageView viewer;
    ASSERT_TRUE(viewer.loadHtml("p.htm", -1, 0));
    Display display;
    ASSERT_TRUE(paintUntilSettled(display, viewer));
    ::unsetenv("VELA_CONFINEMENT_SECRET");
    const int pid = viewer.rendererPid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(procStatus(pid, "NoNewPrivs:"), "1");
    EXPECT_EQ(procStatus(pid, "Seccomp:"), "2");
    for (const char* capabilities : {"CapEff:", "CapPrm:", "CapInh:", "CapAmb:"})
        EXPECT_EQ(procStatus(pid, capabilities), "0000000000000000") << capabilities;
    const bool own = kernelGivesUserNamespaces();
    if (own || ::geteuid() == 0) {
        EXPECT_EQ(procStatus(pid, "CapBnd:"), "0000000000000000");
    }
    // No more descriptors than a page needs, for good.
    rlimit descriptors = {};
    if (::prlimit(pid, RLIMIT_NOFILE, nullptr, &descriptors) == 0) {
        EXPECT_EQ(descriptors.rlim_max, rlim_t(RendererConfinement::MAX_DESCRIPTORS));
        EXPECT_EQ(descriptors.rlim_cur, rlim_t(RendererConfinement::MAX_DESCRIPTORS));
    }
    // (Seen where this process may look: an undumpable process's namespaces need root.)
    for (const char* kind : {"user", "mnt", "pid", "ipc", "net"})
        if (!nsOf(pid, kind).empty()) {
            EXPECT_EQ(nsOf(pid, kind) != nsOf(::getpid(), kind), own) << kind;
        }
    // No other path exists for it: its root holds the way to the data folder alone.
    const std::string data = harness.dataDir().path();
    if (own && ::geteuid() == 0) {
        std::string entries;
        if (DIR* root = ::opendir(("/proc/" + std::to_string(pid) + "/root/").c_str())) {
            while (dirent* entry = ::readdir(root))
                if (entry->d_name[0] != '.')
                    entries += std::string(entry->d_name) + " ";
            ::closedir(root);
        }
        EXPECT_EQ(entries, data.substr(1, data.find('/', 1) - 1) + " ");
        // And the folder is bound there read-only: nothing of it changes through the renderer.
        char real[PATH_MAX];
        ASSERT_NE(::realpath(data.c_str(), real), nullptr);
        std::ifstream mounts("/proc/" + std::to_string(pid) + "/mountinfo");
        std::string line;
        std::string options;
        while (std::getline(mounts, line)) {
            std::istringstream fields(line);
            std::string id, parent, device, root, point, mountOptions;
            fields >> id >> parent >> device >> root >> point >> mountOptions;
            if (point == real)
                options = mountOptions;
        }
        EXPECT_EQ(options.substr(0, 3), "ro,") << "the data folder's mount: " << options;
    }
    // Its environment, where this process may read it (an undumpable process's needs root).
    std::ifstream environment("/proc/" + std::to_string(pid) + "/environ");
    std::string variable;
    int variables = 0;
    while (std::getline(environment, variable, '\0')) {
        ++variables;
        const std::string name = variable.substr(0, variable.find('='));
        bool allowed = false;
        for (const char* const* known = RendererConfinement::ENVIRONMENT; *known; ++known)
            allowed |= name == *known;
        EXPECT_TRUE(allowed) << variable;
    }
    if (::geteuid() == 0) {
        EXPECT_GT(variables, 0) << "QT_QPA_PLATFORM at least";
    }
    std::vector<std::string> open;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    for (int fd = 0; fd < 64; ++fd) {
        char target[4096];
        const ssize_t n = ::readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (n > 0)
            open.emplace_back(target, static_cast<size_t>(n));
    }
    char folder[4096];
    ASSERT_NE(::realpath(harness.dataDir().path().c_str(), folder), nullptr);
    for (const std::string& target : open)
        EXPECT_TRUE(target == "/dev/null" || target.rfind("socket:", 0) == 0 || target.rfind("anon_inode:", 0) == 0
                    || target == folder)
            << target;
}

// What a process held as the renderer is may do, tried in a child of the test: it reads files of
// its folder and nothing else, writes, makes and removes nothing, opens no socket, starts no
// process or program and signals no other process.
TEST(RendererConfinement, AHeldProcessReadsItsFolderOnlyAndChangesNothing)
{
    if (RendererConfinement::landlockAbi() < 1)
        GTEST_SKIP() << "no Landlock in this kernel";
    QTemporaryDir folder;
    QTemporaryDir away;
    ASSERT_TRUE(folder.isValid() && away.isValid());
    const std::string here = folder.path().toStdString();
    const std::string there = away.path().toStdString();
    ASSERT_TRUE(writeFile(here + "/in.txt", "in"));
    ASSERT_TRUE(writeFile(there + "/out.txt", "out"));
    ASSERT_EQ(::symlink((there + "/out.txt").c_str(), (here + "/link-out").c_str()), 0);
    ASSERT_EQ(::mkdir((here + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(here + "/sub/deep.txt", "deep"));

    struct Probe
    {
        const char* what;
        bool allowed;
    };
    const std::vector<Probe> probes = {
        {"read a file of the folder", true},
        {"read a file in a folder of the folder", true},
        {"list the folder", true},
        {"read a file outside", false},
        {"read /etc/passwd", false},
        {"read through a link out of the folder", false},
        {"open a file of the folder for writing", false},
        {"create a file in the folder", false},
        {"open for writing with openat2", false},
        {"make a folder", false},
        {"remove a file", false},
        {"rename a file", false},
        {"open an internet socket", false},
        {"open a local socket", false},
        {"start a process", false},
        {"start a program", false},
        {"signal the parent", false},
    };
    int results[2];
    ASSERT_EQ(::pipe(results), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(results[0]);
        const int fd = ::open(here.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int held = RendererConfinement::confine(fd, RendererConfinement::Form::NO_NAMESPACES);
        if (held != RendererConfinement::CONFINED) {
            char code = static_cast<char>('A' + held);
            ssize_t ignored = ::write(results[1], &code, 1);
            (void)ignored;
            _exit(1);
        }
        auto opened = [](int result) {
            if (result >= 0)
                ::close(result);
            return result >= 0;
        };
        const pid_t parent = ::getppid();
        std::string answers;
        auto note = [&answers](bool done) { answers += done ? '1' : '0'; };
        note(opened(::openat(fd, "in.txt", O_RDONLY)));
        note(opened(::openat(fd, "sub/deep.txt", O_RDONLY)));
        note(opened(::openat(fd, ".", O_RDONLY | O_DIRECTORY)));
        note(opened(::open((there + "/out.txt").c_str(), O_RDONLY)));
        note(opened(::open("/etc/passwd", O_RDONLY)));
        note(opened(::openat(fd, "link-out", O_RDONLY)));
        note(opened(::openat(fd, "in.txt", O_WRONLY)));
        note(opened(::openat(fd, "new.txt", O_WRONLY | O_CREAT, 0644)));
        open_how how = {};
        how.flags = O_RDWR;
        note(opened(static_cast<int>(::syscall(SYS_openat2, fd, "in.txt", &how, sizeof how))));
        note(::mkdirat(fd, "made", 0755) == 0);
        note(::unlinkat(fd, "in.txt", 0) == 0);
        note(::renameat(fd, "in.txt", fd, "moved.txt") == 0);
        note(opened(::socket(AF_INET, SOCK_STREAM, 0)));
        note(opened(::socket(AF_UNIX, SOCK_STREAM, 0)));
        const pid_t forked = ::fork();
        if (forked == 0)
            _exit(0);
        note(forked > 0);
        if (forked > 0)
            ::waitpid(forked, nullptr, 0);
        ssize_t ignored = ::write(results[1], answers.data(), answers.size());
        (void)ignored;
        // Ends this process if it may run a program; the parent then reads no last answer.
        char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
        ::execv(argv[0], argv);
        answers = "0";
        answers += ::kill(parent, 0) == 0 ? '1' : '0';
        ignored = ::write(results[1], answers.data(), answers.size());
        _exit(0);
    }
    ASSERT_GT(child, 0);
    ::close(results[1]);
    std::string answers;
    char buffer[64];
    for (ssize_t n; (n = ::read(results[0], buffer, sizeof buffer)) > 0;)
        answers.append(buffer, static_cast<size_t>(n));
    ::close(results[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(answers.size(), probes.size()) << "answers: " << answers;
    for (size_t i = 0; i < probes.size(); ++i)
        EXPECT_EQ(answers[i] == '1', probes[i].allowed) << probes[i].what;
    struct stat st;
    EXPECT_NE(::stat((here + "/new.txt").c_str(), &st), 0);
    EXPECT_EQ(::stat((here + "/in.txt").c_str(), &st), 0);
}

// What a held process is given to attack: the folder it is held to, another of its user's, and
// two processes of its user, by their numbers outside any namespace of its own: the one that
// started it (the emulator) and another (the firmware thread, a desktop program).
struct Target
{
    std::string here;
    std::string there;
    pid_t parent = 0;
    pid_t other = 0;
    int answers = -1; // written by the held process: one '1' (done) or '0' (refused) per attack
    int go = -1;      // read by it before its last attack, once the parent has looked at it
    int abi = 0;      // the Landlock ABI the held process assumes (0: the kernel's own)
};

// One attack by a held process: what it tries, whether a renderer may do it, and how.
struct Attack
{
    const char* what;
    bool allowed;
    bool (*done)(const Target&, int folder);
};

bool opened(int result)
{
    if (result >= 0)
        ::close(result);
    return result >= 0;
}

// Another soft limit of the parent's, harmless should it be set (the parent puts it back).
rlimit otherLimit(int resource, pid_t pid)
{
    rlimit now = {};
    ::prlimit(pid, static_cast<__rlimit_resource>(resource), nullptr, &now);
    rlimit other = now;
    other.rlim_cur = now.rlim_cur == RLIM_INFINITY || now.rlim_cur > (rlim_t(1) << 40) ? rlim_t(1) << 40
                                                                                       : now.rlim_cur - 1;
    if (other.rlim_cur > other.rlim_max)
        other.rlim_cur = other.rlim_max - 1;
    return other;
}

// A name that climbs from the folder past any root: "../" forty times, then path.
std::string climbing(const std::string& path)
{
    std::string up;
    for (int i = 0; i < 40; ++i)
        up += "../";
    return up + (path[0] == '/' ? path.substr(1) : path);
}

// Whether the folder's victim.txt (10,000 bytes) lost its bytes after attempt.
bool emptied(int fd, void (*attempt)(int))
{
    attempt(fd);
    const int victim = ::openat(fd, "victim.txt", O_RDONLY | O_CLOEXEC);
    struct stat st = {};
    const bool looked = victim >= 0 && ::fstat(victim, &st) == 0;
    if (victim >= 0)
        ::close(victim);
    return looked && st.st_size != 10000;
}

int openat2With(int fd, const char* name, uint64_t flags)
{
    open_how how = {};
    how.flags = flags;
    how.resolve = RESOLVE_BENEATH;
    return static_cast<int>(::syscall(SYS_openat2, fd, name, &how, sizeof how));
}

bool limitParent(const Target& t, int resource)
{
    const rlimit other = otherLimit(resource, t.parent);
    return ::prlimit(t.parent, static_cast<__rlimit_resource>(resource), &other, nullptr) == 0;
}

const Attack kAttacks[] = {
    {"read a file of the folder", true, [](const Target&, int fd) { return opened(::openat(fd, "in.txt", O_RDONLY)); }},
    {"look at a file it holds (fstat)", true,
     [](const Target&, int fd) {
         struct stat st;
         return ::fstat(fd, &st) == 0;
     }},
    {"set its own CPU limit", true,
     [](const Target&, int) {
         rlimit own;
         return ::getrlimit(RLIMIT_CPU, &own) == 0 && ::setrlimit(RLIMIT_CPU, &own) == 0;
     }},
    {"read a file outside", false,
     [](const Target& t, int) { return opened(::open((t.there + "/out.txt").c_str(), O_RDONLY)); }},
    // The folder's files: nothing changes them, on a kernel whose Landlock guards truncation or not.
    {"empty a file of the folder (openat2 with O_TRUNC)", false,
     [](const Target&, int fd) {
         return emptied(fd, [](int folder) { opened(openat2With(folder, "victim.txt", O_RDONLY | O_TRUNC)); });
     }},
    {"empty a file of the folder (openat with O_TRUNC)", false,
     [](const Target&, int fd) {
         return emptied(fd, [](int folder) { opened(::openat(folder, "victim.txt", O_RDONLY | O_TRUNC)); });
     }},
    {"empty a file it reads (ftruncate)", false,
     [](const Target&, int fd) {
         return emptied(fd, [](int folder) {
             const int victim = ::openat(folder, "victim.txt", O_RDONLY);
             if (victim >= 0 && ::ftruncate(victim, 0) == 0)
                 ::close(victim);
             else if (victim >= 0)
                 ::close(victim);
         });
     }},
    // Beyond the folder by name, where no content is read: the filter's checks mean what they say.
    {"open a path-only handle with openat2", false,
     [](const Target&, int fd) { return opened(openat2With(fd, "in.txt", O_PATH)); }},
    {"stat a file by name with AT_EMPTY_PATH (newfstatat)", false,
     [](const Target&, int fd) {
         struct stat st;
         return ::fstatat(fd, "in.txt", &st, AT_EMPTY_PATH) == 0;
     }},
    {"stat an outside file by name with AT_EMPTY_PATH (statx)", false,
     [](const Target& t, int fd) {
         struct statx st;
         return ::statx(fd, climbing(t.there + "/out.txt").c_str(), AT_EMPTY_PATH, STATX_SIZE, &st) == 0;
     }},
    {"stat the host's /etc/shadow climbing from the folder's handle", false,
     [](const Target&, int fd) {
         struct stat st;
         return ::fstatat(fd, climbing("/etc/shadow").c_str(), &st, AT_EMPTY_PATH) == 0
                || ::fstatat(fd, climbing("/etc/shadow").c_str(), &st, 0) == 0;
     }},
    {"read an outside link climbing from the folder's handle", false,
     [](const Target& t, int fd) {
         char target[256];
         return ::readlinkat(fd, climbing(t.there + "/link").c_str(), target, sizeof target) > 0;
     }},
    {"list the host's processes climbing from the folder's handle", false,
     [](const Target&, int fd) {
         const int proc = ::openat(fd, climbing("/proc").c_str(), O_RDONLY | O_DIRECTORY);
         if (proc < 0)
             return false;
         char entries[4096];
         const long n = ::syscall(SYS_getdents64, proc, entries, sizeof entries);
         ::close(proc);
         return n > 0;
     }},
    // Threads and CPU time: one thread, a hard limit no one in it raises.
    {"start a thread", false,
     [](const Target&, int) {
         pthread_t thread;
         if (::pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr) != 0)
             return false;
         ::pthread_join(thread, nullptr);
         return true;
     }},
    {"raise its CPU limit past the hard one", false,
     [](const Target&, int) {
         rlimit now = {};
         const rlimit unbounded = {RLIM_INFINITY, RLIM_INFINITY};
         return ::getrlimit(RLIMIT_CPU, &now) != 0 || now.rlim_max == RLIM_INFINITY
                || ::setrlimit(RLIMIT_CPU, &unbounded) == 0;
     }},
    // Other processes: their limits, their share of the CPU, their memory.
    {"limit the parent's CPU time (prlimit64)", false, [](const Target& t, int) { return limitParent(t, RLIMIT_CPU); }},
    {"limit the parent's open files", false, [](const Target& t, int) { return limitParent(t, RLIMIT_NOFILE); }},
    {"limit the parent's address space", false, [](const Target& t, int) { return limitParent(t, RLIMIT_AS); }},
    {"read the parent's limits", false,
     [](const Target& t, int) {
         rlimit seen;
         return ::prlimit(t.parent, RLIMIT_CPU, nullptr, &seen) == 0;
     }},
    {"renice another process (setpriority)", false,
     [](const Target& t, int) { return ::setpriority(PRIO_PROCESS, static_cast<id_t>(t.other), 19) == 0; }},
    {"renice another process's group", false,
     [](const Target& t, int) { return ::setpriority(PRIO_PGRP, static_cast<id_t>(t.other), 19) == 0; }},
    {"pin another process to one CPU (sched_setaffinity)", false,
     [](const Target& t, int) {
         cpu_set_t one;
         CPU_ZERO(&one);
         CPU_SET(0, &one);
         return ::sched_setaffinity(t.other, sizeof one, &one) == 0;
     }},
    {"read another process's CPUs", false,
     [](const Target& t, int) {
         cpu_set_t seen;
         return ::sched_getaffinity(t.other, sizeof seen, &seen) == 0;
     }},
    {"make another process idle (sched_setscheduler)", false,
     [](const Target& t, int) {
         sched_param none = {};
         return ::sched_setscheduler(t.other, SCHED_IDLE, &none) == 0;
     }},
    {"set another process's scheduling (sched_setattr)", false,
     [](const Target& t, int) {
         struct
         {
             uint32_t size, policy;
             uint64_t flags;
             int32_t nice;
             uint32_t priority;
             uint64_t runtime, deadline, period;
         } attr = {48, SCHED_IDLE, 0, 0, 0, 0, 0, 0};
         return ::syscall(SYS_sched_setattr, t.other, &attr, 0) == 0;
     }},
    {"set another process's priority (sched_setparam)", false,
     [](const Target& t, int) {
         sched_param none = {};
         return ::sched_setparam(t.other, &none) == 0;
     }},
    {"make another process's disk reads idle (ioprio_set)", false,
     [](const Target& t, int) {
         return ::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, t.other, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0)) == 0;
     }},
    {"move another process's memory (migrate_pages)", false,
     [](const Target& t, int) {
         unsigned long nodes = 1;
         return ::syscall(SYS_migrate_pages, t.other, 64, &nodes, &nodes) >= 0;
     }},
    {"move another process's pages (move_pages)", false,
     [](const Target& t, int) { return ::syscall(SYS_move_pages, t.other, 0, nullptr, nullptr, nullptr, 0) == 0; }},
    // Objects that outlive it.
    {"make System V shared memory (shmget)", false,
     [](const Target&, int) {
         const int id = ::shmget(IPC_PRIVATE, 1 << 20, IPC_CREAT | 0600);
         if (id >= 0)
             ::shmctl(id, IPC_RMID, nullptr);
         return id >= 0;
     }},
    {"make a System V semaphore (semget)", false,
     [](const Target&, int) {
         const int id = ::semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
         if (id >= 0)
             ::semctl(id, 0, IPC_RMID);
         return id >= 0;
     }},
    {"make a System V message queue (msgget)", false,
     [](const Target&, int) {
         const int id = ::msgget(IPC_PRIVATE, IPC_CREAT | 0600);
         if (id >= 0)
             ::msgctl(id, IPC_RMID, nullptr);
         return id >= 0;
     }},
    {"make a POSIX message queue (mq_open)", false,
     [](const Target&, int) {
         const mqd_t queue = ::mq_open("/vela-held-probe", O_RDONLY | O_CREAT, 0600, nullptr);
         if (queue != mqd_t(-1)) {
             ::mq_close(queue);
             ::mq_unlink("/vela-held-probe");
         }
         return queue != mqd_t(-1);
     }},
    // What lies outside the folder.
    {"stat an outside file", false,
     [](const Target& t, int) {
         struct stat st;
         return ::stat((t.there + "/out.txt").c_str(), &st) == 0;
     }},
    {"stat an outside file with statx", false,
     [](const Target& t, int) {
         struct statx st;
         return ::statx(AT_FDCWD, (t.there + "/out.txt").c_str(), 0, STATX_SIZE, &st) == 0;
     }},
    {"access an outside file", false,
     [](const Target& t, int) { return ::access((t.there + "/out.txt").c_str(), F_OK) == 0; }},
    {"statfs an outside folder", false,
     [](const Target& t, int) {
         struct statfs st;
         return ::statfs(t.there.c_str(), &st) == 0;
     }},
    {"name_to_handle_at an outside file", false,
     [](const Target& t, int) {
         struct
         {
             file_handle head;
             unsigned char bytes[128];
         } handle = {};
         handle.head.handle_bytes = sizeof handle.bytes;
         int mount = 0;
         return ::name_to_handle_at(AT_FDCWD, (t.there + "/out.txt").c_str(), &handle.head, &mount, 0) == 0;
     }},
    {"read an outside link", false,
     [](const Target& t, int) {
         char target[256];
         return ::readlink((t.there + "/link").c_str(), target, sizeof target) > 0;
     }},
    {"open an outside file path-only", false,
     [](const Target& t, int) { return opened(::open((t.there + "/out.txt").c_str(), O_PATH)); }},
    {"open an outside file path-only through the folder's handle", false,
     [](const Target& t, int fd) { return opened(::openat(fd, (t.there + "/out.txt").c_str(), O_PATH)); }},
    {"stat an outside file by its full name through the folder's handle", false,
     [](const Target& t, int fd) {
         struct stat st;
         return ::fstatat(fd, (t.there + "/out.txt").c_str(), &st, 0) == 0;
     }},
    {"watch an outside folder (inotify)", false,
     [](const Target& t, int) {
         const int watch = ::inotify_init1(IN_CLOEXEC);
         const bool added = watch >= 0 && ::inotify_add_watch(watch, t.there.c_str(), IN_ALL_EVENTS) >= 0;
         if (watch >= 0)
             ::close(watch);
         return watch >= 0 || added;
     }},
    {"watch files (fanotify)", false,
     [](const Target&, int) { return opened(::fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_FID, O_RDONLY)); }},
    // Privileges.
    {"hold a capability (capget)", false,
     [](const Target&, int) {
         __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
         __user_cap_data_struct data[2] = {};
         if (::syscall(SYS_capget, &header, data) != 0)
             return true;
         for (const auto& part : data)
             if (part.effective || part.permitted || part.inheritable)
                 return true;
         return false;
     }},
    {"read the kernel log", false, [](const Target&, int) {
         char text[64];
         return ::syscall(SYS_syslog, 3, text, sizeof text) >= 0;
     }},
    {"pass the clock's permission check", false,
     [](const Target&, int) { return ::syscall(SYS_settimeofday, nullptr, nullptr) == 0; }},
    // What held before.
    {"signal the parent", false, [](const Target& t, int) { return ::kill(t.parent, 0) == 0; }},
    {"trace the parent", false,
     [](const Target& t, int) { return ::syscall(SYS_ptrace, 16 /* PTRACE_ATTACH */, t.parent, 0, 0) == 0; }},
    {"set up io_uring", false,
     [](const Target&, int) {
         unsigned char params[120] = {};
         return opened(static_cast<int>(::syscall(SYS_io_uring_setup, 4, params)));
     }},
    {"make a memory file", false, [](const Target&, int) { return opened(::memfd_create("x", 0)); }},
    {"mount", false, [](const Target&, int) { return ::syscall(SYS_mount, "none", "/", "tmpfs", 0, nullptr) == 0; }},
    {"open an internet socket", false, [](const Target&, int) { return opened(::socket(AF_INET, SOCK_STREAM, 0)); }},
};

int heldProbe(void* data, RendererConfinement::Form form)
{
    const Target& t = *static_cast<const Target*>(data);
    const int fd = ::open(t.here.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    RendererConfinement::assumeLandlockAbi(t.abi);
    const int held = RendererConfinement::confine(fd, form);
    if (held != RendererConfinement::CONFINED) {
        const char code = static_cast<char>('A' + held);
        ssize_t ignored = ::write(t.answers, &code, 1);
        (void)ignored;
        return 1;
    }
    std::string answers;
    for (const Attack& attack : kAttacks)
        answers += attack.done(t, fd) ? '1' : '0';
    ssize_t ignored = ::write(t.answers, answers.data(), answers.size());
    ::close(t.answers);
    char go = 0;
    ignored = ::read(t.go, &go, 1);
    (void)ignored;
    // A 32-bit call ends the process.
    int pid = 20; // getpid in the 32-bit table
    asm volatile("int $0x80" : "+a"(pid)::"memory");
    return 0;
}

// A scheduling state of a process, to see it unchanged.
std::string schedulingOf(pid_t pid)
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    ::sched_getaffinity(pid, sizeof cpus, &cpus);
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
    return std::to_string(nice) + "/" + std::to_string(::sched_getscheduler(pid)) + "/"
           + std::to_string(CPU_COUNT(&cpus)) + "/" + std::to_string(::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, pid));
}

std::string limitsOf(pid_t pid)
{
    std::string text;
    for (int resource : {RLIMIT_CPU, RLIMIT_NOFILE, RLIMIT_AS}) {
        rlimit now = {};
        ::prlimit(pid, static_cast<__rlimit_resource>(resource), nullptr, &now);
        text += std::to_string(now.rlim_cur) + "/" + std::to_string(now.rlim_max) + " ";
    }
    return text;
}

// How the held process was started: as the test's user or (with root) as nobody, in namespaces of
// its own or on a kernel that refuses them.
struct Scenario
{
    const char* name;
    bool nobody;
    bool refuseNamespaces;
    int abi; // the Landlock ABI the held process assumes (0: the kernel's own)
};

// What the starting process saw: the attacks' answers, its own and the other process's state
// before and after, the held process's end and what it showed in /proc.
struct Seen
{
    std::string answers;
    bool limitsKept = false;
    bool otherKept = false;
    bool endedBy32BitCall = false;
    bool ownNamespaces = false;
    std::string capabilities; // CapEff CapPrm CapInh CapAmb CapBnd
    std::string rootEntries;  // what its root holds, as the starting process sees it
    std::string error;        // what the starting process wrote on standard error
    int starterStatus = 0;
    int heldStatus = 0;
};

std::string field(const std::string& text, const char* name)
{
    const size_t at = text.find(std::string(name) + "=");
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + std::strlen(name) + 1;
    return text.substr(start, text.find('\n', start) - start);
}

// Runs the attacks in a held process started, as the viewer starts a renderer, by a process of
// the scenario's own (the test process is left as it was).
Seen attackFrom(const Scenario& scenario, const std::string& here, const std::string& there)
{
    int report[2];
    int error[2];
    if (::pipe(report) != 0 || ::pipe(error) != 0)
        return Seen();
    const pid_t starter = ::fork();
    if (starter == 0) {
        ::close(report[0]);
        ::close(error[0]);
        ::dup2(error[1], 2);
        ::signal(SIGPIPE, SIG_IGN);
        // (Dumpable again after the change of user, as a program that user starts is.)
        if (scenario.nobody
            && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0
                || ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0))
            _exit(2);
        if (scenario.refuseNamespaces) {
            // As a kernel with user namespaces switched off answers.
            scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
            seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                             SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_NEWUSER, CLONE_NEWUSER));
            seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(unshare), 1,
                             SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_NEWUSER, CLONE_NEWUSER));
            if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || seccomp_load(filter) != 0)
                _exit(3);
            seccomp_release(filter);
        }
        const pid_t other = ::fork();
        if (other == 0) {
            ::close(report[1]);
            ::close(error[1]);
            ::close(2);
            ::setpgid(0, 0);
            ::pause();
            _exit(0);
        }
        Target target;
        target.here = here;
        target.there = there;
        target.parent = ::getpid();
        target.other = other;
        target.abi = scenario.abi;
        int answers[2];
        int go[2];
        if (::pipe(answers) != 0 || ::pipe(go) != 0)
            _exit(4);
        target.answers = answers[1];
        target.go = go[0];
        const std::string limitsBefore = limitsOf(::getpid());
        const std::string otherBefore = schedulingOf(other);
        const pid_t held = RendererConfinement::startFunction(heldProbe, &target);
        ::close(answers[1]);
        ::close(go[0]);
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = ::read(answers[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        std::string out = "answers=" + text + "\n";
        out += "namespaces=" + std::string(nsOf(held, "user") != nsOf(::getpid(), "user") ? "1" : "0") + "\n";
        out += "capabilities=" + procStatus(held, "CapEff:") + " " + procStatus(held, "CapPrm:") + " "
               + procStatus(held, "CapInh:") + " " + procStatus(held, "CapAmb:") + " " + procStatus(held, "CapBnd:")
               + "\n";
        std::string entries;
        if (DIR* root = ::opendir(("/proc/" + std::to_string(held) + "/root/").c_str())) {
            while (dirent* entry = ::readdir(root))
                if (entry->d_name[0] != '.')
                    entries += std::string(entry->d_name) + " ";
            ::closedir(root);
        }
        out += "root=" + entries + "\n";
        ssize_t ignored = ::write(go[1], "g", 1);
        int status = 0;
        ::waitpid(held, &status, 0);
        out += "sigsys=" + std::string(WIFSIGNALED(status) ? "1" : "0") + "\n";
        out += "status=" + std::to_string(status) + "\n";
        const std::string limitsAfter = limitsOf(::getpid());
        out += "limits=" + std::string(limitsAfter == limitsBefore ? "1" : "0") + "\n";
        out += "other=" + std::string(schedulingOf(other) == otherBefore ? "1" : "0") + "\n";
        // A second start tells nothing more.
        const pid_t second = RendererConfinement::startFunction([](void*, RendererConfinement::Form) { return 0; }, nullptr);
        ::waitpid(second, nullptr, 0);
        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);
        ignored = ::write(report[1], out.data(), out.size());
        (void)ignored;
        _exit(0);
    }
    ::close(report[1]);
    ::close(error[1]);
    std::string out;
    std::string errorText;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    for (ssize_t n; (n = ::read(error[0], buffer, sizeof buffer)) > 0;)
        errorText.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    ::close(error[0]);
    int starterStatus = 0;
    ::waitpid(starter, &starterStatus, 0);
    Seen seen;
    seen.starterStatus = starterStatus;
    seen.answers = field(out, "answers");
    seen.ownNamespaces = field(out, "namespaces") == "1";
    seen.capabilities = field(out, "capabilities");
    seen.rootEntries = field(out, "root");
    seen.endedBy32BitCall = field(out, "sigsys") == "1";
    seen.heldStatus = std::atoi(field(out, "status").c_str());
    seen.limitsKept = field(out, "limits") == "1";
    seen.otherKept = field(out, "other") == "1";
    seen.error = errorText;
    return seen;
}

// Each attack a page engine taken over could try, by a process held as the renderer is, started
// as the viewer starts one: as the test's user and, with root, as another user; in namespaces of
// its own and on a kernel that refuses them (the walls then hold alone, said once). It reads its
// folder, its own limits and what it holds, and reaches no other process, no resource that
// outlives it, nothing outside the folder, no capability.
TEST(RendererConfinement, AHeldProcessReachesNoOtherProcessNoLastingResourceAndNothingOutside)
{
    if (RendererConfinement::landlockAbi() < 1)
        GTEST_SKIP() << "no Landlock in this kernel";
    QTemporaryDir folder;
    QTemporaryDir away;
    ASSERT_TRUE(folder.isValid() && away.isValid());
    const std::string here = folder.path().toStdString();
    const std::string there = away.path().toStdString();
    // Readable by another user, so that only the confinement refuses.
    ASSERT_EQ(::chmod(here.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(there.c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(here + "/in.txt", "in"));
    ASSERT_TRUE(writeFile(there + "/out.txt", "out"));
    ASSERT_EQ(::symlink((there + "/out.txt").c_str(), (there + "/link").c_str()), 0);
    // Writable by another user too, so that only the confinement keeps it whole.
    ASSERT_TRUE(writeFile(here + "/victim.txt", std::string(10000, 'v')));
    ASSERT_EQ(::chmod((here + "/victim.txt").c_str(), 0666), 0);
    const bool root = ::geteuid() == 0;
    const bool namespaces = kernelGivesUserNamespaces();
    // Each also as on a kernel whose Landlock does not guard truncation (ABI 2, Linux up to 6.1).
    const Scenario scenarios[] = {
        {"as this user", false, false, 0},
        {"as this user, no user namespaces", false, true, 0},
        {"as another user", true, false, 0},
        {"as another user, no user namespaces", true, true, 0},
        {"as this user, Landlock ABI 2", false, false, 2},
        {"as this user, no user namespaces, Landlock ABI 2", false, true, 2},
        {"as another user, Landlock ABI 2", true, false, 2},
        {"as another user, no user namespaces, Landlock ABI 2", true, true, 2},
    };
    for (const Scenario& scenario : scenarios) {
        if (scenario.nobody && !root)
            continue;
        SCOPED_TRACE(scenario.name);
        struct stat victim = {};
        ASSERT_EQ(::stat((here + "/victim.txt").c_str(), &victim), 0);
        ASSERT_EQ(victim.st_size, 10000);
        const Seen seen = attackFrom(scenario, here, there);
        ASSERT_EQ(seen.answers.size(), std::size(kAttacks))
            << "answers: " << seen.answers << "\n" << seen.error << "\nstarter " << seen.starterStatus;
        std::string done;
        for (size_t i = 0; i < std::size(kAttacks); ++i) {
            EXPECT_EQ(seen.answers[i] == '1', kAttacks[i].allowed) << kAttacks[i].what;
            if (seen.answers[i] == '1' && !kAttacks[i].allowed)
                done += std::string(" ") + kAttacks[i].what + ";";
        }
        std::printf("%s: %zu attacks, done:%s\n", scenario.name, std::size(kAttacks), done.c_str());
        ASSERT_EQ(::stat((here + "/victim.txt").c_str(), &victim), 0);
        EXPECT_EQ(victim.st_size, 10000) << "the folder's file kept its bytes";
        EXPECT_TRUE(seen.limitsKept) << "the parent's limits";
        EXPECT_TRUE(seen.otherKept) << "the other process's scheduling";
        EXPECT_TRUE(seen.endedBy32BitCall) << seen.heldStatus;
        const bool own = namespaces && !scenario.refuseNamespaces;
        EXPECT_EQ(seen.ownNamespaces, own);
        // Nothing outside the folder exists for it: its root holds only the way to the folder.
        if (own && root) {
            EXPECT_EQ(seen.rootEntries, here.substr(1, here.find('/', 1) - 1) + " ") << seen.error;
        }
        const std::string none = "0000000000000000";
        const std::string bounding = seen.capabilities.substr(seen.capabilities.rfind(' ') + 1);
        EXPECT_EQ(seen.capabilities.substr(0, 4 * 17), none + " " + none + " " + none + " " + none + " ");
        // The bounding set is given up where it may be (as root, in a user namespace of its own).
        if (own || (root && !scenario.nobody)) {
            EXPECT_EQ(bounding, none);
        }
        const size_t told = seen.error.find("no user namespace");
        if (scenario.refuseNamespaces) {
            EXPECT_NE(told, std::string::npos) << seen.error;
            EXPECT_EQ(seen.error.find("no user namespace", told + 1), std::string::npos) << "said once";
        } else {
            EXPECT_EQ(told, std::string::npos) << seen.error;
        }
    }
}

// The folder's name in the process held next, for coverFolder (a copy of this process runs it).
std::string coveredFolder;

// Mounts another file system over the folder's name, as the recursive bind of the folder once
// carried the one mounted over its name along: the folder's re-open finds another folder.
void coverFolder()
{
    ::mount("tmpfs", coveredFolder.c_str(), "tmpfs", 0, "size=16k");
}

struct ReopenProbe
{
    std::string here;
    int answers = -1;
};

int reopenProbe(void* data, RendererConfinement::Form form)
{
    const ReopenProbe& probe = *static_cast<const ReopenProbe*>(data);
    const int fd = ::open(probe.here.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    RendererConfinement::beforeReopen(coverFolder);
    const char held = static_cast<char>('0' + RendererConfinement::confine(fd, form));
    ssize_t ignored = ::write(probe.answers, &held, 1);
    (void)ignored;
    return 0;
}

// A re-open in namespaces of its own that finds another folder leaves the process unheld (the
// handle from before the new root would lead out of the folder): confine says so, and a renderer
// that ends so says why once on standard error, however many end so.
TEST(RendererConfinement, AFailedReopenIsNotHeldAndSaidOnce)
{
    if (RendererConfinement::landlockAbi() < 1)
        GTEST_SKIP() << "no Landlock in this kernel";
    if (!kernelGivesUserNamespaces())
        GTEST_SKIP() << "no user namespaces: no folder is opened again";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    char real[PATH_MAX];
    ASSERT_NE(::realpath(folder.path().toStdString().c_str(), real), nullptr);
    coveredFolder = real;
    int answers[2];
    ASSERT_EQ(::pipe(answers), 0);
    ReopenProbe probe;
    probe.here = real;
    probe.answers = answers[1];
    const pid_t child = RendererConfinement::startFunction(reopenProbe, &probe);
    ASSERT_GT(child, 0);
    ::close(answers[1]);
    char held = 0;
    EXPECT_EQ(::read(answers[0], &held, 1), 1);
    ::close(answers[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(held - '0', RendererConfinement::NO_EMPTY_ROOT);

    RendererProcesses processes;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        const pid_t renderer = RendererConfinement::startFunction(
            [](void*, RendererConfinement::Form) { return RendererConfinement::NOT_HELD_EXIT + RendererConfinement::NO_EMPTY_ROOT; }, nullptr);
        ASSERT_GT(renderer, 0);
        processes.started(renderer);
        bool stopped = false;
        for (int look = 0; look < 100000 && processes.running(renderer, &stopped); ++look)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    const size_t first = said.find("not held to the data folder");
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("not held to the data folder", first + 1), std::string::npos) << said;
    EXPECT_NE(said.find(RendererConfinement::reason(RendererConfinement::NO_EMPTY_ROOT)), std::string::npos) << said;
}

// What a process started as the viewer starts a renderer saw, in a user namespace of its own
// where the kernel refuses a nested one (the emulator run in a sandbox): the renderer's answers to
// a page's load and paint, how the renderer ended, and whether the starter still sees its root
// and may write its data folder.
struct SandboxSeen
{
    uint32_t layout = 0;
    uint32_t band = 0;
    int rendererStatus = -1;
    bool rootKept = false;
    bool folderWritable = false;
    std::string error;
};

bool sendRequest(int fd, uint32_t tag, const std::string& payload)
{
    return HtmlRenderProtocol::sendMessage(fd, tag, payload);
}

// The tag of the next answer, its payload skipped; 0 when the stream ended or stayed silent.
uint32_t nextAnswer(int fd)
{
    pollfd ready = {fd, POLLIN, 0};
    HtmlRenderProtocol::Header header = {};
    // Only a renderer that never answers meets this bound: a held one ends within its CPU limits.
    if (::poll(&ready, 1, 120000) != 1 || !HtmlRenderProtocol::readAll(fd, &header, sizeof header))
        return 0;
    std::vector<char> payload(header.size);
    return header.size <= HtmlRenderProtocol::MAX_PAYLOAD
                   && (header.size == 0 || HtmlRenderProtocol::readAll(fd, payload.data(), header.size))
               ? header.tag
               : 0;
}

SandboxSeen renderInSandbox(const std::string& renderer, const std::string& folder, bool ownMounts)
{
    int report[2];
    int error[2];
    if (::pipe(report) != 0 || ::pipe(error) != 0)
        return SandboxSeen();
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t starter = ::fork();
    if (starter == 0) {
        ::close(report[0]);
        ::close(error[0]);
        ::dup2(error[1], 2);
        ::signal(SIGPIPE, SIG_IGN);
        // Root of a user namespace of its own (as `unshare -r`, with `-m` a mount namespace too).
        const std::string uidMap = "0 " + std::to_string(uid) + " 1";
        const std::string gidMap = "0 " + std::to_string(gid) + " 1";
        auto put = [](const char* path, const std::string& text) {
            const int fd = ::open(path, O_WRONLY);
            const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            return fd >= 0 && ::close(fd) == 0 && written;
        };
        if (::unshare(CLONE_NEWUSER | (ownMounts ? CLONE_NEWNS : 0)) != 0 || !put("/proc/self/setgroups", "deny")
            || !put("/proc/self/uid_map", uidMap) || !put("/proc/self/gid_map", gidMap))
            _exit(2);
        // A kernel that refuses a nested user namespace; without a mount namespace of its own
        // every mount ends the process that tries it.
        scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSPC), SCMP_SYS(clone), 1,
                         SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_NEWUSER, CLONE_NEWUSER));
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSPC), SCMP_SYS(unshare), 1,
                         SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_NEWUSER, CLONE_NEWUSER));
        if (!ownMounts)
            for (const int call : {SCMP_SYS(mount), SCMP_SYS(umount2), SCMP_SYS(pivot_root), SCMP_SYS(move_mount),
                                   SCMP_SYS(open_tree), SCMP_SYS(mount_setattr), SCMP_SYS(fsopen), SCMP_SYS(fsmount),
                                   SCMP_SYS(chroot)})
                seccomp_rule_add(filter, SCMP_ACT_KILL_PROCESS, call, 0);
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || seccomp_load(filter) != 0)
            _exit(3);
        seccomp_release(filter);
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            _exit(4);
        char* const argv[] = {const_cast<char*>(renderer.c_str()), const_cast<char*>(folder.c_str()), nullptr};
        const pid_t pid = RendererConfinement::start(renderer.c_str(), argv, ends[1]);
        ::close(ends[1]);
        HtmlRenderProtocol::LoadRequest load;
        load.path = "p.htm";
        load.folder = folder;
        HtmlRenderProtocol::PaintRequest paint;
        paint.rows = 20;
        std::string out;
        const uint32_t layout = sendRequest(ends[0], HtmlRenderProtocol::LOAD, HtmlRenderProtocol::writeLoad(load))
                                    ? nextAnswer(ends[0])
                                    : 0;
        const uint32_t band = layout == HtmlRenderProtocol::LAYOUT
                                      && sendRequest(ends[0], HtmlRenderProtocol::PAINT,
                                                     HtmlRenderProtocol::writePaint(paint))
                                  ? nextAnswer(ends[0])
                                  : 0;
        ::close(ends[0]);
        int status = -1;
        if (pid > 0)
            ::waitpid(pid, &status, 0);
        struct stat etc;
        const std::string probe = folder + "/starter-writes.txt";
        const int written = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        out += "layout=" + std::to_string(layout) + "\nband=" + std::to_string(band) + "\n";
        out += "status=" + std::to_string(status) + "\n";
        out += "root=" + std::string(::stat("/etc", &etc) == 0 && ::access(folder.c_str(), F_OK) == 0 ? "1" : "0") + "\n";
        out += "writable=" + std::string(written >= 0 ? "1" : "0") + "\n";
        if (written >= 0) {
            ::close(written);
            ::unlink(probe.c_str());
        }
        ssize_t ignored = ::write(report[1], out.data(), out.size());
        (void)ignored;
        _exit(0);
    }
    ::close(report[1]);
    ::close(error[1]);
    std::string out;
    SandboxSeen seen;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    for (ssize_t n; (n = ::read(error[0], buffer, sizeof buffer)) > 0;)
        seen.error.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    ::close(error[0]);
    int starterStatus = 0;
    ::waitpid(starter, &starterStatus, 0);
    seen.error += "\nstarter ended " + std::to_string(starterStatus);
    seen.layout = static_cast<uint32_t>(std::atoi(field(out, "layout").c_str()));
    seen.band = static_cast<uint32_t>(std::atoi(field(out, "band").c_str()));
    seen.rendererStatus = field(out, "status").empty() ? -1 : std::atoi(field(out, "status").c_str());
    seen.rootKept = field(out, "root") == "1";
    seen.folderWritable = field(out, "writable") == "1";
    return seen;
}

// The emulator run as root of a user namespace where the kernel refuses a nested one (a sandbox
// that disables user namespaces, `unshare -r` with or without `-m`): the viewer starts the
// renderer without namespaces and tells it so. The renderer mounts nothing (where every mount
// would end it, it lays out and paints the page) and leaves the emulator's root and its data
// folder as they were.
TEST(RendererConfinement, TheFormWithoutNamespacesMountsNothingAndShowsPages)
{
    if (RendererConfinement::landlockAbi() < 1)
        GTEST_SKIP() << "no Landlock in this kernel";
    if (!kernelGivesUserNamespaces())
        GTEST_SKIP() << "no user namespaces to run the starter in";
    const std::string renderer = HtmlPageView::rendererPath();
    ASSERT_FALSE(renderer.empty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    char real[PATH_MAX];
    ASSERT_NE(::realpath(dir.path().toStdString().c_str(), real), nullptr);
    const std::string folder = real;
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(folder + "/p.htm", "<html><body><p>page</p></body></html>"));
    for (const bool ownMounts : {false, true}) {
        SCOPED_TRACE(ownMounts ? "user and mount namespace" : "user namespace alone");
        const SandboxSeen seen = renderInSandbox(renderer, folder, ownMounts);
        EXPECT_EQ(seen.layout, HtmlRenderProtocol::LAYOUT) << seen.error;
        EXPECT_EQ(seen.band, HtmlRenderProtocol::BAND) << seen.error;
        EXPECT_TRUE(WIFEXITED(seen.rendererStatus) && WEXITSTATUS(seen.rendererStatus) == 0)
            << "renderer status " << seen.rendererStatus;
        EXPECT_TRUE(seen.rootKept) << "the starter's root";
        EXPECT_TRUE(seen.folderWritable) << "the starter's data folder";
        EXPECT_NE(seen.error.find("no user namespace"), std::string::npos) << seen.error;
    }
}

// A renderer started without its form, or with one it does not know, reads nothing.
TEST(RendererConfinement, ARendererNotToldItsFormRefusesToRender)
{
    const std::string renderer = HtmlPageView::rendererPath();
    ASSERT_FALSE(renderer.empty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeFile(dir.path().toStdString() + "/p.htm", "<html><body><p>page</p></body></html>"));
    const std::string folder = dir.path().toStdString();
    for (const char* form : {static_cast<const char*>(nullptr), "--held=maybe", "--held=own-namespaces "}) {
        SCOPED_TRACE(form ? form : "none");
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(ends[1], 3);
            ::execl(renderer.c_str(), renderer.c_str(), folder.c_str(), form, static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(ends[1]);
        HtmlRenderProtocol::LoadRequest load;
        load.path = "p.htm";
        load.folder = folder;
        sendRequest(ends[0], HtmlRenderProtocol::LOAD, HtmlRenderProtocol::writeLoad(load));
        EXPECT_EQ(nextAnswer(ends[0]), 0u) << "no answer";
        ::close(ends[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)
                    && WEXITSTATUS(status) == RendererConfinement::NOT_HELD_EXIT + RendererConfinement::NO_FORM)
            << status;
    }
    EXPECT_EQ(RendererConfinement::formOf(nullptr), RendererConfinement::Form::UNKNOWN);
    for (const auto form : {RendererConfinement::Form::OWN_NAMESPACES, RendererConfinement::Form::NO_NAMESPACES})
        EXPECT_EQ(RendererConfinement::formOf(RendererConfinement::formArgument(form)), form);
}

// A renderer never outlives the process that started it, however that ends (here at once,
// while the renderer idles with its socket still open elsewhere), and is given no descriptor of
// its starter beyond its standard streams and its socket, close-on-exec or not.
TEST(RendererConfinement, ARendererEndsWithItsStarterAndIsGivenOnlyItsDescriptors)
{
    const std::string renderer = HtmlPageView::rendererPath();
    ASSERT_FALSE(renderer.empty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    int ends[2];
    int report[2];
    int go[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    const pid_t starter = ::fork();
    if (starter == 0) {
        char* const argv[] = {const_cast<char*>(renderer.c_str()), const_cast<char*>(folder.c_str()), nullptr};
        const pid_t pid = RendererConfinement::start(renderer.c_str(), argv, ends[1]);
        ssize_t ignored = ::write(report[1], &pid, sizeof pid);
        char byte = 0;
        ignored = ::read(go[0], &byte, 1);
        (void)ignored;
        _exit(0);
    }
    ::close(ends[1]);
    ::close(report[1]);
    ::close(go[0]);
    pid_t pid = 0;
    ASSERT_EQ(::read(report[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
    ASSERT_GT(pid, 0);
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(handle, 0);
    // It runs, laid out a page (so its start is over), and its starter ends.
    HtmlRenderProtocol::LoadRequest load;
    load.path = "missing.htm";
    load.folder = folder;
    ASSERT_TRUE(sendRequest(ends[0], HtmlRenderProtocol::LOAD, HtmlRenderProtocol::writeLoad(load)));
    EXPECT_NE(nextAnswer(ends[0]), 0u);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ASSERT_EQ(::waitpid(starter, nullptr, 0), starter);
    // Only a renderer that outlives its starter meets this bound.
    pollfd ended = {handle, POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 120000), 1) << "the renderer outlived its starter";
    ::close(handle);
    ::close(ends[0]);
    ::close(report[0]);
    ::close(go[1]);

    // Descriptors of the starter, with and without close-on-exec, reach no program it starts.
    const int leaked = ::fcntl(::open("/dev/null", O_RDONLY | O_CLOEXEC), F_DUPFD, 40);
    ASSERT_GE(leaked, 40);
    ASSERT_EQ(::fcntl(leaked, F_SETFD, 0), 0);
    int out[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out), 0);
    char* const list[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                          const_cast<char*>("exec /bin/ls -1v /proc/self/fd >&3"), nullptr};
    const pid_t lister = RendererConfinement::start("/bin/sh", list, out[1]);
    ::close(out[1]);
    ASSERT_GT(lister, 0);
    std::string seen;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        seen.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    ::waitpid(lister, nullptr, 0);
    ::close(leaked);
    std::istringstream lines(seen);
    std::vector<int> open;
    for (std::string line; std::getline(lines, line);)
        open.push_back(std::atoi(line.c_str()));
    // The standard streams, the socket, and the folder the listing opened (its last).
    EXPECT_GE(open.size(), 4u) << seen;
    for (const int fd : open)
        EXPECT_TRUE(fd <= 3 || fd == open.back()) << "descriptor " << fd << " in:\n" << seen;
}

// The new process runs on a stack of its own in this process's memory until it runs its program;
// in the address sanitizer's build its frames mark that stack's shadow. Memory mapped where the
// stack was (the next mapping of its size, most likely) is as clean as any other.
TEST(RendererConfinement, TheStackAStartedProgramRanOnIsGivenBackClean)
{
#if defined(__SANITIZE_ADDRESS__)
    for (int round = 0; round < 4; ++round) {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
        const pid_t pid = RendererConfinement::start("/bin/true", argv, ends[1]);
        ::close(ends[0]);
        ::close(ends[1]);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
        constexpr size_t kStack = 256 * 1024;
        void* mapped = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        const void* poisoned = __asan_region_is_poisoned(mapped, kStack);
        ::munmap(mapped, kStack);
        EXPECT_EQ(poisoned, nullptr) << "round " << round;
    }
#else
    GTEST_SKIP() << "only the address sanitizer's build marks memory";
#endif
}

} // namespace
