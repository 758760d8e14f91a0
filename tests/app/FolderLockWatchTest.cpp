#include "app/FolderLock.h"
#include "app/FolderLockWatch.h"
#include "app/FolderNotice.h"
#include "app/FolderStart.h"
#include "app/MainWindow.h"
#include "base/Threads.h"
#include "settings/SharedLanguage.h"
#include "tests/support/HoldingShare.h"
#include "tests/support/MachineQueue.h"
#include "tests/support/SanitizerPace.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QMessageBox>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The longest the window's event loop may go without running while the folder hangs, less what
// its thread waited for a processor meanwhile: printed beside the hang. Whether the window waited
// for the folder is told by the share's record of the threads that asked it.
constexpr qint64 cWORST_GAP_MS = 750 * static_cast<qint64>(kSanitizerSlowdown);
// How long the share holds at least: long enough for several of the lock's looks and the notice.
constexpr int cHOLD_MS = std::max<int>(8000, 2 * cWORST_GAP_MS + FolderLock::cNO_ANSWER_MS);
// The share lets go only when the test lets it, or the moment the window's thread (the calling
// one) waits for it (ShareReleaser), which the share's record then shows.
std::vector<int> windowThread()
{
    return {currentTid()};
}

// The time between two runs of the window's event loop, less what its thread waited for a
// processor meanwhile.
class LoopGap
{
public:
    LoopGap() { gap_.start(); }
    // The gap since the last restart (or the start).
    qint64 restart()
    {
        const double queued = machineQueueMs();
        const qint64 wall = gap_.restart();
        const qint64 own = wall - static_cast<qint64>(queued - queued_);
        queued_ = queued;
        return std::max<qint64>(0, own);
    }

private:
    QElapsedTimer gap_;
    double queued_ = machineQueueMs();
};

// Runs the window's event loop for ms, or until done() (ms < 0: until done(), however long a
// loaded machine takes); the longest time between two runs of a 10 ms timer (LoopGap) goes into
// *worstGap.
bool runLoop(int ms, qint64* worstGap, const std::function<bool()>& done = nullptr)
{
    if (ms < 0 && !done)
        ms = 0;
    QEventLoop loop;
    QElapsedTimer total;
    LoopGap gap;
    total.start();
    QTimer beat;
    // A wait for done() alone says every 30 s that it still waits: one that never ends shows
    // itself at ctest's timeout.
    qint64 sayAt = 30000;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        *worstGap = std::max(*worstGap, gap.restart());
        if ((ms >= 0 && total.elapsed() >= ms) || (done && done()))
            loop.quit();
        else if (ms < 0 && total.elapsed() >= sayAt) {
            std::fprintf(stderr, "the window's loop still waits after %lld s\n", static_cast<long long>(sayAt / 1000));
            sayAt += 30000;
        }
    });
    beat.start(10);
    loop.exec();
    *worstGap = std::max(*worstGap, gap.restart());
    return !done || done();
}

// Goes back to a folder on destruction.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(std::string folder)
        : folder_(std::move(folder))
    {
    }
    ~WorkingDirectory() { EXPECT_EQ(::chdir(folder_.c_str()), 0); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::string folder_;
};

// A PNG of 2 x 3 pixels (the picture's kind is read from its bytes, not its name).
std::string iconBytes()
{
    QImage image(2, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The requests the share recorded that the calling thread (the window's) made, one "request path"
// line each: empty unless the window waited for the share.
std::string askedByWindow(const HoldingShare& share)
{
    const int window = currentTid();
    std::string asked;
    for (const HoldingShare::Call& call : share.callers())
        if (call.tid == window)
            asked += "\n  " + call.request + " " + call.path;
    return asked;
}

HoldingShare::Options recordingCallers()
{
    HoldingShare::Options options;
    options.recordsCallers = true;
    return options;
}

QMessageBox* waitBox(MainWindow& window)
{
    auto* box = window.findChild<QMessageBox*>("folderWaitBox");
    return box && box->isVisible() ? box : nullptr;
}

class FolderLockWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray(home.path().c_str()));
    }
    void TearDown() override
    {
        setSharedLanguage("en");
        qputenv("XDG_CONFIG_HOME", savedHome);
    }

    // The data folder on the tests' holding share of a source folder of its own, and its lock:
    // made before the share, so that it is ended after the share let its thread go.
    struct OnShare {
        explicit OnShare(const std::string& home)
            : folder(QString::fromStdString(home) + "/share"), share(source.path().toStdString(), folder.toStdString(), recordingCallers())
        {
        }
        QTemporaryDir source;
        const QString folder;
        std::unique_ptr<FolderLock> lock;
        HoldingShare share;
    };

    TempDataDir home;
    QByteArray savedHome;
};

} // namespace

