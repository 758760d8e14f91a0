#include "graphics/PictureLoader.h"
#include "base/ThreadSafety.h"
#include "base/Threads.h"
#include "base/WorkerPool.h"

#include "base/Beneath.h"
#include "base/FileHelpers.h"
#include "base/String.h"
#include "graphics/Image.h"
#include "graphics/MediaFiles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <thread>

#include <strings.h>
#include <unistd.h>

namespace PictureLoader {

struct Job
{
    explicit Job(const Request& r) : request(r) {}
    ~Job() { std::free(bitmap); }

    const Request request;
    // Set by the owner; a loading thread skips an abandoned job and drops what it decoded.
    std::atomic<bool> abandoned{false};
    // The result fields are the loading thread's until ended is set under the mutex, then the
    // owner's.
    mutable Mutex mutex;
    mutable std::condition_variable_any ended;
    bool isDone GUARDED_BY(mutex) = false;
    int result GUARDED_BY(mutex) = 5;
    uint64_t cpuNs GUARDED_BY(mutex) = 0;
    uint64_t namedPixels GUARDED_BY(mutex) = 0;
    // A thread was free for it, or started for it, when it was queued: until one takes it, it
    // waits for nothing but a processor.
    std::atomic<bool> handed{false};
    // The thread that took it (0: none yet), and what that thread had waited for a processor
    // when it last went idle; once done, what it waited for one since then (the machine's time).
    int thread GUARDED_BY(mutex) = 0;
    uint64_t queuedBase GUARDED_BY(mutex) = 0;
    // That thread's CPU time when it took the load.
    uint64_t cpuBase GUARDED_BY(mutex) = 0;
    uint64_t machineNs GUARDED_BY(mutex) = 0;
    // Set by the loading thread as it takes the mutex to hand the load over: from then on it
    // waits for nothing of the load's own, only for the owner, who may hold the mutex.
    std::atomic<bool> handingOver{false};
    // When it was handed over (steady clock, ns): what the owner waited after that is no part of
    // the load.
    int64_t doneAtNs GUARDED_BY(mutex) = 0;
    Media::MediaImage image GUARDED_BY(mutex);
    Image* bitmap GUARDED_BY(mutex) = nullptr;
};

namespace {

std::atomic<uint64_t> arrivalCount{0};

std::atomic<bool> loadInline{false};

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One load, on the thread that runs it: read, decode and fit within its bounds, then hand over.
// queuedBase: what a loading thread had waited for a processor when it last went idle (none
// inline).
void run(Job& job, const uint64_t* queuedBase = nullptr)
{
    const int64_t start = Media::threadCpuTimeNs();
    Media::MediaImage image;
    Image* bitmap = nullptr;
    int result = 5;
    unsigned fullW = 0;
    unsigned fullH = 0;
    {
        Media::DecodeBound bound(start + DECODE_CPU_NS, true, MAX_FILE_BYTES, job.request.maxPixels);
        const char* path = job.request.path.c_str();
        // An application's file is opened beneath the data folder at once, and read as opened.
        const bool beneath = job.request.applicationPath || job.request.openedAsApplications;
        const int opened = beneath ? Beneath::openRegular(path) : -1;
        result = beneath && opened < 0 ? 5 : 0;
        if (result == 0) {
            const ReadOpened reads(beneath ? path : nullptr, opened);
            switch (job.request.kind) {
            case PICTURE:
                result = Media::createImageFromFile(&image, path, 0, 0, &fullW, &fullH);
                break;
            case PNG:
                result = Media::createPngFromFileAlpha(&image, path);
                break;
            case BITMAP:
                result = LoadBitmap(path, &bitmap);
                break;
            }
        }
        if (opened >= 0)
            ::close(opened);
        if (result == 0 && image.pixels && (job.request.fitW != 0 || job.request.fitH != 0)) {
            Media::MediaImage fitted;
            image.getResized(&fitted, job.request.fitW, job.request.fitH, Media::Fit);
            image.reset();
            std::swap(image.pixels, fitted.pixels);
            image.width = fitted.width;
            image.height = fitted.height;
            image.bpp = fitted.bpp;
            if (!image.pixels)
                result = 1;
        }
        if (result != 0) {
            image.reset();
            std::free(bitmap);
            bitmap = nullptr;
        }
    }
    const uint64_t used = static_cast<uint64_t>(std::max<int64_t>(0, Media::threadCpuTimeNs() - start));
    job.handingOver.store(true);
    {
        MutexLock lock(job.mutex);
        // The owner gone, its picture goes with the job.
        job.result = result;
        job.cpuNs = used;
        job.namedPixels = static_cast<uint64_t>(fullW) * fullH;
        std::swap(job.image.pixels, image.pixels);
        job.image.width = image.width;
        job.image.height = image.height;
        job.image.bpp = image.bpp;
        job.bitmap = bitmap;
        if (queuedBase) {
            const uint64_t queued = threadQueuedNs();
            job.machineNs = queued > *queuedBase ? queued - *queuedBase : 0;
        }
        job.isDone = true;
        job.doneAtNs = steadyNs();
    }
    job.ended.notify_all();
    arrivalCount.fetch_add(1);
}

// The folder a load reads from: loads from the folder of a held one wait behind it.
std::string sourceOf(const Request& request)
{
    const size_t slash = request.path.rfind('/');
    return slash == std::string::npos ? std::string() : request.path.substr(0, slash);
}

// Two small pictures, PNG and JPEG, that each loading thread decodes as it starts, before any load
// (warmDecoders): the decoders' first run is the program's work, not a load's.
const unsigned char kWarmPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d,
    0x24, 0x00, 0x00, 0x00, 0x1c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x01, 0x15, 0xc4, 0x39, 0x11, 0x00,
    0x00, 0x08, 0x00, 0x20, 0x34, 0x97, 0xfd, 0xcf, 0x56, 0x3e, 0x03, 0x04, 0xd5, 0x83, 0xf4, 0x9f,
    0x05, 0x25, 0x93, 0x04, 0x05, 0x4a, 0x12, 0x54, 0xc7, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e,
    0x44, 0xae, 0x42, 0x60, 0x82
};
const unsigned char kWarmJpeg[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x10, 0x0b, 0x0c, 0x0e, 0x0c, 0x0a, 0x10,
    0x0e, 0x0d, 0x0e, 0x12, 0x11, 0x10, 0x13, 0x18, 0x28, 0x1a, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23,
    0x25, 0x1d, 0x28, 0x3a, 0x33, 0x3d, 0x3c, 0x39, 0x33, 0x38, 0x37, 0x40, 0x48, 0x5c, 0x4e, 0x40,
    0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6d, 0x51, 0x57, 0x5f, 0x62, 0x67, 0x68, 0x67, 0x3e, 0x4d,
    0x71, 0x79, 0x70, 0x64, 0x78, 0x5c, 0x65, 0x67, 0x63, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x11, 0x12,
    0x12, 0x18, 0x15, 0x18, 0x2f, 0x1a, 0x1a, 0x2f, 0x63, 0x42, 0x38, 0x42, 0x63, 0x63, 0x63, 0x63,
    0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63,
    0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63,
    0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0xff, 0xc0,
    0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x08, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11,
    0x01, 0xff, 0xc4, 0x00, 0x1f, 0x00, 0x00, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
    0x0a, 0x0b, 0xff, 0xc4, 0x00, 0xb5, 0x10, 0x00, 0x02, 0x01, 0x03, 0x03, 0x02, 0x04, 0x03, 0x05,
    0x05, 0x04, 0x04, 0x00, 0x00, 0x01, 0x7d, 0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21,
    0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23,
    0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17,
    0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a,
    0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a,
    0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7,
    0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5,
    0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1,
    0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xff, 0xc4, 0x00, 0x1f, 0x01, 0x00, 0x03,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0xff, 0xc4, 0x00, 0xb5, 0x11, 0x00,
    0x02, 0x01, 0x02, 0x04, 0x04, 0x03, 0x04, 0x07, 0x05, 0x04, 0x04, 0x00, 0x01, 0x02, 0x77, 0x00,
    0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
    0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15,
    0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27,
    0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88,
    0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6,
    0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4,
    0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9,
    0xfa, 0xff, 0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0x8f,
    0x4d, 0xf0, 0xf7, 0x4f, 0x93, 0xf4, 0xa2, 0x8a, 0x2b, 0xc2, 0xad, 0x8a, 0xa9, 0xcd, 0xb9, 0xbe,
    0x5d, 0x8c, 0xad, 0xec, 0x16, 0xa7, 0xff, 0xd9
};

// A loading thread's first decoding (the decoders' code and tables met for the first time in the
// process and on the thread: up to tens of milliseconds of its time under a sanitizer) is the
// program's own work: each loading thread decodes the two small pictures before its first load, so
// that no load's work, and no application's call it is charged to, holds it.
void warmDecoders()
{
    for (const auto& warm : {std::make_pair(kWarmPng, sizeof kWarmPng), std::make_pair(kWarmJpeg, sizeof kWarmJpeg)}) {
        Media::MediaImage image;
        Media::createImageFromBytes(&image, warm.first, warm.second, warm.first == kWarmPng ? "warm.png" : "warm.jpg");
    }
}

// The pilot's screens: one party, MAX_THREADS running and MAX_HELD held at once.
WorkerPool::Policy pilotPolicy()
{
    WorkerPool::Policy policy;
    policy.kind = ThreadKind::Pictures;
    policy.partyQueued = MAX_QUEUED;
    policy.running = MAX_THREADS;
    policy.heldAfter = std::chrono::milliseconds(HELD_MS);
    policy.held = MAX_HELD;
    policy.spare = MAX_THREADS;
    policy.measureIdle = true;
    policy.threadStarted = warmDecoders;
    return policy;
}

// The applications: each running instance its own share, which nothing of another takes; a party
// below its share always gets a thread, so the threads are at most MAX_THREADS_PER_APPLICATION
// per application, and MAX_LEFT_BEHIND more for ended instances.
WorkerPool::Policy applicationsPolicy()
{
    WorkerPool::Policy policy = pilotPolicy();
    policy.partyThreads = MAX_THREADS_PER_APPLICATION;
    policy.leftBehind = MAX_LEFT_BEHIND;
    policy.running = 0;
    policy.held = 0;
    return policy;
}

// One lane's loading threads (the pilot's screens, or the applications), a pool whose parties are
// the loads' Request::application, each in its Request::instance. Made once and never destroyed: a thread stuck in a read of a
// share that stopped answering may outlive everything else, and no one waits for it. A thread
// whose load has taken HELD_MS is held (by a file system that stopped answering, most likely): it
// no longer counts as running, so that another starts for the loads behind it; and the loads of a
// party from a folder it has a held load from wait until that ends, so that one share holds one
// thread per folder and party at most.
class Lane
{
public:
    explicit Lane(WorkerPool::Policy policy) : pool(std::move(policy)) {}

