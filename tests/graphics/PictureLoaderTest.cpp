#include "graphics/PictureLoader.h"

#include "base/MemoryPool.h"
#include "graphics/Image.h"
#include "tests/graphics/PictureWriters.h"
#include "tests/support/HoldingShare.h"
#include "tests/support/MachineQueue.h"
#include "tests/support/StarvedThreads.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/ThreadWatch.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

bool writeSparse(const std::string& path, const std::string& head, off_t bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool made = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size())
                      && ::ftruncate(fd, bytes) == 0;
    return ::close(fd) == 0 && made;
}

void waitIdle()
{
    for (int i = 0; i < 60000 && PictureLoader::busy() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A 1-bit BMP of 16 x 2 pixels, black first in its palette.
std::string bmp()
{
    std::string b(62 + 8, '\0');
    auto put32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 62);
    put32(14, 40);
    put32(18, 16);
    put32(22, 2);
    b[26] = 1;
    b[28] = 1;
    put32(58, 0xFFFFFF);
    return b;
}

// Each kind of request through the loading threads, with the bounds that stop a crafted file: a
// JPEG of a start marker and 2 GiB of zeros (sparse) is cut by its read bound, a PNG that long is
// not read at all.
TEST(PictureLoads, KindsResultsAndBounds)
{
    TempDataDir dir;
    dir.write("Img/pic.png", pictures::png(40, 30));
    dir.write("Img/pic.jpg", pictures::jpeg(640, 480));
    dir.write("Img/pic.bmp", bmp());
    dir.write("Img/logo.bin", pictures::png(12, 10));
    dir.write("Img/bad.png", "not a picture");
    ASSERT_TRUE(writeSparse(dir.path() + "/Img/zeros.jpg", "\xFF\xD8", off_t(2) << 30));
    ASSERT_TRUE(writeSparse(dir.path() + "/Img/zeros.png", "\x89PNG\r\n\x1a\n", off_t(2) << 30));
    struct Case
    {
        const char* path;
        PictureLoader::Kind kind;
        unsigned fitW;
        bool application;
        int result;
        unsigned width;
        unsigned height;
    };
    const Case cases[] = {
        {"Img/pic.png", PictureLoader::PICTURE, 0, false, 0, 40, 30},
        {"Img/pic.jpg", PictureLoader::PICTURE, 0, false, 0, 320, 240},
        {"Img/pic.jpg", PictureLoader::PICTURE, 160, false, 0, 160, 120},
        {"Img/logo.bin", PictureLoader::PNG, 0, false, 0, 12, 10},
        {"Img/pic.bmp", PictureLoader::BITMAP, 0, false, 0, 16, 2},
        {"Img/pic.png", PictureLoader::PICTURE, 0, true, 0, 40, 30},
        {"../Img/pic.png", PictureLoader::PICTURE, 0, true, 5, 0, 0},
        {"Img/missing.png", PictureLoader::PICTURE, 0, false, 5, 0, 0},
        {"Img/bad.png", PictureLoader::PICTURE, 0, false, 5, 0, 0},
        {"Img/zeros.jpg", PictureLoader::PICTURE, 0, false, Media::DECODE_CUT, 0, 0},
        {"Img/zeros.png", PictureLoader::PICTURE, 0, false, 5, 0, 0},
    };
    const size_t poolBefore = tlsf_used_size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PictureLoader::Request request;
        request.path = c.path;
        request.kind = c.kind;
        request.fitW = c.fitW;
        request.fitH = c.fitW;
        request.applicationPath = c.application;
        PictureLoader::Load load;
        const auto start = Clock::now();
        ASSERT_TRUE(load.start(request));
        ASSERT_TRUE(load.waitFor(60ull * 1000 * 1000 * 1000));
        std::printf("%s: result %d after %.0f ms\n", c.path, load.result(),
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        EXPECT_EQ(load.result(), c.result);
        if (c.kind == PictureLoader::BITMAP) {
            Image* bitmap = load.takeBitmap();
            ASSERT_NE(bitmap, nullptr);
            EXPECT_EQ(bitmap->width, c.width);
            EXPECT_EQ(bitmap->height, c.height);
            std::free(bitmap);
            continue;
        }
        Media::MediaImage image;
        load.take(&image);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.pixels != nullptr, c.result == 0);
    }
    waitIdle();
    EXPECT_EQ(tlsf_used_size(), poolBefore) << "every picture freed with its record";
}