// The data folder on a share that stops answering while the program runs: the lock's looks wait
// on the lock's own thread, the window's event loop goes on, the window says the folder does not
// answer and, once a close was asked, that the end waits for it; when the share answers again
// the word goes.
TEST_F(FolderLockWatchTest, TheWindowAnswersWhileTheFolderDoesNot)
{
    OnShare on(home.path());
    ASSERT_TRUE(on.source.isValid());
    SKIP_WITHOUT_SHARE(on.share);
    on.lock.reset(new FolderLock(on.folder));
    ASSERT_EQ(on.lock->lock(), FolderLock::Locked) << "a read-only share is locked, its lock file cannot be written";
    MainWindow window(nullptr, false);
    FolderLockWatch watch(*on.lock, window, on.folder);
    qint64 worstGap = 0;
    runLoop(FolderLock::cCHECK_MS + 500, &worstGap);
    EXPECT_EQ(waitBox(window), nullptr) << "a folder that answers is not said to wait";

    on.share.forgetCallers();
    on.share.hold();
    const ShareReleaser releaser(on.share, windowThread());
    worstGap = 0;
    // When the window says it, the machine's due taken off: what the window's thread and the
    // lock's thread, whose look notices the wait, waited for a processor meanwhile.
    MachineDue due;
    due.lookAtThread(currentTid());
    due.lookAtThreads(threadName(ThreadKind::LockRefresher));
    QElapsedTimer held;
    held.start();
    runLoop(-1, &worstGap, [&] { return waitBox(window) != nullptr || releaser.released(); });
    EXPECT_NE(waitBox(window), nullptr) << "the window says the folder does not answer";
    due.lookAtThread(currentTid());
    due.lookAtThreads(threadName(ThreadKind::LockRefresher));
    const qint64 said = held.elapsed() - static_cast<qint64>(due.ms());
    if (QMessageBox* box = waitBox(window)) {
        EXPECT_TRUE(box->text().contains("does not answer")) << box->text().toStdString();
        EXPECT_TRUE(box->text().contains(on.folder)) << box->text().toStdString();
    }
    // The window's close answers at once and says what the end waits for, in the pilot's
    // language.
    setSharedLanguage("de");
    QElapsedTimer closing;
    closing.start();
    window.close();
    const qint64 closeMs = closing.elapsed();
    runLoop(std::max(0, cHOLD_MS - static_cast<int>(held.elapsed())), &worstGap);
    const qint64 hold = held.elapsed();
    QMessageBox* box = waitBox(window);
    EXPECT_NE(box, nullptr) << "the window still says the folder does not answer";
    if (box) {
        EXPECT_TRUE(box->text().startsWith("Das Beenden wartet, bis der Datenordner " + on.folder + " antwortet"))
            << box->text().toStdString();
    }

    const std::string asked = askedByWindow(on.share);
    on.share.release();
    EXPECT_TRUE(runLoop(-1, &worstGap, [&] { return waitBox(window) == nullptr; }))
        << "the word goes once the folder answers";
    std::fprintf(stderr,
                 "held %lld ms: worst gap of the window's loop %lld ms, said after %lld ms (the machine's due %.0f ms "
                 "taken off), close took %lld ms\n",
                 static_cast<long long>(hold), static_cast<long long>(worstGap), static_cast<long long>(said), due.ms(),
                 static_cast<long long>(closeMs));
    EXPECT_EQ(asked, "") << "the window's thread waits for nothing the share holds";
}