    bool submit(const std::shared_ptr<Job>& job)
    {
        WorkerPool::Item item;
        item.party = job->request.application;
        item.instance = job->request.instance;
        item.group = sourceOf(job->request);
        item.run = [job](const WorkerPool::Turn& turn) {
            {
                MutexLock jobLock(job->mutex);
                job->thread = turn.tid;
                job->queuedBase = turn.queuedIdle;
                job->cpuBase = threadCpuNs(turn.tid);
            }
            if (!job->abandoned.load())
                run(*job, &turn.queuedIdle);
        };
        // Abandoned loads leave the queue at once, so that threads held by a share do not let
        // them fill it.
        item.dropped = [job] { return job->abandoned.load(); };
        const WorkerPool::Taken taken = pool.submit(std::move(item));
        if (taken == WorkerPool::Taken::Refused)
            return false;
        job->handed.store(taken == WorkerPool::Taken::Handed);
        return true;
    }

    // Starts a thread where none is free for a load that may run, in place of held ones.
    void nudge() { pool.nudge(); }

    int busy() const { return pool.busy(); }
    int busyOf(unsigned party) const { return pool.busyOf(party); }

private:
    WorkerPool pool;
};

// The pilot's pictures (the model picture, the background, icons, the picture viewer) and the
// applications' ones (lcd.loadImage) each have a lane of their own: neither waits behind the
// other's loads or held threads.
class Loader
{
public:
    Lane& laneOf(const Request& request) { return request.applicationPath ? applications : pilot; }
    int busy() { return pilot.busy() + applications.busy(); }
    int busyOf(unsigned application) { return applications.busyOf(application); }

private:
    Lane pilot{pilotPolicy()};
    Lane applications{applicationsPolicy()};
};

Loader& loader()
{
    static Loader* const instance = new Loader;
    return *instance;
}

const std::string noPath;

} // namespace

