// The HTML viewer on the running firmware with its page renderer process: no page holds the step,
// a renderer that stalls or ends shows the error with the page's name, an idle page is not painted
// again, the page's pictures and layout stay out of the firmware's pool, and anchors are followed.

#include "base/MemoryPool.h"
#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/graphics/PictureWriters.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/HeavyPages.h"
#include "tests/support/LanguageHarness.h"
#include "tests/support/MachineQueue.h"
#include "tests/support/PageSettle.h"
#include "tests/support/ProcessCensus.h"
#include "tests/support/ThreadWatch.h"
#include "ui/ButtonCode.h"
#include "ui/FormManager.h"
#include "viewers/FormHtmlViewer.h"
#include "viewers/HTMLViewer.h"
#include "viewers/HtmlPageView.h"
#include "viewers/RendererConfinement.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <chrono>
#include <climits>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string page(const std::string& body)
{
    return "<html><body>" + body + "</body></html>";
}

std::string paragraphs(int n, const char* word)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "<p>" + std::string(word) + " " + std::to_string(i) + "</p>";
    return out;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The page as its renderer draws it into a 320 x 200 view, its height and the renderer's process;
// on the test's thread (a display is a widget), while the firmware waits between steps. A null
// image when it fails.
QImage drawnByRenderer(const char* path, int* pageHeight = nullptr, int* rendererPid = nullptr)
{
    QImage image;
    Display display;
    HtmlPageView viewer;
    if (!viewer.loadHtml(path, -1, 0) || !paintUntilSettled(display, viewer))
        return image;
    if (pageHeight)
        *pageHeight = viewer.pageHeight();
    if (rendererPid)
        *rendererPid = viewer.rendererPid();
    image = QImage(320, 200, QImage::Format_RGB888);
    for (int y = 0; y < 200; ++y)
        std::memcpy(image.scanLine(y), display.getFrameBuffer() + y * Display::BYTES_PER_ROW, Display::BYTES_PER_ROW);
    return image;
}

