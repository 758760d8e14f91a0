// The model picture and the background of the model-image screen from files that used to hold the
// firmware's step: a JPEG of a start marker and gigabytes of zeros (a sparse file, a few KB on
// disk), and a picture on a share that stops answering (the tests' own FUSE share). Pictures load
// on their loading threads as in the program: the step keeps its pace, and the screen shows the
// picture once it is there, or none. A step is judged by what the firmware thread did in it, never
// by how long it took: it slept on nothing but the process's own locks, and its CPU time stays
// far below a second.

#include "graphics/Media.h"
#include "graphics/PictureLoader.h"
#include "screens/setup/FormImageSettings.h"
#include "tests/graphics/PictureWriters.h"
#include "tests/screens/setup/SetupFixture.h"
#include "tests/support/HoldingShare.h"
#include "tests/support/ThreadWatch.h"

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A JPEG start marker followed by zeros up to `bytes`, without writing the zeros.
bool writeSparseJpeg(const std::string& path, off_t bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool made = ::write(fd, "\xFF\xD8", 2) == 2 && ::ftruncate(fd, bytes) == 0;
    return ::close(fd) == 0 && made;
}

enum Slot { MODEL_PICTURE, BACKGROUND };

class PictureStep : public SetupFixture
{
protected:
    void SetUp() override
    {
        SetupFixture::SetUp();
        makeModel(MODEL_AERO);
        config.setColorProfile(0);
        harness.loadPicturesInline(false);
        harness.dataDir().write("Img/.keep", "");
    }

    void TearDown() override
    {
        active().image.clear();
        active().backgroundImage.clear();
        active().backgroundImageOn = 0;
    }

    void show(Slot slot, const std::string& path)
    {
        if (slot == MODEL_PICTURE) {
            active().image.assign(path.c_str());
        } else {
            active().backgroundImage.assign(path.c_str());
            active().backgroundImageOn = 1;
            active().backgroundTransparency = 0;
        }
        harness.open(new FormImageSettings(nullptr));
    }

    // The picture as the screen takes it (asked on the firmware thread, as the paint does).
    bool pictureShown(Slot slot)
    {
        bool shown = false;
        harness.runOnFirmware([&] {
            Media::MediaImage* image = slot == MODEL_PICTURE ? GetModelImage(active().image, 1)
                                                             : GetBgImage(active().backgroundImage);
            shown = image && image->pixels;
        });
        return shown;
    }

