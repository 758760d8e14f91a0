/*
 * Runs tasks posted from other threads on the firmware thread between steps, or at once when no
 * loop runs. Tasks run outside the mutex, so a task may itself call post.
 */
#include "base/FirmwareTasks.h"

#include "base/ThreadSafety.h"

#include <atomic>
#include <utility>
#include <vector>

namespace FirmwareTasks {

namespace {

Mutex mutex;
std::vector<std::function<void()>> pending GUARDED_BY(mutex);
bool loopRunning GUARDED_BY(mutex) = false;
std::atomic<bool> hasPending{false};

void runAll(std::vector<std::function<void()>>& tasks)
{
    for (auto& task : tasks)
        if (task)
            task();
}

}

void post(std::function<void()> task)
{
    {
        // The flag is tested and the task queued under one lock, so no task can slip in behind the
        // final swap in setLoopRunning.
        MutexLock lock(mutex);
        if (loopRunning) {
            pending.push_back(std::move(task));
            hasPending.store(true, std::memory_order_release);
            return;
        }
    }
    if (task)
        task();
}

void runPending()
{
    // The step loop comes here every 20 ms: nothing is locked or allocated when idle.
    if (!hasPending.load(std::memory_order_acquire))
        return;
    std::vector<std::function<void()>> tasks;
    {
        MutexLock lock(mutex);
        tasks.swap(pending);
        // Cleared together with the swap; clearing it later could hide a task posted in between.
        hasPending.store(false, std::memory_order_release);
    }
    runAll(tasks);
}

void setLoopRunning(bool running)
{
    std::vector<std::function<void()>> tasks;
    {
        MutexLock lock(mutex);
        loopRunning = running;
        if (!running) {
            tasks.swap(pending);
            hasPending.store(false, std::memory_order_release);
        }
    }
    runAll(tasks);
}

bool isLoopRunning()
{
    MutexLock lock(mutex);
    return loopRunning;
}

}
