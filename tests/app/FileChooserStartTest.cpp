// The window's file dialog program is started by the dialogs' thread, never by the window's: the
// dialog's process is that thread's child, and its answer still reaches the window's thread.

#include "app/FileChooser.h"
#include "base/Threads.h"
#include "tests/support/FakeFileChooser.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

namespace {

// Runs the loop until done(), however long a loaded machine takes; says every 30 s that it still
// waits, so that a wait that never ends shows itself at ctest's timeout.
void runUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    qint64 sayAt = 30000;
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (waited.elapsed() >= sayAt) {
            std::fprintf(stderr, "still running the loop after %lld s for what the test waits for\n",
                         static_cast<long long>(sayAt / 1000));
            sayAt += 30000;
        }
    }
}

QString readLine(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// The names of this process's threads that have a running dialog (the fake's "chooser") as a
// child.
QStringList dialogStarters()
{
    QStringList starters;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString children = readLine("/proc/self/task/" + task + "/children");
        for (const QString& pid : children.split(' ', Qt::SkipEmptyParts))
            if (readLine("/proc/" + pid + "/comm") == "chooser")
                starters << readLine("/proc/self/task/" + task + "/comm");
    }
    return starters;
}

} // namespace

TEST(FileChooserStartTest, TheDialogsThreadStartsTheProgramAndTheWindowGetsTheAnswer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString chooseNow = dir.path() + "/choose-now";
    const FakeFileChooser fake("/tmp/chosen.png", QString(), chooseNow);
    QString answer;
    bool answered = false;
    QThread* answeredOn = nullptr;
    FileChooser chooser(FileChooser::Mode::Save, "Save", "PNG files (*.png)");
    QObject::connect(&chooser, &FileChooser::chosen, [&](const QString& path) {
        answer = path;
        answered = true;
        answeredOn = QThread::currentThread();
    });
    runUntil([&fake] { return fake.starts().size() >= 5; });
    EXPECT_EQ(dialogStarters(), QStringList({threadName(ThreadKind::Dialogs)}));
    ASSERT_TRUE(QFile(chooseNow).open(QIODevice::WriteOnly));
    runUntil([&answered] { return answered; });
    EXPECT_EQ(answer, "/tmp/chosen.png");
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
    EXPECT_TRUE(chooser.problem().isEmpty());
}
