// The window's thread and a data folder on a share that stops answering: its file dialogs run in a
// program of their own started in the home folder, and a screenshot is written by the file worker,
// so the window's event loop goes on while the share holds. Each verdict is whether queued calls ran while the share still held,
// never a time: a loop that waits for the share runs them only after it answered.

#include "app/FileChooser.h"
#include "app/MainWindow.h"
#include "app/MainWindowUi.h"
#include "base/FileWork.h"
#include "tests/support/FakeFileChooser.h"
#include "tests/support/HoldingShare.h"
#include "tests/support/MachineQueue.h"
#include "tests/support/SshShare.h"
#include "tests/support/TempDataDir.h"
#include "tests/tools/DebugLog.h"
#include "tools/AudioTester.h"
#include "tools/FontConverter.h"
#include "tools/ImageConverter.h"
#include "tools/Localeconverter.h"
#include "tools/Voicetester.h"
#include "ui/FileOpenRequest.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The share lets go only when the test lets it, or the moment the window's thread waits for it
// (ShareReleaser): a window that waits for the share sees its release.
std::vector<int> windowThread()
{
    return {currentTid()};
}
// Queued calls the loop must run while the share holds.
constexpr int cCALLS = 20;

// Posts cCALLS queued calls one after the other, each from the one before, and runs the loop
// until they all ran; true when the share still held then.
bool loopAnswersWhileHeld(const ShareReleaser& releaser)
{
    int ran = 0;
    QEventLoop loop;
    std::function<void()> next = [&] {
        if (++ran == cCALLS || releaser.released())
            loop.quit();
        else
            QMetaObject::invokeMethod(&loop, next, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&loop, next, Qt::QueuedConnection);
    loop.exec();
    return ran == cCALLS && !releaser.released();
}

// The dialog's program started once, in the home folder, with these arguments.
void expectOneStartInHome(const FakeFileChooser& chooser, const QStringList& arguments)
{
    const QStringList starts = chooser.starts();
    ASSERT_EQ(starts.size(), 5);
    EXPECT_EQ(starts[0], QDir(QDir::homePath()).canonicalPath()) << "started in the home folder";
    EXPECT_EQ(starts.mid(1), arguments);
}

// A dialog's program this process started is there (ended and not yet waited for included).
bool chooserRuns()
{
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children("/proc/self/task/" + task + "/children");
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            // Its name stays while it is a zombie (its command line does not).
            QFile name("/proc/" + QString::fromLatin1(pid.trimmed()) + "/comm");
            if (!pid.trimmed().isEmpty() && name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "chooser")
                return true;
        }
    }
    return false;
}

// Goes back to a folder on destruction.
struct BackTo {
    std::string folder;
    ~BackTo() { EXPECT_EQ(::chdir(folder.c_str()), 0); }
};

// Runs the loop until done(), however long a loaded machine takes; says every 30 s that it still
// waits, so that a wait that never ends shows itself at ctest's timeout.
void runUntil(const std::function<bool()>& done, const char* what)
{
    QElapsedTimer waited;
    waited.start();
    qint64 sayAt = 30000;
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (waited.elapsed() >= sayAt) {
            std::fprintf(stderr, "still waiting after %lld s for %s\n", static_cast<long long>(sayAt / 1000), what);
            sayAt += 30000;
        }
    }
}

class WindowHungShareTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray(temp.path().c_str()));
        w.reset(new MainWindow(nullptr, false));
        w->show();
    }
    void TearDown() override
    {
        FileWork::finishAll();
        w.reset();
        qputenv("XDG_CONFIG_HOME", savedHome);
    }

    TempDataDir temp;
    QByteArray savedHome;
    std::unique_ptr<MainWindow> w;
};

} // namespace

