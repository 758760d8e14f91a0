#include "app/DataFolder.h"
#include "app/FolderLockText.h"
#include "app/MainWindow.h"
#include "app/MainWindowUi.h"
#include "graphics/Display.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/SharedLanguage.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/TesterFolder.h"
#include "ui/FormManager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <thread>
#include <vector>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The real window with its firmware thread in a temporary data folder holding one model.
class FirmwareRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray(temp.path().c_str()));
        ConfigFlags.fetch_and(static_cast<uint16_t>(~1u));
        buttonStates.store(0);
        startCaught = 0;
        folder = DataFolder::path();
        ASSERT_TRUE(prepareFolderWithTester(folder));
        builtInSettings = readFile(folder + "/Config.jsn");
    }
    void TearDown() override
    {
        ConfigFlags.fetch_and(static_cast<uint16_t>(~1u));
        buttonStates.store(0);
        qputenv("XDG_CONFIG_HOME", savedHome);
    }

    // Runs the application's loop until it quits; false when it had to be stopped after 20 s.
    bool runUntilQuit(MainWindow& w)
    {
        bool timedOut = false;
        // Ends with this call: a timer left running would write to this frame long after it.
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::quit();
        });
        limit.start(20000);
        window.set(&w);
        w.show();
        QApplication::exec();
        return !timedOut;
    }

    // Taps F5 every 400 ms while more() holds: it answers a question whenever it opens, and a
    // question never opens under a key that is already held for long.
    static void tapFiveWhile(MainWindow* w, std::function<bool()> more)
    {
        auto* tapper = new QTimer(w);
        QObject::connect(tapper, &QTimer::timeout, [tapper, w, more] {
            if (!more()) {
                tapper->stop();
                return;
            }
            w->setButton(KEY_5);
            QTimer::singleShot(100, w, [w] { w->clrButton(KEY_5); });
        });
        tapper->start(400);
    }

    // Answers "Start transmitter?" with F5 and runs the action a little after the start-up has
    // passed: the power key is ignored while the start-up runs, and on a busy machine it may take
    // longer than a fixed delay.
    static void afterStartUp(MainWindow* w, std::function<void()> action)
    {
        tapFiveWhile(w, [] { return !startCaught; });
        auto* poll = new QTimer(w);
        QObject::connect(poll, &QTimer::timeout, [poll, w, action] {
            if (!startCaught)
                return;
            poll->stop();
            QTimer::singleShot(500, w, action);
        });
        poll->start(20);
    }

    // Pixels of the published frame that differ from its top-left corner's colour, in the middle band.
    static int textPixels(Display* display)
    {
        std::vector<unsigned char> frame(Display::BUFFER_SIZE);
        display->copyFrontBuffer(frame.data());
        int count = 0;
        for (int y = 90; y < 170; ++y)
            for (int x = 0; x < Display::WIDTH; ++x) {
                const unsigned char* p = &frame[y * Display::BYTES_PER_ROW + x * 3];
                if (p[0] != frame[0] || p[1] != frame[1] || p[2] != frame[2])
                    ++count;
            }
        return count;
    }

    TempDataDir temp;
    QByteArray savedHome;
    QString folder;
    QByteArray builtInSettings;
};