// The window's words while the folder waits, in each built-in language: each text its own, with
// the folder in it.
TEST(FolderNoticeTest, EveryNoticeIsInEveryLanguage)
{
    const QString folder = "/media/card/VELA-Atelon/Emulator";
    for (FolderNotice notice :
         {FolderNotice::NoAnswer, FolderNotice::EndWaits, FolderNotice::StartWaits, FolderNotice::Quit}) {
        const QString english = folderNoticeText(notice, "en", folder);
        QSet<QString> seen{english};
        for (const char* code : {"cz", "de", "es", "fr", "it", "pt", "se", "zh"}) {
            SCOPED_TRACE(code);
            const QString text = folderNoticeText(notice, code, folder);
            EXPECT_FALSE(seen.contains(text)) << text.toStdString();
            seen.insert(text);
            if (notice != FolderNotice::Quit) {
                EXPECT_TRUE(text.contains(folder)) << text.toStdString();
            }
        }
        EXPECT_EQ(folderNoticeText(notice, "xx", folder), english) << "an unknown language reads English";
    }
    EXPECT_TRUE(folderNoticeText(FolderNotice::NoAnswer, "de", folder).startsWith("Der Datenordner " + folder));
}

// What a start's event loop showed while the share held: when the start's box came (-1: never),
// what the window's thread had waited for a processor until then, and what it said; the share is
// let go 500 ms after the box shows.
struct StartSeen {
    qint64 saidAfter = -1;
    qint64 queuedMs = 0;
    QString said;
    qint64 worstGap = 0;
    // What the window's thread asked the share until it was let go (askedByWindow).
    std::string asked;
};

StartSeen watchStart(HoldingShare& share, const std::function<void()>& start)
{
    StartSeen seen;
    const double queued = machineQueueMs();
    QElapsedTimer held;
    held.start();
    LoopGap gap;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        seen.worstGap = std::max(seen.worstGap, gap.restart());
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (seen.saidAfter < 0 && box && box->objectName() == "folderStartBox" && box->isVisible()) {
                seen.saidAfter = held.elapsed();
                seen.queuedMs = static_cast<qint64>(machineQueueMs() - queued);
                seen.said = box->text();
                // Seen a while, then the folder answers.
                QTimer::singleShot(500, [&share, &seen] {
                    seen.asked = askedByWindow(share);
                    share.release();
                });
            }
        }
    });
    beat.start(10);
    start();
    seen.worstGap = std::max(seen.worstGap, gap.restart());
    beat.stop();
    std::fprintf(stderr, "start: said after %lld ms (%lld ms of it waiting for a processor), worst gap of the start's loop %lld ms\n",
                 static_cast<long long>(seen.saidAfter), static_cast<long long>(seen.queuedMs),
                 static_cast<long long>(seen.worstGap));
    EXPECT_GE(seen.saidAfter, FolderLock::cNO_ANSWER_MS);
    EXPECT_EQ(seen.asked, "") << "the window's thread waits for nothing the share holds";
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->objectName() == "folderStartBox" && widget->isVisible()) << "gone once it answered";
    return seen;
}

// The program's end does not wait for the lock's release while the folder does not answer: the
// lock's thread is left to finish it, which it does once the folder answers.
TEST_F(FolderLockWatchTest, TheEndDoesNotWaitForTheLocksRelease)
{
    OnShare on(home.path());
    ASSERT_TRUE(on.source.isValid());
    SKIP_WITHOUT_SHARE(on.share);
    on.lock.reset(new FolderLock(on.folder));
    ASSERT_EQ(on.lock->lock(), FolderLock::Locked);
    on.lock->watch();
    qint64 endedMs = 0;
    {
        on.share.hold();
        const ShareReleaser releaser(on.share, windowThread());
        // The lock's thread in a call the share holds (its look comes every cCHECK_MS).
        while (on.lock->waitingMs() == 0 && !releaser.released())
            QThread::msleep(20);
        ASSERT_GT(on.lock->waitingMs(), 0);
        QElapsedTimer ending;
        ending.start();
        EXPECT_FALSE(on.lock->releaseWithin(200)) << "left to the lock's thread";
        endedMs = ending.elapsed();
        EXPECT_FALSE(releaser.released()) << "the end came before the folder answered";
        on.share.release();
    }
    std::printf("the end left the lock's release to its thread after %lld ms of a held folder\n",
                static_cast<long long>(endedMs));
    // Finished once the folder answered, however long a loaded machine takes.
    for (int waited = 30; !on.lock->releaseWithin(30000); waited += 30)
        std::fprintf(stderr, "still waiting after %d s for the lock's thread to release the lock\n", waited);
    on.lock.reset();
}

