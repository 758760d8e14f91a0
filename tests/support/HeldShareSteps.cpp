#include "tests/support/HeldShareSteps.h"

#include "base/FileWork.h"
#include "ui/Form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

bool SharedDataFolder::copyIn()
{
    const std::string copy = "cp -a '" + harness_.dataDir().path() + "/.' '" + source.path().toStdString() + "/'";
    return source.isValid() && std::system(copy.c_str()) == 0;
}

bool SharedDataFolder::mount(const HoldingShare::Options& options)
{
    const std::string at = harness_.dataDir().path() + "/share";
    share.reset(new HoldingShare(source.path().toStdString(), at, options));
    if (!share->mounted())
        return false;
    const bool moved = ::chdir(at.c_str()) == 0;
    EXPECT_TRUE(moved) << "into " << at;
    harness_.saveFilesInline(false);
    return moved;
}

void SharedDataFolder::leave()
{
    if (share)
        share->release();
    FileWork::finishAll();
    EXPECT_EQ(::chdir(harness_.dataDir().path().c_str()), 0);
    share.reset();
    harness_.saveFilesInline(true);
}

void SharedDataFolder::putFile(const std::string& name, const std::string& bytes)
{
    const std::filesystem::path path = source.path().toStdString() + "/" + name;
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream(path, std::ios::binary) << bytes;
}

bool SharedDataFolder::sourceHas(const std::string& name) const
{
    return ::access((source.path().toStdString() + "/" + name).c_str(), F_OK) == 0;
}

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
        if (action.whileHeld) {
            watch.beatUntil(1000, [] { return false; });
            if (!releaser.released())
                action.whileHeld();
        }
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
