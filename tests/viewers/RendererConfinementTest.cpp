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
#include "viewers/RendererConfinement.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The renderer process runs held: no new privileges, a seccomp filter, and no file open but its
// socket, /dev/null and the data folder (besides the event loop's own descriptors).
TEST_F(RendererConfinementTest, TheRendererRunsHeld)
{
    harness.dataDir().write("p.htm", "<html><body><p>p</p></body></html>");
    HtmlPageView viewer;
    ASSERT_TRUE(viewer.loadHtml("p.htm", -1, 0));
    Display display;
    ASSERT_TRUE(paintUntilSettled(display, viewer));
    const int pid = viewer.rendererPid();
    ASSERT_GT(pid, 0);
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    std::string noNewPrivs;
    std::string seccomp;
    while (std::getline(status, line)) {
        if (line.rfind("NoNewPrivs:", 0) == 0)
            noNewPrivs = line;
        if (line.rfind("Seccomp:", 0) == 0)
            seccomp = line;
    }
    EXPECT_EQ(noNewPrivs, "NoNewPrivs:\t1");
    EXPECT_EQ(seccomp, "Seccomp:\t2");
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
        const int held = RendererConfinement::confine(fd);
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

} // namespace