// A start while the data folder's file system does not answer: the lock waits on a thread of its
// own, the start's event loop goes on and a box says why nothing else shows yet; once the folder
// answers, the start goes on.
TEST_F(FolderLockWatchTest, AStartOnAFolderThatDoesNotAnswerSaysSo)
{
    OnShare on(home.path());
    ASSERT_TRUE(on.source.isValid());
    SKIP_WITHOUT_SHARE(on.share);
    on.share.forgetCallers();
    on.share.hold();
    const ShareReleaser releaser(on.share, windowThread());
    on.lock.reset(new FolderLock(on.folder));
    const StartSeen seen = watchStart(on.share, [&] { EXPECT_TRUE(FolderLockWatch::claim(*on.lock, on.folder)); });
    EXPECT_EQ(seen.said, "The data folder " + on.folder + " does not answer. The program starts once it answers.");
}

// The rest of the start's file-system work (the data folder's set-up, entering it, the window's
// icon) runs on the start's thread too: a data folder that stops answering after its lock was
// taken holds no window's thread either, and the same box says so. The lock here is on another
// folder, so only the preparation meets the hang.
TEST_F(FolderLockWatchTest, AStartThatPreparesAFolderThatDoesNotAnswerSaysSo)
{
    home.write("Img/icon.gif", iconBytes());
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home.path()) + "/start/here"));
    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    ASSERT_TRUE(QDir(source.path()).mkpath("Emulator"));
    // Only the program's own folder is on the share: the configuration folder around it has
    // what the window system and its fonts look for.
    const QString config = QString::fromStdString(home.path()) + "/config";
    const QString folder = config + "/VELA-Atelon/Emulator";
    ASSERT_TRUE(QDir().mkpath(config + "/VELA-Atelon"));
    const QString lockFolder = QString::fromStdString(home.path()) + "/lock";
    FolderLock lock(lockFolder);
    HoldingShare share(source.path().toStdString(), (config + "/VELA-Atelon").toStdString(), recordingCallers());
    SKIP_WITHOUT_SHARE(share);
    // The start leaves the working directory in the folder: out of it before the share goes.
    const WorkingDirectory back(home.path());
    ASSERT_EQ(::chdir((home.path() + "/start/here").c_str()), 0);
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    share.forgetCallers();
    share.hold();
    const ShareReleaser releaser(share, windowThread());
    FolderStart start;
    const StartSeen seen =
        watchStart(share, [&] { EXPECT_TRUE(FolderLockWatch::claim(lock, lockFolder, &start)); });
    EXPECT_EQ(seen.said, "The data folder " + lockFolder + " does not answer. The program starts once it answers.");
    EXPECT_TRUE(start.ready) << start.problem.toStdString();
    EXPECT_EQ(start.folder, folder);
    EXPECT_EQ(QDir::currentPath(), folder) << "the folder is the working directory";
    EXPECT_EQ(start.icon.size(), QSize(2, 3)) << "found in the start directory before the folder was entered";
    MainWindow window(nullptr, false, &start);
    EXPECT_TRUE(window.isReady());
    EXPECT_FALSE(window.windowIcon().isNull());
}

// The icon is read from the start directory as it stands, and only a picture there is one: no
// wait for a FIFO, nothing from an oversized file.
TEST_F(FolderLockWatchTest, TheIconIsAPictureInTheStartDirectoryOrNone)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home.path()) + "/start/here"));
    const WorkingDirectory back(home.path());
    ASSERT_EQ(::chdir((home.path() + "/start/here").c_str()), 0);
    const std::string icon = home.path() + "/Img/icon.gif";
    const struct
    {
        const char* name;
        std::function<void()> make;
        bool shown;
    } cases[] = {
        {"missing", [] {}, false},
        {"a picture", [&] { home.write("Img/icon.gif", iconBytes()); }, true},
        {"no picture", [&] { home.write("Img/icon.gif", "GIF89a but no more"); }, false},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(icon.c_str(), 0600), 0); }, false},
        {"too large", [&] { home.write("Img/icon.gif", iconBytes() + std::string(FolderStart::cMAX_ICON_SIZE, '\0')); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(icon.c_str());
        c.make();
        ASSERT_EQ(::chdir((home.path() + "/start/here").c_str()), 0);
        const FolderStart start = FolderStart::prepare();
        EXPECT_EQ(!start.icon.isNull(), c.shown);
        EXPECT_TRUE(start.ready) << start.problem.toStdString();
    }
}