// Both dialogs the window opens run in a program of their own, started in the home folder, never
// in the data folder the firmware works in (the working directory). A dialog that waits for the
// data folder's share (as Qt's does, looking at the working directory as it opens, or at a typed
// name) holds only that program: the window answers meanwhile, and the answer counts once it comes.
TEST_F(WindowHungShareTest, FileDialogsWaitingForTheShareDoNotHoldTheWindow)
{
    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    HoldingShare::Options options;
    options.recordsCallers = true;
    HoldingShare share(source.path().toStdString(), temp.path() + "/share", options);
    SKIP_WITHOUT_SHARE(share);
    const BackTo back{temp.path()};
    ASSERT_EQ(::chdir((temp.path() + "/share").c_str()), 0);
    const QString held = QString::fromStdString(temp.path()) + "/share/Config.jsn";

    struct DialogCase {
        const char* name;
        QString answer;
        std::function<void(MainWindow&)> open;
        std::function<bool()> answered;
        QStringList arguments;
    };
    const QString picture = QString::fromStdString(temp.path()) + "/shot.png";
    const QString model = QString::fromStdString(temp.path()) + "/0003Local.jsn";
    const DialogCase cases[] = {
        {"File > Save screenshot", picture,
         [](MainWindow& window) { window.form()->actionSave_screenshot->trigger(); },
         [&picture] { return !FileWork::busy() && QFileInfo::exists(picture); },
         {"save", "Save screenshot", QDir::homePath(), "PNG files (*.png)"}},
        {"the firmware's json model file", model,
         [](MainWindow& window) {
             fileOpenRequest.store(true);
             window.tickEvent();
         },
         [] { return !fileOpenRequest.load(); },
         {"open", "Open json model file", QDir::homePath(), "Json files (*.jsn);;All files(*.*)"}},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeFileChooser chooser(c.answer, held);
        share.hold();
        {
            const ShareReleaser releaser(share, windowThread());
            c.open(*w);
            EXPECT_TRUE(loopAnswersWhileHeld(releaser)) << "the window answered while its dialog waited";
            EXPECT_FALSE(c.answered()) << "no answer while the dialog waits";
        }
        runUntil(c.answered, "the dialog's answer");
        expectOneStartInHome(chooser, c.arguments);
    }
    EXPECT_EQ(QImage(picture, "PNG").size(), QSize(320, 240));
    EXPECT_EQ(QString::fromLocal8Bit(fileName), model);
}

// A screenshot chosen on a share that holds: the picture is written by the file worker, so the
// window answers while it waits, and it lands once the share answers.
TEST_F(WindowHungShareTest, AScreenshotIsWrittenByTheWorkerAndLandsOnceTheShareAnswers)
{
    SshShare share;
    SKIP_WITHOUT_SSHFS(share);
    const QString picture = QString::fromStdString(share.first()) + "/shot.png";
    const QString served = QString::fromStdString(share.served()) + "/shot.png";
    const QString chooseNow = QString::fromStdString(temp.path()) + "/choose-now";
    const FakeFileChooser chooser(picture, QString(), chooseNow);
    w->form()->actionSave_screenshot->trigger();
    // The pilot chooses once the share holds.
    share.hold();
    const ShareReleaser releaser([&share] { share.release(); }, windowThread());
    ASSERT_TRUE(QFile(chooseNow).open(QIODevice::WriteOnly));
    // The worker waits in the share long enough to be said not to answer.
    runUntil([&] { return FileWork::state() == FileWork::State::NotAnswering || releaser.released(); },
             "the file worker said not answering");
    EXPECT_EQ(FileWork::state(), FileWork::State::NotAnswering);
    EXPECT_EQ(w->findChild<FileChooser*>(), nullptr) << "the dialog answered";
    EXPECT_TRUE(loopAnswersWhileHeld(releaser)) << "the window answered while the picture waited";
    EXPECT_FALSE(QFileInfo::exists(served)) << "nothing landed while the share held";
    share.release();
    FileWork::finishAll();
    const QImage landed(served, "PNG");
    EXPECT_EQ(landed.size(), QSize(320, 240));
    EXPECT_EQ(landed.convertToFormat(QImage::Format_RGB32), w->screenImage().convertToFormat(QImage::Format_RGB32));
}

