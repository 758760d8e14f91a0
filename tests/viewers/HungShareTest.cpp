// Pages on a share that stops answering (a FUSE file system of the tests' own that holds every
// request): the firmware's step keeps its pace whether the page itself or only its picture lies
// there, the renderer stuck in the read fails the page and is ended without being waited for, and
// renderers stuck dying count against the bound until they are gone.

#include "tests/graphics/PictureWriters.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/HoldingShare.h"
#include "tests/support/MachineQueue.h"
#include "tests/support/ProcessCensus.h"
#include "tests/support/ThreadWatch.h"
#include "ui/ButtonCode.h"
#include "ui/FormManager.h"
#include "viewers/FormHtmlViewer.h"
#include "viewers/HtmlPageView.h"
#include "viewers/RendererProcesses.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fstream>

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string page(const std::string& body)
{
    return "<html><body>" + body + "</body></html>";
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

// The firmware's heartbeat: steps taken, the longest one in real time (printed only), the
// firmware thread's CPU time in all of them, and the machine's due meanwhile: what the test's and
// the firmware's threads and the page's renderer waited for a processor.
struct Heartbeat
{
    int steps = 0;
    double worstMs = 0;
    double allMs = 0;
    double cpuMs = 0;
    MachineDue due;
};

class HungShareTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(HtmlPageView::rendererPath().empty()) << "vela-html-renderer is built beside the tests";
        ASSERT_TRUE(source.isValid());
        harness.start();
        firmwareSleeps.reset(new KernelSleeps(harness.firmwareTid()));
        ASSERT_TRUE(writeFile(source.path().toStdString() + "/page.htm", page("<p>on the share</p>")));
        ASSERT_TRUE(writeFile(source.path().toStdString() + "/pic.png", pictures::png(40, 40)));
        harness.dataDir().write("local.htm", page("<p>local</p>"));
        harness.dataDir().write("with-picture.htm", page("<p>x</p><img src=\"share/pic.png\"><p>y</p>"));
        HoldingShare::Options options;
        options.recordsCallers = true;
        share.reset(new HoldingShare(source.path().toStdString(), harness.dataDir().path() + "/share", options));
    }

    void TearDown() override
    {
        share.reset();
        firmwareSleeps.reset();
    }

    FormHtmlViewer* top() { return dynamic_cast<FormHtmlViewer*>(harness.manager()->getActiveForm()); }

    void lookAtTheMachine(Heartbeat* heart)
    {
        heart->due.lookAtThread(currentTid());
        heart->due.lookAtThread(harness.firmwareTid());
        heart->due.lookAtProcess(top() ? top()->viewer.rendererPid() : 0);
    }

    // One step, then a short pause: the firmware thread's CPU time in it (parked between two
    // steps, it uses none), and its time in real time.
    void beat(Heartbeat* heart)
    {
        const double cpuBefore = threadCpuMs(harness.firmwareTid());
        harness.step();
        heart->cpuMs += threadCpuMs(harness.firmwareTid()) - cpuBefore;
        heart->worstMs = std::max(heart->worstMs, harness.lastTurnMs());
        heart->allMs += harness.lastTurnMs();
        ++heart->steps;
        mostRenderers = std::max(mostRenderers, census::rendererChildren());
        lookAtTheMachine(heart);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // The steps kept the firmware's pace: none slept on anything but the process's own locks
    // (KernelSleeps, from SetUp on), and on average each used less CPU time than half the 20 ms
    // between two (over at least 100 of them).
    void expectPaceKept(Heartbeat* heart)
    {
        while (heart->steps < 100)
            beat(heart);
        EXPECT_EQ(firmwareSleeps->seen(), "") << "a step waited for something outside";
        EXPECT_LT(heart->cpuMs / heart->steps, 10.0) << heart->steps << " steps";
    }

    // Steps until done(), however long a busy machine takes; says every 30 s that it still waits,
    // so that a wait that never ends shows itself at ctest's timeout. True then.
    bool beatUntil(Heartbeat* heart, const std::function<bool()>& done)
    {
        const auto start = Clock::now();
        double sayAt = 30000;
        while (!done()) {
            beat(heart);
            if (msSince(start) >= sayAt) {
                std::fprintf(stderr, "still stepping after %.0f s for what the test waits for, %d renderers\n",
                             sayAt / 1000, census::rendererChildren());
                sayAt += 30000;
            }
        }
        return true;
    }
    // The threads that must never wait for a share: the firmware's and the one that steps it.
    std::vector<int> stepThreads() { return {harness.firmwareTid(), currentTid()}; }

    void open(const char* path, Heartbeat* heart)
    {
        lookAtTheMachine(heart);
        harness.runOnFirmware([path] { FormManager::instance(nullptr)->addForm(new FormHtmlViewer(path), true); });
        heart->worstMs = std::max(heart->worstMs, harness.lastTurnMs());
    }

    bool failed() { return top() && !top()->hasDocument(); }
    bool shown() { return top() && top()->hasDocument() && top()->viewer.isSettled() && top()->viewer.pageHeight() > 0; }

    void close(Heartbeat* heart)
    {
        harness.press(KEY_5);
        beat(heart);
        harness.release();
        beat(heart);
        beat(heart);
    }

    QTemporaryDir source;
    FirmwareHarness harness;
    std::unique_ptr<HoldingShare> share;
    // Where the firmware thread slept from the start on.
    std::unique_ptr<KernelSleeps> firmwareSleeps;
    int mostRenderers = 0;
};

