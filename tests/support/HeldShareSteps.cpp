/*
 * Runs test steps against a data folder mounted on a share that can stop answering, and checks
 * that no step waits for it. SharedDataFolder fills a source folder, mounts it and makes the mount
 * the working directory; leave() undoes this. StepWatch drives the harness beat by beat, keeping
 * the longest turn and the status messages seen. runHeld joins them: it holds the share, performs
 * an action, steps through the hang, releases the share and checks who called it meanwhile.
 */
#include "tests/support/HeldShareSteps.h"

#include "base/FileWork.h"
#include "tests/support/MachineQueue.h"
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

bool SharedDataFolder::mount(const HoldingShare::Options& asked)
{
    const std::string at = harness_.dataDir().path() + "/share";
    HoldingShare::Options options = asked;
    // Turned on whatever the caller asked, since runHeld judges the steps by the recorded callers.
    options.recordsCallers = true;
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
    // The order matters: file work stuck on a held share can finish only after the release, and
    // the process must step out of the mount before it is taken down.
    if (share)
        share->release();
    FileWork::finishAll();
    EXPECT_EQ(::chdir(harness_.dataDir().path().c_str()), 0);
    share.reset();
    harness_.saveFilesInline(true);
}

// Writes to the source folder directly, past the mount, so a held share does not block it.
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

// The time is looked at only between beats, so a slow step can overrun ms. The condition is asked
// once more at the end, which counts a success that came with the last beat.
bool StepWatch::beatUntil(int ms, const std::function<bool()>& done)
{
    const auto start = Clock::now();
    while (!done() && msSince(start) < ms)
        beat();
    return done();
}

// Has no time limit: it returns only when done() holds, and reports on stderr at intervals so that
// a stuck test shows where it waits.
bool StepWatch::beatUntil(const std::function<bool()>& done)
{
    const auto start = Clock::now();
    auto sayAt = start + std::chrono::seconds(cSAY_EVERY_S);
    int steps = 0;
    while (!done()) {
        beat();
        ++steps;
        if (Clock::now() >= sayAt) {
            sayAt += std::chrono::seconds(cSAY_EVERY_S);
            const char* status = Form::getStatusMessage();
            std::fprintf(stderr, "still stepping for what the test waits for: %.0f s, %d steps; status line \"%s\"\n",
                         msSince(start) / 1000, steps, status ? status : "");
        }
    }
    return true;
}

void StepWatch::beatThroughHang(const ShareReleaser& releaser, Clock::time_point held, int holdMs)
{
    // Time alone does not end the hang: with holdMs 300 and the message first seen at 450 ms it
    // ends at about 450, with the message at 100 ms it lasts until 300. A releaser that has let go
    // ends it at once.
    beatUntil([&] {
        return releaser.released() || (msSince(held) >= holdMs && said.count("Data folder not answering"));
    });
}

std::vector<int> StepWatch::stepThreads() const
{
    // The second id is the calling thread's, so call this from the thread that drives the steps.
    return {harness_.firmwareTid(), currentTid()};
}

std::string StepWatch::askedByStepThreads(const HoldingShare& share) const
{
    return share.askedBy({harness_.firmwareTid(), currentTid()});
}

void runHeld(StepWatch& watch, HoldingShare& share, const HeldAction& action, int holdMs)
{
    // Runs before the hold and before the callers are forgotten, so the preparation may use the
    // share without being counted.
    action.prepare();
    watch.said.clear();
    share.forgetCallers();
    share.hold();
    const auto held = Clock::now();
    bool reached = false;
    std::string askedByStep;
    {
        ShareReleaser releaser(share, watch.stepThreads());
        watch.worstMs = 0;
        action.act();
        if (action.whileHeld) {
            // The condition is never true, so this steps for a full second before whileHeld acts.
            watch.beatUntil(1000, [] { return false; });
            if (!releaser.released())
                action.whileHeld();
        }
        watch.beatThroughHang(releaser, held, holdMs);
        // Read before the release, so that only calls made up to the end of the hang are judged.
        reached = !share.callers().empty();
        askedByStep = watch.askedByStepThreads(share);
        share.release();
        EXPECT_TRUE(watch.said.count("Data folder not answering")) << "said while the folder holds";
        watch.beatUntil([] { return !FileWork::busy(); });
        watch.beat();
    }
    std::printf("%s on a hung folder: worst step %.1f ms during a %.0f ms hang\n", action.what, watch.worstMs,
                msSince(held));
    EXPECT_TRUE(reached) << "the action reached the share while it held";
    EXPECT_EQ(askedByStep, "") << "no step waits for the share: asked by the firmware or the window's thread";
    action.check();
}