// Loads started at once from two threads and dropped at any point, while the loading threads
// decode into the shared pool: each ends with its own picture, a dropped one's pixels go back to
// the pool when its thread is done, and a full queue refuses at once instead of waiting.
TEST(PictureLoads, ConcurrentLoadsDroppedOrTakenLeaveThePoolAsItWas)
{
    TempDataDir dir;
    for (int i = 0; i < 8; ++i)
        dir.write("Img/p" + std::to_string(i) + ".png", pictures::png(20 + i, 10 + i));
    waitIdle();
    const size_t poolBefore = tlsf_used_size();
    auto run = [](int salt, int* refused, int* wrong) {
        for (int round = 0; round < 6; ++round) {
            std::vector<std::unique_ptr<PictureLoader::Load>> loads;
            for (int i = 0; i < 24; ++i) {
                PictureLoader::Request request;
                request.path = "Img/p" + std::to_string((i + salt) % 8) + ".png";
                loads.emplace_back(new PictureLoader::Load);
                if (!loads.back()->start(request))
                    ++*refused;
            }
            for (size_t i = 0; i < loads.size(); ++i) {
                if ((i + round) % 3 == 0) {
                    loads[i]->reset();
                    continue;
                }
                if (loads[i]->empty() || !loads[i]->waitFor(30ull * 1000 * 1000 * 1000))
                    continue;
                Media::MediaImage image;
                loads[i]->take(&image);
                const unsigned k = static_cast<unsigned>((i + salt) % 8);
                if (image.width != 20 + k || image.height != 10 + k)
                    ++*wrong;
            }
        }
    };
    int refused[2] = {};
    int wrong[2] = {};
    std::thread other(run, 3, &refused[1], &wrong[1]);
    run(0, &refused[0], &wrong[0]);
    other.join();
    waitIdle();
    EXPECT_EQ(wrong[0] + wrong[1], 0);
    std::printf("refused while the queue was full: %d\n", refused[0] + refused[1]);
    EXPECT_EQ(tlsf_used_size(), poolBefore);
    EXPECT_EQ(memoryPool().check(), 0);
}