// The page on the share, and a page whose picture lies there: the firmware neither reads the page
// nor waits for the renderer stuck in the read. The page fails after its wall bound with the
// error while the share still holds, the step keeping its pace all along; the stuck renderer
// goes once the share answers.
TEST_F(HungShareTest, NoStepWaitsForAPageOrARendererOnAHungShare)
{
    SKIP_WITHOUT_SHARE(*share);
    struct Case
    {
        const char* what;
        const char* path;
    };
    for (const Case& c : {Case{"the page on the share", "share/page.htm"},
                          Case{"its picture on the share", "with-picture.htm"}}) {
        SCOPED_TRACE(c.what);
        Heartbeat heart;
        share->hold();
        const auto held = Clock::now();
        {
            ShareReleaser releaser(*share, stepThreads());
            open(c.path, &heart);
            const bool pageFailed = beatUntil(&heart, [this] { return failed(); });
            const double failedAfter = msSince(held);
            const int stepsHeld = heart.steps;
            std::printf("%s: %s after %.0f ms, %d steps meanwhile, worst step %.1f ms\n", c.what,
                        pageFailed ? "failed" : "not failed", failedAfter, stepsHeld, heart.worstMs);
            ASSERT_TRUE(pageFailed);
            EXPECT_STREQ(top()->errorPath(), c.path);
            // Still held: the renderer stuck in the read has been ended, not reaped.
            const bool stillHeld = !releaser.released();
            EXPECT_TRUE(stillHeld) << "the page failed only once the share answered again";
            if (stillHeld) {
                EXPECT_EQ(census::rendererChildren(), 1);
            }
            share->release();
            EXPECT_TRUE(beatUntil(&heart, [] { return census::rendererChildren() == 0; }))
                << "the ended renderer is reaped once the share answers";
            std::printf("%s: worst step %.1f ms, %.1f ms a step on average until the ended renderer was gone\n",
                        c.what, heart.worstMs, heart.allMs / heart.steps);
        }
        expectPaceKept(&heart);
        close(&heart);
        ASSERT_EQ(harness.manager()->getFormsCount(), 1);
    }
}

