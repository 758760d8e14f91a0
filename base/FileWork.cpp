#include "base/FileWork.h"

#include "base/ThreadSafety.h"
#include "base/Threads.h"
#include "base/WorkerPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>


namespace FileWork {

namespace {

using Clock = std::chrono::steady_clock;

thread_local bool onWorker = false;

struct Job
{
    bool read = false;
    std::string key;
    Work work;
    std::vector<Done> dones;
};

struct Finished
{
    std::vector<Done> dones;
    int result = 0;
};

// One thread of the pool core at a time, in the order work was handed over: a save that waits
// on a folder that stopped answering holds the saves behind it, which must not overtake it.
WorkerPool::Policy workerPolicy()
{
    WorkerPool::Policy policy;
    policy.kind = ThreadKind::FileWork;
    policy.inOrder = true;
    policy.spare = 1;
    policy.threadStarted = [] { onWorker = true; };
    return policy;
}

// Made once and never destroyed: a call stuck on a share that stopped answering may outlive
// everything else, and no one waits for it.
class Worker
{
public:
    void post(const std::string& key, Work work, Done done, bool read = false)
    {
        MutexLock lock(mutex);
        if (!key.empty() && !read) {
            for (const std::shared_ptr<Job>& queued : queue) {
                if (queued->key != key)
                    continue;
                queued->work = std::move(work);
                if (done)
                    queued->dones.push_back(std::move(done));
                return;
            }
        }
        auto job = std::make_shared<Job>();
        job->read = read;
        job->key = read ? std::string() : key;
        job->work = std::move(work);
        if (done)
            job->dones.push_back(std::move(done));
        queue.push_back(job);
        ++posted;
        // Handed to the pool under this mutex, so that the pool's order is the queue's (the pool
        // core's own lock is taken inside, after this one; its thread takes this one with none held).
        WorkerPool::Item item;
        item.run = [this](const WorkerPool::Turn&) { runNext(); };
        if (pool.submit(std::move(item)) != WorkerPool::Taken::Refused)
            return;
        // No thread to be had, and none running: done here, as before the worker was there.
        queue.pop_back();
        --posted;
        lock.unlock();
        const int result = job->work ? job->work() : 0;
        for (Done& one : job->dones)
            one(result);
    }

    void onCollect(std::function<void()> task)
    {
        MutexLock lock(mutex);
        Finished one;
        one.dones.push_back([task](int) { task(); });
        finished.push_back(std::move(one));
    }

    void collect()
    {
        std::vector<Finished> taken;
        {
            MutexLock lock(mutex);
            if (finished.empty())
                return;
            taken.swap(finished);
        }
        for (Finished& one : taken)
            for (Done& done : one.dones)
                done(one.result);
    }

    void finishAll()
    {
        {
            MutexLock lock(mutex);
            const unsigned long target = posted;
            ended.wait(lock, [this, target]() REQUIRES(mutex) { return done >= target; });
        }
        collect();
    }

    bool busy()
    {
        MutexLock lock(mutex);
        return done < posted;
    }

    State state()
    {
        MutexLock lock(mutex);
        if (done >= posted)
            return State::Idle;
        if (running && Clock::now() - runningSince >= std::chrono::milliseconds(cNO_ANSWER_MS))
            return State::NotAnswering;
        bool reading = !running || runningRead;
        for (const std::shared_ptr<Job>& queued : queue)
            reading = reading && queued->read;
        return reading ? State::Loading : State::Saving;
    }

private:
    // On the pool's thread: the oldest work handed over.
    void runNext()
    {
        std::shared_ptr<Job> job;
        {
            MutexLock lock(mutex);
            if (queue.empty())
                return;
            job = std::move(queue.front());
            queue.pop_front();
            running = true;
            runningRead = job->read;
            runningSince = Clock::now();
        }
        const int result = job->work ? job->work() : 0;
        {
            MutexLock lock(mutex);
            running = false;
            if (!job->dones.empty())
                finished.push_back(Finished{std::move(job->dones), result});
            ++done;
        }
        ended.notify_all();
    }

    Mutex mutex;
    std::condition_variable_any ended;
    // Work handed over and not started yet, oldest first.
    std::deque<std::shared_ptr<Job>> queue GUARDED_BY(mutex);
    std::vector<Finished> finished GUARDED_BY(mutex);
    // Jobs queued in all (replaced ones not counted) and jobs finished.
    unsigned long posted GUARDED_BY(mutex) = 0;
    unsigned long done GUARDED_BY(mutex) = 0;
    bool running GUARDED_BY(mutex) = false;
    bool runningRead GUARDED_BY(mutex) = false;
    Clock::time_point runningSince GUARDED_BY(mutex);
    WorkerPool pool{workerPolicy()};
};

Worker& worker()
{
    static Worker* const instance = new Worker;
    return *instance;
}

std::atomic<bool> runInline{false};

void hand(const std::string& key, Work work, Done done, bool read)
{
    if (runInline.load()) {
        const int result = work ? work() : 0;
        if (done)
            done(result);
        return;
    }
    worker().post(key, std::move(work), std::move(done), read);
}

} // namespace

void post(const std::string& key, Work work, Done done)
{
    hand(key, std::move(work), std::move(done), false);
}

void postRead(Work work, Done done)
{
    hand("", std::move(work), std::move(done), true);
}

void collect()
{
    worker().collect();
}

void onCollect(std::function<void()> task)
{
    worker().onCollect(std::move(task));
}

bool isWorkerThread()
{
    return onWorker;
}

void finishAll()
{
    worker().finishAll();
}

bool busy()
{
    return worker().busy();
}

State state()
{
    return worker().state();
}

void setInline(bool on)
{
    runInline.store(on);
}

bool isInline()
{
    return runInline.load();
}

}
