// "Close immediately" while a save waits for a data folder whose share does not answer: the
// program, run as main() runs it in a process of its own, leaves at once. A thread the share holds
// in a request it took cannot end before the answer, whatever ends it (SIGKILL included), so the
// kernel keeps the process until then; everything else has ended: the window is hidden, the
// window's and the firmware's threads are gone, and only threads waiting in the share are left.

#include "app/DataFolder.h"
#include "app/MainWindow.h"
#include "app/MainWindowUi.h"
#include "app/WindowRun.h"
#include "base/FileWork.h"
#include "settings/Config.h"
#include "tests/support/HoldingShare.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/TesterFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <string>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define VELA_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define VELA_SANITIZED 1
#endif
#ifdef VELA_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif
#include <vector>

namespace {

constexpr char cHOME[] = "VELA_CLOSE_NOW_HOME";
constexpr char cHANDSHAKE[] = "VELA_CLOSE_NOW_HANDSHAKE";
// The share holds this long at most; the process must have left long before.
constexpr int cHOLD_MS = 60000;
constexpr int cLEAVE_BOUND_MS = 20000;

bool touch(const QString& path, const QByteArray& bytes = QByteArray())
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

MainWindow* shownWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(widget))
            return window;
    return nullptr;
}

// A thread of a process as /proc shows it.
struct Task {
    int tid = 0;
    char state = '?';
    std::string name;
};

std::vector<Task> tasks(qint64 pid)
{
    std::vector<Task> found;
    const QString base = QString("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        Task task;
        task.tid = tid.toInt();
        task.name = readFile(base + "/" + tid + "/comm").trimmed().toStdString();
        for (const QByteArray& line : readFile(base + "/" + tid + "/status").split('\n'))
            if (line.startsWith("State:"))
                task.state = line.mid(6).trimmed().at(0);
        found.push_back(task);
    }
    return found;
}

// The process's main thread (the window's) has ended: gone, or a zombie waiting for the others.
bool mainThreadEnded(qint64 pid)
{
    for (const Task& task : tasks(pid))
        if (task.tid == pid)
            return task.state == 'Z' || task.state == 'X';
    return true;
}

// Every thread still there waits uninterruptibly (in the share).
bool onlyWaitersLeft(qint64 pid)
{
    for (const Task& task : tasks(pid))
        if (task.tid != pid && task.state != 'D')
            return false;
    return mainThreadEnded(pid);
}

} // namespace

// The program as main() runs it, on the data folder CloseNowTest holds; run only as its child.
// Once the start has loaded, it says "ready"; on "go" (the share holds) a save on the file worker
// waits in the folder until it is said not to answer, and "Close immediately" is chosen.
TEST(CloseNowChild, RunsTheProgramUntilCloseImmediately)
{
    const QString handshake = QString::fromLocal8Bit(qgetenv(cHANDSHAKE));
    if (handshake.isEmpty())
        GTEST_SKIP() << "the program run by CloseNowTest in a process of its own";
    qputenv("XDG_CONFIG_HOME", qgetenv(cHOME));
#ifdef VELA_SANITIZED
    // The sanitizer's symbolizer reads the program's libraries once, at its first report, and
    // looks for the kernel's "linux-vdso.so.1" by that name in the working directory: read now,
    // before the working directory is the held data folder, where that look would wait.
    char where[256];
    __sanitizer_symbolize_pc(__builtin_return_address(0), "%p %F", where, sizeof(where));
#endif
    int stage = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        MainWindow* w = shownWindow();
        if (!w)
            return;
        switch (stage) {
        case 0:
            // The start has read the settings, the calibration and the model.
            if (!startCaught)
                return;
            ++stage;
            touch(handshake + "/ready");
            return;
        case 1:
            if (!QFile::exists(handshake + "/go"))
                return;
            ++stage;
            FileWork::post("Config.jsn", [] {
                std::FILE* file = std::fopen("Config.jsn.saving", "w");
                if (file)
                    std::fclose(file);
                return file ? 0 : 2;
            });
            return;
        case 2:
            if (FileWork::state() != FileWork::State::NotAnswering)
                return;
            ++stage;
            w->form()->actionClose->trigger();
            touch(handshake + "/closing", w->isVisible() ? "shown" : "hidden");
            return;
        default:
            return;
        }
    });
    driver.start(10);
    EXPECT_EQ(runEmulatorWindow(*qApp), 0);
    // As main() ends it: the save's thread is still held, so the process leaves here.
    leaveWhileHeld(::testing::Test::HasFailure() ? 1 : 0);
    ADD_FAILURE() << "the end waited for the threads held in the share";
}