    // One step, then a short pause: the firmware thread's CPU time in it is kept, and where it slept
    // is watched (firmwareSleeps) while it steps.
    void beat()
    {
        const int firmware = harness.firmwareTid();
        const double cpuBefore = threadCpuMs(firmware);
        firmwareSleeps->enter();
        harness.step();
        firmwareSleeps->leave();
        worstCpuMs = std::max(worstCpuMs, threadCpuMs(firmware) - cpuBefore);
        worstMs = std::max(worstMs, harness.lastTurnMs());
        ++steps;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Steps until done(), however long a loaded machine takes.
    void beatUntil(const char* what, const std::function<bool()>& done) { waitUntil(what, done, [this] { beat(); }); }

    void beatTimes(int count)
    {
        for (int i = 0; i < count; ++i)
            beat();
    }

    // From the first step on.
    void watchSteps()
    {
        worstMs = 0;
        worstCpuMs = 0;
        steps = 0;
        firmwareSleeps.reset(new KernelSleeps(harness.firmwareTid(), true));
    }

    // No step waited for anything outside, and none did a picture's work.
    void expectStepsKeptPace()
    {
        EXPECT_EQ(firmwareSleeps->seen(), "") << "a step waited for something outside";
        EXPECT_LT(worstCpuMs, 1000.0) << "a step's own work";
        firmwareSleeps.reset();
    }

    std::unique_ptr<KernelSleeps> firmwareSleeps;
    // The longest step in real time (printed only: a loaded machine stretches it).
    double worstMs = 0;
    double worstCpuMs = 0;
    int steps = 0;
};

const char* slotName(Slot slot)
{
    return slot == MODEL_PICTURE ? "model picture" : "background";
}

// 2 and 8 GiB of zeros after the start marker: libjpeg's search for the next marker read all of
// it on the step (6 to 30 s). The load stops at its bounds, the screen shows no picture, and no
// step waited for it.
TEST_F(PictureStep, AJpegOfZerosHoldsNoStepAndShowsNothing)
{
    struct Case
    {
        Slot slot;
        int gib;
    };
    for (const Case& c : {Case{MODEL_PICTURE, 2}, Case{BACKGROUND, 2}, Case{MODEL_PICTURE, 8}}) {
        const std::string name = "Img/zeros" + std::to_string(c.gib) + slotName(c.slot)[0] + ".jpg";
        SCOPED_TRACE(name);
        ASSERT_TRUE(writeSparseJpeg(harness.dataDir().path() + "/" + name, static_cast<off_t>(c.gib) << 30));
        watchSteps();
        const auto opened = Clock::now();
        show(c.slot, "./" + name);
        beatUntil("the picture's load to end", [] { return PictureLoader::busy() == 0; });
        const double endedAfter = msSince(opened);
        beatTimes(10);
        std::printf("%d GiB of zeros as the %s: load ended after %.0f ms, worst step %.1f ms (%.1f ms of CPU) in %d "
                    "steps\n",
                    c.gib, slotName(c.slot), endedAfter, worstMs, worstCpuMs, steps);
        EXPECT_FALSE(pictureShown(c.slot));
        expectStepsKeptPace();
        tap(KEY_ESC);
    }
}

// A picture of the right kind on a share that stops answering: the step keeps its pace while the
// read waits; once the share answers the picture arrives and is painted.
TEST_F(PictureStep, APictureOnAHungShareHoldsNoStepAndIsShownWhenItArrives)
{
    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    for (const char* name : {"plane.png", "sky.jpg"}) {
        const std::string bytes = name[0] == 'p' ? pictures::png(200, 150) : pictures::jpeg(320, 240);
        FILE* out = std::fopen((source.path().toStdString() + "/" + name).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
        std::fclose(out);
    }
    HoldingShare::Options options;
    options.recordsCallers = true;
    HoldingShare share(source.path().toStdString(), harness.dataDir().path() + "/share", options);
    SKIP_WITHOUT_SHARE(share);
    struct Case
    {
        Slot slot;
        const char* path;
    };
    for (const Case& c : {Case{MODEL_PICTURE, "./share/plane.png"}, Case{BACKGROUND, "./share/sky.jpg"}}) {
        SCOPED_TRACE(c.path);
        const std::string file = std::string(c.path).substr(std::string("./share").size());
        watchSteps();
        share.forgetCallers();
        share.hold();
        show(c.slot, c.path);
        const QImage before = harness.frame();
        // Held once a loading thread asked the share for the picture; the steps go on meanwhile.
        beatUntil("a loading thread to ask the share for the picture", [&] {
            for (const HoldingShare::Call& call : share.callers())
                if (call.path == file)
                    return true;
            return false;
        });
        beatTimes(20);
        const double heldWorst = worstMs;
        EXPECT_FALSE(pictureShown(c.slot)) << "nothing while the share holds the read";
        EXPECT_EQ(share.askedBy({harness.firmwareTid()}), "") << "the firmware thread asked the share";
        share.release();
        const auto released = Clock::now();
        beatUntil("the picture to be shown", [&] { return pictureShown(c.slot); });
        beatTimes(5);
        std::printf("%s on a hung share: worst step %.1f ms while held, %.1f ms in all (%.1f ms of CPU, %d steps); "
                    "shown %.0f ms after the share answered\n",
                    slotName(c.slot), heldWorst, worstMs, worstCpuMs, steps, msSince(released));
        EXPECT_NE(harness.frame(), before) << "painted once it arrived";
        harness.savePng(std::string(::testing::TempDir()) + "/picture-step-" + slotName(c.slot) + ".png");
        expectStepsKeptPace();
        tap(KEY_ESC);
    }
}

} // namespace