TEST_F(FirmwareRunTest, CloseImmediatelyEndsAtOnceAndSavesNothing)
{
    auto* w = new MainWindow();
    ASSERT_TRUE(w->isReady());
    const QString modelFile = folder + "/Model/0001Test.jsn";
    const QByteArray savedModel = readFile(modelFile);
    const QStringList filesBefore = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    int shownPixels = -1;
    // "Really shutdown?" opens only on the power key: watched from the close to the end.
    std::atomic<bool> closing{false};
    std::atomic<bool> watching{true};
    std::atomic<bool> powerPressed{false};
    std::thread watcher([&] {
        while (watching.load()) {
            if (closing.load() && (buttonStates.load() & KEY_POWER))
                powerPressed.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    bool tickRunning = true;
    afterStartUp(w, [&] {
        shownPixels = textPixels(w->display());
        // On the main page, nothing touched, the window waits for frames without a timer.
        tickRunning = w->findChild<QTimer*>("tickTimer")->isActive();
        closing.store(true);
        w->form()->actionClose->trigger();
    });
    const bool quit = runUntilQuit(*w);

    // The window's end joins the firmware thread: it has left its loop and deleted its screens.
    delete w;
    watching.store(false);
    watcher.join();
    ASSERT_TRUE(quit);
    EXPECT_FALSE(powerPressed.load()) << "no question was asked";
    EXPECT_EQ(FormManager::instance(nullptr), nullptr) << "the firmware thread ended";
    EXPECT_TRUE(Config::isTurningOff());
    EXPECT_STREQ(config.model.name.c_str(), "Tester");
    EXPECT_GT(shownPixels, 20) << "the model's name is on the display";
    EXPECT_FALSE(tickRunning);
    EXPECT_EQ(readFile(folder + "/Config.jsn"), builtInSettings) << "the settings were not saved";
    EXPECT_EQ(readFile(modelFile), savedModel) << "the model was not saved";
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), filesBefore);
    EXPECT_EQ(window.get(), nullptr);
}

// A problem of the lock found at the start waits for the firmware to read its settings, and is
// then said in their language, not in the English that stands before.
TEST_F(FirmwareRunTest, TheStartsLockProblemIsSaidInTheSettingsLanguage)
{
    QJsonObject settings = QJsonDocument::fromJson(builtInSettings).object();
    settings["language"] = "de";
    {
        QFile file(folder + "/Config.jsn");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(settings).toJson());
    }
    setSharedLanguage("en");
    setSharedLanguageRead(false);
    auto* w = new MainWindow();
    ASSERT_TRUE(w->isReady());
    const QStringList words{folder, "Function not implemented"};
    FolderLockNote note;
    note.add(FolderLockText::CannotLock, words);
    w->showFolderWarning(note);
    EXPECT_EQ(w->findChild<QMessageBox*>("folderLockBox"), nullptr) << "held until the settings are read";
    QString said;
    afterStartUp(w, [&] {
        if (auto* box = w->findChild<QMessageBox*>("folderLockBox"))
            said = box->text();
        w->form()->actionClose->trigger();
    });
    ASSERT_TRUE(runUntilQuit(*w));
    delete w;
    EXPECT_EQ(said, folderLockText(FolderLockText::CannotLock, "de", words));
    EXPECT_NE(said, folderLockText(FolderLockText::CannotLock, "en", words));
    setSharedLanguage("en");
}

TEST_F(FirmwareRunTest, ClosingTheWindowTurnsTheTransmitterOff)
{
    auto* w = new MainWindow();
    ASSERT_TRUE(w->isReady());
    bool visibleAfterClose = false;
    int shownPixels = -1;
    const QString modelFile = folder + "/Model/0001Test.jsn";
    const QDateTime earlier = QDateTime::currentDateTime().addSecs(-3600);
    {
        QFile file(modelFile);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(earlier, QFileDevice::FileModificationTime));
    }
    afterStartUp(w, [&] {
        shownPixels = textPixels(w->display());
        w->close();
        visibleAfterClose = w->isVisible();
        tapFiveWhile(w, [] { return true; });
    });
    ASSERT_TRUE(runUntilQuit(*w)) << "\"Really shutdown?\" answered with F5 ends the program";
    delete w;
    EXPECT_GT(shownPixels, 20) << "the main page shows the model's name";
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_TRUE(Config::isTurningOff());
    // Nothing was changed: the turning off writes neither file.
    EXPECT_EQ(readFile(folder + "/Config.jsn"), builtInSettings) << "unchanged settings are not written";
    EXPECT_EQ(QFileInfo(modelFile).lastModified(), earlier) << "an unchanged model is not written";
    EXPECT_STREQ(config.model.name.c_str(), "Tester");
}