Load::~Load()
{
    reset();
}

bool Load::start(const Request& request)
{
    reset();
    auto made = std::make_shared<Job>(request);
    if (loadInline.load()) {
        run(*made);
        // Done on the caller's thread: its work is on the caller's own clock already.
        {
            MutexLock lock(made->mutex);
            made->cpuNs = 0;
        }
        job = std::move(made);
        return true;
    }
    if (!loader().laneOf(made->request).submit(made))
        return false;
    job = std::move(made);
    return true;
}

void Load::reset()
{
    if (job)
        job->abandoned.store(true);
    job.reset();
}

bool Load::done() const
{
    if (!job)
        return false;
    {
        MutexLock lock(job->mutex);
        if (job->isDone)
            return true;
    }
    // Looked at while it waits: a held thread ahead of it is replaced.
    loader().laneOf(job->request).nudge();
    return false;
}

bool Load::pending() const
{
    return job && !done();
}

int Load::result() const
{
    if (!job)
        return 5;
    MutexLock lock(job->mutex);
    return job->isDone ? job->result : 5;
}

const std::string& Load::path() const
{
    return job ? job->request.path : noPath;
}

uint64_t Load::cpuNs() const
{
    if (!job)
        return 0;
    MutexLock lock(job->mutex);
    return job->cpuNs;
}

