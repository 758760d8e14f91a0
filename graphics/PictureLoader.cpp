#include "graphics/PictureLoader.h"
#include "base/Threads.h"

#include "base/FileHelpers.h"
#include "base/String.h"
#include "graphics/Image.h"
#include "graphics/MediaFiles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <strings.h>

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
    mutable std::mutex mutex;
    mutable std::condition_variable ended;
    bool isDone = false;
    int result = 5;
    uint64_t cpuNs = 0;
    uint64_t namedPixels = 0;
    Media::MediaImage image;
    Image* bitmap = nullptr;
};

namespace {

std::atomic<uint64_t> arrivalCount{0};

std::atomic<bool> loadInline{false};

// One load, on the thread that runs it: read, decode and fit within its bounds, then hand over.
void run(Job& job)
{
    const int64_t start = Media::threadCpuTimeNs();
    Media::MediaImage image;
    Image* bitmap = nullptr;
    int result = 5;
    unsigned fullW = 0;
    unsigned fullH = 0;
    {
        Media::DecodeBound bound(start + DECODE_CPU_NS, true, MAX_FILE_BYTES, job.request.maxPixels);
        String joined;
        const char* path = job.request.path.c_str();
        if (job.request.applicationPath) {
            result = joinPathResolved(path, true, &joined);
            path = joined.c_str();
        } else {
            result = 0;
        }
        if (result == 0) {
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
    {
        std::lock_guard<std::mutex> lock(job.mutex);
        // The owner gone, its picture goes with the job.
        job.result = result;
        job.cpuNs = used;
        job.namedPixels = static_cast<uint64_t>(fullW) * fullH;
        std::swap(job.image.pixels, image.pixels);
        job.image.width = image.width;
        job.image.height = image.height;
        job.image.bpp = image.bpp;
        job.bitmap = bitmap;
        job.isDone = true;
    }
    job.ended.notify_all();
    arrivalCount.fetch_add(1);
}

// The queue and its loading threads. Made once and never destroyed: a thread stuck in a read of
// a share that stopped answering may outlive everything else, and no one waits for it.
class Loader
{
public:
    bool submit(const std::shared_ptr<Job>& job)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Abandoned loads leave the queue at once, so that threads held by a share do not let
        // them fill it.
        queue.erase(std::remove_if(queue.begin(), queue.end(), [](const std::shared_ptr<Job>& j) { return j->abandoned.load(); }),
                    queue.end());
        if (queue.size() >= static_cast<size_t>(MAX_QUEUED))
            return false;
        queue.push_back(job);
        if (idle == 0 && threads < MAX_THREADS) {
            try {
                startThread(ThreadKind::Pictures, [this] { work(); }).detach();
                ++threads;
            } catch (...) {
                // No thread to be had now: a running one takes the load when it is free.
                if (threads == 0) {
                    queue.pop_back();
                    return false;
                }
            }
        }
        wake.notify_one();
        return true;
    }

    int busy()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(queue.size()) + threads - idle;
    }

private:
    void work()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++idle;
                wake.wait(lock, [this] { return !queue.empty(); });
                --idle;
                job = std::move(queue.front());
                queue.pop_front();
            }
            if (!job->abandoned.load())
                run(*job);
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> queue;
    int threads = 0;
    int idle = 0;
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
        made->cpuNs = 0;
        job = std::move(made);
        return true;
    }
    if (!loader().submit(made))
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
    std::lock_guard<std::mutex> lock(job->mutex);
    return job->isDone;
}

bool Load::pending() const
{
    return job && !done();
}

int Load::result() const
{
    if (!job)
        return 5;
    std::lock_guard<std::mutex> lock(job->mutex);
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
    std::lock_guard<std::mutex> lock(job->mutex);
    return job->cpuNs;
}

uint64_t Load::namedPixels() const
{
    if (!job)
        return 0;
    std::lock_guard<std::mutex> lock(job->mutex);
    return job->namedPixels;
}

bool Load::waitFor(uint64_t ns) const
{
    if (!job)
        return false;
    std::unique_lock<std::mutex> lock(job->mutex);
    return job->ended.wait_for(lock, std::chrono::nanoseconds(std::min<uint64_t>(ns, INT64_MAX / 2)),
                               [this] { return job->isDone; });
}

void Load::take(Media::MediaImage* target)
{
    if (!job || !target)
        return;
    std::lock_guard<std::mutex> lock(job->mutex);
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
    std::lock_guard<std::mutex> lock(job->mutex);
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