// A window that ends while its dialog waits for the share does not wait for the dialog's program,
// which is ended and goes once the share answers.
TEST_F(WindowHungShareTest, AWindowEndingWhileItsDialogWaitsDoesNotWaitForIt)
{
    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    HoldingShare::Options options;
    options.recordsCallers = true;
    HoldingShare share(source.path().toStdString(), temp.path() + "/share", options);
    SKIP_WITHOUT_SHARE(share);
    const FakeFileChooser chooser(QString::fromStdString(temp.path()) + "/shot.png",
                                  QString::fromStdString(temp.path()) + "/share/Config.jsn");
    share.hold();
    {
        const ShareReleaser releaser(share, windowThread());
        w->form()->actionSave_screenshot->trigger();
        runUntil([&] { return chooser.starts().size() == 5 || releaser.released(); }, "the dialog's program");
        ASSERT_EQ(chooser.starts().size(), 5) << "the dialog's program runs";
        w.reset();
        EXPECT_FALSE(releaser.released()) << "the window ended while the share held";
    }
    // Let go: the dialog's program ends, is waited for by the loop, and its process object goes.
    runUntil([] { return !chooserRuns(); }, "the dialog's program to end");
    EXPECT_FALSE(chooserRuns()) << "the dialog's program ended once the share answered";
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The Tools menu's windows (the language converter, the voice tester, and the picture and font
// converters and the audio tester that the menu no longer shows): each of their dialogs runs
// in a program of its own started in the home folder (which holds only that program, as above), and
// the file chosen on the share is read or written on the file worker: while it waits for the share
// the window's loop goes on, and what was read or written counts once the share answers.
TEST_F(WindowHungShareTest, ToolsDialogsAndTheirFilesWaitingForTheShareDoNotHoldTheWindow)
{
    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    const auto put = [&source](const char* name, const QByteArray& bytes) {
        QFile file(source.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    put("lang.jsn", "[{\"id\": 1, \"text\": \"Hung\"}]");
    put("in.csv", "2;Original;Csv\n");
    put("numbers.jsn", "[\n{\"Type\": 0, \"Groups\": \"\"},\n{\"Type\": 2, \"Label\": \"Hung\", \"File\": \"hung.wav\"}\n]\n");
    put("chars.jsn", "[{\"id\": 1, \"text\": \"\xE4\xB8\xAD\"}]");
    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(Qt::black);
    ASSERT_TRUE(picture.save(source.path() + "/picture.png"));
    HoldingShare::Options options;
    options.writable = true;
    options.recordsCallers = true;
    HoldingShare share(source.path().toStdString(), temp.path() + "/share", options);
    SKIP_WITHOUT_SHARE(share);
    const BackTo back{temp.path()};
    ASSERT_EQ(::chdir((temp.path() + "/share").c_str()), 0);
    const QString on = QString::fromStdString(temp.path()) + "/share/";
    // A file dialog on the window's thread would wait for the share, then for a pilot: it is
    // answered here, so that such a run fails instead of waiting.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        for (QWidget* shown : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(shown); dialog && dialog->isVisible())
                dialog->reject();
            if (auto* box = qobject_cast<QMessageBox*>(shown); box && box->isVisible())
                box->reject();
        }
    });
    closer.start(100);

    w->form()->actionLocalization->trigger();
    w->form()->actionVoice_Tester->trigger();
    // The tools whose menu entries are removed at the start, through their handlers.
    for (const char* handler : {"on_actionBMP_converter_triggered", "on_actionFont_converter_triggered",
                                "on_actionAudio_tester_triggered"})
        ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), handler));
    Localeconverter* converter = nullptr;
    for (QWidget* shown : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<Localeconverter*>(shown))
            converter = found;
    auto* tester = w->findChild<Voicetester*>();
    auto* image = w->findChild<ImageConverter*>();
    auto* font = w->findChild<FontConverter*>();
    auto* audio = w->findChild<AudioTester*>();
    for (QObject* tool : std::initializer_list<QObject*>{converter, tester, image, font, audio})
        ASSERT_NE(tool, nullptr);
    const size_t glyphs = font->characterWidget()->glyphs().size();
    const DebugLog log;
    const std::unique_ptr<QWidget, void (*)(QWidget*)> closeConverter(converter, [](QWidget* c) { c->close(); });

    const auto written = [&source](const char* name, const QByteArray& part) {
        return [&source, name, part] {
            if (FileWork::busy())
                return false;
            QFile file(source.path() + "/" + name);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(part);
        };
    };
    const QString jsonFilter = "Json files (*.jsn);;All files(*.*)";
    const QString headerFilter = "Header files (*.h);;All files(*.*)";
    struct ToolCase {
        const char* caption;
        QWidget* tool;
        const char* button;
        const char* answer;
        const char* mode;
        QString filter;
        std::function<bool()> landed;
    };
    const ToolCase cases[] = {
        {"Open json language file", converter, "pushButton", "lang.jsn", "open", jsonFilter,
         [converter] { return converter->cellText(0) == "Hung"; }},
        {"Open CSV language file", converter, "pushButton_5", "in.csv", "open", "CSV files (*.csv);;All files(*.*)",
         [converter] { return converter->cellText(1) == "Csv"; }},
        {"Save json language file", converter, "pushButton_2", "out.jsn", "save", jsonFilter,
         written("out.jsn", "\"Hung\"")},
        {"Save CSV language file", converter, "pushButton_4", "out.csv", "save", "CSV files (*.csv);;All files(*.*)",
         written("out.csv", "2;")},
        {"Save header language file", converter, "pushButton_6", "out.h", "save", headerFilter,
         written("out.h", "\"Hung\"")},
        {"Open json voice file", tester, "pushButton_2", "numbers.jsn", "open", jsonFilter,
         [tester] { return tester->findChild<QComboBox*>("comboBox")->findText("Hung") >= 0; }},
        {"Image file", image, "openBtn", "picture.png", "open", "Image files (*.png *.jpg *.bmp);;All files(*.*)",
         [image] { return image->workingImage().size() == QSize(16, 8); }},
        {"Save header file", image, "saveBtn", "picture.h", "save", headerFilter, written("picture.h", "Height: 8 px")},
        {"Open language file", font, "btnAnalyze", "chars.jsn", "open", "Language files (*.jsn);;All files(*.*)",
         [font, glyphs] { return font->characterWidget()->glyphs().size() > glyphs; }},
        {"Save header file", font, "saveBtn", "font.h", "save", headerFilter,
         [&source, fontHeader = written("font.h", "font_")] {
             return fontHeader() && QFileInfo::exists(source.path() + "/font.bin");
         }},
        // Not a WAV file: the recogniser says so once it has the bytes.
        {"Open wav file", audio, "pushButton_2", "in.csv", "open", "WAV files (*.wav);;All files(*.*)",
         [&log] { return !log.warnings.filter("Not an 11025 Hz").isEmpty(); }},
    };
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + ", " + c.button);
        const FakeFileChooser chooser(on + c.answer);
        share.hold();
        {
            const ShareReleaser releaser(share, windowThread());
            c.tool->findChild<QPushButton*>(c.button)->click();
            runUntil([&] { return FileWork::state() == FileWork::State::NotAnswering || releaser.released(); },
                     "the file worker said not answering");
            EXPECT_EQ(FileWork::state(), FileWork::State::NotAnswering) << "the chosen file waits on the worker";
            ASSERT_TRUE(loopAnswersWhileHeld(releaser)) << "the window answered while the chosen file waited";
            EXPECT_FALSE(c.landed()) << "nothing taken while the share holds";
        }
        runUntil(c.landed, "the chosen file to count");
        expectOneStartInHome(chooser, {c.mode, c.caption, QDir::homePath(), c.filter});
    }
}