uint64_t Load::namedPixels() const
{
    if (!job)
        return 0;
    MutexLock lock(job->mutex);
    return job->namedPixels;
}

// The look more given to a loading thread that waits to hand its load over.
constexpr uint64_t kHandOverLookNs = 2 * 1000000;

bool Load::waitFor(uint64_t ns, uint64_t mostMachineNs, Waited* waited) const
{
    if (waited)
        *waited = Waited{};
    if (!job)
        return false;
    loader().laneOf(job->request).nudge();
    using std::chrono::steady_clock;
    const steady_clock::time_point begin = steady_clock::now();
    const auto since = [begin] {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(steady_clock::now() - begin).count());
    };
    const uint64_t most = std::min<uint64_t>(mostMachineNs, INT64_MAX / 4);
    const uint64_t bound = std::min<uint64_t>(ns, INT64_MAX / 4);
    uint64_t excused = 0;
    MutexLock lock(job->mutex);
    for (;;) {
        const uint64_t until = bound + excused;
        const uint64_t now = since();
        if (job->isDone || now >= until) {
            if (job->isDone)
                break;
            // Its bound reached: what the loading thread waited for a processor meanwhile is a busy
            // machine's, and moves it on. A load no thread took yet that had a thread free waits
            // for that thread's turn, no more.
            uint64_t lost = 0;
            if (job->thread != 0) {
                const uint64_t queued = threadQueuedNs(job->thread);
                lost = queued > job->queuedBase ? queued - job->queuedBase : 0;
                // The wait for a processor going on is counted once it ended: a thread still ready
                // to run gets a look more, and so does one that waits for this mutex to hand the
                // load over (this waiter held it).
                if (lost <= now - bound) {
                    if (job->handingOver.load())
                        lost = now - bound + kHandOverLookNs;
                    else if (const uint64_t look = runnableLookNs(job->thread, job->cpuBase, bound))
                        lost = now - bound + look;
                }
            } else if (job->handed.load()) {
                lost = now;
            }
            lost = std::min(lost, most);
            if (lost <= excused)
                break;
            excused = lost;
            continue;
        }
        job->ended.wait_for(lock, std::chrono::nanoseconds(until - now), [this]() REQUIRES(job->mutex) { return job->isDone; });
    }
    if (waited) {
        waited->wallNs = since();
        uint64_t machine = excused;
        if (job->isDone) {
            // Once handed over, what kept this waiter from seeing it (the loading thread's wait
            // for a processor before it woke the waiter, or the waiter's own) is the machine's.
            const int64_t doneAt = job->doneAtNs - std::chrono::duration_cast<std::chrono::nanoseconds>(begin.time_since_epoch()).count();
            const uint64_t after = doneAt <= 0 ? waited->wallNs
                                   : static_cast<uint64_t>(doneAt) < waited->wallNs ? waited->wallNs - static_cast<uint64_t>(doneAt)
                                                                                     : 0;
            machine = job->machineNs + after;
        }
        waited->machineNs = std::min(machine, waited->wallNs);
    }
    return job->isDone;
}