// Keys typed while closing the window blocks it come right after the power key's release; the
// question they answer must see that release first, or it waits for all keys to be let go.
TEST_F(FirmwareRunTest, YesTypedWhileTheCloseHoldsThePowerKeyEndsTheProgram)
{
    auto* w = new MainWindow();
    ASSERT_TRUE(w->isReady());
    afterStartUp(w, [w] {
        w->close();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
        QTimer::singleShot(100, w, [w] {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_5, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &release);
        });
    });
    ASSERT_TRUE(runUntilQuit(*w)) << "\"Really shutdown?\" answered with 5 ends the program";
    delete w;
    EXPECT_TRUE(Config::isTurningOff());
}

// A press let go before the firmware's next step still reaches the firmware: the window holds
// it until a step has read it.
TEST_F(FirmwareRunTest, ATapShorterThanAStepAnswersTheStartQuestion)
{
    auto* w = new MainWindow();
    ASSERT_TRUE(w->isReady());
    auto* tapper = new QTimer(w);
    QObject::connect(tapper, &QTimer::timeout, [tapper, w] {
        if (startCaught) {
            tapper->stop();
            w->form()->actionClose->trigger();
            return;
        }
        w->setButton(KEY_5);
        w->clrButton(KEY_5);
    });
    tapper->start(400);
    ASSERT_TRUE(runUntilQuit(*w));
    delete w;
    EXPECT_EQ(startCaught.load(), 1) << "\"Start transmitter?\" was answered, not timed out";
}

TEST_F(FirmwareRunTest, TerminationSignalSavesAndEndsWithoutAsking)
{
    auto* w = new MainWindow();
    ASSERT_TRUE(w->isReady());
    afterStartUp(w, [] { raise(SIGTERM); });
    ASSERT_TRUE(runUntilQuit(*w));
    delete w;
    EXPECT_TRUE(Config::isTurningOff());
    EXPECT_EQ(readFile(folder + "/Config.jsn"), builtInSettings) << "unchanged settings are not written";
}

TEST_F(FirmwareRunTest, ApplicationFloodingTheConsoleStillLetsTheProgramEnd)
{
    // An application that prints 100 kB every step, named by the model.
    const QString apps = folder + "/Apps";
    ASSERT_TRUE(QDir().mkpath(apps));
    QFile app(apps + "/flood.lua");
    ASSERT_TRUE(app.open(QIODevice::WriteOnly));
    app.write("local s = ('y'):rep(99) return { loop = function() for i = 1, 1000 do print(s) end end }");
    app.close();
    Model model(24);
    ASSERT_EQ(model.load("0001Test.jsn", false), 0);
    LuaAppCfg entry;
    entry.appId = Lua::getIdFromString("flood.lua");
    ASSERT_EQ(model.luaApps.append(entry), 0);
    ASSERT_EQ(model.save(true), 0);

    // The printed lines go to standard output too: away with them for this run.
    std::fflush(stdout);
    const int savedOut = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);

    auto* w = new MainWindow();
    ASSERT_TRUE(w->isReady());
    QElapsedTimer sinceSignal;
    // Two seconds of flooding, then the termination signal.
    afterStartUp(w, [w, &sinceSignal] {
        QTimer::singleShot(2000, w, [&sinceSignal] {
            sinceSignal.start();
            raise(SIGTERM);
        });
    });
    const bool ended = runUntilQuit(*w);
    const qint64 ms = sinceSignal.isValid() ? sinceSignal.elapsed() : -1;
    const int lines = w->form()->dbgText->document()->blockCount();
    delete w;
    std::fflush(stdout);
    dup2(savedOut, STDOUT_FILENO);
    close(savedOut);

    ASSERT_TRUE(ended) << "the quit path ends while the application floods the console";
    EXPECT_GE(ms, 0) << "it ended after the signal";
    EXPECT_LE(lines, MainWindow::cLOG_LINES);
    EXPECT_TRUE(Config::isTurningOff());
    EXPECT_EQ(readFile(folder + "/Config.jsn"), builtInSettings) << "unchanged settings are not written";
}

} // namespace