// The help pages on a share that stops answering: "Error opening file" once the load's wall bound
// counted from the pilot's open (the README's 3 s) has passed, the renderer's start-up and the
// English fallback included, not after a fresh bound for each page and each renderer that starts.
// Judged by the steps, not by the time they took: no renderer holds the page for more than a few
// steps past the bound (the steps while the English fallback's renderer starts, with none yet,
// are the machine's pace). The bound moves on only as the product moves it, by work of a renderer
// that ran before it passed (one slowed by a busy machine); a renderer started later moves nothing.
TEST_F(HungShareTest, HelpOnAHungShareFailsWithinTheLoadBound)
{
    QTemporaryDir helpSource;
    ASSERT_TRUE(helpSource.isValid());
    ASSERT_TRUE(QDir(helpSource.path()).mkpath("en"));
    ASSERT_TRUE(writeFile(helpSource.path().toStdString() + "/en/index.htm", page("<p>help</p>")));
    HoldingShare help(helpSource.path().toStdString(), harness.dataDir().path() + "/Help");
    SKIP_WITHOUT_SHARE(help);
    Heartbeat heart;
    help.hold();
    {
        ShareReleaser releaser(help, stepThreads());
        lookAtTheMachine(&heart);
        // Before the open (for the bound's least) and after it (for its most).
        const auto opening = Clock::now();
        harness.runOnFirmware([] { FormManager::instance(nullptr)->addForm(FormHtmlViewer::instance(nullptr), true); });
        const auto opened = Clock::now();
        // The bound, in ms from the open. The product gives a renderer that ran within the bound the
        // bound again from its first look past it where that renderer worked in the bound's last
        // part (RECENT_WORK_MS, here a second more, for the steps between two looks).
        double boundMs = HtmlPageView::LOAD_WALL_MS;
        std::set<pid_t> withinBound;
        pid_t lastPid = 0;
        int64_t lastCpuNs = -1;
        double lastWorkMs = -1e9;
        int stepsPastBound = 0;
        int startingPastBound = 0;
        waitUntil("the help page to fail", [this] { return failed(); }, [&] {
            beat(&heart);
            const double now = msSince(opened);
            const pid_t pid = top() ? top()->viewer.rendererPid() : 0;
            const int64_t cpuNs = pid > 0 ? RendererProcesses::cpuNs(pid) : -1;
            if (pid > 0 && now <= HtmlPageView::LOAD_WALL_MS)
                withinBound.insert(pid);
            if (pid > 0 && pid == lastPid && withinBound.count(pid) && lastCpuNs >= 0 && cpuNs > lastCpuNs)
                lastWorkMs = now;
            lastPid = pid;
            lastCpuNs = cpuNs;
            if (now <= boundMs)
                return;
            if (lastWorkMs > boundMs - HtmlPageView::RECENT_WORK_MS - 1000 && boundMs < HtmlPageView::MAX_WALL_MS) {
                boundMs = std::min<double>(now + HtmlPageView::LOAD_WALL_MS, HtmlPageView::MAX_WALL_MS);
                stepsPastBound = 0;
            } else if (pid > 0) {
                ++stepsPastBound;
            } else {
                ++startingPastBound;
            }
        });
        const double failedAfter = msSince(opening);
        std::printf("help on a hung share: failed after %.0f ms, %d steps past its bound of %.0f ms with a renderer "
                    "and %d with none (the machine's due %.0f ms), worst step %.1f ms\n",
                    failedAfter, stepsPastBound, boundMs, startingPastBound, heart.due.ms(), heart.worstMs);
        EXPECT_FALSE(releaser.released());
        EXPECT_GE(failedAfter, HtmlPageView::LOAD_WALL_MS - 100.0) << "failed before its bound";
        EXPECT_LE(stepsPastBound, 4) << "a renderer still held the page past its bound, counted from the pilot's open";
        help.release();
        EXPECT_TRUE(beatUntil(&heart, [] { return census::rendererChildren() <= 1; }));
    }
    EXPECT_EQ(firmwareSleeps->seen(), "") << "a step waited for something outside";
    close(&heart);
}

// Renderers stuck dying count against the bound: with one, another page still opens; with two, no
// third renderer starts and the page waiting for one fails after its wall bound; once the share
// answers they are reaped and pages open again.
TEST_F(HungShareTest, RenderersStuckDyingCountAgainstTheBound)
{
    SKIP_WITHOUT_SHARE(*share);
    Heartbeat heart;
    share->hold();
    ShareReleaser safety(*share, stepThreads());
    auto stickOne = [&](int dying) {
        open("share/page.htm", &heart);
        ASSERT_TRUE(beatUntil(&heart, [this] { return failed(); }));
        close(&heart);
        EXPECT_EQ(census::rendererChildren(), dying);
    };

    stickOne(1);
    open("local.htm", &heart);
    ASSERT_TRUE(beatUntil(&heart, [this] { return shown(); })) << "one renderer left to start";
    close(&heart);
    // The local page's renderer is the spare: it takes the next page and is stuck in turn.
    stickOne(2);
    open("local.htm", &heart);
    EXPECT_TRUE(beatUntil(&heart, [this] { return failed(); }));
    EXPECT_LE(mostRenderers, 2);
    EXPECT_EQ(census::rendererChildren(), 2);
    close(&heart);

    share->release();
    EXPECT_TRUE(beatUntil(&heart, [] { return census::rendererChildren() == 0; }));
    open("local.htm", &heart);
    EXPECT_TRUE(beatUntil(&heart, [this] { return shown(); }));
    close(&heart);
    EXPECT_LE(mostRenderers, 2);
    EXPECT_EQ(firmwareSleeps->seen(), "") << "a step waited for something outside";
    std::printf("worst step %.1f ms, at most %d renderers\n", heart.worstMs, mostRenderers);
}