void Load::take(Media::MediaImage* target)
{
    if (!job || !target)
        return;
    MutexLock lock(job->mutex);
    if (!job->isDone || job->result != 0)
        return;
    target->reset();
    std::swap(target->pixels, job->image.pixels);
    target->width = job->image.width;
    target->height = job->image.height;
    target->bpp = job->image.bpp;
    job->image.reset();
}

Image* Load::takeBitmap()
{
    if (!job)
        return nullptr;
    MutexLock lock(job->mutex);
    if (!job->isDone)
        return nullptr;
    Image* bitmap = job->bitmap;
    job->bitmap = nullptr;
    return bitmap;
}

uint64_t arrivals()
{
    return arrivalCount.load();
}

int busy()
{
    return loader().busy();
}

int busyOf(unsigned application)
{
    return loader().busyOf(application);
}

void setLoadInline(bool on)
{
    loadInline.store(on);
}

} // namespace PictureLoader

namespace {

// The model picture's and the background's caches, and the loads that fill them.
String ModelImagePath;
Media::MediaImage ModelImages[3];
PictureLoader::Load modelImageLoad;
bool modelImageTaken = false;
String BgImagePath;
Media::MediaImage BgImage;
PictureLoader::Load bgImageLoad;
bool bgImageTaken = false;

bool samePath(const String& a, const String& b)
{
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Takes a load's picture once it ended (whatever it gave: a failure is not tried again until the
// path changes); a start the full queue refused is tried again at the next look.
void takeArrived(PictureLoader::Load& load, const String& path, unsigned fitW, unsigned fitH,
                 Media::MediaImage* target, bool* taken)
{
    if (*taken)
        return;
    if (load.empty()) {
        PictureLoader::Request request;
        request.path = path.c_str();
        request.fitW = fitW;
        request.fitH = fitH;
        if (!load.start(request))
            return;
    }
    if (!load.done())
        return;
    load.take(target);
    load.reset();
    *taken = true;
}

} // namespace

Media::MediaImage* GetModelImage(String& path, unsigned char type)
{
    if (!samePath(path, ModelImagePath)) {
        ModelImagePath = path;
        for (Media::MediaImage& image : ModelImages)
            image.reset();
        modelImageLoad.reset();
        modelImageTaken = false;
    }
    takeArrived(modelImageLoad, ModelImagePath, 0, 0, &ModelImages[0], &modelImageTaken);
    if (type == 0)
        return &ModelImages[0];
    if (type > 2)
        type = 1;
    Media::MediaImage& target = ModelImages[type];
    if (target.pixels || !ModelImages[0].pixels)
        return &target;
    if (type == 2) {
        const Media::MediaImage& source = ModelImages[1].pixels ? ModelImages[1] : ModelImages[0];
        source.getResized(&target, 42, 28, Media::Fit);
    } else {
        ModelImages[0].getResized(&target, 150, 90, Media::Fit);
    }
    return &target;
}

Media::MediaImage* GetBgImage(String& path)
{
    if (!samePath(path, BgImagePath)) {
        BgImagePath = path;
        BgImage.reset();
        bgImageLoad.reset();
        bgImageTaken = false;
    }
    takeArrived(bgImageLoad, BgImagePath, 320, 240, &BgImage, &bgImageTaken);
    return &BgImage;
}
