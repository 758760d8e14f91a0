/*
 * Collects tasks under a lock and runs them in batches, in posting order, from a queued call;
 * without an application they are only kept.
 */
#include "app/WindowFileWork.h"

#include <QCoreApplication>

WindowPost& WindowPost::instance()
{
    static WindowPost* const made = new WindowPost;
    return *made;
}

WindowPost::WindowPost()
{
    if (!QCoreApplication::instance()) {
        open = false;
        return;
    }
    connect(QCoreApplication::instance(), &QObject::destroyed, this, [this] {
        MutexLock lock(mutex);
        open = false;
    });
}

void WindowPost::post(std::function<void()> task)
{
    MutexLock lock(mutex);
    // A list that is not empty already has its wake-up queued, and that run takes everything.
    const bool wake = tasks.empty();
    tasks.push_back(std::move(task));
    // Under the lock, so that the application cannot go meanwhile.
    if (wake && open)
        QMetaObject::invokeMethod(this, "runPosted", Qt::QueuedConnection);
}

void WindowPost::runPosted()
{
    std::vector<std::function<void()>> taken;
    {
        MutexLock lock(mutex);
        // Swapped out so the tasks run unlocked and may post again.
        taken.swap(tasks);
    }
    for (std::function<void()>& task : taken)
        task();
}
