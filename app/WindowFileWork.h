#pragma once

#include "base/FileWork.h"
#include "base/ThreadSafety.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

// Hands tasks from any thread to the window's thread. A task is handed over under the lock and
// the window's loop is only woken by name, so everything the task carries was made before it runs
// (as the thread checker sees it too, not only through the toolkit's own queue).
class WindowPost : public QObject
{
    Q_OBJECT

public:
    // The one instance, made by the first call, which is on the window's thread. Never destroyed:
    // a worker held by a folder that stops answering may hand its task over after the window and
    // the application have gone; such a task is kept and never run.
    static WindowPost& instance();
    // Any thread.
    void post(std::function<void()> task) EXCLUDES(mutex);

private:
    WindowPost();
    Q_INVOKABLE void runPosted() EXCLUDES(mutex);

    Mutex mutex;
    std::vector<std::function<void()>> tasks GUARDED_BY(mutex);
    // The application is there to wake; cleared as it goes.
    bool open GUARDED_BY(mutex) = true;
};

// What the window's desktop tools do with a file the pilot chose (a read, a write), off the
// window's thread: work runs on the file worker, so a folder that stops answering holds the worker
// and never the window, and its result comes back to done on the window's thread, unless context
// has gone by then. Window's thread.
template <typename Result>
void windowFileWork(QObject* context, std::function<Result()> work, std::function<void(const Result&)> done)
{
    WindowPost* back = &WindowPost::instance();
    // Made, looked at and dropped on the window's thread only; the worker only carries it.
    QPointer<QObject> alive(context);
    FileWork::post("", [back, work = std::move(work), done = std::move(done), alive = std::move(alive)]() mutable {
        Result result = work();
        back->post([alive = std::move(alive), done = std::move(done), result = std::move(result)]() {
            if (alive)
                done(result);
        });
        return 0;
    });
}

// Writes bytes as the whole file at path, as the tools' saves do (no temporary: the path is the
// pilot's choice anywhere); false when it could not be opened or not all was written. Any thread.
inline bool writeWholeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool ok = file.write(bytes) == bytes.size();
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}
