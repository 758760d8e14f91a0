#include "tests/support/HeldShareSteps.h"

#include "base/FileWork.h"
#include "ui/Form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

void StepWatch::beat()
{
    harness_.step();
    worstMs = std::max(worstMs, harness_.lastTurnMs());
    if (const char* text = Form::getStatusMessage())
        said.insert(text);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void StepWatch::onFirmware(std::function<void()> action)
{
    harness_.runOnFirmware(std::move(action));
    worstMs = std::max(worstMs, harness_.lastTurnMs());
}

void StepWatch::tap(uint32_t key)
{
    harness_.press(key);
    beat();
    harness_.release();
    beat();
}

bool StepWatch::beatUntil(int ms, const std::function<bool()>& done)
{
    const auto start = Clock::now();
    while (!done() && msSince(start) < ms)
        beat();
    return done();
}

void runHeld(StepWatch& watch, HoldingShare& share, const HeldAction& action, int holdMs, double boundMs)
{
    action.prepare();
    watch.said.clear();
    share.hold();
    const auto held = Clock::now();
    {
        ShareReleaser releaser(share, holdMs);
        watch.worstMs = 0;
        action.act();
        EXPECT_TRUE(watch.beatUntil(holdMs + 5000, [&releaser] { return releaser.released(); }));
        EXPECT_TRUE(watch.said.count("Data folder not answering")) << "said while the folder holds";
        EXPECT_TRUE(watch.beatUntil(5000, [] { return !FileWork::busy(); }));
        watch.beat();
    }
    std::printf("%s on a hung folder: worst step %.1f ms during a %.0f ms hang\n", action.what, watch.worstMs,
                msSince(held));
    EXPECT_LT(watch.worstMs, boundMs);
    action.check();
}