// Pictures on a share that stops answering, each in a folder of its own and more in one of them,
// hold loading threads: the pictures of the card behind them still arrive, one by one as a
// screen asks for them; one application's held loads, however many it starts, keep neither
// another application's picture nor a pilot's one waiting; and no start of a load or look at it
// waits for anything: its thread sleeps on nothing but the process's own locks, and its CPU time
// stays a small part of a step (the worst is printed). Once the share answers, every held load
// ends.
TEST(PictureLoads, HeldPicturesStopNoOtherPicture)
{
    TempDataDir dir;
    dir.write("Img/local.png", pictures::png(16, 16));
    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    const std::string picture = pictures::png(20, 10);
    auto put = [&](const std::string& name) {
        const std::string path = source.path().toStdString() + "/" + name;
        ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(picture.data(), 1, picture.size(), out), picture.size());
        std::fclose(out);
    };
    std::vector<std::string> pilotHeld = {"a/p.png", "b/p.png", "c/p.png", "d/p.png", "a/q.png", "a/r.png"};
    std::vector<std::string> applicationHeld;
    for (int i = 0; i < PictureLoader::MAX_HELD + 2; ++i)
        applicationHeld.push_back("app" + std::to_string(i) + "/p.png");
    for (const std::string& name : pilotHeld)
        put(name);
    for (const std::string& name : applicationHeld)
        put(name);
    HoldingShare share(source.path().toStdString(), dir.path() + "/share");
    SKIP_WITHOUT_SHARE(share);
    waitIdle();
    share.hold();

    // A call's CPU time, and where this thread slept in it.
    double worstMs = 0;
    KernelSleeps callSleeps(currentTid(), true);
    auto timed = [&](const std::function<bool()>& call) {
        const double cpuBefore = threadCpuMs(currentTid());
        callSleeps.enter();
        const bool result = call();
        callSleeps.leave();
        worstMs = std::max(worstMs, threadCpuMs(currentTid()) - cpuBefore);
        return result;
    };
    std::vector<std::unique_ptr<PictureLoader::Load>> held;
    auto startHeld = [&](const std::string& name, bool application) {
        PictureLoader::Request request;
        request.path = "share/" + name;
        request.applicationPath = application;
        request.application = application ? 1 : 0;
        held.emplace_back(new PictureLoader::Load);
        EXPECT_TRUE(timed([&] { return held.back()->start(request); })) << name;
    };
    // Each looked at as a screen does once a step, until it arrived, however long a loaded
    // machine takes (a picture held behind the share never does: the wait says so every 30 s).
    auto arrives = [&](const PictureLoader::Request& request) {
        PictureLoader::Load load;
        if (!timed([&] { return load.start(request); }))
            return false;
        const std::string what = "the picture " + request.path + " to arrive";
        waitUntil(what.c_str(), [&] { return timed([&] { return load.done(); }); },
                  [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
        return load.result() == 0;
    };

    for (const std::string& name : pilotHeld)
        startHeld(name, false);
    PictureLoader::Request local;
    local.path = "Img/local.png";
    int arrived = 0;
    for (int i = 0; i < 27; ++i)
        arrived += arrives(local) ? 1 : 0;
    std::printf("with %zu pilot's pictures held: %d of 27 local pictures arrived\n", pilotHeld.size(), arrived);
    EXPECT_EQ(arrived, 27);

    for (const std::string& name : applicationHeld)
        startHeld(name, true);
    // The applications' held loads take their threads first.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * PictureLoader::HELD_MS));
    for (const auto& load : held)
        timed([&] { return load->done(); });
    arrived = 0;
    for (int i = 0; i < 5; ++i)
        arrived += arrives(local) ? 1 : 0;
    PictureLoader::Request neighbour = local;
    neighbour.applicationPath = true;
    neighbour.application = 2;
    int neighbourArrived = 0;
    for (int i = 0; i < 5; ++i)
        neighbourArrived += arrives(neighbour) ? 1 : 0;
    std::printf("with %zu pictures of one application held too: %d of 5 model pictures and %d of 5 of another "
                "application's arrived; worst start or look %.2f ms of CPU\n",
                applicationHeld.size(), arrived, neighbourArrived, worstMs);
    EXPECT_EQ(arrived, 5);
    EXPECT_EQ(neighbourArrived, 5);
    EXPECT_LT(worstMs, 100.0) << "CPU time of a start or a look";
    EXPECT_EQ(callSleeps.seen(), "") << "a start or a look waited for something";

    share.release();
    for (const auto& load : held)
        EXPECT_TRUE(load->waitFor(60ull * 1000 * 1000 * 1000)) << load->path();
    held.clear();
    waitIdle();
}

// Each application keeps its share of the loading threads however others' loads were started
// and held: one application's loads from many folders, several applications at their share each,
// one application's loads from one folder past its queue. Beside each, a well-behaved
// application's local pictures arrive, and so do the pilot's; the held party's own further starts
// are refused once its queue is full, the others' are not.
TEST(PictureLoads, EachApplicationKeepsItsShareOfTheLoaders)
{
    TempDataDir dir;
    dir.write("Apps/good/local.png", pictures::png(16, 16));
    dir.write("Img/local.png", pictures::png(16, 16));
    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    const std::string picture = pictures::png(20, 10);
    for (int folder = 0; folder < 8; ++folder) {
        const std::string path = source.path().toStdString() + "/f" + std::to_string(folder);
        ::mkdir(path.c_str(), 0755);
        for (int i = 0; i < 8; ++i) {
            FILE* out = std::fopen((path + "/p" + std::to_string(i) + ".png").c_str(), "wb");
            ASSERT_NE(out, nullptr);
            ASSERT_EQ(std::fwrite(picture.data(), 1, picture.size(), out), picture.size());
            std::fclose(out);
        }
    }
    HoldingShare share(source.path().toStdString(), dir.path() + "/share");
    SKIP_WITHOUT_SHARE(share);
    waitIdle();

    constexpr unsigned kGood = 99;
    struct Load
    {
        unsigned application;
        int folder;
        int picture;
    };
    struct Case
    {
        const char* name;
        std::vector<Load> held;
    };
    std::vector<Case> cases(3);
    cases[0].name = "one application's loads from eight folders";
    for (int folder = 0; folder < 8; ++folder)
        cases[0].held.push_back({1, folder, 0});
    cases[1].name = "four applications with their share held each";
    for (unsigned application = 1; application <= 4; ++application)
        for (int i = 0; i < 3; ++i)
            cases[1].held.push_back({application, static_cast<int>(application) * 2 - 2 + i % 2, i});
    cases[2].name = "one application's loads from one folder past its queue";
    for (int i = 0; i < PictureLoader::MAX_QUEUED + 8; ++i)
        cases[2].held.push_back({1, 0, i % 8});

    int othersRefused = 0;
    auto arrives = [&othersRefused](const PictureLoader::Request& request) {
        PictureLoader::Load load;
        const auto end = Clock::now() + std::chrono::seconds(60);
        // A refused start is tried again, as a screen does at its next paint.
        while (!load.start(request) && Clock::now() < end) {
            ++othersRefused;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        while (!load.done() && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return load.done() && load.result() == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        othersRefused = 0;
        share.hold();
        std::vector<std::unique_ptr<PictureLoader::Load>> held;
        int refused = 0;
        for (const Load& l : c.held) {
            PictureLoader::Request request;
            request.path = "share/f" + std::to_string(l.folder) + "/p" + std::to_string(l.picture) + ".png";
            request.applicationPath = true;
            request.application = l.application;
            held.emplace_back(new PictureLoader::Load);
            refused += held.back()->start(request) ? 0 : 1;
        }
        // Long enough for every load that took a thread to count as held.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * PictureLoader::HELD_MS));
        for (const auto& load : held)
            load->done();
        PictureLoader::Request good;
        good.path = "Apps/good/local.png";
        good.applicationPath = true;
        good.application = kGood;
        PictureLoader::Request pilot;
        pilot.path = "Img/local.png";
        int goodArrived = 0;
        int pilotArrived = 0;
        for (int i = 0; i < 3; ++i) {
            goodArrived += arrives(good) ? 1 : 0;
            pilotArrived += arrives(pilot) ? 1 : 0;
        }
        std::printf("%s: %zu started, %d refused; 3 of a well-behaved application's pictures: %d arrived, "
                    "3 of the pilot's: %d\n",
                    c.name, c.held.size(), refused, goodArrived, pilotArrived);
        EXPECT_EQ(goodArrived, 3);
        EXPECT_EQ(pilotArrived, 3);
        if (c.held.size() > PictureLoader::MAX_QUEUED + PictureLoader::MAX_THREADS_PER_APPLICATION)
            EXPECT_GT(refused, 0) << "a party past its own queue";
        else
            EXPECT_EQ(refused, 0);
        EXPECT_EQ(othersRefused, 0) << "the others' starts";
        // The thread of its last load is its share's until it has given back what the load held,
        // a moment after the picture arrived: waited for, so that only a load left behind counts.
        const auto arrived = Clock::now();
        while (PictureLoader::busyOf(kGood) > 0 && Clock::now() < arrived + std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_LE(PictureLoader::busyOf(kGood), 0);
        share.release();
        for (const auto& load : held) {
            if (!load->empty()) {
                EXPECT_TRUE(load->waitFor(60ull * 1000 * 1000 * 1000)) << load->path();
            }
        }
        held.clear();
        waitIdle();
    }
}

// A load whose thread waits for a processor (the loading threads at the lowest priority on one
// processor with a busy loop) takes far longer than the bound its caller waits with, though its
// own work fits well into it: what that thread waited is a busy machine's time, said apart and
// moving the bound on, so the load still arrives; only the load's own time counts against the
// bound, and a bound below that ends the wait.
TEST(PictureLoads, WhatTheLoadingThreadWaitsForAProcessorMovesTheBoundOn)
{
    TempDataDir dir;
    dir.write("Img/pic.png", pictures::png(480, 360));
    PictureLoader::Request request;
    request.path = "Img/pic.png";
    {
        PictureLoader::Load first;
        ASSERT_TRUE(first.start(request));
        ASSERT_TRUE(first.waitFor(60ull * 1000000000));
    }
    waitIdle();
    std::unique_ptr<StarvedThreads> starved(new StarvedThreads(ThreadKind::Pictures));
    if (!starved->ok())
        GTEST_SKIP() << "threads cannot be kept to one processor here";

    // Well above the load's own time. Not moved on at all, the bound ends the wait; moved on, the
    // same load arrives. The scheduler may still run a thread that wakes at once, for longer than
    // the load takes (more so beside other busy processes); such a load says nothing of the bound,
    // and another is tried until one is kept from a processor past it.
    constexpr uint64_t kBoundNs = 30 * 1000000;
    constexpr int kTries = 20;
    std::unique_ptr<PictureLoader::Load> loading;
    PictureLoader::Load::Waited unmoved;
    bool arrivedUnmoved = true;
    int tries = 0;
    while (arrivedUnmoved && tries < kTries) {
        if (tries++ > 0) {
            // Every loading thread there is now, kept again.
            starved.reset();
            waitIdle();
            starved.reset(new StarvedThreads(ThreadKind::Pictures));
        }
        loading.reset(new PictureLoader::Load);
        ASSERT_TRUE(loading->start(request));
        arrivedUnmoved = loading->waitFor(kBoundNs, 0, &unmoved);
    }
    const PictureLoader::Load& load = *loading;
    PictureLoader::Load::Waited waited;
    const bool arrived = load.waitFor(kBoundNs, 60ull * 1000000000, &waited);
    starved.reset();
    // A thread kept from a processor runs each of its short turns cold, more so beside other busy
    // processes: its own CPU time for the load may then reach the bound, and the bound ends the
    // wait however it was moved on. Only that may end it.
    if (!arrived) {
        EXPECT_TRUE(load.waitFor(60ull * 1000000000));
    }
    std::printf("a 30 ms bound: the load took %.1f ms more, %.1f ms of it its thread's wait for a processor, "
                "%.1f ms of its CPU time; %d tries\n",
                static_cast<double>(waited.wallNs) / 1e6, static_cast<double>(waited.machineNs) / 1e6,
                static_cast<double>(load.cpuNs()) / 1e6, tries);
    EXPECT_FALSE(arrivedUnmoved) << "no load in " << kTries << " waited for a processor past the bound";
    EXPECT_EQ(unmoved.machineNs, 0u);
    EXPECT_TRUE(arrived || load.cpuNs() >= kBoundNs) << "the wait ended before the load's own work reached the bound";
    EXPECT_EQ(load.result(), 0);
    EXPECT_GT(unmoved.wallNs + waited.wallNs, kBoundNs) << "the bound moved on by the loading thread's wait";
    EXPECT_GT(waited.machineNs, 0u);
    EXPECT_LE(waited.machineNs, waited.wallNs);

    // Its own work counts however the machine runs it: a bound below it ends the wait. Far below:
    // the waiter, kept from a processor itself (beside other busy processes), may look again only
    // once the load has ended; such a wait says nothing of the bound, and another load is tried.
    waitIdle();
    dir.write("Img/large.png", pictures::png(1600, 1200));
    request.path = "Img/large.png";
    bool ended = false;
    for (int i = 0; i < kTries && !ended; ++i) {
        PictureLoader::Load own;
        ASSERT_TRUE(own.start(request));
        ended = !own.waitFor(500000, 60ull * 1000000000);
        EXPECT_TRUE(own.waitFor(60ull * 1000000000));
        EXPECT_EQ(own.result(), 0);
        waitIdle();
    }
    EXPECT_TRUE(ended) << "the load's own work is past the bound, in " << kTries << " tries";
}

} // namespace