// A process stuck in a read from the share: ending it returns at once, it counts against the bound
// until it is gone, and it is reaped once the share answers. A process this object did not start
// (or already reaped) is never signalled.
TEST_F(HungShareTest, AProcessStuckInAReadIsEndedWithoutWaitingAndCountsUntilReaped)
{
    SKIP_WITHOUT_SHARE(*share);
    auto spawn = [](std::vector<const char*> argv) {
        argv.push_back(nullptr);
        pid_t pid = 0;
        return posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) == 0 ? pid : -1;
    };
    auto state = [](pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
    };
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    // Waits, however long a busy machine takes, until the process sleeps in a request to the share.
    auto awaitShare = [&](pid_t pid) {
        std::string where;
        waitUntil("the reader to wait for the share", [&] {
            std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
            std::getline(wchan, where);
            return where.find("request_wait_answer") != std::string::npos;
        }, pause);
        return where;
    };
    RendererProcesses processes;
    const pid_t stranger = spawn({"/bin/sleep", "30"});
    ASSERT_GT(stranger, 0);
    share->hold();
    ShareReleaser safety(*share, 30000);
    const pid_t reader = spawn({"/bin/cat", (harness.dataDir().path() + "/share/page.htm").c_str()});
    ASSERT_GT(reader, 0);
    processes.started(reader);
    EXPECT_EQ(awaitShare(reader), "request_wait_answer") << "the read waits for the share";
    // A kill drops a request the share's server has not taken yet, and the reader ends at once;
    // the kill below is meant for one the share holds.
    waitUntil("the share to take the read", [&] {
        for (const HoldingShare::Call& call : share->callers())
            if (call.tid == reader)
                return true;
        return false;
    }, pause);
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, WNOHANG), 0) << "the read waits for the share";
    EXPECT_TRUE(processes.mayStart());

    // Ending it does not wait for it: this thread sleeps on nothing but the process's own locks
    // meanwhile (a thread of its own starts to reap it), and the reader is still there after.
    {
        KernelSleeps endSleeps(currentTid(), true, true);
        endSleeps.enter();
        processes.end(reader);
        endSleeps.leave();
        EXPECT_EQ(endSleeps.seen(), "") << "ending it waited";
    }
    processes.end(stranger);
    // The kill takes effect once the reader runs: until then it sleeps interruptibly or waits for
    // a processor.
    waitUntil("the killed reader to wait uninterruptibly", [&] { return state(reader) != 'S' && state(reader) != 'R'; },
              pause);
    EXPECT_EQ(::kill(reader, 0), 0) << "still there, ended";
    EXPECT_EQ(state(reader), 'D') << "killed, it waits uninterruptibly for the share";
    EXPECT_EQ(processes.count(), 1);
    EXPECT_EQ(processes.dying(), 1);
    const pid_t other = spawn({"/bin/sleep", "30"});
    ASSERT_GT(other, 0);
    processes.started(other);
    EXPECT_FALSE(processes.mayStart()) << "the dying one holds its place";

    share->release();
    waitUntil("the ended reader to be reaped", [&] { return processes.dying() == 0; }, pause);
    EXPECT_EQ(::kill(reader, 0), -1) << "reaped, no zombie left";
    EXPECT_TRUE(processes.mayStart());
    bool stopped = true;
    EXPECT_FALSE(processes.running(reader, &stopped));
    processes.end(other);
    EXPECT_EQ(::kill(stranger, 0), 0) << "a process it did not start is not signalled";
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
    waitUntil("every process to be reaped", [&] { return processes.count() == 0; }, pause);
}

} // namespace