// The real path of a folder, or of process pid's working folder ("/proc/<pid>/cwd"); empty when it
// cannot be read.
std::string realFolder(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string workingFolder(int pid)
{
    return realFolder("/proc/" + std::to_string(pid) + "/cwd");
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

// Waits up to 5 s for process pid to be gone (ended and reaped: no zombie left).
bool goneSoon(int pid)
{
    const auto start = std::chrono::steady_clock::now();
    while (::kill(pid, 0) == 0 && msSince(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// Waits up to 5 s for this process to have n renderer children (the ended ones are reaped by a
// thread of their own), and returns the count then.
int renderersSoon(int n)
{
    const auto start = std::chrono::steady_clock::now();
    while (census::rendererChildren() != n && msSince(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return census::rendererChildren();
}

// Lists the core files in a folder.
QStringList coreFiles(const std::string& folder)
{
    return QDir(QString::fromStdString(folder)).entryList({"core*"}, QDir::Files | QDir::Hidden | QDir::System);
}

class HtmlRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(HtmlPageView::rendererPath().empty()) << "vela-html-renderer is built beside the tests";
        harness.start();
    }

    FormHtmlViewer* top() { return dynamic_cast<FormHtmlViewer*>(harness.manager()->getActiveForm()); }

    void open(const char* path)
    {
        harness.runOnFirmware([path] { FormManager::instance(nullptr)->addForm(new FormHtmlViewer(path), true); });
    }

    void tap(ButtonCode code)
    {
        harness.press(code);
        harness.step();
        harness.release();
        harness.step(2);
    }

    // Presses code and stops the renderer pid in the step that hands it the request (a renderer
    // stopped while idle is replaced instead).
    void tapAndStop(ButtonCode code, int pid)
    {
        harness.press(code);
        for (int i = 0; i < 10 && (i == 0 || top()->viewer.isSettled()); ++i)
            harness.step();
        ASSERT_FALSE(top()->viewer.isSettled());
        ASSERT_EQ(top()->viewer.rendererPid(), pid);
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
        harness.release();
        harness.step(2);
    }

    // Steps in real time until the viewer has no document (its page failed), or 10 s.
    bool stepUntilFailed()
    {
        const auto start = std::chrono::steady_clock::now();
        while (top() && top()->hasDocument()) {
            if (msSince(start) > 10000)
                return false;
            harness.step();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return top() != nullptr;
    }

    // Steps until the page on top is settled and its scroll has stopped.
    bool rest()
    {
        for (int i = 0; i < 200; ++i) {
            if (!settlePage(harness))
                return false;
            if (!top() || top()->viewer.getCurrentOffset() == top()->viewer.getTargetOffset()) {
                harness.step(2);
                return settlePage(harness);
            }
            harness.step();
        }
        return false;
    }

    // Waits until a signal sent to pid has taken effect (state 'T', 'Z', or gone).
    static void awaitState(int pid, const char* states)
    {
        const auto start = std::chrono::steady_clock::now();
        while (!std::strchr(states, census::processState(pid)) && msSince(start) < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // The middle of the screen, where the page is: the header's clock and the soft keys left out.
    QImage pageArea() const { return harness.frame().copy(0, 40, 300, 140); }

    // Repaints during n steps.
    unsigned paintsDuring(int n)
    {
        const unsigned before = harness.manager()->getRedrawCount();
        harness.step(n);
        return harness.manager()->getRedrawCount() - before;
    }

    FirmwareHarness harness;
};

TEST_F(HtmlRendererTest, PagesThatHeldTheStepHoldItNoLongerAndEscapeIsAnswered)
{
    QImage picture(600, 400, QImage::Format_RGB888);
    picture.fill(qRgb(40, 120, 200));
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(picture.save(QString::fromStdString(harness.dataDir().path() + "/picture" + std::to_string(i) + ".png")));
    for (const auto& heavyPage : heavy::pagesThatHeldTheStep()) {
        SCOPED_TRACE(heavyPage.first);
        harness.dataDir().write(heavyPage.first, heavyPage.second);
        // Each step's CPU time on the firmware thread, and where that thread slept in the steps (a
        // step may start the page's renderer).
        const int firmware = harness.firmwareTid();
        KernelSleeps stepSleeps(firmware, true, true);
        auto cpuOf = [&](const std::function<void()>& turn) {
            const double before = threadCpuMs(firmware);
            stepSleeps.enter();
            turn();
            stepSleeps.leave();
            return threadCpuMs(firmware) - before;
        };
        const auto opened = std::chrono::steady_clock::now();
        double worst = cpuOf([&] { open(heavyPage.first.c_str()); });
        double worstWall = harness.lastTurnMs();
        ASSERT_NE(top(), nullptr);
        auto timedStep = [&] {
            worst = std::max(worst, cpuOf([&] { EXPECT_TRUE(harness.step()); }));
            worstWall = std::max(worstWall, harness.lastTurnMs());
        };
        auto atRest = [this] {
            return !top() || (top()->viewer.isSettled() && top()->viewer.getCurrentOffset() == top()->viewer.getTargetOffset());
        };
        // Until the page is laid out and on the screen, then to its end and back to its top.
        for (int i = 0; i < 3 || (!atRest() && msSince(opened) < 20000); ++i) {
            timedStep();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double load = msSince(opened);
        for (ButtonCode key : {KEY_1, KEY_2}) {
            harness.press(key);
            timedStep();
            harness.release();
            const auto pressed = std::chrono::steady_clock::now();
            for (int i = 0; i < 3 || (!atRest() && msSince(pressed) < 20000); ++i) {
                timedStep();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ASSERT_NE(top(), nullptr);
        const bool shown = top()->hasDocument();
        if (shown) {
            EXPECT_GT(top()->viewer.pageHeight(), 0);
        }
        // The same loose margin over the viewer's 100 ms bound as the applications' bound tests, in
        // the firmware thread's CPU time.
        EXPECT_LT(worst, 500.0);
        RecordProperty(heavyPage.first, std::to_string(worst));
        std::printf("page %-18s %s after %6.0f ms, worst step %6.1f ms (%6.1f ms of CPU)\n", heavyPage.first.c_str(),
                    shown ? "shown " : "failed", load, worstWall, worst);
        // The steps that answer Escape, each by the firmware thread's work in it.
        harness.press(KEY_ESC);
        double escapeMs = cpuOf([&] { harness.step(); });
        harness.release();
        for (int i = 0; i < 2; ++i)
            escapeMs += cpuOf([&] { harness.step(); });
        EXPECT_LT(escapeMs, 500.0);
        EXPECT_EQ(stepSleeps.seen(), "") << "a step waited for something outside";
        EXPECT_EQ(harness.manager()->getFormsCount(), 1);
    }
}

TEST_F(HtmlRendererTest, ARendererThatEndsOrStallsShowsTheErrorWithTheFailedPage)
{
    // The pages linked take the renderer a while, so that it is stopped at work.
    harness.dataDir().write("d/p0.htm", page("<a href=\"p1.htm\">next</a><a href=\"p2.htm\">other</a>"));
    harness.dataDir().write("d/p1.htm", heavy::pagesThatHeldTheStep().front().second);
    harness.dataDir().write("d/p2.htm", heavy::pagesThatHeldTheStep().front().second);
    open("d/p0.htm");
    ASSERT_TRUE(settlePage(harness));

    // Ended while it lays out the next page: the error at once, naming that page; back is p0.
    tap(KEY_UP);
    ASSERT_TRUE(settlePage(harness));
    int pid = top()->viewer.rendererPid();
    ASSERT_GT(pid, 0);
    tapAndStop(KEY_ENTER, pid);
    EXPECT_TRUE(top()->viewer.isLoading());
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(stepUntilFailed());
    EXPECT_STREQ(top()->errorPath(), "d/p1.htm");
    tap(KEY_ESC);
    ASSERT_TRUE(settlePage(harness));
    ASSERT_NE(top(), nullptr);
    EXPECT_STREQ(top()->viewer.getFileName(), "p0.htm");
    EXPECT_GT(top()->viewer.pageHeight(), 0);

    // Stalled: ended after its wall bound, the firmware stepping all the while.
    tap(KEY_UP);
    ASSERT_TRUE(settlePage(harness));
    pid = top()->viewer.rendererPid();
    const auto asked = std::chrono::steady_clock::now();
    tapAndStop(KEY_ENTER, pid);
    ASSERT_TRUE(stepUntilFailed());
    EXPECT_GE(msSince(asked), HtmlPageView::LOAD_WALL_MS - 100);
    EXPECT_STREQ(top()->errorPath(), "d/p2.htm");
    // The stalled renderer was ended and reaped.
    EXPECT_TRUE(goneSoon(pid));
}

TEST_F(HtmlRendererTest, ARendererSlowedByABusyMachineStillShowsItsPage)
{
    harness.dataDir().write("start.htm", page("<a href=\"float-tables.htm\">tables</a>"));
    harness.dataDir().write("float-tables.htm", heavy::pagesThatHeldTheStep().front().second);
    open("start.htm");
    ASSERT_TRUE(settlePage(harness));
    tap(KEY_UP);
    ASSERT_TRUE(settlePage(harness));
    const int pid = top()->viewer.rendererPid();
    ASSERT_GT(pid, 0);

    // The renderer gets 2.5 % of a core, as on a machine far busier than its cores: it works all
    // the while, but takes longer than the wall bound.
    std::atomic<bool> starving{true};
    std::thread starver([&starving, pid] {
        while (starving.load()) {
            kill(pid, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(195));
            kill(pid, SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    tap(KEY_ENTER);
    const auto asked = std::chrono::steady_clock::now();
    bool settled = false;
    while (!settled && top() && top()->hasDocument() && msSince(asked) < HtmlPageView::MAX_WALL_MS + 5000) {
        harness.step();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        settled = top() && top()->viewer.isSettled() && std::strcmp(top()->viewer.getFileName(), "float-tables.htm") == 0;
    }
    const double took = msSince(asked);
    starving.store(false);
    starver.join();
    kill(pid, SIGCONT);

    ASSERT_NE(top(), nullptr);
    EXPECT_TRUE(settled) << "after " << took << " ms";
    EXPECT_TRUE(top()->hasDocument());
    EXPECT_GT(top()->viewer.pageHeight(), 0);
    std::printf("the starved renderer's page settled or failed after %.0f ms (wall bound %d ms)\n", took,
                HtmlPageView::LOAD_WALL_MS);
}

TEST_F(HtmlRendererTest, OnlyTheViewerOnTopHoldsARendererAndThoseBelowAskAgain)
{
    constexpr int kViewers = 6;
    std::vector<QImage> shown;
    std::vector<int> offsets;
    const int descriptors = census::openDescriptors();
    for (int i = 0; i < kViewers; ++i) {
        const std::string name = "s/" + std::to_string(i) + ".htm";
        harness.dataDir().write(name, page(paragraphs(80, ("page " + std::to_string(i)).c_str())));
        open(name.c_str());
        ASSERT_TRUE(rest());
        for (int k = 0; k <= i; ++k)
            tap(KEY_UP);
        ASSERT_TRUE(rest());
        offsets.push_back(top()->viewer.getCurrentOffset());
        shown.push_back(pageArea());
        EXPECT_LE(census::rendererChildren(), 2) << "viewer " << i;
    }
    EXPECT_LE(census::openDescriptors(), descriptors + 4);

    // Each viewer below shows its page where it was left; a scroll that needs a new band asks a
    // renderer for the page again, and back at the place the picture is the same.
    for (int i = kViewers - 1; i > 0; --i) {
        tap(KEY_5);
        ASSERT_TRUE(rest());
        ASSERT_NE(top(), nullptr);
        ASSERT_TRUE(top()->hasDocument());
        EXPECT_EQ(top()->viewer.getFileName(), std::to_string(i - 1) + ".htm");
        EXPECT_EQ(top()->viewer.getCurrentOffset(), offsets[static_cast<size_t>(i - 1)]);
        EXPECT_TRUE(pageArea() == shown[static_cast<size_t>(i - 1)]) << "viewer " << i - 1;
        tap(KEY_1);
        ASSERT_TRUE(rest());
        ASSERT_TRUE(top()->hasDocument());
        EXPECT_GT(top()->viewer.rendererPid(), 0);
        EXPECT_EQ(top()->viewer.getCurrentOffset(), top()->viewer.getClientHeight() - top()->viewer.pageHeight());
        EXPECT_LE(census::rendererChildren(), 2);
    }
    tap(KEY_5);
    harness.step(2);
    EXPECT_LE(census::rendererChildren(), 1);
    EXPECT_LE(census::openDescriptors(), descriptors + 2);
}

TEST_F(HtmlRendererTest, ARendererThatEndsOrStopsWhileIdleIsReplacedUnseen)
{
    harness.dataDir().write("long.htm", page(paragraphs(80, "line")));
    harness.dataDir().write("one.htm", page("<p>one line</p>"));
    open("long.htm");
    ASSERT_TRUE(rest());
    const QImage atTop = pageArea();
    for (int signal : {SIGKILL, SIGSTOP}) {
        SCOPED_TRACE(signal);
        tap(KEY_1);
        ASSERT_TRUE(rest());
        const int pid = top()->viewer.rendererPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, signal), 0);
        awaitState(pid, signal == SIGKILL ? "Z" : "T");
        harness.step(5);
        EXPECT_TRUE(top()->hasDocument());
        // The next key that needs the renderer gets a new one, which lays the page out again.
        tap(KEY_2);
        ASSERT_TRUE(rest());
        ASSERT_TRUE(top()->hasDocument()) << "the old viewer showed \"Error opening file\"";
        EXPECT_NE(top()->viewer.rendererPid(), pid);
        EXPECT_EQ(top()->viewer.getCurrentOffset(), 0);
        EXPECT_TRUE(pageArea() == atTop);
        EXPECT_EQ(census::processState(pid), 0) << "ended and reaped";
    }

    // A spare renderer that was stopped or ended: the next page opens at once all the same, not
    // after its bound passed; a busy machine's due taken off (what the test's and the firmware's
    // threads and the page's renderer waited for a processor meanwhile).
    for (int signal : {SIGSTOP, SIGKILL}) {
        SCOPED_TRACE(signal);
        const int spare = top()->viewer.rendererPid();
        ASSERT_GT(spare, 0);
        tap(KEY_5);
        ASSERT_EQ(census::processState(spare) != 0, true) << "kept as the spare";
        ASSERT_EQ(kill(spare, signal), 0);
        awaitState(spare, signal == SIGKILL ? "Z" : "T");
        MachineDue due;
        auto lookAtTheMachine = [&] {
            due.lookAtThread(currentTid());
            due.lookAtThread(harness.firmwareTid());
            due.lookAtProcess(top() ? top()->viewer.rendererPid() : 0);
        };
        lookAtTheMachine();
        const auto opened = std::chrono::steady_clock::now();
        open(signal == SIGSTOP ? "one.htm" : "long.htm");
        while (top() && top()->hasDocument() && !(top()->viewer.isSettled() && top()->viewer.pageHeight() > 0)
               && msSince(opened) < 20000) {
            lookAtTheMachine();
            harness.step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        lookAtTheMachine();
        const double shownAfter = msSince(opened);
        ASSERT_TRUE(rest());
        EXPECT_LT(shownAfter - due.ms(), HtmlPageView::LOAD_WALL_MS / 2)
            << "shown after " << shownAfter << " ms, the machine's due " << due.ms() << " ms";
        ASSERT_TRUE(top()->hasDocument());
        EXPECT_GT(top()->viewer.pageHeight(), 0);
        EXPECT_EQ(census::processState(spare), 0);
    }
    EXPECT_LE(census::rendererChildren(), 1);
}

TEST_F(HtmlRendererTest, ARendererEndedByItsLimitIsNotAskedAgainAndLeavesNoCoreFile)
{
    // Core files on, as a pilot's shell may have them: the renderer's own limit keeps them off.
    struct rlimit core;
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
    const struct rlimit before = core;
    core.rlim_cur = core.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &core), 0);
    harness.dataDir().write("a.htm", page("<p>a</p>"));
    harness.dataDir().write("b.htm", page("<a href=\"heavy.htm\">heavy</a>"));
    harness.dataDir().write("heavy.htm", heavy::pagesThatHeldTheStep().front().second);

    // The CPU limit ends a renderer by SIGPROF (SIGXCPU past the rlimit, which dumps core): the
    // page is given to the spare taken from a closed viewer and fails once, in one renderer.
    for (int signal : {SIGPROF, SIGXCPU}) {
        SCOPED_TRACE(signal);
        open("a.htm");
        ASSERT_TRUE(rest());
        tap(KEY_5);
        ASSERT_EQ(census::rendererChildren(), 1) << "the spare";
        open("b.htm");
        ASSERT_TRUE(rest());
        const int pid = top()->viewer.rendererPid();
        const std::string working = workingFolder(pid);
        ASSERT_FALSE(working.empty());
        const QStringList coresBefore = coreFiles(working);
        tap(KEY_UP);
        ASSERT_TRUE(rest());
        tapAndStop(KEY_ENTER, pid);
        ASSERT_EQ(kill(pid, signal), 0);
        ASSERT_EQ(kill(pid, SIGCONT), 0);
        ASSERT_TRUE(stepUntilFailed());
        EXPECT_STREQ(top()->errorPath(), "heavy.htm");
        harness.step(5);
        EXPECT_EQ(renderersSoon(0), 0) << "no second renderer laid the page out";
        EXPECT_EQ(coreFiles(working), coresBefore) << working;
        tap(KEY_5);
    }
    setrlimit(RLIMIT_CORE, &before);
    QDir folder(QString::fromStdString(harness.dataDir().path()));
    EXPECT_TRUE(folder.entryList({"core*"}, QDir::Files | QDir::Hidden).isEmpty());
}

// The renderer works outside the data folder and is held to the folder it was started for: after
// a change of the data folder, and again after another folder was put in its place under the same
// name, the page is read from the new folder by a new renderer, and the spare held to the old one
// is ended.
TEST_F(HtmlRendererTest, TheRendererWorksOutsideTheDataFolderAndIsHeldToTheFolderItWasStartedFor)
{
    const std::string first = harness.dataDir().path();
    harness.dataDir().write("p.htm", page(paragraphs(1, "first")));
    open("p.htm");
    ASSERT_TRUE(rest());
    ASSERT_TRUE(top()->hasDocument());
    const int pid = top()->viewer.rendererPid();
    ASSERT_GT(pid, 0);
    const int firstHeight = top()->viewer.pageHeight();
    const std::string working = workingFolder(pid);
    const std::string data = realFolder(first);
    ASSERT_FALSE(working.empty());
    ASSERT_FALSE(data.empty());
    EXPECT_NE(working, data);
    EXPECT_NE(working.rfind(data + "/", 0), 0u) << working;
    tap(KEY_5);
    ASSERT_EQ(census::rendererChildren(), 1) << "the spare";

    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const std::string second = parent.path().toStdString() + "/data";
    ASSERT_EQ(::mkdir(second.c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(second + "/p.htm", page(paragraphs(20, "second"))));
    struct Back
    {
        std::string folder;
        ~Back() { EXPECT_EQ(::chdir(folder.c_str()), 0); }
    } back{first};
    ASSERT_EQ(::chdir(second.c_str()), 0);
    int secondHeight = 0;
    int servedBy = 0;
    ASSERT_FALSE(drawnByRenderer("p.htm", &secondHeight, &servedBy).isNull());
    EXPECT_NE(servedBy, pid) << "a renderer held to the new folder served the page";
    EXPECT_GT(secondHeight, firstHeight);
    const int secondPid = servedBy;

    ASSERT_EQ(std::rename(second.c_str(), (second + "-old").c_str()), 0);
    ASSERT_EQ(::mkdir(second.c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(second + "/p.htm", page(paragraphs(40, "third"))));
    ASSERT_EQ(::chdir(second.c_str()), 0);
    int thirdHeight = 0;
    ASSERT_FALSE(drawnByRenderer("p.htm", &thirdHeight, &servedBy).isNull());
    EXPECT_NE(servedBy, secondPid);
    EXPECT_GT(thirdHeight, secondHeight);
    EXPECT_EQ(workingFolder(servedBy), working);
    EXPECT_TRUE(goneSoon(pid)) << "the renderer held to the first folder";
}

// A renderer is undumpable, so no core file is written whatever the core pattern (a piped one
// ignores the core size limit). Seen from a process of the same user, which may read the working
// folder of a dumpable process and not that of an undumpable one; both run as "nobody", so the
// test needs root.
TEST(HtmlRendererProcess, ARendererIsUndumpable)
{
    const std::string& renderer = HtmlPageView::rendererPath();
    ASSERT_FALSE(renderer.empty());
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run processes as another user";
    const uid_t nobody = 65534;
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // Runs a program as nobody, with the renderer's end of the socket as descriptor 3.
    auto startAsNobody = [&](const char* program, const char* argument, const char* more) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::dup2(ends[1], 3) < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0
                || ::setuid(nobody) != 0)
                _exit(126);
            ::execl(program, program, argument, more, static_cast<char*>(nullptr));
            _exit(127);
        }
        return child;
    };
    // Reads pid's working folder as nobody: 0 when it could, 1 when refused.
    auto readableByNobody = [&](pid_t pid) {
        const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
        const pid_t child = ::fork();
        if (child == 0) {
            char target[PATH_MAX];
            _exit(::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0
                          && ::readlink(link.c_str(), target, sizeof target) > 0
                      ? 0
                      : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    auto awaitWorkingFolder = [](pid_t pid, const std::string& folder) {
        const auto start = std::chrono::steady_clock::now();
        while (workingFolder(pid) != folder && msSince(start) < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return workingFolder(pid) == folder;
    };
    const pid_t sleeper = startAsNobody("/bin/sleep", "30", nullptr);
    const pid_t process = startAsNobody(renderer.c_str(), "/tmp",
                                        RendererConfinement::formArgument(RendererConfinement::Form::NO_NAMESPACES));
    ::close(ends[1]);
    ASSERT_GT(sleeper, 0);
    ASSERT_GT(process, 0);
    const std::string here = workingFolder(::getpid());
    // The renderer has left the folder it was started in once it works in "/".
    const bool started = awaitWorkingFolder(sleeper, here) && awaitWorkingFolder(process, "/");
    const bool sleeperReadable = readableByNobody(sleeper);
    const bool rendererReadable = readableByNobody(process);
    ::close(ends[0]);
    ::kill(sleeper, SIGKILL);
    int status = 0;
    ::waitpid(sleeper, &status, 0);
    ::waitpid(process, &status, 0);
    ASSERT_TRUE(started);
    EXPECT_TRUE(sleeperReadable) << "a dumpable process of the same user";
    EXPECT_FALSE(rendererReadable);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended on its own when the socket closed";
}

TEST_F(HtmlRendererTest, EscapeLeavesAPageStillBeingLaidOutAndEndsItsRenderer)
{
    harness.dataDir().write("a.htm", page("<a href=\"b.htm\">b</a>"));
    harness.dataDir().write("b.htm", heavy::pagesThatHeldTheStep().front().second);
    open("a.htm");
    ASSERT_TRUE(settlePage(harness));
    tap(KEY_UP);
    ASSERT_TRUE(settlePage(harness));
    const int pid = top()->viewer.rendererPid();
    tapAndStop(KEY_ENTER, pid);
    EXPECT_TRUE(top()->viewer.isLoading());
    tap(KEY_5);
    EXPECT_EQ(harness.manager()->getFormsCount(), 1);
    // Ended and reaped without the step waiting for it.
    EXPECT_TRUE(goneSoon(pid));
}

TEST_F(HtmlRendererTest, AnIdlePageIsNotPaintedAgain)
{
    harness.dataDir().write("long.htm", page(paragraphs(60, "line")));
    open("long.htm");
    ASSERT_TRUE(settlePage(harness));
    harness.step(10);
    // As the idle main page: the clock's second at most.
    EXPECT_LE(paintsDuring(100), 2u);
    tap(KEY_1);
    EXPECT_GE(paintsDuring(5), 2u) << "the scroll is painted as it moves, at the regular pace";
    ASSERT_TRUE(settlePage(harness));
    harness.step(40);
    ASSERT_TRUE(settlePage(harness));
    harness.step(5);
    EXPECT_EQ(top()->viewer.getCurrentOffset(), top()->viewer.getTargetOffset());
    EXPECT_LE(paintsDuring(100), 2u);
}

TEST_F(HtmlRendererTest, PicturesAndLayoutStayOutOfThePool)
{
    QImage picture(600, 400, QImage::Format_RGB888);
    picture.fill(qRgb(200, 40, 40));
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(picture.save(QString::fromStdString(harness.dataDir().path() + "/picture" + std::to_string(i) + ".png")));
    harness.dataDir().write("pictures.htm", heavy::pictures(40));
    harness.step(2);
    const size_t before = tlsf_used_size();
    size_t most = before;
    size_t held = 0;
    open("pictures.htm");
    ASSERT_TRUE(settlePage(harness));
    ASSERT_TRUE(top()->hasDocument());
    // Each jump to the end draws pictures whose size the page learns, so the end moves on.
    for (int i = 0; i < 60; ++i) {
        tap(KEY_1);
        harness.step(10);
        ASSERT_TRUE(settlePage(harness));
        most = std::max(most, tlsf_used_size());
        held = std::max(held, top()->viewer.heldBytes());
    }
    EXPECT_LT(top()->viewer.getCurrentOffset(), -4000);
    EXPECT_GT(top()->viewer.pageHeight(), 10 * 400);
    EXPECT_LT(most - before, size_t(64) * 1024) << "the old viewer took 7.5 MiB of the pool for this page";
    EXPECT_GT(held, 0u);
    EXPECT_LE(held, HtmlPageView::MAX_HELD_BYTES);
    std::printf("pool taken %zu bytes, viewer side held %zu bytes\n", most - before, held);
}

// Pictures far larger than they are shown: decoded in the renderer's own memory and reduced as
// they are decoded, every one is drawn, also those that did not fit at first.
TEST_F(HtmlRendererTest, LargePicturesShownSmallAreAllDrawn)
{
    struct Case
    {
        const char* name;
        int count;
        int width;
        int height;
        const char* format;
        int shownWidth;
        int shownHeight;
    };
    // Screenshots, photographs from a camera, and scans.
    const Case cases[] = {
        {"shots", 4, 1920, 1080, "png", 150, 84},
        {"photos", 6, 8000, 6000, "jpg", 100, 75},
        {"scans", 40, 2000, 1500, "png", 40, 30},
    };
    const QRgb colour = qRgb(200, 30, 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A gradient with the colour in the middle, where the reduced picture keeps it.
        QImage picture(c.width, c.height, QImage::Format_RGB888);
        picture.fill(colour);
        for (int y = 0; y < c.height; y += 7)
            for (int x = 0; x < c.width / 8; ++x)
                picture.setPixel(x, y, qRgb(x % 256, y % 256, 90));
        const std::string first = harness.dataDir().path() + "/" + c.name + "0." + c.format;
        ASSERT_TRUE(picture.save(QString::fromStdString(first), nullptr, 80));
        picture = QImage();
        std::string body;
        for (int i = 0; i < c.count; ++i) {
            const std::string file = std::string(c.name) + std::to_string(i) + "." + c.format;
            if (i > 0) {
                ASSERT_TRUE(QFile::copy(QString::fromStdString(first),
                                        QString::fromStdString(harness.dataDir().path() + "/" + file)));
            }
            body += "<img style=\"float:left\" src=\"" + file + "\" width=\"" + std::to_string(c.shownWidth)
                    + "\" height=\"" + std::to_string(c.shownHeight) + "\">";
        }
        const std::string pageName = std::string(c.name) + ".htm";
        harness.dataDir().write(pageName, "<html><body style=\"margin:0\">" + body + "</body></html>");
        open(pageName.c_str());
        ASSERT_TRUE(rest());
        ASSERT_TRUE(top()->hasDocument());
        // The pictures float in rows from the top left; each shows its colour in its right part.
        const QImage frame = harness.frame();
        const int perRow = top()->viewer.getClientWidth() / c.shownWidth;
        int drawn = 0;
        for (int i = 0; i < c.count; ++i) {
            const int x = (i % perRow) * c.shownWidth + c.shownWidth * 3 / 4;
            const int y = (i / perRow) * c.shownHeight + c.shownHeight / 2;
            const QRgb p = frame.pixel(x, y);
            drawn += std::abs(qRed(p) - 200) < 12 && std::abs(qGreen(p) - 30) < 12 && std::abs(qBlue(p) - 40) < 12;
        }
        std::printf("%s: %d of %d pictures drawn (page %d x %d, view %d)\n", c.name, drawn, c.count,
                    top()->viewer.pageWidth(), top()->viewer.pageHeight(), top()->viewer.getClientHeight());
        EXPECT_EQ(drawn, c.count);
        if (drawn != c.count)
            harness.savePng(::testing::TempDir() + c.name + "-not-all-drawn.png");
        if (const char* keep = std::getenv("VELA_TEST_SCREENSHOTS"))
            harness.savePng(std::string(keep) + "/" + c.name + ".png");
        tap(KEY_5);
    }
}

// The CPU time process pid has used, in ms; -1 when it cannot be read.
double cpuMsOf(int pid)
{
    clockid_t clock;
    timespec used{};
    if (pid <= 0 || clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return -1;
    return used.tv_sec * 1000.0 + used.tv_nsec / 1e6;
}

// A picture whose decoding alone takes longer than a band's budget stays blank and its page shows,
// within the renderer's CPU limit: a valid 65500 x 65500 baseline JPEG (16.7 MB of grey), shown at
// a size and at its own.
TEST_F(HtmlRendererTest, APictureTooSlowToDecodeStaysBlankAndItsPageShows)
{
    harness.dataDir().write("huge.jpg", pictures::uniformGreyJpeg(65500, 65500));
    for (const char* size : {" width=\"100\" height=\"80\"", ""}) {
        SCOPED_TRACE(size);
        auto with = [size](const char* src) {
            return page("<p>before</p><img src=\"" + std::string(src) + "\"" + size + "><p>after</p>");
        };
        harness.dataDir().write("huge.htm", with("huge.jpg"));
        harness.dataDir().write("none.htm", with("none.jpg"));
        open("none.htm");
        ASSERT_TRUE(rest());
        const QImage blank = pageArea();
        const int pid = top()->viewer.rendererPid();
        const double cpuBefore = cpuMsOf(pid);
        tap(KEY_5);

        const auto opened = std::chrono::steady_clock::now();
        open("huge.htm");
        ASSERT_TRUE(rest());
        const double took = msSince(opened);
        ASSERT_NE(top(), nullptr);
        const bool shown = top()->hasDocument();
        std::printf("65500 x 65500 JPEG%s: %s after %.0f ms, renderer CPU %.0f ms\n", size,
                    shown ? "page shown" : "\"Error opening file\"", took,
                    shown && top()->viewer.rendererPid() == pid ? cpuMsOf(pid) - cpuBefore : -1.0);
        ASSERT_TRUE(shown) << "the renderer passed its CPU limit";
        EXPECT_TRUE(pageArea() == blank) << "the picture stays blank";
        EXPECT_TRUE(top()->viewer.isSettled()) << "and is not asked for again";
        tap(KEY_5);
    }
}

// Where the page places the element named name, laid out as the screen lays it out.
int anchorTop(const std::string& path, const char* name, int width, int height)
{
    HTMLViewer viewer;
    EXPECT_TRUE(viewer.loadHtml(path.c_str(), -1, 0));
    viewer.layoutFor(width, height);
    int top = -1;
    viewer.forEachAnchor([&](const char* anchor, int y) {
        if (top < 0 && std::strcmp(anchor, name) == 0)
            top = y;
    });
    return top;
}

TEST_F(HtmlRendererTest, AnchorsOfThisPageAndOfOtherPagesAreScrolledTo)
{
    harness.dataDir().write("h/a.htm", page("<p><a href=\"#s3\">three</a></p>" + paragraphs(30, "a")
                                            + "<h2 id=\"s3\">Three</h2>" + paragraphs(30, "b")));
    harness.dataDir().write("h/c.htm", page("<p><a href=\"b.htm#n2\">b two</a></p>"));
    harness.dataDir().write("h/b.htm", page(paragraphs(25, "c") + "<a name=\"n2\"></a><h3>Two</h3>"
                                            + paragraphs(30, "d") + "<p id=\"end\">end</p>"));
    open("h/a.htm");
    ASSERT_TRUE(settlePage(harness));
    HtmlPageView& viewer = top()->viewer;
    const int width = viewer.getClientWidth();
    const int height = viewer.getClientHeight();
    const int s3 = anchorTop("h/a.htm", "s3", width, height);
    ASSERT_GT(s3, height);
    tap(KEY_UP);
    ASSERT_EQ(viewer.getFocusedLink(), 0);
    tap(KEY_ENTER);
    EXPECT_EQ(viewer.getTargetOffset(), -s3);
    EXPECT_STREQ(viewer.getFileName(), "a.htm");
    EXPECT_EQ(viewer.historyCount(), 0);
    tap(KEY_5);

    open("h/c.htm");
    ASSERT_TRUE(settlePage(harness));
    HtmlPageView& other = top()->viewer;
    tap(KEY_UP);
    tap(KEY_ENTER);
    ASSERT_TRUE(settlePage(harness));
    EXPECT_STREQ(other.getFileName(), "b.htm");
    const int n2 = anchorTop("h/b.htm", "n2", width, height);
    ASSERT_GT(n2, height);
    EXPECT_EQ(other.getCurrentOffset(), -n2);
    // Back returns to the link's page with the link focused.
    tap(KEY_ESC);
    ASSERT_TRUE(settlePage(harness));
    EXPECT_STREQ(other.getFileName(), "c.htm");
    EXPECT_EQ(other.getFocusedLink(), 0);
}

TEST_F(HtmlRendererTest, TheRenderersPictureIsTheOneDrawnInTheFirmwaresProcess)
{
    harness.dataDir().write("look.htm", page("<h1>Title</h1><p>Some <b>bold</b> and <a href=\"x.htm\">a link</a>.</p>"
                                             + heavy::lists(3, 3) + "<table border=1><tr><td>1</td><td>2</td></tr>"
                                             "</table>" + paragraphs(20, "row")));
    harness.dataDir().write("look.txt", "Plain <b>text</b>\n" + heavy::words(3000, false));
    for (const char* file : {"look.htm", "look.txt"}) {
        SCOPED_TRACE(file);
        // At the top, further down, and with the link focused (drawn in the focus style).
        for (auto [scroll, link] : {std::pair<int, int>{0, -1}, {-300, -1}, {0, 0}}) {
            QImage remote;
            QImage local;
            // On the test's thread (a display is a widget), while the firmware waits between steps.
            [&] {
                SetColorProfile(config.getColorProfile());
                Display display;
                auto grab = [&display](int rows) {
                    QImage image(320, rows, QImage::Format_RGB888);
                    for (int y = 0; y < rows; ++y)
                        std::memcpy(image.scanLine(y), display.getFrameBuffer() + y * Display::BYTES_PER_ROW,
                                    Display::BYTES_PER_ROW);
                    return image;
                };
                HtmlPageView viewer;
                ASSERT_TRUE(viewer.loadHtml(file, link, scroll));
                paintUntilSettled(display, viewer);
                remote = grab(200);
                HTMLViewer inProcess;
                ASSERT_TRUE(inProcess.loadHtml(file, link, scroll));
                paintPage(display, inProcess);
                paintPage(display, inProcess);
                local = grab(200);
            }();
            ASSERT_FALSE(local.isNull());
            EXPECT_TRUE(remote == local) << "scroll " << scroll << " link " << link;
        }
    }
}

class HtmlRendererLanguageTest : public HtmlRendererTest
{
protected:
    void SetUp() override
    {
        installBuiltInLanguages(harness);
        HtmlRendererTest::SetUp();
    }
    void TearDown() override
    {
        useLanguage(harness, "en");
        resetGlyphFiles();
    }

    QImage shown(const char* path, const std::string& keepAs)
    {
        const QImage image = drawnByRenderer(path);
        EXPECT_FALSE(image.isNull()) << path;
        if (const char* folder = std::getenv("VELA_SCREENSHOT_DIR")) {
            QDir().mkpath(folder);
            EXPECT_TRUE(image.save(QString::fromStdString(std::string(folder) + "/page-" + keepAs + ".png")));
        }
        return image;
    }
};

// A pilot's page draws every character the screens draw in the language set, from the same glyph
// files, and no other language's: Chinese text is drawn as the screens draw it with the
// transmitter set to Chinese, and as "?" with it set to English (the same renderer serving both).
TEST_F(HtmlRendererLanguageTest, APagesCharactersAreDrawnAsTheScreensDrawThem)
{
    useLanguage(harness, "zh");
    ASSERT_STREQ(config.getLanguage(), "zh");
    // Texts of the Chinese language file: the screens draw every character of them.
    const std::string chinese = std::string(locale.get(318)->c_str()) + " " + locale.get(10)->c_str();
    // The same text with "?" for every character the built-in faces lack.
    std::string marks;
    for (unsigned char c : chinese)
        if (c < 0x80)
            marks += static_cast<char>(c);
        else if ((c & 0xC0) != 0x80)
            marks += '?';
    ASSERT_GT(std::count(marks.begin(), marks.end(), '?'), 4);
    harness.dataDir().write("words.htm", page("<h2>" + chinese + "</h2><p>" + chinese + "</p>"));
    harness.dataDir().write("marks.htm", page("<h2>" + marks + "</h2><p>" + marks + "</p>"));
    harness.dataDir().write("words.txt", chinese + "\n");
    harness.dataDir().write("marks.txt", marks + "\n");

    for (const char* language : {"zh", "en", "zh"}) {
        SCOPED_TRACE(language);
        useLanguage(harness, language);
        ASSERT_STREQ(config.getLanguage(), language);
        const bool drawn = std::string(language) == "zh";
        for (const char* kind : {"htm", "txt"}) {
            const std::string words = std::string("words.") + kind;
            const std::string marked = std::string("marks.") + kind;
            const QImage withWords = shown(words.c_str(), std::string(language) + "-" + kind);
            const QImage withMarks = shown(marked.c_str(), std::string(language) + "-marks-" + kind);
            EXPECT_EQ(withWords == withMarks, !drawn) << kind;
        }
    }
}

// One glyph file missing or cut short leaves only its own face without the language's characters:
// the page's other faces still draw them. Here the normal face's file (the first one read) is cut,
// so the paragraphs show "?" and the headings the characters.
TEST_F(HtmlRendererLanguageTest, ACutGlyphFileFallsBackOnlyForItsOwnFace)
{
    useLanguage(harness, "zh");
    ASSERT_STREQ(config.getLanguage(), "zh");
    const std::string chinese = std::string(locale.get(318)->c_str()) + " " + locale.get(10)->c_str();
    std::string marks;
    for (unsigned char c : chinese)
        if (c < 0x80)
            marks += static_cast<char>(c);
        else if ((c & 0xC0) != 0x80)
            marks += '?';
    auto both = [](const std::string& heading, const std::string& text) {
        return page("<h2>" + heading + "</h2><p>" + text + "</p>");
    };
    harness.dataDir().write("words.htm", both(chinese, chinese));
    harness.dataDir().write("heading.htm", both(chinese, marks));
    harness.dataDir().write("marks.htm", both(marks, marks));

    // Cut after the firmware loaded it: the renderer reads the glyph files itself.
    const std::string file = harness.dataDir().path() + "/Lang/zh/f18std.kft";
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    ASSERT_EQ(::truncate(file.c_str(), st.st_size / 2), 0);
    const QImage words = shown("words.htm", "cut-words");
    const QImage heading = shown("heading.htm", "cut-heading");
    const QImage marked = shown("marks.htm", "cut-marks");
    EXPECT_TRUE(words == heading) << "the paragraph's face falls back";
    EXPECT_FALSE(words == marked) << "the heading's face draws the characters";
}

// A page's links, pictures and style sheets reach no file out of the data folder through a
// symbolic link, as the file chooser and applications' requests reach none: the linked page is
// refused, the picture stays blank and the sheet is not applied. The same files linked from
// inside the folder are followed, drawn and applied.
TEST_F(HtmlRendererTest, LinksPicturesAndStyleSheetsDoNotLeaveTheDataFolderThroughLinks)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const std::string away = outside.path().toStdString();
    const std::string here = harness.dataDir().path();
    const std::string secret = page("<p>outside</p>");
    const std::string sheet = "p{font-size:40px}body{background-color:#c00000}";
    const std::string picture = pictures::png(64, 64);
    for (const auto& file : {std::pair<std::string, std::string>{"secret.htm", secret}, {"big.css", sheet},
                             {"pic.png", picture}}) {
        harness.dataDir().write("inside/" + file.first, file.second);
        FILE* out = std::fopen((away + "/" + file.first).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(file.second.data(), 1, file.second.size(), out), file.second.size());
        std::fclose(out);
        // d/out-* point out of the folder, d/in-* to the copy inside it.
        harness.dataDir().write("d/keep", "");
        ASSERT_EQ(symlink((away + "/" + file.first).c_str(), (here + "/d/out-" + file.first).c_str()), 0);
        ASSERT_EQ(symlink((here + "/inside/" + file.first).c_str(), (here + "/d/in-" + file.first).c_str()), 0);
    }
    // A whole folder linked out of the data folder, and the outside page named through it.
    ASSERT_EQ(symlink(away.c_str(), (here + "/d/away").c_str()), 0);

    // Pictures and style sheets: drawn and applied from inside only.
    auto withPicture = [](const char* src) {
        return page(std::string("<p>x</p><img src=\"") + src + "\" width=\"100\" height=\"100\"><p>y</p>");
    };
    auto withSheet = [](const char* href) {
        return "<html><head><link rel=\"stylesheet\" href=\"" + std::string(href)
               + "\"></head><body><p>a</p><p>b</p></body></html>";
    };
    struct Case
    {
        const char* name;
        std::string text;
        bool reachesTheFile;
    };
    const Case cases[] = {
        {"d/none-pic.htm", withPicture("none.png"), false},      {"d/in-pic.htm", withPicture("in-pic.png"), true},
        {"d/out-pic.htm", withPicture("out-pic.png"), false},    {"d/away-pic.htm", withPicture("away/pic.png"), false},
        {"d/none-css.htm", withSheet("none.css"), false},        {"d/in-css.htm", withSheet("in-big.css"), true},
        {"d/out-css.htm", withSheet("out-big.css"), false},      {"d/away-css.htm", withSheet("away/big.css"), false},
    };
    for (const Case& c : cases)
        harness.dataDir().write(c.name, c.text);
    for (const char* kind : {"pic", "css"}) {
        int blankHeight = 0;
        const QImage blank = drawnByRenderer((std::string("d/none-") + kind + ".htm").c_str(), &blankHeight);
        ASSERT_FALSE(blank.isNull());
        for (const Case& c : cases) {
            if (std::strstr(c.name, kind) == nullptr || std::strstr(c.name, "none"))
                continue;
            SCOPED_TRACE(c.name);
            int height = 0;
            const QImage image = drawnByRenderer(c.name, &height);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image == blank && height == blankHeight, !c.reachesTheFile);
        }
    }

    // Links: the outside page is refused with its path; the inside one opens.
    harness.dataDir().write("d/links.htm", page("<a href=\"in-secret.htm\">in</a><br><a href=\"out-secret.htm\">out</a>"
                                                "<br><a href=\"away/secret.htm\">away</a>"));
    struct LinkCase
    {
        int link;
        bool opens;
        const char* named;
    };
    for (const LinkCase& c : {LinkCase{0, true, "in-secret.htm"}, LinkCase{1, false, "d/out-secret.htm"},
                              LinkCase{2, false, "d/away/secret.htm"}}) {
        SCOPED_TRACE(c.named);
        open("d/links.htm");
        ASSERT_TRUE(settlePage(harness));
        for (int i = 0; i <= c.link; ++i)
            tap(KEY_UP);
        ASSERT_EQ(top()->viewer.getFocusedLink(), c.link);
        tap(KEY_ENTER);
        ASSERT_TRUE(settlePage(harness));
        EXPECT_EQ(top()->hasDocument(), c.opens);
        if (c.opens)
            EXPECT_STREQ(top()->viewer.getFileName(), c.named);
        else
            EXPECT_STREQ(top()->errorPath(), c.named);
        tap(KEY_5);
    }
    // Opened directly, the outside page is refused as well.
    EXPECT_TRUE(drawnByRenderer("d/out-secret.htm").isNull());
    EXPECT_TRUE(drawnByRenderer("d/away/secret.htm").isNull());
}

// A page changed on disk while it was shown, its renderer then ended: the next key lays the page
// out again as it now is, even a key that moves nothing or keeps the view in the band on the
// screen, and the old page's lines and focus are gone.
TEST_F(HtmlRendererTest, AfterItsRendererEndedTheNextKeyShowsThePageAsItNowIs)
{
    struct Case
    {
        const char* name;
        std::string before;
        std::string after;
        ButtonCode key;
    };
    const Case cases[] = {
        {"short-down", page("<p><a href=\"#x\">old link</a></p>" + paragraphs(2, "old")), page(paragraphs(3, "new")),
         KEY_DOWN},
        {"short-return", page(paragraphs(3, "old")), page("<h2>new</h2>" + paragraphs(2, "new")), KEY_ENTER},
        {"long-a-line-on", page(paragraphs(40, "old")), page(paragraphs(40, "new")), KEY_UP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".htm";
        // The new page as a viewer opened on it shows it after the same key.
        harness.dataDir().write(name, c.after);
        open(name.c_str());
        ASSERT_TRUE(rest());
        tap(c.key);
        ASSERT_TRUE(rest());
        const QImage expected = pageArea();
        tap(KEY_5);

        harness.dataDir().write(name, c.before);
        open(name.c_str());
        ASSERT_TRUE(rest());
        if (c.key == KEY_DOWN) {
            // The old page's link focused.
            tap(KEY_UP);
            ASSERT_TRUE(rest());
        }
        const QImage old = pageArea();
        ASSERT_FALSE(old == expected);
        harness.dataDir().write(name, c.after);
        const int pid = top()->viewer.rendererPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        awaitState(pid, "Z");
        harness.step(5);
        tap(c.key);
        ASSERT_TRUE(rest());
        ASSERT_TRUE(top()->hasDocument());
        EXPECT_NE(top()->viewer.rendererPid(), pid);
        EXPECT_LT(top()->viewer.getFocusedLink(), top()->viewer.linkCount());
        EXPECT_TRUE(pageArea() == expected);
        if (!(pageArea() == expected))
            harness.savePng(::testing::TempDir() + c.name + "-old-pixels.png");
        tap(KEY_5);
    }
}

} // namespace
