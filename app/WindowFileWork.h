#pragma once

#include "base/FileWork.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <utility>

// What the window's desktop tools do with a file the pilot chose (a read, a write), off the
// window's thread: work runs on the file worker, so a folder that stops answering holds the worker
// and never the window, and its result comes back to done on the window's thread, unless context
// has gone by then. Window's thread.
template <typename Result>
void windowFileWork(QObject* context, std::function<Result()> work, std::function<void(const Result&)> done)
{
    QPointer<QObject> alive(context);
    FileWork::post("", [work = std::move(work), done = std::move(done), alive = std::move(alive)]() mutable {
        Result result = work();
        // Through the application object, which outlives the tools: context is looked at only on
        // its own thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive = std::move(alive), done = std::move(done), result = std::move(result)]() {
                if (alive)
                    done(result);
            },
            Qt::QueuedConnection);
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