TEST(CloseNowTest, LeavesAtOnceWhileASaveWaitsForTheShare)
{
    TempDataDir back;
    TempDataDir home;
    QTemporaryDir source;
    QTemporaryDir handshake;
    ASSERT_TRUE(source.isValid() && handshake.isValid());
    // A folder with one model, set to start without the start-up question.
    ASSERT_TRUE(prepareFolderWithTester(source.path()));
    QJsonObject settings = QJsonDocument::fromJson(readFile(source.path() + "/Config.jsn")).object();
    settings["version"] = DataFolder::cVERSION;
    settings["fast-Start"] = 1;
    settings["model-File"] = "0001Test.jsn";
    ASSERT_TRUE(touch(source.path() + "/Config.jsn", QJsonDocument(settings).toJson()));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home.path()) + "/VELA-Atelon"));
    HoldingShare share(source.path().toStdString(), home.path() + "/VELA-Atelon/Emulator");
    SKIP_WITHOUT_SHARE(share);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(cHOME, QString::fromStdString(home.path()));
    environment.insert(cHANDSHAKE, handshake.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QCoreApplication::applicationFilePath(),
                  {"--gtest_filter=CloseNowChild.RunsTheProgramUntilCloseImmediately"});
    ASSERT_TRUE(program.waitForStarted(10000));
    const qint64 pid = program.processId();
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(handshake.path() + "/ready") && waited.elapsed() < 60000 && program.state() == QProcess::Running)
        QThread::msleep(20);
    ASSERT_TRUE(QFile::exists(handshake.path() + "/ready")) << "the program started";

    share.hold();
    const ShareReleaser releaser(share, cHOLD_MS);
    ASSERT_TRUE(touch(handshake.path() + "/go"));
    waited.restart();
    while (!QFile::exists(handshake.path() + "/closing") && waited.elapsed() < cHOLD_MS / 2)
        QThread::msleep(5);
    ASSERT_TRUE(QFile::exists(handshake.path() + "/closing"));
    QElapsedTimer leaving;
    leaving.start();
    while (!mainThreadEnded(pid) && leaving.elapsed() < cLEAVE_BOUND_MS)
        QThread::msleep(5);
    const qint64 mainEndedMs = leaving.elapsed();
    while (!onlyWaitersLeft(pid) && leaving.elapsed() < cLEAVE_BOUND_MS)
        QThread::msleep(5);
    const qint64 leftMs = leaving.elapsed();
    std::string left;
    for (const Task& task : tasks(pid))
        if (task.tid != pid)
            left += task.name + "(" + task.state + ") ";
    std::printf("Close immediately with a save held: main thread ended after %lld ms, only threads waiting in the "
                "share left after %lld ms: %s\n",
                static_cast<long long>(mainEndedMs), static_cast<long long>(leftMs), left.c_str());
    EXPECT_EQ(readFile(handshake.path() + "/closing"), "hidden") << "the window went at once";
    EXPECT_TRUE(mainThreadEnded(pid));
    EXPECT_TRUE(onlyWaitersLeft(pid)) << left;
    EXPECT_EQ(left.find("vela-firmware"), std::string::npos) << "the firmware thread ended";
    EXPECT_FALSE(releaser.released()) << "all that while the share held";

    share.release();
    ASSERT_TRUE(program.waitForFinished(cLEAVE_BOUND_MS)) << "gone once the share answered";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}
