// A page renderer taken over by a page (the tests' vela-hostile-renderer, held as the real one
// is) gets no more of the emulator than an honest one: a flood of answers is read a bounded part
// per poll and ends it at the first answer out of order, and its CPU time, working or idle (as
// the spare too), is bounded whatever it does to its own timer, signals and limits. A paint is
// judged by what its thread did, not by how long it took: it slept on nothing but the process's
// own locks (and a renderer's start), and its CPU time stays far below a second.

#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/MachineQueue.h"
#include "tests/support/ThreadWatch.h"
#include "viewers/HtmlPageView.h"
#include "viewers/HtmlRenderProtocol.h"
#include "viewers/RendererConfinement.h"
#include "viewers/RendererProcesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class RendererLimitsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        harness.start();
        HtmlPageView::useRendererProgram(VELA_HOSTILE_RENDERER_PATH);
        for (const char* page : {"flood.htm", "spin-idle.htm", "spin-load.htm"})
            harness.dataDir().write(page, "<html><body><p>page</p></body></html>");
    }

    void TearDown() override { HtmlPageView::useRendererProgram(std::string()); }

    // Paints the viewer's page as the screen does each step until done(), however long a loaded
    // machine takes, keeping the worst paint's CPU time and watching where it slept.
    void stepUntil(HtmlPageView& viewer, const char* what, const std::function<bool()>& done)
    {
        waitUntil(what, done, [&] {
            display.clear();
            DisplayAdapter root(&display);
            DisplayAdapter view(&root);
            view.setDimensions(0, 0, 320, 200);
            const auto at = Clock::now();
            const double cpuBefore = threadCpuMs(currentTid());
            paintSleeps->enter();
            viewer.drawHtml(&view, 20);
            paintSleeps->leave();
            worstCpuMs = std::max(worstCpuMs, threadCpuMs(currentTid()) - cpuBefore);
            worstMs = std::max(worstMs, msSince(at));
            ++steps;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    }

    // Waits for pid to end (it is ended, not reaped, by the renderers' watch), however long a
    // loaded machine takes; the CPU time it took meanwhile raises *lastCpuNs.
    static void ends(pid_t pid, int64_t* lastCpuNs)
    {
        waitUntil("the renderer to be ended", [&] {
            const int64_t used = RendererProcesses::cpuNs(pid);
            *lastCpuNs = std::max(*lastCpuNs, used);
            return used < 0;
        }, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    }

    // From now on: the paints' worst CPU time, and where they slept (a paint starts the page's
    // renderer, inside the call that starts a process).
    void watchPaints()
    {
        worstMs = 0;
        worstCpuMs = 0;
        steps = 0;
        paintSleeps.reset(new KernelSleeps(currentTid(), true, true));
    }

    // No paint waited for the renderer or did more than a bounded part of the work.
    void expectPaintsKeptPace()
    {
        EXPECT_EQ(paintSleeps->seen(), "") << "a paint waited for something outside";
        EXPECT_LT(worstCpuMs, 1000.0) << "a paint's own work";
        paintSleeps.reset();
    }

    FirmwareHarness harness;
    Display display;
    std::unique_ptr<KernelSleeps> paintSleeps;
    // The longest paint in real time (printed only: a loaded machine stretches it).
    double worstMs = 0;
    double worstCpuMs = 0;
    int steps = 0;
};

// A band request answered by layouts without end: each poll takes a bounded part, and the
// answer past the layouts a band may bring ends the renderer; the page fails as an unreadable one.
TEST_F(RendererLimitsTest, AFloodOfAnswersIsReadInBoundedPartsAndEndsTheRenderer)
{
    HtmlPageView viewer;
    watchPaints();
    ASSERT_TRUE(viewer.loadHtml("flood.htm", -1, 0));
    const auto opened = Clock::now();
    stepUntil(viewer, "the flooded page to fail", [&] { return !viewer.hasDocument(); });
    const double endedAfter = msSince(opened);
    std::printf("a renderer flooding answers: the page failed after %.0f ms, worst step %.1f ms (%.1f ms of CPU) in "
                "%d steps\n",
                endedAfter, worstMs, worstCpuMs, steps);
    EXPECT_EQ(viewer.rendererPid(), 0);
    expectPaintsKeptPace();
    EXPECT_LE(viewer.heldBytes(), HtmlPageView::MAX_HELD_BYTES);
}

// A renderer that disarms its timer, ignores its CPU signals, raises its soft CPU limit and
// spins: on a load it never answers, after the layout while idle, and as the idle spare once the
// view that held it is gone. Each is ended by the CPU time it took (read from the process, not
// the clock), within the request's or the idle budget and a margin for the watch's look.
TEST_F(RendererLimitsTest, ASpinningRendererIsEndedWithinItsCpuBudgetWorkingOrIdle)
{
    constexpr int64_t kMarginMs = 1500;
    struct Case
    {
        const char* page;
        bool spare;
        int64_t budgetMs;
    };
    for (const Case& c : {Case{"spin-load.htm", false, RendererProcesses::REQUEST_CPU_MS},
                          Case{"spin-idle.htm", false, RendererProcesses::IDLE_CPU_MS},
                          Case{"spin-idle.htm", true, RendererProcesses::IDLE_CPU_MS}}) {
        SCOPED_TRACE(std::string(c.page) + (c.spare ? " as the spare" : ""));
        watchPaints();
        pid_t pid = 0;
        int64_t lastCpuNs = 0;
        {
            HtmlPageView viewer;
            ASSERT_TRUE(viewer.loadHtml(c.page, -1, 0));
            // Until it runs, and for the idle ones, until the page and its band arrived.
            const bool idle = c.budgetMs == RendererProcesses::IDLE_CPU_MS;
            stepUntil(viewer, "the renderer to run and the page to arrive", [&] {
                return viewer.rendererPid() > 0 && (!idle || (!viewer.isLoading() && viewer.isSettled()));
            });
            pid = viewer.rendererPid();
            if (!c.spare) {
                stepUntil(viewer, "the spinning renderer to be ended", [&] {
                    const int64_t used = RendererProcesses::cpuNs(pid);
                    lastCpuNs = std::max(lastCpuNs, used);
                    return used < 0;
                });
            }
        }
        // (The view gone, its idle renderer is the spare.)
        ends(pid, &lastCpuNs);
        std::printf("%s%s: ended after %.0f ms of CPU time (budget %lld ms), worst step %.1f ms (%.1f ms of CPU) in "
                    "%d steps\n",
                    c.page, c.spare ? " as the spare" : "", lastCpuNs / 1e6, static_cast<long long>(c.budgetMs),
                    worstMs, worstCpuMs, steps);
        // (Its start-up, layout and band come before the budget: in the margin.)
        EXPECT_LE(lastCpuNs / 1000000, c.budgetMs + kMarginMs);
        expectPaintsKeptPace();
    }
}

// Answers taken only in the order the viewer asked for them; one out of it is refused (poll then
// ends the renderer): played here as the fuzz target plays the renderer.
TEST_F(RendererLimitsTest, AnAnswerOutOfOrderIsRefused)
{
    using namespace HtmlRenderProtocol;
    auto layout = [](int number) {
        std::string out;
        for (const int value : {1, 320, 2000, number, 0, 0})
            putInt(&out, value);
        return out;
    };
    auto band = [](int number) {
        std::string out;
        for (const int value : {0, 1, 320, -1, number})
            putInt(&out, value);
        out.append(320 * 3, '\x40');
        putInt(&out, 0);
        return out;
    };
    enum Asked { LAYOUT_ASKED, BAND_ASKED };
    struct Answer
    {
        uint32_t tag;
        std::string payload;
        bool taken;
    };
    struct Case
    {
        const char* what;
        Asked asked;
        std::vector<Answer> answers;
    };
    std::vector<Answer> relayouts;
    for (int i = 0; i < HtmlPageView::MAX_RELAYOUTS; ++i)
        relayouts.push_back({LAYOUT, layout(2 + i), true});
    std::vector<Answer> tooMany = relayouts;
    tooMany.push_back({LAYOUT, layout(2 + HtmlPageView::MAX_RELAYOUTS), false});
    relayouts.push_back({BAND, band(1 + HtmlPageView::MAX_RELAYOUTS), true});
    const Case cases[] = {
        {"a layout for the load", LAYOUT_ASKED, {{LAYOUT, layout(1), true}}},
        {"a band for the load", LAYOUT_ASKED, {{BAND, band(1), false}}},
        {"a second layout once the load was answered", LAYOUT_ASKED, {{LAYOUT, layout(1), true}, {LAYOUT, layout(2), false}}},
        {"a band after the load's layout, unasked", LAYOUT_ASKED, {{LAYOUT, layout(1), true}, {BAND, band(1), false}}},
        {"the band asked for", BAND_ASKED, {{BAND, band(1), true}}},
        {"a band after its band", BAND_ASKED, {{BAND, band(1), true}, {BAND, band(1), false}}},
        {"a newer layout, then the band", BAND_ASKED, {{LAYOUT, layout(2), true}, {BAND, band(2), true}}},
        {"a layout no newer for a band", BAND_ASKED, {{LAYOUT, layout(1), false}}},
        {"as many layouts as a band may bring, then the band", BAND_ASKED, relayouts},
        {"one layout more than a band may bring", BAND_ASKED, tooMany},
        {"a failure for a band", BAND_ASKED, {{FAILED, std::string(), false}}},
        {"another folder for a band", BAND_ASKED, {{OTHER_FOLDER, std::string(), false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HtmlPageView viewer;
        ASSERT_TRUE(viewer.loadHtml("flood.htm", -1, 0));
        viewer.assumeAskedFor(320, 200);
        if (c.asked == BAND_ASKED) {
            const std::string first = layout(1);
            ASSERT_TRUE(viewer.handleMessage(LAYOUT, reinterpret_cast<const unsigned char*>(first.data()), first.size()));
            viewer.assumeBandAsked();
        }
        for (size_t i = 0; i < c.answers.size(); ++i) {
            const Answer& answer = c.answers[i];
            EXPECT_EQ(viewer.handleMessage(answer.tag, reinterpret_cast<const unsigned char*>(answer.payload.data()),
                                           answer.payload.size()),
                      answer.taken)
                << "answer " << i;
        }
    }
}

} // namespace
