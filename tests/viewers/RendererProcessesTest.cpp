// A page renderer's start runs on the starter's thread, never on the firmware's: the steps go on
// while a start is held (a seeded sleep in the starter), the page loading meanwhile; a view closed
// while its renderer starts leaves no process; a renderer that cannot start fails its page.

#include "base/Threads.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/ProcessCensus.h"
#include "ui/ButtonCode.h"
#include "ui/FormManager.h"
#include "viewers/FormHtmlViewer.h"
#include "viewers/HtmlPageView.h"
#include "viewers/RendererProcesses.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The starter held in its hook until released. A hook on the firmware thread would hold the test's
// step: it lets go after a while and says so (timedOut), so that such a fault fails the test
// instead of hanging it.
struct HeldStarter
{
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    bool holding = false;
    bool timedOut = false;
    int entered = 0;
    std::string thread;
    int tid = 0;
};

HeldStarter* held = nullptr;

void holdStart()
{
    std::unique_lock<std::mutex> lock(held->mutex);
    ++held->entered;
    held->thread = currentThreadName();
    held->tid = currentThreadId();
    held->holding = true;
    held->changed.notify_all();
    held->timedOut = !held->changed.wait_for(lock, std::chrono::seconds(30), [] { return held->released; });
    held->holding = false;
}

class RendererProcessesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(HtmlPageView::rendererPath().empty()) << "vela-html-renderer is built beside the tests";
        // No spare left by an earlier test: each page here starts a renderer of its own.
        RendererProcesses::instance().endAll();
        while (RendererProcesses::instance().count() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        harness.start();
        harness.dataDir().write("page.htm", "<html><body><p>a page</p></body></html>");
        held = &starter;
        RendererProcesses::beforeEachStart(holdStart);
    }

    void TearDown() override
    {
        release();
        RendererProcesses::beforeEachStart(nullptr);
        HtmlPageView::useRendererProgram(std::string());
    }

    void release()
    {
        std::lock_guard<std::mutex> lock(starter.mutex);
        starter.released = true;
        starter.changed.notify_all();
    }

    bool holding()
    {
        std::lock_guard<std::mutex> lock(starter.mutex);
        return starter.holding;
    }

    bool timedOut()
    {
        std::lock_guard<std::mutex> lock(starter.mutex);
        return starter.timedOut;
    }

    FormHtmlViewer* top() { return dynamic_cast<FormHtmlViewer*>(harness.manager()->getActiveForm()); }

    void open(const char* path)
    {
        harness.runOnFirmware([path] { FormManager::instance(nullptr)->addForm(new FormHtmlViewer(path), true); });
    }

    // Steps until done() (a fault shows at ctest's timeout).
    void stepUntil(const std::function<bool()>& done)
    {
        while (!done())
            harness.step();
    }

    bool nothingRuns() { return RendererProcesses::instance().count() == 0 && census::rendererChildren() == 0; }

    FirmwareHarness harness;
    HeldStarter starter;
};

// The page's renderer is asked for at its open; while its start is held the firmware takes step
// after step, the page loading, and once the start goes on the page shows.
TEST_F(RendererProcessesTest, StepsGoOnWhileARenderersStartIsHeld)
{
    const auto opened = Clock::now();
    open("page.htm");
    constexpr int kHeldSteps = 50;
    int heldSteps = 0;
    while (heldSteps < kHeldSteps && !timedOut()) {
        const bool before = holding();
        harness.step();
        if (before && holding())
            ++heldSteps;
    }
    const bool loadBoundPassed = msSince(opened) >= HtmlPageView::LOAD_WALL_MS;
    EXPECT_EQ(heldSteps, kHeldSteps) << "a step waited for the renderer's start";
    EXPECT_FALSE(timedOut());
    EXPECT_EQ(starter.thread, threadName(ThreadKind::RendererStarter));
    EXPECT_NE(starter.tid, harness.firmwareTid());
    ASSERT_NE(top(), nullptr);
    // Still loading, as a page whose renderer has not answered yet (unless a slow machine took the
    // load's bound meanwhile: then it failed, as a page whose renderer does not answer).
    if (!loadBoundPassed) {
        EXPECT_TRUE(top()->viewer.isLoading());
    }
    EXPECT_EQ(top()->viewer.rendererPid(), 0);

    release();
    stepUntil([this] { return !top()->hasDocument() || (top()->viewer.isSettled() && top()->viewer.pageHeight() > 0); });
    if (!loadBoundPassed) {
        EXPECT_TRUE(top()->hasDocument()) << "the page shows once its renderer started";
        EXPECT_GT(top()->viewer.rendererPid(), 0);
    }
    EXPECT_EQ(starter.entered, 1);
}

// A view closed while its renderer is starting: the renderer, once started, is ended and reaped.
TEST_F(RendererProcessesTest, AViewClosedWhileItsRendererStartsLeavesNoProcess)
{
    open("page.htm");
    stepUntil([this] { return holding(); });
    harness.press(KEY_5);
    harness.step(2);
    harness.release();
    harness.step(2);
    ASSERT_EQ(top(), nullptr) << "the viewer closed";
    EXPECT_EQ(RendererProcesses::instance().count(), 1) << "the start under way counts";
    release();
    stepUntil([this] { return nothingRuns(); });
    EXPECT_EQ(starter.entered, 1);
}

// A renderer program that cannot be run: the page fails as an unreadable page does.
TEST_F(RendererProcessesTest, ARendererThatCannotStartFailsItsPage)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string notAProgram = folder.path().toStdString() + "/not-a-program";
    FILE* file = std::fopen(notAProgram.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("not a program\n", file);
    std::fclose(file);
    HtmlPageView::useRendererProgram(notAProgram);
    release();
    open("page.htm");
    stepUntil([this] { return top() && !top()->hasDocument(); });
    EXPECT_STREQ(top()->errorPath(), "page.htm");
    stepUntil([this] { return nothingRuns(); });
}

} // namespace
